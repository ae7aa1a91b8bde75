/*
 * Turns parsed options into one run mode object. createRunnable tests the options in a fixed order
 * and makes the utility modes itself, while the GUI modes come from the factory given to the
 * constructor. The static questions about a command line put a temporary parser around a
 * GuiRunModeProbe and run the same choice, so their answers follow the same order. The arguments
 * must be parsed before createRunnable reads them. A bad port or half of the service pair becomes
 * a FatalErrorRunnable, not an exception.
 */
#include "commandline/KelvoranCommandLineParser.h"

#include "commandline/GuiRunModeFactory.h"
#include "commandline/GuiRunModeProbe.h"
#include "utilityrunmodes/CleanUpRunnable.h"
#include "utilityrunmodes/FatalErrorRunnable.h"
#include "utilityrunmodes/GuiSettingsUtilityRunnable.h"
#include "utilityrunmodes/LatencyCheckRunnable.h"
#include "utilityrunmodes/LibraryTestRunnable.h"
#include "utilityrunmodes/SettingsUtilityRunnable.h"

#include <QRegularExpression>

namespace {

std::unique_ptr<AbstractRunnable> invalidPort(const QString &value)
{
    return std::make_unique<FatalErrorRunnable>(
        QStringLiteral("Invalid argument. The specified port is invalid: ") + value, 1);
}

} // namespace

KelvoranCommandLineParser::KelvoranCommandLineParser(
    const QString &applicationName, GuiRunModeFactory &guiRunModes)
    : CommandLineParser(applicationName),
      m_guiRunModes(guiRunModes),
      m_serviceAddress(QStringLiteral("service-address"),
          QStringLiteral(
              "Address where the service runs (must be used together with service-port)."),
          QStringLiteral("address")),
      m_servicePort(QStringLiteral("service-port"),
          QStringLiteral(
              "Port where the service is listening (must be used together with service-address)."),
          QStringLiteral("port")),
      m_betaMultiWindows(QStringLiteral("beta-multi-windows"),
          QStringLiteral("Enable multi window functionality.")),
      m_enableWebSocket(QStringLiteral("enable-websocket"),
          QStringLiteral(
              "Use WebSocket communication. This option must be an available port number."),
          QStringLiteral("webSocketPort")),
      m_guiSettingsUtility(QStringLiteral("guiSettingsUtility"),
          QStringLiteral(
              "Different options for GUI. Use \"--guiSettingsUtility help\" for options"),
          QStringLiteral("options")),
      m_environment(QStringLiteral("environment"),
          QStringLiteral("Use \"test\" or \"prod\" environment, with \"--environment=test\" or "
                         "\"--environment=prod\". \"prod\" is default value."),
          QStringLiteral("env"), QStringLiteral("prod")),
      m_ping(
          QStringLiteral("ping"), QStringLiteral("Make a ping to a host"), QStringLiteral("host"))
{
    // The base class only constructs its library-test, cleanup and settings options; they are
    // registered here with this class's own. An option missing from this list would be refused as
    // unknown.
    for (const QCommandLineOption *option : { &m_libraryTest, &m_cleanup, &m_settings,
             &m_serviceAddress, &m_servicePort, &m_guiSettingsUtility, &m_environment, &m_ping,
             &m_betaMultiWindows, &m_enableWebSocket })
        m_parser.addOption(*option);
}

bool KelvoranCommandLineParser::readPort(const QString &text, quint16 *port)
{
    // Digits alone, so the blanks and plus sign that toUInt accepts are refused. Five at most keep
    // the value within 99999, so the conversion cannot overflow.
    static const QRegularExpression digits(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,5}")));
    if (!digits.match(text).hasMatch())
        return false;
    const uint value = text.toUInt();
    // 0 and 99999 pass the pattern but fail here, while "00080" is accepted as 80. The caller's
    // port is written only on success.
    if (value < 1 || value > 65535)
        return false;
    *port = static_cast<quint16>(value);
    return true;
}

bool KelvoranCommandLineParser::choosesWindow(
    const QString &applicationName, const QStringList &arguments)
{
    GuiRunModeProbe probe;
    KelvoranCommandLineParser parser(applicationName, probe);
    if (!parser.parse(arguments))
        return false;
    // The returned object is dropped; the answer is the flag left in the probe. An address with
    // "--service-port=0" makes a FatalErrorRunnable without asking the probe, so no window is
    // reported.
    parser.createRunnable();
    return probe.windowAskedFor();
}

