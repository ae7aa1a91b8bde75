/*
 * Captures machine state as plain text with a helper tool and compares two captures as a unified
 * diff. A failed run comes back as text too, so callers get no separate error, and two identical
 * failures compare equal.
 */
#include "HostSnapshot.h"

#include "NamespaceSandbox.h"

#include <QFile>
#include <QTemporaryDir>

namespace kelvoran::test {

QString HostSnapshot::take()
{
    QString output;
    if (NamespaceSandbox::run(QStringLiteral(KELVORAN_HOST_STATE), { "print" }, &output) != 0)
        return QStringLiteral("host-state failed: ") + output;
    return output;
}

QString HostSnapshot::machineRootState()
{
    QString output;
    if (NamespaceSandbox::runInMachineMounts(
            QStringLiteral(KELVORAN_ROOT_STATE), { "print" }, &output)
        != 0)
        return QStringLiteral("root-state failed: ") + output;
    return output;
}

QString HostSnapshot::diff(const QString &before, const QString &after)
{
    if (before == after)
        return QString();
    // diff compares files, so both texts go into a directory that is removed on return.
    QTemporaryDir directory;
    for (const auto &[name, text] :
        { std::pair { "before", before }, std::pair { "after", after } }) {
        QFile file(directory.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot write the snapshots to compare");
        file.write(text.toUtf8());
    }
    QString output;
    // diff exits with 1 when the texts differ, so its exit code tells no failure here.
    NamespaceSandbox::run("diff",
        { "-u", "--label", "before", "--label", "after", directory.filePath("before"),
            directory.filePath("after") },
        &output);
    return output;
}

} // namespace kelvoran::test
