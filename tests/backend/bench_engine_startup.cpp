// Times a connection in the network lab: a start request through the engine
// until its CONNECTED state, against the plain tool with the same server, one
// after the other: OpenVPN (the same site file, cipher options and server
// address until "Initialization Sequence Completed"), WireGuard (a wg-quick
// like set-up of wireguard-go until a ping through the link is answered) and
// OpenConnect (plain openconnect to the lab's ocserv until its script has laid
// the link). Prints the medians of each side by side, where the engine's
// OpenVPN time went step by step (medians, from its own log timed as it is
// written, with the external commands each step started), and the
// disconnect: from the stop request to the disconnected report, and from the
// tunnel program's exit to that report. Exits 1 when an engine median exceeds
// its plain median by more than the budget, or either disconnect median
// exceeds its own. Beside each row's times it prints how many programs the
// engine started for a connection (the same on every run) and the machine's
// load before and after, since the times move with it.
// Run as root (it makes its own namespaces):
//   bench_engine_startup [runs]
// With BENCH_DUMP set to a file name, each engine run's timed log is appended
// to that file, a line "----" after each run.

#include "ConfigDirectory.h"
#include "TestMain.h"
#include "lab/EngineLab.h"
#include "lab/NetworkLab.h"
#include "lab/ProviderLab.h"

#include "model/ConnectVia.h"
#include "model/OpenConnectConnectionPreferences.h"
#include "model/WireGuardConnectionPreferences.h"
#include "serverlist/KelvoranServerSite.h"
#include "serverlist/ServerCatalogue.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

using namespace kelvoran::test;

