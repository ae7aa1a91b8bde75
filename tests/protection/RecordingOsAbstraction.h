#pragma once

#include "os/OsAbstraction.h"
#include "protection/VpnInterface.h"

#include <QStringList>

// Records the name-server operations asked of the OS layer, in order, as short
// texts: "save start 1.1.1.1", "restore start", "system 9.9.9.9", "dhcp",
// "interface tun0 afterConnect 10.8.0.1". Reports the servers it is told to.
class RecordingOsAbstraction : public OsAbstraction {
public:
    QList<QHostAddress> getNameServersOfInterface(const QString &interfaceName) override
    {
        queriedInterfaces.append(interfaceName);
        return current;
    }
    void setNameServersToUpInterfaces(const QString &layer, const QStringList &servers) override
    {
        calls.append(QStringList { "save", layer, servers.join(' ') }.join(' ').trimmed());
    }
    void restoreNameServers(const QString &layer) override { calls.append("restore " + layer); }
    void setSystemNameServers(const QStringList &servers) override
    {
        calls.append(("system " + servers.join(' ')).trimmed());
    }
    void restoreSystemDHCPNameServer() override { calls.append("dhcp"); }

    QStringList calls;
    QList<QHostAddress> current;
    QStringList queriedInterfaces;
};

// A tunnel interface that records its name-server calls in the OS layer's list.
class RecordingVpnInterface : public VpnInterface {
public:
    RecordingVpnInterface(const QString &name, QStringList *calls)
        : m_name(name), m_calls(calls) { }
    QString interfaceName() const override { return m_name; }
    void setNameServers(const QString &layer, const QStringList &servers) override
    {
        m_calls->append(
            QStringList { "interface", m_name, layer, servers.join(' ') }.join(' ').trimmed());
    }

private:
    QString m_name;
    QStringList *m_calls;
};
