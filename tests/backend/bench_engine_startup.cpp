// Times a connection in the network lab: a start request through the engine
// until its CONNECTED state, against a plain openvpn with the same site file,
// cipher options and server address until "Initialization Sequence
// Completed", one after the other against the same server. Prints both
// medians and the median of the per-run ratios; exits 1 when the engine's
// median exceeds the plain median by more than the budget. Run as root (it
// makes its own namespaces):
//   bench_engine_startup [runs]

#include "ConfigDirectory.h"
#include "TestMain.h"
#include "lab/EngineLab.h"
#include "lab/NetworkLab.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace kelvoran::test;

namespace {

// What the engine may add to a connection: its protection, the start-up
// steps and the management channel.
constexpr qint64 budgetMs = 300;

void discard(QtMsgType, const QMessageLogContext &, const QString &) { }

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

// One run through the engine in milliseconds, -1 when it did not connect.
qint64 engineRun(EngineLab &engine)
{
    const int from = engine.calls().size();
    QElapsedTimer timer;
    timer.start();
    engine.start(EngineLab::openVpnPreferences("udp"));
    const bool connected = engine.waitFor("state:CONNECTED", from) >= 0;
    const qint64 elapsed = timer.elapsed();
    if (!engine.stop() || !connected) {
        std::fprintf(stderr, "engine: %s\n", qPrintable(texts(engine.calls().mid(from)).join(' ')));
        return -1;
    }
    return elapsed;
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

    // The engine's log is the application's business; keep it out of the figures.
    qInstallMessageHandler(discard);
    QList<qint64> plain;
    QList<qint64> engineTimes;
    QList<double> ratios;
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
            const qint64 engineMs = engineRun(engine);
            if (plainMs < 0 || engineMs < 0)
                return 2;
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
    return engineMedian > plainMedian + budgetMs ? 1 : 0;
}
