#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// Every operating-system operation the backend and the GUI use, one object per
// process. Tool failures are reported through errorMessage, never thrown.
//
// Only the name-server operations are declared so far.
class OsAbstraction : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The servers the chosen DNS manager reports for the link; empty after a
    // reported failure.
    virtual QList<QHostAddress> getNameServersOfInterface(const QString &interfaceName) = 0;
    // Saves the current DNS state under the layer, then applies a non-empty
    // list system-wide.
    virtual void setNameServersToUpInterfaces(const QString &layer, const QStringList &nameServers)
        = 0;
    // Puts back what was saved under the layer.
    virtual void restoreNameServers(const QString &layer) = 0;
    // Makes a non-empty list the system's name servers for good.
    virtual void setSystemNameServers(const QStringList &nameServers) = 0;
    virtual void restoreSystemDHCPNameServer() = 0;

signals:
    void errorMessage(const QString &message, const QString &info);
};