namespace {

// What the engine may add to a connection: its protection, the start-up
// steps and the management channel.
constexpr qint64 budgetMs = 300;
// From the tunnel program's exit until the host is as before.
constexpr qint64 disconnectBudgetMs = 200;
// From the stop request until the host is as before.
constexpr qint64 requestBudgetMs = 300;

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
    { "preparing; remote answered (pool, route, guard)", "^OpenVPN is given its remote" },
    { "starting openvpn", "^Starting .*openvpn\"" },
    { "openvpn until its hold", "mgmt message: >HOLD:" },
    { "hold answered until openvpn connects", "mgmt message: >STATE:[0-9]+,WAIT" },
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

const QString plainLink = QStringLiteral("kelvoran-plain");
// Out of the provider's pool, which hands out addresses from its start.
const QString plainWireGuardAddress = QStringLiteral("203.0.113.189");

// A root command in the client namespace; true when it exited with 0.
bool rootRun(const QString &program, const QStringList &arguments, QString *output = nullptr)
{
    ScopedRoot root;
    return NamespaceSandbox::run(program, arguments, output) == 0;
}

// The plain WireGuard client's key, known to the lab's server as a peer.
bool writePlainWireGuardKey(NetworkLab &lab, const QTemporaryDir &directory)
{
    QString privateKey;
    if (!rootRun("wg", { "genkey" }, &privateKey))
        return false;
    QFile key(directory.filePath("wg.key"));
    if (!key.open(QIODevice::WriteOnly) || key.write(privateKey.trimmed().toLatin1() + '\n') < 0)
        return false;
    key.close();
    QProcess publicKey;
    publicKey.start("wg", { "pubkey" });
    publicKey.write(privateKey.trimmed().toLatin1() + '\n');
    publicKey.closeWriteChannel();
    if (!publicKey.waitForFinished(scaled(30000)) || publicKey.exitCode() != 0)
        return false;
    return lab.vpn().run("wg",
               { "set", ProviderLab::wireGuardLink(), "peer",
                   QString::fromLatin1(publicKey.readAllStandardOutput()).trimmed(), "allowed-ips",
                   plainWireGuardAddress + "/32" })
        == 0;
}

// One wg-quick like run: the link from wireguard-go, its key and peer, its
// address, the server's host route and the split routes, each by its own
// command, until a ping through the link is answered; -1 when it was not.
qint64 plainWireGuardRun(const ProviderLab &provider, const QTemporaryDir &directory)
{
    const QString server = NetworkLab::serverAddresses().at(0);
    auto process = QSharedPointer<QProcess>::create();
    process->setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LOG_LEVEL", "verbose");
    process->setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    bool connected = false;
    {
        ScopedRoot root;
        process->start("wireguard-go", { "-f", plainLink });
        process->waitForStarted(10000);
    }
    LabProcess wireGuard(process);
    if (wireGuard.waitFor("UAPI listener started", 30000)) {
        const QList<QPair<QString, QStringList>> commands {
            { "wg",
                { "set", plainLink, "private-key", directory.filePath("wg.key"), "peer",
                    provider.wireGuardPublicKey(), "endpoint",
                    server + ':' + QString::number(NetworkLab::wireGuardPort()), "allowed-ips",
                    "0.0.0.0/0" } },
            { "ip", { "-4", "address", "add", plainWireGuardAddress + "/32", "dev", plainLink } },
            { "ip", { "link", "set", "mtu", "1420", "up", "dev", plainLink } },
            { "ip", { "-4", "route", "add", server + "/32", "via", NetworkLab::ispGateway() } },
            { "ip", { "-4", "route", "add", "0.0.0.0/1", "dev", plainLink } },
            { "ip", { "-4", "route", "add", "128.0.0.0/1", "dev", plainLink } },
            // The first packet brings the handshake; its answer ends the set-up.
            { "ping", { "-c", "1", "-W", "10", NetworkLab::wireGuardGateway() } },
        };
        connected = std::all_of(commands.cbegin(), commands.cend(),
            [](const auto &command) { return rootRun(command.first, command.second); });
    }
    const qint64 elapsed = timer.elapsed();
    // The link's routes go with it, and wireguard-go ends with its link.
    rootRun("ip", { "link", "delete", plainLink });
    rootRun("ip", { "-4", "route", "delete", server + "/32" });
    {
        ScopedRoot root;
        wireGuard.stop();
    }
    if (!connected)
        std::fprintf(stderr, "plain wireguard:\n%s\n", wireGuard.output().right(3000).constData());
    return connected ? elapsed : -1;
}

// The script of the plain openconnect: the link, its address, the server's
// host route and the split routes, each by its own command.
bool writePlainOpenConnectScript(const QTemporaryDir &directory)
{
    QFile script(directory.filePath("plain-openconnect-script"));
    if (!script.open(QIODevice::WriteOnly))
        return false;
    script.write(QString("#!/bin/sh\ncase \"$reason\" in\nconnect)\n"
                         "  ip link set dev \"$TUNDEV\" up mtu \"${INTERNAL_IP4_MTU:-1400}\"\n"
                         "  ip -4 address add \"$INTERNAL_IP4_ADDRESS/32\" dev \"$TUNDEV\"\n"
                         "  ip -4 route replace \"$VPNGATEWAY/32\" via %1\n"
                         "  ip -4 route add 0.0.0.0/1 dev \"$TUNDEV\"\n"
                         "  ip -4 route add 128.0.0.0/1 dev \"$TUNDEV\"\n"
                         "  echo 'plain script: link laid' ;;\n"
                         "disconnect)\n"
                         "  ip -4 route delete \"$VPNGATEWAY/32\" ;;\n"
                         "esac\nexit 0\n")
                     .arg(NetworkLab::ispGateway())
                     .toUtf8());
    return script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ExeOwner | QFileDevice::ReadOther | QFileDevice::ExeOther);
}

