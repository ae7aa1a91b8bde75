#pragma once

#include "TemporaryHome.h"
#include "TrayHost.h"

#include <QApplication>
#include <memory>

namespace kelvoran::test {

// What the benchmarks of the real program stand on: root in namespaces of
// their own, a private home that the test user owns, the application and a
// tray host. Make it first in main(), while the process has one thread.
class BenchmarkStage {
public:
    BenchmarkStage(int &argc, char **argv);
    BenchmarkStage(const BenchmarkStage &) = delete;
    BenchmarkStage &operator=(const BenchmarkStage &) = delete;

    // False, with why on the standard error, when a part is missing.
    bool isUp() const { return m_up; }
    QApplication &application() { return m_application; }

private:
    bool m_sandboxed;
    TemporaryHome m_home;
    QApplication m_application;
    std::unique_ptr<TrayHost> m_tray;
    bool m_up = false;
};

} // namespace kelvoran::test
