#pragma once

#include "base/AbstractRunnable.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <memory>

// Chooses the one run mode of the process from its command line, with Qt's
// syntax (long options after one dash or two, a value after a blank or "="),
// Qt's help and Qt's version option.
class CommandLineParser {
public:
    explicit CommandLineParser(const QString &applicationName);
    virtual ~CommandLineParser() = default;
    CommandLineParser(const CommandLineParser &) = delete;
    CommandLineParser &operator=(const CommandLineParser &) = delete;

    // argv is UTF-8, the program path first. Qt ends the process on an option
    // it does not know or one without its value (exit code 1) and after the
    // help or the version (exit code 0). None of Qt's own options is known:
    // they are errors.
    void process(int argc, char *argv[]);
    void process(const QStringList &arguments);
    // Reads the arguments without ending the process: false when an option is
    // unknown or lacks its value, or when help (either kind) or the version is
    // asked for.
    bool parse(const QStringList &arguments);

    // The chosen run mode; never null. Call after process().
    virtual std::unique_ptr<AbstractRunnable> createRunnable() = 0;

protected:
    QString m_applicationName;
    QCommandLineParser m_parser;
    QCommandLineOption m_libraryTest;
    QCommandLineOption m_cleanup;
    QCommandLineOption m_settings;
    QCommandLineOption m_help { { QStringLiteral("h"), QStringLiteral("help") },
        QStringLiteral("Displays help on commandline options.") };
    QCommandLineOption m_helpAll { QStringLiteral("help-all"),
        QStringLiteral("Displays the same help (no Qt options).") };
    QCommandLineOption m_version { QStringLiteral("version") };
};
