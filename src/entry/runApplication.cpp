#include "entry/runApplication.h"

#include "base/QuitApplicationException.h"
#include "entry/keepUsersCodeOut.h"
#include "entry/windowSystemProblem.h"
#include "gui/MessageBoxBuilder.h"
#include "gui/MessageBoxKelvoran.h"
#include "gui/NullEventMessageCloser.h"
#include "logging/AbstractMessageHandler.h"
#include "logging/ConsoleOutput.h"
#include "logging/EarlyLogBuffer.h"
#include "logging/FileMessageHandler.h"
#include "logging/LogMessagePattern.h"
#include "logging/NullMessageHandler.h"
#include "os/linux/ResourceLimits.h"
#include "os/linux/onTerminationSignal.h"
#include "privileges/dropPrivileges.h"
#include "protection/SavedCleanUpChoices.h"
#include "protection/WireGuardUtilityFactory.h"
#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"
#include "settings/LogHandlerOption.h"
#include "web/ProgramVersion.h"

#include <QApplication>
#include <QDebug>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSharedPointer>
#include <QSystemTrayIcon>
#include <QTime>

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

// Outside any namespace, as Qt's resource initialiser must be named. Each
// call also pulls its resource's object out of the static library, where
// nothing else refers to it and the linker would drop it.
static void registerGeneralResources()
{
    Q_INIT_RESOURCE(resources);
    Q_INIT_RESOURCE(translations);
    Q_INIT_RESOURCE(flags);
}

// The window's documents, compiled into the program, with their text.
static void registerQmlResources()
{
    Q_INIT_RESOURCE(qml);
}

namespace {

void prepareApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("DravimondLLC"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("dravimond.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvoran"));
    // What --version prints: the package's own version.
    QCoreApplication::setApplicationVersion(ProgramVersion::packageVersion());
}

// High-DPI scaling must be chosen before the application object exists.
void prepareScaling()
{
    const GuiSettings settings;
    if (!settings.pixelRatioToggle())
        return;
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    qputenv("QT_SCALE_FACTOR", "2");
}

// The window is a small 2D scene: Qt Quick's software renderer draws it
// without an OpenGL driver, whose libraries (a software rasteriser with its
// compiler where no GPU is present) would take more memory and start-up time
// than the whole program. Widgets draw into plain raster surfaces for the
// same reason: none of them hosts OpenGL content. QT_QUICK_BACKEND still
// chooses another renderer.
void prepareRendering()
{
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
}

// The notes of reading the option join the lines held since the start, and
// all of them go where the option says: a log file in the user's own folder,
// or in the folder given (the clean-up's, from root's record of the run).
QSharedPointer<AbstractMessageHandler> installLogHandler(
    const LogHandlerOption *option, const QString &logDirectory, EarlyLogBuffer &earlyLog)
{
    QSharedPointer<AbstractMessageHandler> handler;
    if (*option == *LogHandlerOption::file()) {
        earlyLog.stopHolding();
        handler = logDirectory.isEmpty() ? QSharedPointer<FileMessageHandler>::create()
                                         : QSharedPointer<FileMessageHandler>::create(logDirectory);
    } else if (*option == *LogHandlerOption::stdErr()) {
        earlyLog.stopHolding();
    } else {
        qDebug() << "NullMessageHandler: no log supported";
        earlyLog.stopHolding();
        qInstallMessageHandler(nullMessageHandler);
        handler = QSharedPointer<NullMessageHandler>::create();
    }
    earlyLog.deliver();
    return handler;
}

QString typeName(const std::exception &exception)
{
    const char *mangled = typeid(exception).name();
    int status = 0;
    char *demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return name;
}

QStringList argumentList(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromUtf8(argv[i]));
    return arguments;
}

// What Qt's application objects are made from: the program's name alone. Qt
// reads options of its own from the arguments it is given, and some of them
// load plugins from a directory the caller names; every argument goes to the
// client's parser instead, which knows none of them. Both application
// objects of the process share it, for Qt keeps a reference to the count.
class QtArguments {
public:
    explicit QtArguments(int argc, char *argv[])
        : m_values { argc > 0 && argv[0] != nullptr ? argv[0] : m_name, nullptr }
    {
    }
    QtArguments(const QtArguments &) = delete;
    QtArguments &operator=(const QtArguments &) = delete;

    int &count() { return m_count; }
    char **values() { return m_values; }

private:
    char m_name[9] = "kelvoran";
    int m_count = 1;
    char *m_values[2];
};

