// Starts PROGRAM [ARG...] the way the tunnel handlers start their children,
// prints the child's process id and waits to be killed.
#include "openvpn/TunnelChildProcess.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    if (arguments.isEmpty())
        return 2;
    TunnelChildProcess child;
    child.start(arguments.takeFirst(), arguments);
    // The test that runs this program bounds it, scaled; it has no bound of its own.
    if (!child.waitForStarted(-1))
        return 1;
    std::printf("%lld\n", static_cast<long long>(child.processId()));
    std::fflush(stdout);
    return application.exec();
}
