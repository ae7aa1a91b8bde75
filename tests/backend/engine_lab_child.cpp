// Runs the engine as the program does, in the network lab of the test that
// started it (same namespaces, same home), connects to the lab's site, prints
// "connected" and runs on until it is killed.
//   engine_lab_child [--provider-web] [udp|tcp|<tunnel kind>] [restart-target]
// With --provider-web the engine has the program's own web clients, aimed at
// the lab's provider fakes, and prints "public ip ended" once the detection
// after CONNECTED ended.
// A tunnel kind is one of TunnelKinds::names(), its peers started by the test.
// With a restart target (the built kelvoran) the engine installs the real
// termination-signal handler, which replaces this process with that
// program's clean-up run mode.
// The test copies it into the engine's application directory first
// (EngineLab::installProgram), where the launchers are.

#include "TestMain.h"
#include "lab/EngineLab.h"
#include "lab/TunnelKinds.h"

#include "events/SigTermHandlerHolderImpl.h"
#include "os/linux/onTerminationSignal.h"

#include <cstdio>

using kelvoran::test::EngineLab;
using kelvoran::test::TunnelKinds;

namespace {

std::unique_ptr<SigTermHandlerHolder> sigTermHandlerRestarting(const QString &target)
{
    if (target.isEmpty())
        return std::make_unique<NullSigTermHandlerHolder>();
    // Before the engine installs the handler, which prepares the path.
    setTerminationRestartTarget(target);
    return std::make_unique<SigTermHandlerHolderImpl>();
}

} // namespace

int main(int argc, char *argv[])
{
    kelvoran::test::setApplicationIdentity();
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments();
    const bool providerWeb = arguments.removeAll(QStringLiteral("--provider-web")) > 0;
    const QString choice = arguments.value(1, QStringLiteral("udp"));
    EngineLab engine(EngineLab::Adjust(),
        providerWeb ? EngineLab::WebClients::Provider : EngineLab::WebClients::Quiet,
        sigTermHandlerRestarting(arguments.value(2)));
    if (!engine.isReady()) {
        std::fprintf(stderr, "engine lab: %s\n", qPrintable(engine.failure()));
        return 2;
    }
    engine.onEvent = [](const kelvoran::test::RecordedCall &call) {
        if (!EngineLab::matches(call, QStringLiteral("publicip:ended")))
            return;
        std::printf("public ip ended\n");
        std::fflush(stdout);
    };
    engine.start(TunnelKinds::names().contains(choice) ? TunnelKinds::preferences(choice)
                                                       : EngineLab::openVpnPreferences(choice));
    if (engine.waitFor(QStringLiteral("state:CONNECTED")) < 0) {
        std::fprintf(stderr, "not connected: %s\n",
            qPrintable(kelvoran::test::texts(engine.calls()).join(' ')));
        return 3;
    }
    std::printf("connected\n");
    std::fflush(stdout);
    return app.exec();
}
