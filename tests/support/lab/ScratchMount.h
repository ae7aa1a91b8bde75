#pragma once

#include <QString>

namespace kelvoran::test {

// A private tmpfs, mounted on a fresh directory under /tmp in the test's
// mount namespace and detached when the object goes: files in it never reach
// the machine's /tmp. Files bind-mounted elsewhere, and programs holding
// them, keep it alive after that.
class ScratchMount {
public:
    ScratchMount();
    ~ScratchMount();
    ScratchMount(const ScratchMount &) = delete;
    ScratchMount &operator=(const ScratchMount &) = delete;

    bool isMounted() const;
    QString path() const;

private:
    QString m_path;
    bool m_mounted = false;
};

} // namespace kelvoran::test
