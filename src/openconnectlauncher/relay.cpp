// The "vpnc-script" next to the client, run by openconnect through /bin/sh
// for every script run. It changes nothing itself: it hands its environment
// to the launcher over the channel the launcher left open for it and exits 0
// only when the client did the work. Started any other way it finds no
// channel and fails.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int refused = 2;

int channel()
{
    const char *text = std::getenv("KELVORAN_VPNC_FD");
    if (!text || !*text)
        return -1;
    char *end = nullptr;
    const long fd = std::strtol(text, &end, 10);
    struct stat status;
    if (*end != '\0' || fd < 3 || fd > 1023 || fstat(int(fd), &status) != 0
        || !S_ISSOCK(status.st_mode))
        return -1;
    // Only the launcher, running as root, holds the other end.
    ucred peer {};
    socklen_t length = sizeof peer;
    if (getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != 0)
        return -1;
    return int(fd);
}

} // namespace

int main()
{
    const int fd = channel();
    if (fd < 0) {
        std::fputs("vpnc-script: only openconnect's launcher may run this\n", stderr);
        return refused;
    }
    std::string message;
    for (char **variable = environ; *variable; ++variable) {
        message += *variable;
        message += '\0';
    }
    if (send(fd, message.data(), message.size(), MSG_NOSIGNAL) != ssize_t(message.size()))
        return refused;
    char answer = 0;
    if (recv(fd, &answer, 1, 0) != 1)
        return refused;
    return answer == '1' ? 0 : 1;
}
