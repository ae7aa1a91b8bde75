// The "openvpn" next to the client: started by the client with effective user
// id 0, it checks what it was given and replaces itself with the system's
// OpenVPN, running fully as root. No shell, no fork: the client must see
// OpenVPN's own process id.

#include "LauncherRefusal.h"
#include "becomeFullRoot.h"
#include "checkConfiguration.h"
#include "checkTrustedPath.h"
#include "rewriteArguments.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// An absolute path, used both for the check in main and for execve, so no search through PATH
// takes part.
const char openVpnProgram[] = "/usr/sbin/openvpn";
// Far above any real client configuration with inline keys.
constexpr off_t maximumConfigSize = 1024 * 1024;

// Returns the exit code, so that main can report and leave in one statement.
int refuse(const LauncherRefusal &refusal)
{
    std::fprintf(stderr, "openvpn launcher: %s\n", refusal.message.c_str());
    return static_cast<int>(refusal.exit);
}

LauncherRefusal configRefusal(const std::string &what)
{
    return { LauncherExit::RefusedConfigFile, "--config: " + what };
}

std::string ownExecutable()
{
    char path[PATH_MAX];
    // readlink adds no closing NUL, so the string is built from the returned length. A failure
    // gives an empty path.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, size_t(length)) : std::string();
}

// Reads the configuration file, a plain name directly inside the directory,
// without following a link, into memory.
MaybeRefusal readConfig(const LaunchArguments &launch, std::string &text)
{
    // Must come before openat: without a slash the name is a single path component, which is the
    // one O_NOFOLLOW guards.
    if (!isPlainBaseName(launch.configName))
        return configRefusal("not a plain base name: " + launch.configName);
    const int directory = open(launch.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0)
        return configRefusal(launch.directory + ": " + std::strerror(errno));
    // O_NONBLOCK keeps the open from waiting for a writer if the name is a FIFO; the file type is
    // only tested afterwards.
    const int file = openat(
        directory, launch.configName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Saved at once, because close may change errno before the message is made.
    const int openError = errno;
    close(directory);
    if (file < 0)
        return configRefusal(launch.configName + ": " + std::strerror(openError));
    struct stat status;
    MaybeRefusal refusal;
    // Asks about the open descriptor, not the name, so the answer concerns the very file that is
    // read below.
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        refusal = configRefusal(launch.configName + ": not a regular file");
    } else {
        char buffer[65536];
        ssize_t got;
        // The size is tested before each append, so text exceeds the limit by at most one buffer.
        // A file of exactly 1 MiB fills 16 buffers, then read returns 0 and it is accepted.
        while ((got = read(file, buffer, sizeof buffer)) > 0
            && off_t(text.size()) <= maximumConfigSize)
            text.append(buffer, size_t(got));
        if (got < 0)
            refusal = configRefusal(launch.configName + ": " + std::strerror(errno));
        else if (off_t(text.size()) > maximumConfigSize)
            refusal = configRefusal(launch.configName + ": larger than 1 MiB");
    }
    close(file);
    return refusal;
}

// A sealed memory file with exactly the checked bytes, left open for OpenVPN.
int sealedCopy(const std::string &text)
{
    // Made without the close-on-exec flag, since the descriptor has to survive execve. Without
    // MFD_ALLOW_SEALING the seals below could not be added.
    const int file = memfd_create("openvpn-config", MFD_ALLOW_SEALING);
    if (file < 0)
        return -1;
    size_t written = 0;
    while (written < text.size()) {
        // write may take fewer bytes than asked, so the loop goes on from where it stopped.
        const ssize_t put = write(file, text.data() + written, text.size() - written);
        if (put <= 0) {
            close(file);
            return -1;
        }
        written += size_t(put);
    }
    // Fixes size and content, and F_SEAL_SEAL fixes the set of seals. This has to follow the
    // writing, which F_SEAL_WRITE would forbid.
    if (fcntl(file, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        close(file);
        return -1;
    }
    return file;
}

} // namespace

int main(int argc, char *argv[])
{
    if (geteuid() != 0)
        return refuse({ LauncherExit::NotRoot, "must be started with effective user id 0" });
    // Both programs are checked before any argument or configuration is looked at.
    for (const std::string &path : { ownExecutable(), std::string(openVpnProgram) }) {
        if (const MaybeRefusal refusal = checkTrustedPath(path))
            return refuse(*refusal);
    }

    // Only the exact value "1" counts; an unset variable or other text means that no relay is
    // there.
    const char *relayed = std::getenv(scrambleRelayedVariable);
    const auto rewritten = rewriteArguments(
        std::vector<std::string>(argv + 1, argv + argc), relayed && std::strcmp(relayed, "1") == 0);
    if (const auto *refusal = std::get_if<LauncherRefusal>(&rewritten))
        return refuse(*refusal);
    LaunchArguments launch = std::get<LaunchArguments>(rewritten);

    std::string text;
    if (const MaybeRefusal refusal = readConfig(launch, text))
        return refuse(*refusal);
    // Checks the bytes in memory that sealedCopy then writes, so a later change of the file on
    // disk has no effect.
    if (const MaybeRefusal refusal = checkConfiguration(text))
        return refuse(*refusal);

    const int config = sealedCopy(text);
    if (config < 0)
        return refuse({ LauncherExit::SetupFailed,
            std::string("cannot make a sealed configuration copy: ") + std::strerror(errno) });
    // With descriptor 3 the value of --config becomes "/dev/fd/3". Opening that path on Linux
    // starts reading at the beginning, although the writing left the descriptor's own offset at
    // the end.
    launch.arguments[launch.configIndex] = "/dev/fd/" + std::to_string(config);
    if (!becomeFullRoot())
        return refuse({ LauncherExit::SetupFailed,
            std::string("cannot become fully root: ") + std::strerror(errno) });

    // The pointers lead into the strings of launch.arguments, which must stay unchanged until
    // execve. The list needs its own program name first and a null pointer last.
    std::vector<char *> arguments { const_cast<char *>("openvpn") };
    for (std::string &argument : launch.arguments)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    // A fixed environment replaces the caller's, so none of its variables reach OpenVPN.
    char *environment[] = { const_cast<char *>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"),
        const_cast<char *>("HOME=/root"), const_cast<char *>("USER=root"),
        const_cast<char *>("LOGNAME=root"), nullptr };
    // Returns only on failure. On success OpenVPN takes over this process, with its id and the
    // open configuration descriptor.
    execve(openVpnProgram, arguments.data(), environment);
    return refuse({ LauncherExit::ExecFailed,
        std::string("cannot execute ") + openVpnProgram + ": " + std::strerror(errno) });
}
