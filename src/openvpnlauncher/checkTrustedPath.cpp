/*
 * Decides whether root may run a file by walking up to "/" and demanding that root owns each step
 * and that neither group nor others may write it. The walk runs twice: over the path with its
 * links resolved, then over the directories of the path as given.
 */
#include "checkTrustedPath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace {

MaybeRefusal untrusted(const std::string &path, const std::string &why)
{
    return LauncherRefusal { LauncherExit::UntrustedPath, path + ": " + why };
}

// The path and every directory above it, checked by what they are now.
MaybeRefusal checkChain(std::string path)
{
    while (true) {
        struct stat status;
        if (stat(path.c_str(), &status) != 0)
            return untrusted(path, std::strerror(errno));
        if (status.st_uid != 0)
            return untrusted(path, "not owned by root");
        if (status.st_mode & (S_IWGRP | S_IWOTH))
            return untrusted(path, "writable by group or others");
        if (path == "/")
            return std::nullopt;
        // For "/usr" the slash is at 0 and substr would leave an empty path, so "/", where the
        // walk ends, is put in.
        const size_t slash = path.find_last_of('/');
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
    }
}

} // namespace

MaybeRefusal checkTrustedPath(const std::string &path)
{
    if (path.empty() || path[0] != '/')
        return untrusted(path, "not an absolute path");
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        return untrusted(path, std::strerror(errno));
    if (const MaybeRefusal refusal = checkChain(resolved))
        return refusal;
    // Starts at the parent, as the file itself was checked above.
    const size_t slash = path.find_last_of('/');
    return checkChain(slash == 0 ? std::string("/") : path.substr(0, slash));
}
