// The "openvpn" next to the client: started by the client with effective user
// id 0, it checks what it was given, reads the configuration and every file
// it names with the client's own ids, and replaces itself with the system's
// OpenVPN, running fully as root on a sealed copy with those files inline,
// without the lines the client decides itself (each named on standard
// output) and without the file's remotes when the client names the server.
// No shell, no fork: the client must see OpenVPN's own process id.

#include "LauncherRefusal.h"
#include "becomeFullRoot.h"
#include "checkConfiguration.h"
#include "checkTrustedPath.h"
#include "leaveOutWhatTheClientGives.h"
#include "rewriteArguments.h"
#include "writeSealedConfiguration.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char openVpnProgram[] = "/usr/sbin/openvpn";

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
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, size_t(length)) : std::string();
}

// Runs what with the ids of whoever started the launcher (the client's real
// ids), so that root reads nothing that user could not: a link, a directory
// of someone else's or a root-only file is refused as it would be for the
// user. Only a failure to take root back again ends the launcher.
template<typename What> auto asUser(What what)
{
    const bool switching = getuid() != geteuid();
    if (switching && (setegid(getgid()) != 0 || seteuid(getuid()) != 0)) {
        std::fprintf(
            stderr, "openvpn launcher: cannot take the user's ids: %s\n", std::strerror(errno));
        std::exit(static_cast<int>(LauncherExit::SetupFailed));
    }
    const auto result = what();
    const int error = errno;
    if (switching && (seteuid(0) != 0 || setegid(0) != 0)) {
        std::fprintf(stderr, "openvpn launcher: cannot take root back: %s\n", std::strerror(errno));
        std::exit(static_cast<int>(LauncherExit::SetupFailed));
    }
    errno = error;
    return result;
}

// Opens a name in directory as the user, never through a link.
int openAsUser(int directory, const std::string &path, int flags)
{
    return asUser(
        [&] { return openat(directory, path.c_str(), flags | O_RDONLY | O_NOFOLLOW | O_CLOEXEC); });
}

// Reads a regular file of at most limit bytes; false with errno or a reason.
bool readRegularFile(int file, size_t limit, std::string &text, std::string &why)
{
    struct stat status;
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        why = "not a regular file";
        return false;
    }
    char buffer[65536];
    ssize_t got;
    while ((got = read(file, buffer, sizeof buffer)) > 0 && text.size() <= limit)
        text.append(buffer, size_t(got));
    if (got < 0) {
        why = std::strerror(errno);
        return false;
    }
    if (text.size() > limit) {
        why = limit == maximumSealedSize ? "larger than 1 MiB" : "larger than 64 KiB";
        return false;
    }
    return true;
}

