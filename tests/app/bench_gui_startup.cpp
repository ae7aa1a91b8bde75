// Measures the real program in the default run mode, in the demo lab with a
// tray host: the time from its exec to the main window's first drawn frame,
// the CPU time it uses over 60 s while disconnected with its window hidden
// to the tray, and its peak resident memory. Prints the figures and exits 1
// when one is above its budget. Build it in a Release tree (the demo build,
// build/demo) and run it as root on an X server of its own:
//   tests/support/run-on-xvfb build/demo/tests/app/bench_gui_startup
//
// The program starts twice on the same home: first as after its
// installation, then as every later time. Its QML documents are compiled
// into it and it keeps no disk cache, so the two should cost the same; both
// are held to the budget. The CPU time each start used until its first frame is printed too:
// on a shared machine the wall time mostly tells how busy the others were.

#include "NamespaceSandbox.h"
#include "ScreenGrab.h"
#include "TestMain.h"
#include "TestUser.h"
#include "TrayHost.h"
#include "XDriver.h"
#include "lab/DemoLab.h"

#include "settings/GuiSettings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace kelvoran::test;

namespace {

constexpr qint64 startBudgetMs = 1000;
// "About zero": an idle client wakes for its timers and nothing else.
constexpr qint64 idleCpuBudgetMs = 300;
constexpr qint64 idleSeconds = 60;
constexpr qint64 peakRssBudgetKb = 120 * 1024;

// User and system time of the process so far.
qint64 cpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The fields after the command's closing parenthesis; utime and stime
    // are the 14th and 15th of the whole line.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / sysconf(_SC_CLK_TCK);
}

// The program's main windows, not its tray icon.
QList<WId> mainWindows(qint64 pid)
{
    QList<WId> windows = XDriver::windowsOfProcess(pid);
    const QList<WId> named = XDriver::windowsNamed(QStringLiteral("^Kelvoran$"));
    windows.erase(std::remove_if(windows.begin(), windows.end(),
                      [&named](WId window) { return !named.contains(window); }),
        windows.end());
    return windows;
}

qint64 peakRssKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// One start of the program, up to its main window's first frame.
struct Start {
    QSharedPointer<QProcess> client;
    qint64 pid = 0;
    WId window = 0;
    qint64 firstFrameMs = -1;
    qint64 cpuMs = -1;

    bool run(DemoLab &lab)
    {
        QElapsedTimer clock;
        clock.start();
        client = lab.startClient({}, QProcess::MergedChannels);
        if (!client)
            return false;
        pid = client->processId();
        while (clock.elapsed() < 60000 && client->state() == QProcess::Running) {
            const QList<WId> windows = mainWindows(pid);
            if (!windows.isEmpty() && !ScreenGrab::isFlat(ScreenGrab::window(windows.first()))) {
                firstFrameMs = clock.elapsed();
                cpuMs = ::cpuMs(pid);
                window = windows.first();
                return true;
            }
            QTest::qWait(5);
        }
        std::fprintf(stderr, "no window: %s\n", client->readAll().right(4000).constData());
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    if (geteuid() != 0 || !NamespaceSandbox::enter()) {
        std::fprintf(stderr, "%s must run as root (it makes its own namespaces)\n", argv[0]);
        return 2;
    }
    TemporaryHome home;
    setApplicationIdentity();
    QApplication app(argc, argv);
    if (!TestUser::ensure() || !TestUser::own(home.path()))
        return 2;
    TrayHost tray;
    if (!tray.isUp()) {
        std::fprintf(stderr, "tray host: %s\n", qPrintable(tray.failure()));
        return 2;
    }
    {
        // Closing the window leaves the program in the tray.
        GuiSettings settings;
        settings.setTrayIconEnabled(true);
        settings.setCloseToTray(true);
    }
    DemoLab lab(TestUser::uid(), TestUser::gid());
    if (!lab.isUp() || !lab.install(KELVORAN_BINARY)) {
        std::fprintf(stderr, "demo lab: %s\n", qPrintable(lab.failure()));
        return 2;
    }

    Start first;
    if (!first.run(lab))
        return 2;
    const qint64 firstRssKb = peakRssKb(first.pid);
    lab.stopClient();
    Start later;
    if (!later.run(lab))
        return 2;
    const QSharedPointer<QProcess> client = later.client;
    const qint64 pid = later.pid;
    const WId window = later.window;

    // To the tray, as a person closes it; the program keeps running there.
    XDriver::closeFromFrame(window);
    if (!QTest::qWaitFor([&] { return mainWindows(pid).isEmpty(); }, 10000)
        || client->state() != QProcess::Running) {
        std::fprintf(stderr, "the window did not go to the tray\n");
        return 2;
    }
    QTest::qWait(2000);
    const qint64 cpuBefore = cpuMs(pid);
    QTest::qWait(int(idleSeconds * 1000));
    const qint64 idleCpuMs = cpuMs(pid) - cpuBefore;
    const qint64 rssKb = std::max(firstRssKb, peakRssKb(pid));
    client->readAll();
    lab.stopClient();
    if (cpuBefore < 0 || firstRssKb < 0 || rssKb < 0)
        return 2;

    std::printf("exec to first frame, first start: %5lld ms (budget %lld ms; %lld ms CPU)\n",
        first.firstFrameMs, startBudgetMs, first.cpuMs);
    std::printf("exec to first frame, later start: %5lld ms (budget %lld ms; %lld ms CPU)\n",
        later.firstFrameMs, startBudgetMs, later.cpuMs);
    std::printf("CPU over %llds in the tray:         %5lld ms (budget %lld ms)\n", idleSeconds,
        idleCpuMs, idleCpuBudgetMs);
    std::printf("peak resident memory:             %5lld MB (budget %lld MB)\n", rssKb / 1024,
        peakRssBudgetKb / 1024);
    return std::max(first.firstFrameMs, later.firstFrameMs) > startBudgetMs
            || idleCpuMs > idleCpuBudgetMs || rssKb > peakRssBudgetKb
        ? 1
        : 0;
}
