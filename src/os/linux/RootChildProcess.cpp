#include "os/linux/RootChildProcess.h"

#include "os/ProgramStarts.h"

#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

const char fixedPath[] = "/usr/sbin:/usr/bin:/sbin:/bin";

// Async-signal-safe: runs in the child between fork and exec. The user id
// comes first, since the group changes need root.
bool becomeFullRoot(const std::vector<gid_t> &groups)
{
    return setresuid(0, 0, 0) == 0 && setgroups(groups.size(), groups.data()) == 0
        && setresgid(0, 0, 0) == 0;
}

} // namespace

std::vector<gid_t> RootChildProcess::rootGroups()
{
    const passwd *root = getpwuid(0);
    if (!root)
        return { 0 };
    int count = 16;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    while (getgrouplist(root->pw_name, 0, groups.data(), &count) < 0)
        groups.resize(size_t(count));
    groups.resize(size_t(count));
    return groups;
}

RootChildProcess::RootChildProcess() : m_rootGroups(rootGroups())
{
    setProcessChannelMode(QProcess::SeparateChannels);
    setProcessEnvironment(cleanEnvironment());
    connect(this, &QProcess::started, this, [] { ProgramStarts::note(); });
}

QProcessEnvironment RootChildProcess::cleanEnvironment()
{
    const passwd *root = getpwuid(0);
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QLatin1String(fixedPath));
    environment.insert(
        QStringLiteral("HOME"), root ? QFile::decodeName(root->pw_dir) : QStringLiteral("/root"));
    environment.insert(QStringLiteral("USER"), QStringLiteral("root"));
    environment.insert(QStringLiteral("LOGNAME"), QStringLiteral("root"));
    const QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    for (const QString &name : inherited.keys()) {
        if (name == QLatin1String("LANG") || name == QLatin1String("LANGUAGE")
            || name.startsWith(QLatin1String("LC_")))
            environment.insert(name, inherited.value(name));
    }
    return environment;
}

void RootChildProcess::setupChildProcess()
{
    // Without a saved root id this fails and the tool runs with the ids it
    // has, failing the way it would for the user; its exit code tells.
    becomeFullRoot(m_rootGroups);
}
