#pragma once

#include <QString>
#include <QStringList>

namespace kelvoran::test {

// A small tmpfs of the test's own mounted at a directory (made if missing) in
// the test's mount namespace, unmounted when it goes; what lay in the
// directory before is hidden meanwhile, never touched. fill() takes all its
// room but a few pages, so that a write of more fails as on a full disk.
class SmallTmpfs {
public:
    SmallTmpfs(const QString &directory, const QString &size);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs &) = delete;
    SmallTmpfs &operator=(const SmallTmpfs &) = delete;

    bool isMounted() const { return m_mounted; }
    QString filePath(const QString &name) const { return m_directory + '/' + name; }
    // The files in it, hidden ones too, without fill()'s padding.
    QStringList files() const;
    // Takes all the room but freePages pages of 4 kB.
    bool fill(int freePages);
    // Gives fill()'s room back.
    bool empty();

private:
    QString m_directory;
    bool m_mounted = false;
};

} // namespace kelvoran::test
