/*
 * Sets up the surroundings of a benchmark: the sandbox, the application, the test user and the
 * tray host. The up flag is set only after these steps succeed; a failure returns early from the
 * constructor.
 */
#include "BenchmarkStage.h"

#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestUser.h"

#include <cstdio>
#include <unistd.h>

namespace kelvoran::test {

namespace {

bool sandboxed(const char *program)
{
    // Root is tested first, so enter() is not tried without it; either failure prints the same
    // message.
    if (geteuid() == 0 && NamespaceSandbox::enter())
        return true;
    std::fprintf(stderr, "%s must run as root (it makes its own namespaces)\n", program);
    return false;
}

// The application's identity, before the application is made.
int &identified(int &argc)
{
    setApplicationIdentity();
    return argc;
}

} // namespace

BenchmarkStage::BenchmarkStage(int &argc, char **argv)
    : m_sandboxed(sandboxed(argv[0])), m_application(identified(argc), argv)
{
    // Evaluation stops at the first failure, so no user is set up outside the sandbox.
    if (!m_sandboxed || !TestUser::ensure() || !TestUser::own(m_home.path()))
        return;
    m_tray = std::make_unique<TrayHost>();
    if (!m_tray->isUp()) {
        std::fprintf(stderr, "tray host: %s\n", qPrintable(m_tray->failure()));
        return;
    }
    m_up = true;
}

} // namespace kelvoran::test
