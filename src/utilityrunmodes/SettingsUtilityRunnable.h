#pragma once

#include "base/AbstractRunnable.h"

#include <QString>

// Repairs ("rewrite") or resets ("reset") the settings file from the command
// line. Exit codes: 0 done, 1 failed, 2 an action word it does not know.
class SettingsUtilityRunnable : public AbstractRunnable {
public:
    static constexpr int unknownActionExitCode = 2;

    static const QString rewriteAction;
    static const QString resetAction;

    // The option's value name and help text on the command line.
    static QString valueName();
    static QString description();

    SettingsUtilityRunnable(const QString &applicationName, const QString &action);

    int run() override;
    // A word it does not take: it lists those it does.
    bool onlyPrints() const override;

    QString action() const { return m_action; }

private:
    int rewrite();
    int reset();

    QString m_applicationName;
    QString m_action;
};
