/*
 * Times a client's launch by polling its main windows until a grab of the first is no longer flat.
 */
#include "ClientStart.h"

#include "ClientUsage.h"
#include "ScreenGrab.h"
#include "lab/DemoLab.h"

#include <QElapsedTimer>
#include <QTest>
#include <cstdio>

namespace kelvoran::test {

bool ClientStart::run(DemoLab &lab)
{
    // Runs from before the launch, so firstFrameMs includes the time spent in startClient().
    QElapsedTimer clock;
    clock.start();
    client = lab.startClient({}, QProcess::MergedChannels);
    if (!client)
        return false;
    pid = client->processId();
    while (clock.elapsed() < 60000 && client->state() == QProcess::Running) {
        const QList<WId> windows = ClientUsage::mainWindows(pid);
        if (!windows.isEmpty() && !ScreenGrab::isFlat(ScreenGrab::window(windows.first()))) {
            firstFrameMs = clock.elapsed();
            cpuMs = ClientUsage::cpuMs(pid);
            window = windows.first();
            return true;
        }
        // Keeps the event loop turning, so QProcess can notice an exit and end the loop early.
        QTest::qWait(5);
    }
    std::fprintf(stderr, "no window: %s\n", client->readAll().right(4000).constData());
    return false;
}

} // namespace kelvoran::test
