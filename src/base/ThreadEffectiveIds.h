#pragma once

#include <sys/types.h>

// The effective user and group ids of the calling thread alone. The kernel
// keeps the ids per thread, and only the C library's wrappers spread a change
// to every thread; these are the raw system calls, so the process's other
// threads keep theirs. The real and saved ids stay as they are.
class ThreadEffectiveIds {
public:
    // 0, or -1 with errno set, as seteuid and setegid answer.
    static int setUser(uid_t user);
    static int setGroup(gid_t group);
    // Whether this thread's effective ids differ from the real ones: root's
    // raised around privileged work.
    static bool areRaised();
};
