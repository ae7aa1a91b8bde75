#pragma once

#include <QProcess>
#include <QSharedPointer>
#include <QWindow>

namespace kelvoran::test {

class DemoLab;

// One start of the program in the demo lab, up to its main window's first
// frame: the window is on the screen and is no longer one flat colour.
struct ClientStart {
    QSharedPointer<QProcess> client;
    qint64 pid = 0;
    WId window = 0;
    // From its exec, and the CPU time it used until then.
    qint64 firstFrameMs = -1;
    qint64 cpuMs = -1;

    // Starts the client with its output merged and waits up to a minute;
    // false, with its last output on the standard error, when no frame came.
    bool run(DemoLab &lab);
};

} // namespace kelvoran::test
