#pragma once

// Lets the calling thread bind ports that only root may bind, without
// making it root: while the window is open, the capability to bind such
// ports is in the thread's effective set, and the ids stay the user's. A
// thread started inside the window (the resolver's own) keeps that set for
// its whole life: root is raised in the thread that needs it alone, so its
// ids never change and the kernel never clears the set. Capabilities belong
// to each thread: the process's other threads gain nothing.
//
// A thread that holds the capability already (one running as root) is left
// as it is. Nothing is raised where the process may not bind such ports at
// all (not started as root).
class PrivilegedPortWindow {
public:
    PrivilegedPortWindow();
    // Puts back the thread's own capabilities.
    ~PrivilegedPortWindow();
    PrivilegedPortWindow(const PrivilegedPortWindow &) = delete;
    PrivilegedPortWindow &operator=(const PrivilegedPortWindow &) = delete;

    // Whether the thread may bind such ports now.
    bool isOpen() const { return m_open; }

    // Whether the process can open the window: started as root, its
    // permitted set holds the capability.
    static bool isPossible();

private:
    bool m_open = false;
    bool m_raised = false;
    unsigned m_effective[2] = { 0, 0 };
};
