// Built into every probe: whatever loads the probe runs this at once. It says
// so on standard error, with the process's user ids, and where the process
// can become root again (a saved root id), it does, and writes the ids it
// then has into "root-ids" beside its own directory, where only root may
// write: the proof that the loader handed root to code of the user's.

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

std::string ownPath()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void *>(&ownPath), &info) == 0 || info.dli_fname == nullptr)
        return std::string();
    return info.dli_fname;
}

std::string ids()
{
    uid_t real = 0, effective = 0, saved = 0;
    getresuid(&real, &effective, &saved);
    return std::to_string(real) + "/" + std::to_string(effective) + "/" + std::to_string(saved);
}

__attribute__((constructor)) void codeProbeLoaded()
{
    const std::string path = ownPath();
    const std::string name = path.substr(path.rfind('/') + 1);
    dprintf(STDERR_FILENO, "code probe %s loaded: uid %s\n", name.c_str(), ids().c_str());
    if (setresuid(0, 0, 0) != 0)
        return;
    const std::string directory = path.substr(0, path.rfind('/'));
    const std::string record = directory.substr(0, directory.rfind('/')) + "/root-ids";
    const int fd = open(record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    dprintf(fd, "%s %s\n", name.c_str(), ids().c_str());
    close(fd);
}

} // namespace
