// Runs the single-instance check as the default run mode does and stands in
// for the GUI: a first instance prints "GUI starts" and runs its event loop,
// a second one ends as main would end it. With --machine-lock it also takes
// the machine-wide lock as the default run mode does, as a backend holds it.
// With --drop, started as root with SUDO_UID, it drops to that user first, as
// main does.
#include "base/QuitApplicationException.h"
#include "base/RunnableException.h"
#include "logging/LogMessagePattern.h"
#include "privileges/PrivateRuntimeDirectory.h"
#include "privileges/dropPrivileges.h"
#include "privileges/takeMachineLock.h"
#include "protection/SavedCleanUpChoices.h"
#include "settings/LogHandlerOption.h"
#include "singleinstance/ClientServerNegotiator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDebug>
#include <cstdio>
#include <typeinfo>

int main(int argc, char *argv[])
{
    QCoreApplication::setOrganizationName(QStringLiteral("DravimondLLC"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvoran"));
    QCoreApplication app(argc, argv);
    qSetMessagePattern(logMessagePattern());

    QCommandLineParser parser;
    const QCommandLineOption attemptMs("attempt-ms", "One connection attempt.", "ms", "3000");
    const QCommandLineOption answerWaitMs("answer-wait-ms", "The own client's wait.", "ms", "5000");
    const QCommandLineOption roots("roots", "The user runtime and temporary roots.", "a:b");
    const QCommandLineOption machineLock("machine-lock", "Take the machine-wide lock.");
    const QCommandLineOption drop("drop", "Drop to the invoking user, keeping a saved root.");
    parser.addOptions({ attemptMs, answerWaitMs, roots, machineLock, drop });
    parser.process(app);
    if (parser.isSet(drop) && !dropPrivileges())
        return 1;
    if (parser.isSet(roots))
        PrivateRuntimeDirectory::setRoots(
            parser.value(roots).section(':', 0, 0), parser.value(roots).section(':', 1));
    NegotiationTimeouts timeouts;
    timeouts.attemptMs = parser.value(attemptMs).toInt();
    timeouts.answerWaitMs = parser.value(answerWaitMs).toInt();

    try {
        // As main does: without the directory there is no socket to negotiate on.
        PrivateRuntimeDirectory::require();
        ClientServerNegotiator negotiator(timeouts);
        if (!negotiator.serverNegotiation())
            throw QuitApplicationException(
                "Error: server negotiation failed. Please check the log for more details", 0);
        if (parser.isSet(machineLock)) {
            takeMachineLock();
            // As the client records it for the clean-up.
            SavedCleanUpChoices::write(LogHandlerOption::none(), PrivateRuntimeDirectory::path());
        }
        QObject::connect(&negotiator, &ClientServerNegotiator::exitApplication, &app,
            [] { QCoreApplication::exit(0); });
        if (!negotiator.clientNegotiation())
            throw RunnableException(
                "Error: client negotiation failed. Please check the log for more details", 11);
        std::printf("GUI starts\n");
        std::fflush(stdout);
        return app.exec();
    } catch (const QuitApplicationException &exception) {
        qInfo().noquote() << "Quitting application with exit code:" << exception.exitCode()
                          << " and reason: " << exception.message();
        return exception.exitCode();
    } catch (const std::exception &exception) {
        qWarning().noquote() << "Caught unexpected exception of type" << typeid(exception).name()
                             << "with message: " << exception.what();
        return 1;
    }
}
