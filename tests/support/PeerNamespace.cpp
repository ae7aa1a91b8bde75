/*
 * Builds a network namespace by running ip and sysctl, runs programs inside it through "ip netns
 * exec", and takes it down in the destructor. Setup stops at the first command that fails and
 * leaves isUp() false, so check that before start() or run(). The commands act on the namespaces
 * the process is in, so NamespaceSandbox must be entered first to keep the links off the machine.
 */
#include "PeerNamespace.h"
#include "TestTime.h"

#include "NamespaceSandbox.h"
#include "PeerProcess.h"

#include <QDebug>

namespace kelvoran::test {

namespace {

QString addressOf(const QString &cidr)
{
    return cidr.section('/', 0, 0);
}

} // namespace

PeerNamespace::PeerNamespace(const QString &name, const QString &localCidr, const QString &peerCidr)
    : m_name(name), m_localCidr(localCidr), m_peerCidr(peerCidr)
{
    const QString local = localInterface();
    // Linux allows 15 characters in an interface name, and "veth-" and "-p" take 7, so a linked
    // peer's name can have at most 8.
    const QString remote = "veth-" + name + "-p";
    // Each step is a program and its arguments. Duplicate address detection
    // is off on the pair: it would add the link-local routes a second or two
    // later, in the middle of whatever a test compares.
    const QString noDad = "net.ipv6.conf.%1.accept_dad=0";
    QList<QStringList> steps {
        { "ip", "netns", "add", name },
        { "ip", "-n", name, "link", "set", "lo", "up" },
    };
    if (!localCidr.isEmpty()) {
        // Order matters: the namespace must exist before the far end is created in it, and
        // detection must be off before the links come up.
        steps += QList<QStringList> {
            { "ip", "link", "add", local, "type", "veth", "peer", "name", remote, "netns", name },
            { "sysctl", "-qw", noDad.arg(local) },
            { "ip", "netns", "exec", name, "sysctl", "-qw", noDad.arg(remote) },
            { "ip", "addr", "add", localCidr, "dev", local },
            { "ip", "link", "set", local, "up" },
            { "ip", "-n", name, "addr", "add", peerCidr, "dev", remote },
            { "ip", "-n", name, "link", "set", remote, "up" },
        };
    }
    // Steps already done are not undone here; returning normally leaves a complete object, so the
    // destructor still cleans up.
    for (const QStringList &step : steps) {
        QString output;
        if (NamespaceSandbox::run(step.first(), step.mid(1), &output) != 0) {
            qWarning() << "peer namespace:" << step << "failed:" << output;
            return;
        }
    }
    m_up = true;
}

PeerNamespace::~PeerNamespace()
{
    // Done before the namespace is deleted, because a process still inside would keep it alive
    // after its name is gone.
    for (const QSharedPointer<QProcess> &process : qAsConst(m_processes)) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(kelvoran::test::scaled(3000))) {
            process->kill();
            process->waitForFinished(kelvoran::test::scaled(3000));
        }
    }
    NamespaceSandbox::run("ip", { "netns", "del", m_name });
    // Removing one end of a veth pair removes the other. Doing it explicitly avoids waiting for
    // the kernel's delayed cleanup of the namespace, which could still hold the name.
    if (!m_localCidr.isEmpty())
        NamespaceSandbox::run("ip", { "link", "del", localInterface() });
}

bool PeerNamespace::isUp() const
{
    return m_up;
}

QString PeerNamespace::name() const
{
    return m_name;
}

QString PeerNamespace::localInterface() const
{
    return "veth-" + m_name;
}

QString PeerNamespace::localAddress() const
{
    return addressOf(m_localCidr);
}

QString PeerNamespace::peerAddress() const
{
    return addressOf(m_peerCidr);
}

QSharedPointer<QProcess> PeerNamespace::start(const QString &program, const QStringList &arguments)
{
    QSharedPointer<QProcess> process(new PeerProcess);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start("ip", QStringList { "netns", "exec", m_name, program } + arguments);
    // Proves only that ip itself was started; if it cannot run the program, the process ends soon
    // afterwards.
    if (!process->waitForStarted(kelvoran::test::scaled(5000))) {
        qWarning() << "peer namespace: could not start" << program;
        return {};
    }
    // Kept here too, so the destructor stops the program even if the caller has dropped its
    // pointer.
    m_processes.append(process);
    return process;
}

int PeerNamespace::run(const QString &program, const QStringList &arguments, QString *output)
{
    return NamespaceSandbox::run(
        "ip", QStringList { "netns", "exec", m_name, program } + arguments, output);
}

} // namespace kelvoran::test
