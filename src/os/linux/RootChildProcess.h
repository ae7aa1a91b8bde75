#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <sys/types.h>
#include <vector>

// A child process that runs fully as root: real, effective and saved user and
// group ids 0 and root's supplementary groups, with a clean environment. Tools
// such as iptables refuse to work when only their effective ids are root, and
// a root child must not inherit the user's search path or loader and Qt
// variables.
class RootChildProcess : public QProcess {
public:
    // Looks up root's groups and builds the environment now, so that starting
    // the child needs nothing more while the effective ids are raised.
    RootChildProcess();

    // A fixed PATH, root's HOME, USER and LOGNAME, and the locale of the program.
    static QProcessEnvironment cleanEnvironment();
    // Root's supplementary groups, as the child takes them.
    static std::vector<gid_t> rootGroups();

protected:
    void setupChildProcess() override;

private:
    // Looked up before the fork: the child may only make async-signal-safe calls.
    std::vector<gid_t> m_rootGroups;
};
