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

#include "BenchmarkStage.h"
#include "ClientStart.h"
#include "ClientUsage.h"
#include "TestUser.h"
#include "XDriver.h"
#include "lab/DemoLab.h"

#include "settings/GuiSettings.h"

#include <QTest>
#include <algorithm>
#include <cstdio>

using namespace kelvoran::test;

namespace {

constexpr qint64 startBudgetMs = 1000;
// "About zero": an idle client wakes for its timers and nothing else.
constexpr qint64 idleCpuBudgetMs = 300;
constexpr qint64 idleSeconds = 60;
constexpr qint64 peakRssBudgetKb = 120 * 1024;

} // namespace

int main(int argc, char *argv[])
{
    BenchmarkStage stage(argc, argv);
    if (!stage.isUp())
        return 2;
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

    ClientStart first;
    if (!first.run(lab))
        return 2;
    const qint64 firstRssKb = ClientUsage::peakRssKb(first.pid);
    lab.stopClient();
    ClientStart later;
    if (!later.run(lab))
        return 2;
    const QSharedPointer<QProcess> client = later.client;
    const qint64 pid = later.pid;
    const WId window = later.window;

    // To the tray, as a person closes it; the program keeps running there.
    XDriver::closeFromFrame(window);
    if (!QTest::qWaitFor([&] { return ClientUsage::mainWindows(pid).isEmpty(); }, 10000)
        || client->state() != QProcess::Running) {
        std::fprintf(stderr, "the window did not go to the tray\n");
        return 2;
    }
    QTest::qWait(2000);
    const qint64 cpuBefore = ClientUsage::cpuMs(pid);
    QTest::qWait(int(idleSeconds * 1000));
    const qint64 idleCpuMs = ClientUsage::cpuMs(pid) - cpuBefore;
    const qint64 rssKb = std::max(firstRssKb, ClientUsage::peakRssKb(pid));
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