// One plain openconnect run (over UDP, as the engine's row) until its script
// has laid the link; -1 when it did not.
qint64 plainOpenConnectRun(const NetworkLab &lab, const QTemporaryDir &directory)
{
    auto process = QSharedPointer<QProcess>::create();
    process->setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    {
        ScopedRoot root;
        process->start("/usr/sbin/openconnect",
            { "https://" + NetworkLab::openConnectServer() + ':'
                    + QString::number(NetworkLab::openConnectPort()) + '/',
                "--user", NetworkLab::user(), "--passwd-on-stdin", "--non-inter", "--servercert",
                lab.openConnectPin(), "--script", directory.filePath("plain-openconnect-script") });
        process->waitForStarted(10000);
    }
    LabProcess openConnect(process);
    openConnect.write(NetworkLab::password().toUtf8() + '\n');
    const bool connected = openConnect.waitFor("plain script: link laid", 60000);
    const qint64 elapsed = timer.elapsed();
    {
        ScopedRoot root;
        openConnect.stop();
    }
    rootRun("ip", { "-4", "route", "delete", NetworkLab::openConnectServer() + "/32" });
    if (!connected)
        std::fprintf(
            stderr, "plain openconnect:\n%s\n", openConnect.output().right(3000).constData());
    return connected ? elapsed : -1;
}

struct EngineFigures {
    qint64 connectMs = -1;
    // The programs the engine started from the request until CONNECTED.
    int programs = 0;
    Breakdown steps;
    qint64 disconnectMs = -1;
    // From the exit of the tunnel program to the disconnected report.
    qint64 afterExitMs = -1;
};

