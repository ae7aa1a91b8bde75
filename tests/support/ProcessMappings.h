#pragma once

#include <QStringList>

namespace kelvoran::test {

// The files a running process has mapped, as /proc shows them.
class ProcessMappings {
public:
    // Every mapped file once; empty when the process cannot be read.
    static QStringList files(qint64 pid);
    // Of those, the OpenGL drivers: a GLX vendor library or a DRI driver,
    // which the dispatch libraries linked into Qt load only when a surface
    // or context for OpenGL is made.
    static QStringList openGlDrivers(const QStringList &files);
    // The process's resident memory in kB (VmRSS), 0 when it cannot be read.
    static qint64 residentKilobytes(qint64 pid);
};

} // namespace kelvoran::test