bool KelvoranCommandLineParser::choosesCleanUp(
    const QString &applicationName, const QStringList &arguments)
{
    GuiRunModeProbe probe;
    KelvoranCommandLineParser parser(applicationName, probe);
    // The temporary pointer lives until the comparison is done. A window's run mode is null here,
    // and dynamic_cast turns null into null, so the answer is then false.
    return parser.parse(arguments)
        && dynamic_cast<const CleanUpRunnable *>(parser.createRunnable().get()) != nullptr;
}

bool KelvoranCommandLineParser::onlyPrints(
    const QString &applicationName, const QStringList &arguments)
{
    GuiRunModeProbe probe;
    KelvoranCommandLineParser parser(applicationName, probe);
    if (!parser.parse(arguments))
        return true;
    // The probe makes nothing for a window's run mode, which does more than print.
    const std::unique_ptr<AbstractRunnable> chosen = parser.createRunnable();
    return chosen && chosen->onlyPrints();
}

// Returns at the first option that applies, and those further down are not checked: "--ping=host
// --service-port=0" makes the latency check and never reports the port.
std::unique_ptr<AbstractRunnable> KelvoranCommandLineParser::createRunnable()
{
    if (m_parser.isSet(m_libraryTest))
        return std::make_unique<LibraryTestRunnable>(m_applicationName);
    if (m_parser.isSet(m_cleanup))
        return std::make_unique<CleanUpRunnable>(CleanUpRunnable::OsAbstractionCreator(), true);
    if (m_parser.isSet(m_settings))
        return std::make_unique<SettingsUtilityRunnable>(
            m_applicationName, m_parser.value(m_settings));
    if (m_parser.isSet(m_ping))
        return std::make_unique<LatencyCheckRunnable>(m_parser.value(m_ping));

    // The comparison is exact: "Test", like any value other than "test", selects the production
    // environment without an error.
    const bool testEnvironment
        = m_parser.isSet(m_environment) && m_parser.value(m_environment) == QLatin1String("test");
    // Either option alone leads here, so a missing partner is reported instead of the default run
    // mode starting.
    if (m_parser.isSet(m_serviceAddress) || m_parser.isSet(m_servicePort))
        return createFrontendOnlyRunnable(testEnvironment);
    if (m_parser.isSet(m_guiSettingsUtility))
        return std::make_unique<GuiSettingsUtilityRunnable>(
            m_applicationName, m_parser.value(m_guiSettingsUtility));
    return createDefaultRunnable(testEnvironment);
}

// The pair is checked before the port's value: "--service-port=0" alone reports the missing
// address, not the invalid port.
std::unique_ptr<AbstractRunnable> KelvoranCommandLineParser::createFrontendOnlyRunnable(
    bool testEnvironment)
{
    if (!m_parser.isSet(m_serviceAddress) || !m_parser.isSet(m_servicePort))
        return std::make_unique<FatalErrorRunnable>(
            QStringLiteral("Invalid argument. Both options, --service-address and "
                           "--service-port, are required for connecting to the backend."),
            1);
    quint16 port = 0;
    const QString portText = m_parser.value(m_servicePort);
    if (!readPort(portText, &port))
        return invalidPort(portText);
    return m_guiRunModes.createFrontendMainRunnable(
        QHostAddress(m_parser.value(m_serviceAddress)), port, testEnvironment);
}

std::unique_ptr<AbstractRunnable> KelvoranCommandLineParser::createDefaultRunnable(
    bool testEnvironment)
{
    // Stays empty unless enable-websocket is set, which the factory takes as in-process
    // communication. A port that readPort refuses, such as "0" or "abc", does not fall back to
    // that but returns the error run mode.
    std::optional<quint16> webSocketPort;
    if (m_parser.isSet(m_enableWebSocket)) {
        quint16 port = 0;
        const QString portText = m_parser.value(m_enableWebSocket);
        if (!readPort(portText, &port))
            return invalidPort(portText);
        webSocketPort = port;
    }
    return m_guiRunModes.createMainRunnable(
        testEnvironment, m_parser.isSet(m_betaMultiWindows), webSocketPort);
}
