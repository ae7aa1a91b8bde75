#include "os/linux/vpnProcessId.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Only lock-free loads are safe in signal context.
std::atomic<pid_t> vpnProcessId { 0 };
std::atomic<unsigned long long> vpnProcessStartTime { 0 };

static_assert(
    std::atomic<pid_t>::is_always_lock_free && std::atomic<unsigned long long>::is_always_lock_free,
    "the termination-signal handler cannot read the tunnel's record safely");

// The start time (field 22 of /proc/<pid>/stat), or 0 when the process is
// gone; with system calls and plain loops only.
unsigned long long startTime(pid_t pid)
{
    char path[32] = "/proc/";
    char digits[16];
    int count = 0;
    for (unsigned long rest = static_cast<unsigned long>(pid); rest > 0 || count == 0; rest /= 10)
        digits[count++] = char('0' + rest % 10);
    size_t at = std::strlen(path);
    while (count > 0)
        path[at++] = digits[--count];
    std::memcpy(path + at, "/stat", 6);

    char stat[1024];
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    const ssize_t length = read(fd, stat, sizeof stat - 1);
    close(fd);
    if (length <= 0)
        return 0;
    stat[length] = '\0';
    // The name in parentheses may hold blanks and parentheses of its own.
    const char *field = std::strrchr(stat, ')');
    if (!field)
        return 0;
    // After the name: the state is field 3, the start time field 22.
    for (int number = 2; number < 22 && field; ++number)
        field = std::strchr(field + 1, ' ');
    if (!field)
        return 0;
    unsigned long long value = 0;
    for (++field; *field >= '0' && *field <= '9'; ++field)
        value = value * 10 + static_cast<unsigned long long>(*field - '0');
    return value;
}

} // namespace

void recordVpnProcess(pid_t pid)
{
    // A signal between the two stores sees no id, or the old one with a
    // start time that no longer matches it: either way no kill.
    vpnProcessId.store(0);
    vpnProcessStartTime.store(pid > 0 ? startTime(pid) : 0);
    vpnProcessId.store(pid > 0 ? pid : 0);
}

pid_t runningVpnProcess()
{
    const pid_t pid = vpnProcessId.load();
    if (pid <= 0)
        return 0;
    const unsigned long long recorded = vpnProcessStartTime.load();
    return recorded != 0 && startTime(pid) == recorded ? pid : 0;
}
