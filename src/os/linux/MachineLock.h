#pragma once

// The network state root changes (kill-switch chains, black-hole routes, name
// servers, links) is the machine's, not one user's, while the single-instance
// socket is each user's own. So the running backend also holds this lock, a
// file in root's state directory: a second user's start, or a clean-up asked
// for by anyone, finds it held and leaves the machine alone.
//
// A lock of the open file, taken relative to the process's one descriptor of
// root's run directory, where the records of what a reboot ends lie beside
// it. It ends with the process whatever way it ends, no child program gets
// its descriptor, and the termination handler's restart into the clean-up
// run mode hands it over with the directories, so the clean-up holds the
// very lock beside the very records it acts on.
class MachineLock {
public:
    enum class Outcome {
        Held,
        // Another process holds it.
        HeldElsewhere,
        // The lock could not be looked at (logged): no root, or the state
        // directory cannot be trusted.
        Unavailable,
    };

    // Takes the lock until release() or the end of the process; taking it
    // again while held is Held.
    static Outcome acquire();
    static void release();
    // The descriptor that holds it, or -1: the termination handler hands it
    // over across its restart.
    static int descriptor();
};
