#include "commandline/CommandLineParser.h"

#include "utilityrunmodes/SettingsUtilityRunnable.h"

#include <cstdlib>

CommandLineParser::CommandLineParser(const QString &applicationName)
    : m_applicationName(applicationName),
      m_libraryTest(QStringLiteral("library-test"),
          QStringLiteral("Try to run ") + applicationName
              + QStringLiteral(" in order to check that all libraries are installed in the "
                               "machine.")),
      m_cleanup(QStringLiteral("cleanup"),
          QStringLiteral(
              "Clean up after application was force fully quit or sig term was received.")),
      m_settings(QStringLiteral("settings"), SettingsUtilityRunnable::description(),
          SettingsUtilityRunnable::valueName())
{
    m_parser.setApplicationDescription(applicationName + QStringLiteral(" command line."));
    // A word after one dash is one option, as after two: Qt's own options,
    // which the client never takes, are then named as what they are
    // ("Unknown option 'platform'.") in each of their forms.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.clearPositionalArguments();
    // Qt's own help option would add "--help-all" for a help with Qt's
    // options, which this program does not take: that help is the plain one,
    // and says so.
    m_parser.addOption(m_help);
    m_parser.addOption(m_helpAll);
    // Prints the application name and version, which the entry sets.
    m_version = m_parser.addVersionOption();
}

void CommandLineParser::process(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromUtf8(argv[i]));
    process(arguments);
}

void CommandLineParser::process(const QStringList &arguments)
{
    if (m_parser.parse(arguments) && (m_parser.isSet(m_help) || m_parser.isSet(m_helpAll)))
        m_parser.showHelp(EXIT_SUCCESS);
    m_parser.process(arguments);
}

bool CommandLineParser::parse(const QStringList &arguments)
{
    return m_parser.parse(arguments) && !m_parser.isSet(m_help) && !m_parser.isSet(m_helpAll)
        && !m_parser.isSet(m_version);
}
