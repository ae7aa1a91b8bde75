#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QStringList>
#include <QTimer>

class DnsExecuter;
class OsAbstraction;
class VpnInterface;

// Checks at a fixed interval whether the guarded interface still has the name
// servers it was given, and hands them to the executer again when not.
class DnsGuard : public QObject {
    Q_OBJECT

public:
    static constexpr int defaultIntervalMs = 30000;

    DnsGuard(DnsExecuter *executer, OsAbstraction *os, int intervalMs = defaultIntervalMs);

    void guard(QSharedPointer<VpnInterface> vpnInterface, const QStringList &expected);
    void stopGuarding();
    void checkNameServers();
    void reapplyNameServers();

private:
    DnsExecuter *m_executer;
    OsAbstraction *m_os;
    QSharedPointer<VpnInterface> m_interface;
    QStringList m_expected;
    QTimer m_timer;
};
