#pragma once

#include <QProcess>
#include <QString>
#include <QWindow>

namespace kelvoran::test {

// A system tray on the test's X server: runs trayer, which takes the
// _NET_SYSTEM_TRAY_S0 selection, and stops it again. Without a host Qt sees no
// system tray.
class TrayHost {
public:
    static constexpr int startTimeoutMs = 10000;

    // Returns once the selection has an owner, or the time-out passed.
    TrayHost();
    ~TrayHost();
    TrayHost(const TrayHost &) = delete;
    TrayHost &operator=(const TrayHost &) = delete;

    bool isUp() const { return m_up; }
    QString failure() const { return m_failure; }

    static bool hasSelectionOwner();
    // The icon a process docked here: its one window of a tray icon's size
    // that the host holds; 0 while it has none.
    static WId iconOf(qint64 pid);
    // For a failure that found no icon: whether the host still runs and
    // holds the tray, and each window of the process, where it is and
    // whether the host holds it.
    QString stateFor(qint64 pid);

private:
    QProcess m_trayer;
    bool m_up = false;
    QString m_failure;
};

} // namespace kelvoran::test
