// The scramble relay: carries a stock OpenVPN's link packets to a server that
// scrambles them, or, in server mode, the other way round. See RelayOptions.h
// for the command line and the exit codes.

#include "RelayOptions.h"
#include "TcpRelay.h"
#include "UdpRelay.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

const char *methodName(ScrambleTransform::Method method)
{
    switch (method) {
    case ScrambleTransform::Method::XorMask:
        return "xormask";
    case ScrambleTransform::Method::XorPtrPos:
        return "xorptrpos";
    case ScrambleTransform::Method::Reverse:
        return "reverse";
    case ScrambleTransform::Method::Obfuscate:
        return "obfuscate";
    }
    return "";
}

int fail(RelayExit exit, const std::string &message)
{
    std::fprintf(stderr, "scramble relay: %s\n", message.c_str());
    return static_cast<int>(exit);
}

void endCleanly(int)
{
    _exit(static_cast<int>(RelayExit::Ended));
}

template<typename Relay> int relay(const RelayOptions &options)
{
    Relay server(options);
    const std::string error = server.listen();
    if (!error.empty())
        return fail(RelayExit::CannotListen, error);
    // The one line the client waits for; the mask is never printed.
    std::printf("Scramble relay listening on %s/%s, %s\n", options.listen.toString().c_str(),
        options.tcp ? "tcp" : "udp", methodName(options.transform.method()));
    std::fflush(stdout);
    return fail(RelayExit::Failed, server.run());
}

} // namespace

int main(int argc, char *argv[])
{
    const auto parsed = parseRelayOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (const auto *refusal = std::get_if<RelayRefusal>(&parsed))
        return fail(refusal->exit, refusal->message);
    const RelayOptions &options = std::get<RelayOptions>(parsed);
    if (options.mode == RelayOptions::Mode::Client && (getuid() == 0 || geteuid() == 0))
        return fail(RelayExit::RunsAsRoot, "client mode runs with the user's ids, not as root");

    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGTERM, endCleanly);
    std::signal(SIGINT, endCleanly);
    return options.tcp ? relay<TcpRelay>(options) : relay<UdpRelay>(options);
}
