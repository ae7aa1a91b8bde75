// A library that leaves a file named "loaded" beside itself as soon as it is
// loaded: the mark of code that root ran on the user's word.

#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

__attribute__((constructor)) void leaveMark()
{
    Dl_info info;
    if (!dladdr(reinterpret_cast<void *>(&leaveMark), &info) || !info.dli_fname)
        return;
    char path[4096];
    const char *slash = std::strrchr(info.dli_fname, '/');
    const size_t length = slash ? size_t(slash - info.dli_fname + 1) : 0;
    if (length + sizeof "loaded" > sizeof path)
        return;
    std::memcpy(path, info.dli_fname, length);
    std::memcpy(path + length, "loaded", sizeof "loaded");
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
}

} // namespace
