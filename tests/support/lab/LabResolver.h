#pragma once

#include "LabProcess.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace kelvoran::test {

class PeerNamespace;

// A dnsmasq name server in a lab namespace that answers only from its own
// records and logs every query with its source, for the lab to count.
class LabResolver {
public:
    // records: name -> addresses (a name also covers its subdomains).
    LabResolver(PeerNamespace &peer, const QStringList &listenAddresses,
        const QMap<QString, QStringList> &records);

    bool isRunning() const;
    // Queries for name (any name when empty) from source (any when empty).
    int queries(const QString &name = QString(), const QString &source = QString());
    QStringList queryLog();
    // Waits until as many queries from source have been logged.
    bool waitForQueries(int count, const QString &source, int milliseconds = 5000);

private:
    LabProcess m_process;
};

} // namespace kelvoran::test
