#pragma once

#include "base/AbstractRunnable.h"

#include <QString>

// Proves that the executable starts at all: a missing shared library stops
// the program before main.
class LibraryTestRunnable : public AbstractRunnable {
public:
    explicit LibraryTestRunnable(const QString &applicationName);

    int run() override;

private:
    QString m_applicationName;
};
