// Runs the engine as the program does, in the network lab of the test that
// started it (same namespaces, same home), connects to the lab's site, prints
// "connected" and runs on until it is killed.
//   engine_lab_child [udp|tcp]
// The test copies it into the engine's application directory first
// (EngineLab::installProgram), where the launchers are.

#include "TestMain.h"
#include "lab/EngineLab.h"

#include <cstdio>

using kelvoran::test::EngineLab;

int main(int argc, char *argv[])
{
    kelvoran::test::setApplicationIdentity();
    QCoreApplication app(argc, argv);
    const QString protocol = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("udp");
    EngineLab engine;
    if (!engine.isReady()) {
        std::fprintf(stderr, "engine lab: %s\n", qPrintable(engine.failure()));
        return 2;
    }
    engine.start(EngineLab::openVpnPreferences(protocol));
    if (engine.waitFor(QStringLiteral("state:CONNECTED")) < 0) {
        std::fprintf(stderr, "not connected: %s\n",
            qPrintable(kelvoran::test::texts(engine.calls()).join(' ')));
        return 3;
    }
    std::printf("connected\n");
    std::fflush(stdout);
    return app.exec();
}
