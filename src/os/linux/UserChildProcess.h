#pragma once

#include <QProcess>
#include <sys/types.h>
#include <vector>

// A child process that runs only as the invoking user: real, effective and
// saved user and group ids the user's, and the user's groups, whatever ids
// the program has while it starts the child (also inside a root section).
// Programs the user configures or that act for the user (scripts, killall,
// id) must never inherit root, not even as a saved id they could regain, nor
// the resource limits the client raised for root's work: they run under the
// limits the client was started with.
//
// A child that cannot give up root ends before it executes anything, with
// exit code 127.
class UserChildProcess : public QProcess {
public:
    // Looks up the user's groups now: the child may only make
    // async-signal-safe calls.
    UserChildProcess();

protected:
    void setupChildProcess() override;

private:
    uid_t m_uid;
    gid_t m_gid;
    std::vector<gid_t> m_groups;
};
