#pragma once

#include "commandline/CommandLineParser.h"

class GuiRunModeFactory;

// The program's options. The first that applies decides the run mode, in
// this order: library-test, cleanup, settings, ping, service-address and
// service-port, guiSettingsUtility, else the default run mode; environment,
// beta-multi-windows and enable-websocket only shape the GUI run modes,
// which guiRunModes makes.
class KelvoranCommandLineParser : public CommandLineParser {
public:
    // guiRunModes must outlive the parser.
    KelvoranCommandLineParser(const QString &applicationName, GuiRunModeFactory &guiRunModes);

    std::unique_ptr<AbstractRunnable> createRunnable() override;

    // A port a server can be found at: a decimal number from 1 to 65535. Port
    // 0 would make the server listen wherever the system puts it.
    static bool readPort(const QString &text, quint16 *port);

    // Whether the arguments choose a run mode that shows a window. Needs no
    // application object, so that the process entry can ask before it makes
    // one: the other modes must run without a display. The help and
    // arguments that do not parse show none: the parser prints them.
    static bool choosesWindow(const QString &applicationName, const QStringList &arguments);
    // Whether the arguments choose the clean-up run mode, asked the same way
    // before anything of the user's is read: the clean-up reads nothing.
    static bool choosesCleanUp(const QString &applicationName, const QStringList &arguments);
    // Whether the arguments ask only for what is printed: the help, the
    // version or the error of arguments that do not parse, which the parser
    // prints before it ends the process, or a run mode that only prints (a
    // value it refuses, its list of words). Such a run needs nothing of the
    // user's, so the process entry reads and writes nothing in the home for
    // it.
    static bool onlyPrints(const QString &applicationName, const QStringList &arguments);

private:
    std::unique_ptr<AbstractRunnable> createFrontendOnlyRunnable(bool testEnvironment);
    std::unique_ptr<AbstractRunnable> createDefaultRunnable(bool testEnvironment);

    GuiRunModeFactory &m_guiRunModes;
    QCommandLineOption m_serviceAddress;
    QCommandLineOption m_servicePort;
    QCommandLineOption m_betaMultiWindows;
    QCommandLineOption m_enableWebSocket;
    QCommandLineOption m_guiSettingsUtility;
    QCommandLineOption m_environment;
    QCommandLineOption m_ping;
};
