#include "commandline/CommandLineParser.h"

#include "utilityrunmodes/SettingsUtilityRunnable.h"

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
    m_parser.clearPositionalArguments();
    m_help = m_parser.addHelpOption();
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
    m_parser.process(arguments);
}

bool CommandLineParser::parse(const QStringList &arguments)
{
    return m_parser.parse(arguments) && !m_parser.isSet(m_help);
}