std::deque<std::string> pathNames(const std::string &path)
{
    std::deque<std::string> names;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

// The --cd directory, opened one name at a time from "/" as the user opens
// it (as a path only, so that searching a directory is enough, as it is for
// a whole path). A link is followed only where the user could not have
// placed it: one of root's in a directory only root may write (as /var/run
// is); any other, also before a trailing slash or in the middle of the path,
// is refused.
MaybeRefusal openDirectory(const LaunchArguments &launch, int &directory)
{
    const auto refused = [&launch, &directory](const std::string &why) {
        if (directory >= 0)
            close(directory);
        directory = -1;
        return LauncherRefusal { LauncherExit::RefusedConfigFile,
            "--cd: " + launch.directory + ": " + why };
    };
    std::deque<std::string> names = pathNames(launch.directory);
    directory = openAsUser(AT_FDCWD, "/", O_DIRECTORY | O_PATH);
    int links = 0;
    while (directory >= 0 && !names.empty()) {
        const std::string name = names.front();
        names.pop_front();
        const int next = openAsUser(directory, name, O_DIRECTORY | O_PATH);
        if (next >= 0) {
            close(directory);
            directory = next;
            continue;
        }
        const std::string why = std::strerror(errno);
        struct stat link, parent;
        const bool isLink = asUser([&] {
            return fstatat(directory, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISLNK(link.st_mode) && fstat(directory, &parent) == 0;
        });
        if (!isLink)
            return refused(why);
        if (link.st_uid != 0 || parent.st_uid != 0 || (parent.st_mode & (S_IWGRP | S_IWOTH)))
            return refused("a link the user could have placed: " + name);
        char target[PATH_MAX];
        const ssize_t length = asUser(
            [&] { return readlinkat(directory, name.c_str(), target, sizeof target - 1); });
        if (length <= 0 || ++links > 40)
            return refused("cannot follow the link " + name);
        const std::string targetPath(target, size_t(length));
        const std::deque<std::string> targetNames = pathNames(targetPath);
        names.insert(names.begin(), targetNames.begin(), targetNames.end());
        if (targetPath[0] == '/') {
            close(directory);
            directory = openAsUser(AT_FDCWD, "/", O_DIRECTORY | O_PATH);
        }
    }
    if (directory < 0)
        return refused(std::strerror(errno));
    return std::nullopt;
}

// Reads the configuration file, a plain name directly inside the directory,
// without following a link, into memory.
MaybeRefusal readConfig(int directory, const LaunchArguments &launch, std::string &text)
{
    if (!isPlainBaseName(launch.configName))
        return configRefusal("not a plain base name: " + launch.configName);
    const int file = openAsUser(directory, launch.configName, O_NONBLOCK);
    if (file < 0)
        return configRefusal(launch.configName + ": " + std::strerror(errno));
    std::string why;
    const bool read = readRegularFile(file, maximumSealedSize, text, why);
    close(file);
    return read ? MaybeRefusal() : configRefusal(launch.configName + ": " + why);
}

// A file the configuration or the command line names, read the same way.
std::variant<std::string, LauncherRefusal> readNamedFile(int directory, const NamedFile &named)
{
    if (!isPlainBaseName(named.name))
        return refusedFile(named, "not a plain base name");
    const int file = openAsUser(directory, named.name, O_NONBLOCK);
    if (file < 0)
        return refusedFile(named, std::strerror(errno));
    std::string text;
    std::string why;
    const bool read = readRegularFile(file, maximumNamedFileSize, text, why);
    close(file);
    if (!read)
        return refusedFile(named, why);
    return text;
}

// A sealed memory file with exactly the checked bytes, left open for OpenVPN.
int sealedCopy(const std::string &text)
{
    const int file = memfd_create("openvpn-config", MFD_ALLOW_SEALING);
    if (file < 0)
        return -1;
    size_t written = 0;
    while (written < text.size()) {
        const ssize_t put = write(file, text.data() + written, text.size() - written);
        if (put <= 0) {
            close(file);
            return -1;
        }
        written += size_t(put);
    }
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
    for (const std::string &path : { ownExecutable(), std::string(openVpnProgram) }) {
        if (const MaybeRefusal refusal = checkTrustedPath(path))
            return refuse(*refusal);
    }

    const char *relayed = std::getenv(scrambleRelayedVariable);
    const auto rewritten = rewriteArguments(
        std::vector<std::string>(argv + 1, argv + argc), relayed && std::strcmp(relayed, "1") == 0);
    if (const auto *refusal = std::get_if<LauncherRefusal>(&rewritten))
        return refuse(*refusal);
    LaunchArguments launch = std::get<LaunchArguments>(rewritten);

    int directory = -1;
    if (const MaybeRefusal refusal = openDirectory(launch, directory))
        return refuse(*refusal);
    std::string text;
    if (const MaybeRefusal refusal = readConfig(directory, launch, text))
        return refuse(*refusal);
    const auto checked = checkConfiguration(text);
    if (const auto *refusal = std::get_if<LauncherRefusal>(&checked))
        return refuse(*refusal);
    CheckedConfiguration configuration = std::get<CheckedConfiguration>(checked);
    leaveOutWhatTheClientGives(configuration, launch);
    const auto sealedText = writeSealedConfiguration(configuration.lines, launch.files,
        [directory](const NamedFile &named) { return readNamedFile(directory, named); });
    if (const auto *refusal = std::get_if<LauncherRefusal>(&sealedText))
        return refuse(*refusal);
    close(directory);

    const int config = sealedCopy(std::get<std::string>(sealedText));
    if (config < 0)
        return refuse({ LauncherExit::SetupFailed,
            std::string("cannot make a sealed configuration copy: ") + std::strerror(errno) });
    launch.arguments[launch.configIndex] = "/dev/fd/" + std::to_string(config);
    // On standard output, where the client logs OpenVPN's lines; standard
    // error carries a refusal.
    for (const LeftOutLine &line : configuration.leftOut)
        std::printf("openvpn launcher: %s\n", line.note().c_str());
    std::fflush(stdout);
    // Nothing is read from the user's directory any more.
    if (chdir("/") != 0)
        return refuse({ LauncherExit::SetupFailed,
            std::string("cannot change to /: ") + std::strerror(errno) });
    if (!becomeFullRoot())
        return refuse({ LauncherExit::SetupFailed,
            std::string("cannot become fully root: ") + std::strerror(errno) });

    std::vector<char *> arguments { const_cast<char *>("openvpn") };
    for (std::string &argument : launch.arguments)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    char *environment[] = { const_cast<char *>("PATH=/usr/sbin:/usr/bin:/sbin:/bin"),
        const_cast<char *>("HOME=/root"), const_cast<char *>("USER=root"),
        const_cast<char *>("LOGNAME=root"), nullptr };
    execve(openVpnProgram, arguments.data(), environment);
    return refuse({ LauncherExit::ExecFailed,
        std::string("cannot execute ") + openVpnProgram + ": " + std::strerror(errno) });
}
