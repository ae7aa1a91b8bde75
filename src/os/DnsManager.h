#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// The resolver back end behind the OS layer's DNS operations. One is made for
// each operation and dropped after it; it keeps nothing between operations
// apart from what it writes to the system and to the settings.
//
// The purpose of save and restore is a layer name of the DNS stack. Name
// servers come in as address texts in the order to apply.
class DnsManager {
public:
    virtual ~DnsManager() = default;

    // The name servers the system uses now.
    virtual QList<QHostAddress> getDns() = 0;
    // The name servers one network link uses now.
    virtual QList<QHostAddress> getDnsOfInterface(const QString &interfaceName) = 0;
    // Records the current resolver configuration under the purpose, replacing
    // an earlier record of the same purpose. False, with why in problem, when
    // no whole record could be kept: the configuration must then not be
    // changed, as nothing could put it back.
    virtual bool save(const QString &purpose, QString *problem) = 0;
    // Puts back the configuration recorded under the purpose. False, after
    // a log line, when it could not be put back (no record, a record it
    // refuses, a failed write): the name servers are then not the user's.
    virtual bool restore(const QString &purpose) = 0;
    // Makes the link use these name servers for the time being.
    virtual void setDnsOfInterface(const QStringList &nameServers, const QString &interfaceName)
        = 0;
    // Makes these the system's name servers for good.
    virtual void setGlobalDns(const QStringList &nameServers) = 0;
};
