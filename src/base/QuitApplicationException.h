#pragma once

#include "base/AbstractException.h"

// Ends a run mode in an orderly way: main logs the reason and returns the exit
// code without showing a dialog (a second instance ends this way with 0).
class QuitApplicationException : public AbstractException {
public:
    QuitApplicationException(const QString &message, int exitCode);

    int exitCode() const;

private:
    int m_exitCode;
};