// Until the log's destination is known, what is logged is held back: the
// removed values of Qt's variables and the identity lines of the privilege
// drop go to the log, not to the terminal.
int runChosenRunMode(int argc, char *argv[], QtArguments &qtArguments, RunModeKind kind,
    const RunModeChooser &chooseRunMode, const ResourceLimits::Report &limits,
    const QStringList &removedQtValues)
{
    EarlyLogBuffer earlyLog;
    limits.log();
    for (const QString &note : removedQtValues)
        qWarning().noquote() << note;
    if (!dropPrivileges())
        return 1;
    qsrand(static_cast<uint>(QTime::currentTime().msec()));
    qputenv("QT_BEARER_POLL_TIMEOUT", QByteArray::number(2000000000));
    if (kind == RunModeKind::PrintOnly) {
        // The help, the version, the parser's errors and a refused value
        // need nothing of the user's: they are printed, and the process
        // ends, before a settings file, a log or a directory is made in the
        // home. The lines held for the log go unwritten, and so do the run
        // mode's own: it prints what the person must read itself.
        const QCoreApplication application(qtArguments.count(), qtArguments.values());
        const std::unique_ptr<AbstractRunnable> runnable = chooseRunMode(argc, argv);
        const QtMessageHandler held = qInstallMessageHandler(nullMessageHandler);
        const int result = runnable->run();
        qInstallMessageHandler(held);
        return result;
    }
    const bool window = kind == RunModeKind::Window;
    const bool cleanUp = kind == RunModeKind::CleanUp;
    // The clean-up shows no window.
    if (!cleanUp)
        prepareScaling();
    prepareRendering();
    // The settings store sits below the WireGuard tooling, so it is handed the
    // key generator rather than linking to it.
    BackendSettings::setWireGuardKeyGenerator([] { return generateWireGuardPrivateKey(); });
    // Likewise the tray question, which only the widget layer can answer.
    GuiSettings::setSystemTrayProbe(&QSystemTrayIcon::isSystemTrayAvailable);

    // Qt would end the process with an abort, and advice that does not fit,
    // where no window system answers.
    std::shared_ptr<void> checkedDisplay;
    const QString noDisplay = window ? windowSystemProblem(&checkedDisplay) : QString();
    const std::unique_ptr<QCoreApplication> application = window && noDisplay.isEmpty()
        ? std::make_unique<QApplication>(qtArguments.count(), qtArguments.values())
        : std::make_unique<QCoreApplication>(qtArguments.count(), qtArguments.values());
    // Qt's own connection is made: the check's may go.
    checkedDisplay.reset();
    registerGeneralResources();
    qSetMessagePattern(logMessagePattern());
    // The user's own logging rules (a qtlogging.ini in the home) may not
    // silence warnings: the log keeps every one, and the window system's
    // report of a lost display, which ends the client through the clean-up,
    // is one of them.
    QLoggingCategory::setFilterRules(QStringLiteral("default.warning=true\ndefault.critical=true"));
    // Released after the run mode and the settings, so that it sees them out.
    QSharedPointer<AbstractMessageHandler> logHandler;
    if (cleanUp)
        logHandler = installLogHandler(
            SavedCleanUpChoices::logHandlerOption(), SavedCleanUpChoices::logDirectory(), earlyLog);
    else
        logHandler = installLogHandler(GuiSettings().logHandlerOption(), QString(), earlyLog);
    if (!noDisplay.isEmpty()) {
        const QString line = QStringLiteral("No display: ") + QCoreApplication::applicationName()
            + QStringLiteral(" needs an X11 or Wayland session; ") + noDisplay;
        qWarning().noquote() << line;
        // The log may be off; whoever started it must still see why.
        printToStandardError(line);
        return 1;
    }
    registerQmlResources();

    // Held so that unwinding deletes it too, before main's handlers run.
    const std::unique_ptr<AbstractRunnable> runnable = chooseRunMode(argc, argv);
    return runnable->run();
}

} // namespace

int runApplication(int argc, char *argv[], const RunModeChooser &chooseRunMode,
    const RunModeKindChooser &chooseKind)
{
    // First, while still root, before anything is written and before any
    // thread is made (the threads take the mask, and Qt's are counted against
    // the limit of processes): no signal that ends the client left blocked by
    // the program that started it, a write past the file-size limit failing
    // alone, and root's own limits for root's work.
    unblockTerminationSignals();
    keepWriteSignalsFromEnding();
    const ResourceLimits::Report limits = ResourceLimits::raiseToRootsOwn();
    const QStringList removedQtValues = keepUsersCodeOut();
    // Names only, which the help text of the early reading of the arguments uses.
    prepareApplicationIdentity();
    // The clean-up after a termination signal, the settings, the other tools,
    // the help and the parser's errors must run from a console, over ssh or
    // after the X server has gone at logout.
    const RunModeKind kind = chooseKind(argumentList(argc, argv));
    // Under such a limit Qt's threads or the window system cannot start, and
    // the client would wait for them for good: no window could show this
    // either.
    if (kind != RunModeKind::PrintOnly && !limits.tooLowToRun.isEmpty()) {
        for (const QString &line : limits.tooLowToRun)
            printToStandardError(QCoreApplication::applicationName() + QStringLiteral(": ") + line);
        return 1;
    }
    const bool window = kind == RunModeKind::Window;
    QtArguments qtArguments(argc, argv);
    try {
        return runChosenRunMode(
            argc, argv, qtArguments, kind, chooseRunMode, limits, removedQtValues);
    } catch (const QuitApplicationException &exception) {
        qInfo() << "Quitting application with exit code:" << exception.exitCode()
                << " and reason: " << exception.message();
        return exception.exitCode();
    } catch (const std::exception &exception) {
        const QString message = QString::fromUtf8(exception.what());
        qWarning() << "Caught unexpected exception of type" << typeName(exception)
                   << "with message: " << message;
        if (!window) {
            printToStandardError(message);
            return 1;
        }
        QApplication application(qtArguments.count(), qtArguments.values());
        MessageBoxFactory::setInstance(QSharedPointer<MessageBoxKelvoran>::create());
        MessageBoxBuilder::exec(nullptr, message, QMessageBox::Ok, 4, QString(), QString(),
            QMessageBox::NoButton, 0, QSharedPointer<NullEventMessageCloser>::create());
        return 1;
    }
}
