#pragma once

#include "model/OpenVpnConfigCipher.h"

#include <QList>
#include <QMetaType>
#include <QString>

// The one OpenVPN protocol ("UDP" or "TCP") a dedicated-IP entry allows; an
// empty protocol allows any. Made only through anyProtocol and normalizedProtocol.
class ServerSiteProtocolFilter {
public:
    // Any protocol; also what a QVariant holding no filter gives.
    ServerSiteProtocolFilter() = default;

    QString protocol() const { return m_protocol; }
    bool isAny() const { return m_protocol.isEmpty(); }
    // Exact comparison; the any filter matches everything.
    bool matches(const QString &protocol) const;

    // Keeps the options of the filter's protocol, in their order.
    void filter(QList<OpenVpnConfigCipher> &options) const;

    bool operator==(const ServerSiteProtocolFilter &other) const
    {
        return m_protocol == other.m_protocol;
    }
    bool operator!=(const ServerSiteProtocolFilter &other) const { return !(*this == other); }

private:
    friend ServerSiteProtocolFilter normalizedProtocol(const QString &text);
    explicit ServerSiteProtocolFilter(const QString &protocol) : m_protocol(protocol) { }

    QString m_protocol;
};

Q_DECLARE_METATYPE(ServerSiteProtocolFilter)

ServerSiteProtocolFilter anyProtocol();
// Empty stays any; "udp" gives "UDP", "tcp" "TCP", anything else "UDP".
ServerSiteProtocolFilter normalizedProtocol(const QString &text);
// "Any" or the protocol text.
QString protocolOrAny(const ServerSiteProtocolFilter &filter);

// The choices of the dedicated-IP editor: any, then each distinct protocol of the options.
QList<ServerSiteProtocolFilter> availableProtocols(const QList<OpenVpnConfigCipher> &options);
