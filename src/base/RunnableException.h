#pragma once

#include "base/AbstractException.h"

// A failure of a run mode. main reports it like any unexpected exception, with a
// critical box and exit code 1. Deliberately not a QuitApplicationException.
class RunnableException : public AbstractException {
public:
    RunnableException(const QString &message, int exitCode);

    int exitCode() const;

private:
    int m_exitCode;
};
