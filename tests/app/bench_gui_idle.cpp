// Measures what the real program costs while nothing it shows changes, in
// the demo lab with a tray host: the CPU time of the program (user and
// system) and the wakeups of its main thread (the times it went to sleep
// and was woken again) over 60 s, in five states: the first-page login of a
// fresh home; the connect screen, disconnected, shown and then hidden to the
// tray; the status screen connected over WireGuard, where the connection's
// duration is the one thing that changes, once a second, shown and then
// hidden to the tray. Prints the figures with the machine's load beside
// them and exits 1 when one is above its budget. Build it in a Release tree
// (the demo build, build/demo) and run it as root on an X server of its own:
//   tests/support/run-on-xvfb build/demo/tests/app/bench_gui_idle [classic]
// The window has the modern theme, or the classic one when asked.
//
// CPU time is the process's own, which other work on the machine changes
// little; the wakeups count only the sleeps the program chose, not the
// times the kernel took the processor from it.

#include "BenchmarkStage.h"
#include "ClientStart.h"
#include "ClientUsage.h"
#include "TestUser.h"
#include "XDriver.h"
#include "lab/DemoLab.h"
#include "lab/LabProcess.h"
#include "lab/TunnelKinds.h"

#include "model/ConnectionPreferences.h"
#include "model/TunnelType.h"
#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"
#include "settings/LogHandlerOption.h"
#include "settings/Settings.h"

#include <QFile>
#include <QTest>
#include <cstdio>

using namespace kelvoran::test;

namespace {

constexpr qint64 seconds = 60;
// 0.3 % of a core.
constexpr qint64 cpuBudgetMs = seconds * 1000 * 3 / 1000;
constexpr qint64 wakeupsPerSecondBudget = 10;
// After a state is reached: the screen's last changes drawn, the
// provider's answers that the state brings in.
constexpr int settleMs = 5000;

struct Figures {
    QString state;
    qint64 cpuMs = -1;
    qint64 wakeups = -1;
    QByteArray load;

    bool aboveBudget() const
    {
        return cpuMs > cpuBudgetMs || wakeups > wakeupsPerSecondBudget * seconds;
    }
};

// The load averages, as uptime shows them.
QByteArray loadAverages()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "?";
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.mid(0, 3).join(' ');
}

Figures measure(const QString &state, qint64 pid)
{
    QTest::qWait(settleMs);
    Figures figures;
    figures.state = state;
    const qint64 cpuBefore = ClientUsage::cpuMs(pid);
    const qint64 wakeupsBefore = ClientUsage::mainThreadWakeups(pid);
    QTest::qWait(int(seconds * 1000));
    const qint64 cpuAfter = ClientUsage::cpuMs(pid);
    const qint64 wakeupsAfter = ClientUsage::mainThreadWakeups(pid);
    if (cpuBefore >= 0 && cpuAfter >= 0)
        figures.cpuMs = cpuAfter - cpuBefore;
    if (wakeupsBefore >= 0 && wakeupsAfter >= 0)
        figures.wakeups = wakeupsAfter - wakeupsBefore;
    figures.load = loadAverages();
    std::fprintf(
        stderr, "%s: %lld ms, %lld wakeups\n", qPrintable(state), figures.cpuMs, figures.wakeups);
    return figures;
}

// To the tray, as a person closes the window; the program keeps running there.
bool toTray(LabProcess &client, WId window)
{
    XDriver::closeFromFrame(window);
    if (QTest::qWaitFor(
            [&] { return ClientUsage::mainWindows(client.processId()).isEmpty(); }, 10000)
        && client.isRunning())
        return true;
    std::fprintf(stderr, "the window did not go to the tray\n");
    return false;
}

// Starts the client, waits for the state its log names and measures it
// there with the window shown, then, when the hidden state has a name,
// hidden to the tray. False, with why on the standard error, when the
// client does not get there.
bool measureStart(DemoLab &lab, const QByteArray &logLine, const QString &shown,
    const QString &hidden, QList<Figures> *all)
{
    ClientStart start;
    if (!start.run(lab))
        return false;
    LabProcess client(start.client);
    if (!client.waitFor(logLine, 180000)) {
        std::fprintf(
            stderr, "no \"%s\": %s\n", logLine.constData(), qPrintable(client.whyNotReady()));
        return false;
    }
    *all << measure(shown, start.pid);
    if (!hidden.isEmpty()) {
        if (!toTray(client, start.window))
            return false;
        *all << measure(hidden, start.pid);
    }
    lab.stopClient();
    return true;
}

void storeCredentials()
{
    BackendSettings backend;
    backend.setLoginCredentials(DemoLab::user(), DemoLab::password());
    backend.setAutoLoginOnConnect(true);
}

bool chooseWireGuardAtStart()
{
    const QSharedPointer<ConnectionPreferences> preferences = TunnelKinds::preferences("wireguard");
    if (!preferences)
        return false;
    Settings settings;
    settings.setTunnelType(TunnelType::wireGuard());
    settings.saveConnectionPreferences(*preferences);
    BackendSettings().setAutoConnectOnStartup(true);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    BenchmarkStage stage(argc, argv);
    if (!stage.isUp())
        return 2;
    {
        // The log tells the states; closing the window leaves the program
        // in the tray.
        Settings().setLogHandlerOption(LogHandlerOption::stdErr());
        GuiSettings settings;
        settings.setTrayIconEnabled(true);
        settings.setCloseToTray(true);
        if (stage.application().arguments().contains(QStringLiteral("classic")))
            settings.setShowTheme(1);
    }
    DemoLab lab(TestUser::uid(), TestUser::gid());
    if (!lab.isUp() || !lab.install(KELVORAN_BINARY)) {
        std::fprintf(stderr, "demo lab: %s\n", qPrintable(lab.failure()));
        return 2;
    }

    QList<Figures> all;
    // A fresh home: the engine asks for the account at its start.
    if (!measureStart(lab, "QmlMainWindow::vpnPasswordRequest",
            QStringLiteral("first-page login, shown"), QString(), &all))
        return 2;
    storeCredentials();
    if (!measureStart(lab, "user logged in status  \"true\"",
            QStringLiteral("connect screen, shown"), QStringLiteral("disconnected, hidden"), &all))
        return 2;
    if (!chooseWireGuardAtStart()
        || !measureStart(lab, "State updated: -  \"CONNECTED\"",
            QStringLiteral("status screen connected, shown"), QStringLiteral("connected, hidden"),
            &all))
        return 2;

    std::printf("%s theme\n", GuiSettings().showTheme() == 1 ? "classic" : "modern");
    std::printf("over %llds: CPU budget %lld ms (0.3 %% of a core), wakeups of the main thread "
                "%lld a second\n",
        seconds, cpuBudgetMs, wakeupsPerSecondBudget);
    bool above = false;
    for (const Figures &figures : qAsConst(all)) {
        if (figures.cpuMs < 0 || figures.wakeups < 0)
            return 2;
        std::printf("%-32s CPU %5lld ms, %6.1f wakeups a second   (load %s)\n",
            qPrintable(figures.state), figures.cpuMs, double(figures.wakeups) / seconds,
            figures.load.constData());
        above = above || figures.aboveBudget();
    }
    return above ? 1 : 0;
}
