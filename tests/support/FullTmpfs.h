#pragma once

#include <QString>

namespace kelvoran::test {

// While it lives, the tmpfs a test was given at a path has no room left:
// it is shrunk to the pages it holds (and freePages more, each enough for one
// small file), so that every further write of data there fails with "No
// space left on device" while what is there stays readable and removable. Its size is given back
// when the object goes. Only a tmpfs of the test's own (the sandbox's or isolate-unit-test's
// private directories, "kelvoran-private") is ever touched, never a machine's directory. Made and
// destroyed with root's ids, real and effective.
class FullTmpfs {
public:
    explicit FullTmpfs(const QString &path, int freePages = 0);
    ~FullTmpfs();
    FullTmpfs(const FullTmpfs &) = delete;
    FullTmpfs &operator=(const FullTmpfs &) = delete;

    bool isFull() const { return m_failure.isEmpty(); }
    QString failure() const { return m_failure; }

private:
    bool remount(qulonglong bytes);

    QString m_path;
    QString m_filler;
    qulonglong m_size = 0;
    QString m_failure;
};

} // namespace kelvoran::test
