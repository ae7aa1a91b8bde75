#pragma once

#include "protection/WireGuardInterfaceDump.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Reads the tab-separated output of "wg show ... dump" into records. Each
// parse replaces the records of the one before. A malformed line ends the
// parse there and keeps what came before it; nothing throws.
class WireGuardDumpParser {
public:
    // The dump of one link: afterwards there is no record or exactly one.
    void parse(const QString &interfaceName, const QByteArray &dump);
    // The dump of all links, each line led by the link's name: one record per link.
    void parseAll(const QByteArray &dump);

    QList<WireGuardInterfaceDump> interfaces() const { return m_interfaces; }

private:
    static std::optional<WireGuardInterfaceDump> parseInterface(
        const QString &name, const QStringList &fields);
    static std::optional<WireGuardPeerDump> parsePeer(const QStringList &fields);

    QList<WireGuardInterfaceDump> m_interfaces;
};
