#pragma once

#include "base/AbstractRunnable.h"

#include <QString>

// Answers a command line that cannot be run: says why and ends the process
// with the given exit code, without a window.
class FatalErrorRunnable : public AbstractRunnable {
public:
    FatalErrorRunnable(const QString &message, int exitCode);

    int run() override;
    bool onlyPrints() const override { return true; }

    QString message() const { return m_message; }
    int exitCode() const { return m_exitCode; }

private:
    QString m_message;
    int m_exitCode;
};