// One run through the engine; connectMs is -1 when it did not connect or stop.
EngineFigures engineRun(EngineLab &engine, const QSharedPointer<ConnectionPreferences> &preferences)
{
    EngineFigures figures;
    const int from = engine.calls().size();
    timedLog.lines.clear();
    timedLog.clock.start();
    timedLog.recording = true;
    engine.start(preferences);
    const bool connected = engine.waitFor("state:CONNECTED", from, 90000) >= 0;
    const qint64 elapsed = timedLog.clock.elapsed();
    figures.programs = engine.programsUntilConnected();
    figures.steps = breakdown(timedLog.lines, elapsed);
    const int logged = timedLog.lines.size();
    const bool stopped = engine.stop();
    const qint64 disconnected = timedLog.clock.elapsed();
    timedLog.recording = false;
    QFile dump(qEnvironmentVariable("BENCH_DUMP"));
    if (!dump.fileName().isEmpty() && dump.open(QIODevice::Append)) {
        for (const auto &line : timedLog.lines)
            dump.write(QByteArray::number(line.first) + ' ' + line.second.toUtf8() + '\n');
        dump.write("----\n");
    }
    if (!stopped || !connected) {
        std::fprintf(stderr, "engine: %s\n", qPrintable(texts(engine.calls().mid(from)).join(' ')));
        for (const RecordedCall &call : engine.calls().mid(from)) {
            if (call.text == "fatal" || call.text == "error")
                std::fprintf(stderr, "%s: %s\n", qPrintable(call.text),
                    qPrintable(call.json.value("message").toString() + ' '
                        + call.json.value("details").toString()));
        }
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

// One kind of connection: the plain tool's run and the engine's preferences.
struct Row {
    const char *name;
    std::function<qint64()> plainRun;
    QSharedPointer<ConnectionPreferences> preferences;
    QList<qint64> plain;
    QList<qint64> engine;
    QList<qint64> programs;
};

QString loadAverage()
{
    QFile file("/proc/loadavg");
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(' ', 0, 2)
                                          : QStringLiteral("unknown");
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
    // It also makes the configuration directory trust the lab and ocserv.
    ProviderLab provider(lab);
    if (!provider.isUp() || !writePlainWireGuardKey(lab, directory)
        || !writePlainOpenConnectScript(directory)) {
        std::fprintf(stderr, "provider lab: %s\n", qPrintable(provider.failure()));
        return 2;
    }
    const ServerSiteDetails site = toServerSiteDetails(NetworkLab::site());
    // A machine has its filter tables loaded; here the first guard would load
    // them, inside the engine's time.
    for (const QString program : { "iptables", "ip6tables" }) {
        if (!rootRun(program, { "-w", "-P", "OUTPUT", "ACCEPT" }))
            return 2;
    }

    // The engine's log is the application's business: kept out of the
    // output, it is only timed for the breakdown.
    qInstallMessageHandler(record);
    Row rows[] = {
        { "OpenVPN UDP",
            [&directory] {
                // The plain openvpn runs as root, as the engine's launcher does.
                ScopedRoot root;
                return plainRun(directory);
            },
            EngineLab::openVpnPreferences("udp"), {}, {}, {} },
        { "WireGuard", [&] { return plainWireGuardRun(provider, directory); },
            QSharedPointer<WireGuardConnectionPreferences>::create(site, ProviderLab::apiPort()),
            {}, {}, {} },
        { "OpenConnect UDP", [&] { return plainOpenConnectRun(lab, directory); },
            QSharedPointer<OpenConnectConnectionPreferences>::create(site, ConnectVia::udp()), {},
            {}, {} },
    };
    QList<double> ratios;
    QList<qint64> stepTimes[stepCount];
    QList<qint64> stepCommands[stepCount];
    QList<qint64> disconnects;
    QList<qint64> afterExits;
    const QString loadBefore = loadAverage();
    {
        EngineLab engine;
        if (!engine.isReady()) {
            std::fprintf(stderr, "engine lab: %s\n", qPrintable(engine.failure()));
            return 2;
        }
        for (int run = 0; run < runs; ++run) {
            for (Row &row : rows) {
                const qint64 plainMs = row.plainRun();
                const EngineFigures figures = engineRun(engine, row.preferences);
                if (plainMs < 0 || figures.connectMs < 0) {
                    std::fprintf(stderr, "%s: no connection\n", row.name);
                    return 2;
                }
                row.plain << plainMs;
                row.engine << figures.connectMs;
                row.programs << figures.programs;
                if (&row != &rows[0])
                    continue;
                // The steps and the tunnel program's exit are OpenVPN's.
                if (figures.afterExitMs < 0)
                    return 2;
                for (int step = 0; step < stepCount; ++step) {
                    stepTimes[step] << figures.steps.ms[step];
                    stepCommands[step] << figures.steps.commands[step];
                }
                disconnects << figures.disconnectMs;
                afterExits << figures.afterExitMs;
                ratios << double(figures.connectMs) / double(qMax<qint64>(1, plainMs));
            }
        }
    }

    bool withinBudget = true;
    std::printf("connect, %d runs each (medians; budget: plain + %lld ms), load before %s, after "
                "%s:\n",
        runs, budgetMs, qPrintable(loadBefore), qPrintable(loadAverage()));
    std::printf("  %-16s %10s %10s %10s %9s\n", "", "plain", "engine", "budget", "programs");
    for (const Row &row : rows) {
        const qint64 plainMedian = median(row.plain);
        const qint64 engineMedian = median(row.engine);
        const bool within = engineMedian <= plainMedian + budgetMs;
        withinBudget &= within;
        const auto fewest = *std::min_element(row.programs.cbegin(), row.programs.cend());
        const auto most = *std::max_element(row.programs.cbegin(), row.programs.cend());
        std::printf("  %-16s %7lld ms %7lld ms %7lld ms %6lld%s  %s\n", row.name, plainMedian,
            engineMedian, plainMedian + budgetMs, most, fewest == most ? "  " : " *",
            within ? "ok" : "OVER");
    }
    std::printf("  (programs: those the engine started until CONNECTED; * where runs differed, "
                "the most shown)\n");
    std::printf("OpenVPN median ratio engine/plain %.2f; where the engine's time goes (medians "
                "of each step, and of the commands it started):\n",
        median(ratios));
    for (int step = 0; step < stepCount; ++step)
        std::printf("  %-45s %6lld ms  %2lld commands\n", steps[step].name, median(stepTimes[step]),
            median(stepCommands[step]));
    const qint64 afterExit = median(afterExits);
    const qint64 afterRequest = median(disconnects);
    std::printf("OpenVPN disconnect, %d runs: median %lld ms from the stop request (budget: %lld "
                "ms), %lld ms after the tunnel program exited (budget: %lld ms)\n",
        runs, afterRequest, requestBudgetMs, afterExit, disconnectBudgetMs);
    return withinBudget && afterExit <= disconnectBudgetMs && afterRequest <= requestBudgetMs ? 0
                                                                                              : 1;
}
