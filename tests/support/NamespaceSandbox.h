#pragma once

#include <QString>
#include <QStringList>

namespace kelvoran::test {

// Moves the whole test process, as root, into a fresh network namespace and a
// fresh mount namespace: only loopback (up), empty firewall tables, a private
// writable copy of /etc (resolv.conf can be replaced, users can be added) and
// a private /run/netns, /run/wireguard, /run/kelvoran and /var/lib/kelvoran
// (none of them made on the machine). Nothing a test does there reaches the
// machine.
// When the test's directory is not root's alone (a checkout under /tmp), the
// test runs again from its build tree bind-mounted at /mnt/build, so that
// the launchers accept the programs the lab puts in its directory.
//
// enter() must run first in main(), while the process still has one thread.
class NamespaceSandbox {
public:
    static bool enter();
    static bool active();
    static QString skipReason();

    // Runs a system tool (argument list, no shell) and returns its exit code;
    // safe before and after the Qt application exists.
    static int run(const QString &program, const QStringList &arguments, QString *output = nullptr);
    // The same in the mount namespace the process had before it entered the
    // sandbox: to look at the machine's own files, never to change them.
    static int runInMachineMounts(
        const QString &program, const QStringList &arguments, QString *output = nullptr);
};

} // namespace kelvoran::test

// Skips the calling test (or the whole class from initTestCase) outside the sandbox.
#define KELVORAN_REQUIRE_SANDBOX()                                                                 \
    do {                                                                                           \
        if (!kelvoran::test::NamespaceSandbox::active())                                           \
            QSKIP(qPrintable(kelvoran::test::NamespaceSandbox::skipReason()));                     \
    } while (false)
