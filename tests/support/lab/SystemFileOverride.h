#pragma once

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <sys/types.h>

namespace kelvoran::test {

// Hides a system file, or puts another file in its place, in the test's own
// mount namespace only; undone when the object goes. The machine, and tests
// in other namespaces, see the real file throughout.
class SystemFileOverride {
public:
    // The file at path now holds content, owned by root with the given mode.
    static QSharedPointer<SystemFileOverride> replace(
        const QString &path, const QByteArray &content, mode_t mode = 0755);
    // The file at path is gone: its directory is overlaid with one that lacks it.
    static QSharedPointer<SystemFileOverride> hide(const QString &path);

    ~SystemFileOverride();
    SystemFileOverride(const SystemFileOverride &) = delete;
    SystemFileOverride &operator=(const SystemFileOverride &) = delete;

    bool isActive() const;
    // The file standing in, writable for tests that change owner or mode.
    QString mountPoint() const;

private:
    explicit SystemFileOverride(const QString &mountPoint);

    QString m_mountPoint;
    bool m_active = false;
};

} // namespace kelvoran::test
