// Times a connection in the network lab: a start request through the engine
// until its CONNECTED state, against a plain openvpn with the same site file,
// cipher options and server address until "Initialization Sequence
// Completed", one after the other against the same server. Prints both
// medians and the median of the per-run ratios, where the engine's time went
// step by step (medians, from its own log timed as it is written, with the
// external commands each step started), and the disconnect: from the stop
// request to the disconnected report, and from the tunnel program's exit to
// that report. Exits 1 when the engine's median exceeds the plain median by
// more than the budget, or the disconnect after the exit exceeds its own.
// Run as root (it makes its own namespaces):
//   bench_engine_startup [runs]

#include "ConfigDirectory.h"
#include "TestMain.h"
#include "lab/EngineLab.h"
#include "lab/NetworkLab.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace kelvoran::test;

namespace {

// What the engine may add to a connection: its protection, the start-up
// steps and the management channel.
constexpr qint64 budgetMs = 300;
// From the tunnel program's exit until the host is as before.
constexpr qint64 disconnectBudgetMs = 200;

// The engine's log, each line with the milliseconds since the run's clock started.
struct TimedLog {
    QElapsedTimer clock;
    QList<QPair<qint64, QString>> lines;
    bool recording = false;
};
TimedLog timedLog;

void record(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (timedLog.recording)
        timedLog.lines.append({ timedLog.clock.elapsed(), message });
}

// The start-up's steps, each ending at the first log line after the last
// step's end that matches its mark; the last one ends with CONNECTED.
struct Step {
    const char *name;
    const char *mark;
};
const Step steps[] = {
    { "protection and checks before the start", "^Default route found" },
    { "preparing and starting openvpn", "^Starting .*openvpn\"" },
    { "openvpn until its hold", "mgmt message: >HOLD:" },
    { "hold answered until the remote query", "mgmt message: >REMOTE:" },
    { "remote answered (pool, host route)", "^remote (MOD|ACCEPT)" },
    { "openvpn after the answer until it connects", "mgmt message: >STATE:[0-9]+,WAIT" },
    { "TLS until the tunnel is up", "mgmt message: >UPDOWN:UP" },
    { "up: name servers and split routes", "mgmt message: >STATE:[0-9]+,CONNECTED" },
    { "CONNECTED: guards until reported", nullptr },
};
constexpr int stepCount = int(sizeof steps / sizeof steps[0]);

struct Breakdown {
    qint64 ms[stepCount] = {};
    int commands[stepCount] = {};
};

Breakdown breakdown(const QList<QPair<qint64, QString>> &lines, qint64 total)
{
    Breakdown result;
    static const QRegularExpression started("^Starting ");
    int step = 0;
    qint64 begin = 0;
    for (const auto &line : lines) {
        if (step < stepCount - 1 && line.second.contains(QRegularExpression(steps[step].mark))) {
            result.ms[step] = line.first - begin;
            begin = line.first;
            ++step;
        }
        if (line.second.contains(started))
            ++result.commands[step];
    }
    result.ms[stepCount - 1] = step == stepCount - 1 ? total - begin : 0;
    return result;
}

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The lab's site file without its host name, so that both connect to the
// address the engine's pool hands out first, with the engine's cipher options.
bool writePlainConfig(NetworkLab &lab, const QTemporaryDir &directory)
{
    QFile site(lab.configDirectory().filePath(NetworkLab::openVpnConfig("udp")));
    QFile config(directory.filePath("plain.conf"));
    QFile credentials(directory.filePath("credentials"));
    if (!site.open(QIODevice::ReadOnly) || !config.open(QIODevice::WriteOnly)
        || !credentials.open(QIODevice::WriteOnly))
        return false;
    for (const QByteArray &line : site.readAll().split('\n')) {
        if (!line.startsWith("remote ") && !line.startsWith("auth-user-pass"))
            config.write(line + '\n');
    }
    config.write("remote " + NetworkLab::serverAddresses().at(0).toLatin1() + " "
        + QByteArray::number(NetworkLab::udpPort())
        + "\nauth-user-pass credentials\ndata-ciphers AES-256-GCM\nauth SHA512\n"
          "tls-crypt ta.key\ntls-version-min 1.3\nscript-security 1\n");
    credentials.write(NetworkLab::user().toUtf8() + '\n' + NetworkLab::password().toUtf8() + '\n');
    for (const QString name : { "ca.crt", "ta.key" }) {
        if (!QFile::copy(lab.configDirectory().filePath(name), directory.filePath(name)))
            return false;
    }
    return true;
}

// One plain run in milliseconds, -1 when it did not connect.
qint64 plainRun(const QTemporaryDir &directory)
{
    auto process = QSharedPointer<QProcess>::create();
    process->setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    process->start("/usr/sbin/openvpn", { "--cd", directory.path(), "--config", "plain.conf" });
    process->waitForStarted(10000);
    LabProcess openVpn(process);
    const bool connected = openVpn.waitFor("Initialization Sequence Completed", 60000);
    const qint64 elapsed = timer.elapsed();
    openVpn.stop();
    if (!connected)
        std::fprintf(stderr, "plain openvpn:\n%s\n", openVpn.output().right(3000).constData());
    return connected ? elapsed : -1;
}

struct EngineFigures {
    qint64 connectMs = -1;
    Breakdown steps;
    qint64 disconnectMs = -1;
    // From the exit of the tunnel program to the disconnected report.
    qint64 afterExitMs = -1;
};

// One run through the engine; connectMs is -1 when it did not connect or stop.
EngineFigures engineRun(EngineLab &engine)
{
    EngineFigures figures;
    const int from = engine.calls().size();
    timedLog.lines.clear();
    timedLog.clock.start();
    timedLog.recording = true;
    engine.start(EngineLab::openVpnPreferences("udp"));
    const bool connected = engine.waitFor("state:CONNECTED", from) >= 0;
    const qint64 elapsed = timedLog.clock.elapsed();
    figures.steps = breakdown(timedLog.lines, elapsed);
    const int logged = timedLog.lines.size();
    const bool stopped = engine.stop();
    const qint64 disconnected = timedLog.clock.elapsed();
    timedLog.recording = false;
    if (!stopped || !connected) {
        std::fprintf(stderr, "engine: %s\n", qPrintable(texts(engine.calls().mid(from)).join(' ')));
        return figures;
    }
    figures.connectMs = elapsed;
    figures.disconnectMs = disconnected - elapsed;
    for (const auto &line : timedLog.lines.mid(logged)) {
        if (line.second.startsWith(QLatin1String("processFinished"))) {
            figures.afterExitMs = disconnected - line.first;
            break;
        }
    }
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    if (geteuid() != 0 || !NamespaceSandbox::enter()) {
        std::fprintf(stderr, "%s must run as root\n", argv[0]);
        return 2;
    }
    TemporaryHome home;
    setApplicationIdentity();
    QCoreApplication app(argc, argv);
    const int runs = app.arguments().size() > 1 ? app.arguments().at(1).toInt() : 10;
    if (runs <= 0) {
        std::fprintf(stderr, "usage: %s [runs]\n", argv[0]);
        return 2;
    }
    if (!TestUser::ensure())
        return 2;
    NetworkLab lab;
    QTemporaryDir directory;
    if (!lab.isUp() || !writePlainConfig(lab, directory)) {
        std::fprintf(stderr, "lab: %s\n", qPrintable(lab.failure()));
        return 2;
    }

    // The engine's log is the application's business: kept out of the
    // output, it is only timed for the breakdown.
    qInstallMessageHandler(record);
    QList<qint64> plain;
    QList<qint64> engineTimes;
    QList<double> ratios;
    QList<qint64> stepTimes[stepCount];
    QList<qint64> stepCommands[stepCount];
    QList<qint64> disconnects;
    QList<qint64> afterExits;
    {
        EngineLab engine;
        if (!engine.isReady()) {
            std::fprintf(stderr, "engine lab: %s\n", qPrintable(engine.failure()));
            return 2;
        }
        for (int run = 0; run < runs; ++run) {
            qint64 plainMs = 0;
            {
                // The plain openvpn runs as root, as the engine's launcher does.
                ScopedRoot root;
                plainMs = plainRun(directory);
            }
            const EngineFigures figures = engineRun(engine);
            const qint64 engineMs = figures.connectMs;
            if (plainMs < 0 || engineMs < 0 || figures.afterExitMs < 0)
                return 2;
            for (int step = 0; step < stepCount; ++step) {
                stepTimes[step] << figures.steps.ms[step];
                stepCommands[step] << figures.steps.commands[step];
            }
            disconnects << figures.disconnectMs;
            afterExits << figures.afterExitMs;
            plain << plainMs;
            engineTimes << engineMs;
            ratios << double(engineMs) / double(qMax<qint64>(1, plainMs));
        }
    }
    const qint64 plainMedian = median(plain);
    const qint64 engineMedian = median(engineTimes);
    std::printf("connect, %d runs: engine median %lld ms, plain openvpn median %lld ms, "
                "median ratio %.2f (budget: plain + %lld ms)\n",
        runs, engineMedian, plainMedian, median(ratios), budgetMs);
    std::printf("where the engine's time goes (medians of each step, and of the commands it "
                "started):\n");
    for (int step = 0; step < stepCount; ++step)
        std::printf("  %-45s %6lld ms  %2lld commands\n", steps[step].name, median(stepTimes[step]),
            median(stepCommands[step]));
    const qint64 afterExit = median(afterExits);
    std::printf("disconnect, %d runs: median %lld ms from the stop request, %lld ms after the "
                "tunnel program exited (budget: %lld ms)\n",
        runs, median(disconnects), afterExit, disconnectBudgetMs);
    return engineMedian > plainMedian + budgetMs || afterExit > disconnectBudgetMs ? 1 : 0;
}
