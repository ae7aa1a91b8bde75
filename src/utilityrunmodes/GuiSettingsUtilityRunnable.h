#pragma once

#include "base/AbstractRunnable.h"

#include <QString>

// Switches OpenGL support, the accessibility mode and high-DPI scaling from
// the command line, without starting the GUI. "help" prints the words on
// standard output; a word it does not know prints them on standard error and
// ends with 2; a setting the file could not take ends with 1, the file as it was.
class GuiSettingsUtilityRunnable : public AbstractRunnable {
public:
    static constexpr int writeFailedExitCode = 1;
    static constexpr int unknownOptionExitCode = 2;

    // "Options are: " and one "\n\t<word>: <what it does>" per setting word.
    static QString helpText();

    GuiSettingsUtilityRunnable(const QString &applicationName, const QString &option);

    int run() override;
    // "help", or a word it does not take: it lists those it does.
    bool onlyPrints() const override;

    QString option() const { return m_option; }

private:
    QString m_applicationName;
    QString m_option;
};
