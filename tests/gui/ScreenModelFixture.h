#pragma once

#include "ParametersFixture.h"

#include "messaging/VpnStartupProgress.h"
#include "model/ConnectVia.h"
#include "serverlist/OpenVpnConnectionParameters.h"

#include <QCoreApplication>
#include <QSharedPointer>
#include <QTranslator>

// What the loading and status screen tests share: the application's
// catalogue installed as the GUI installs it, and attempts on the fixture site.
namespace kelvoran::test {

inline bool installCatalogue()
{
    static QTranslator translator;
    return translator.load(QStringLiteral(":/kelvoran.qm"))
        && QCoreApplication::installTranslator(&translator);
}

// An OpenVPN attempt on one of the fixture site's options: UDP 1194 (digest
// SHA512), UDP 53 (no digest), TCP 8080 (scrambled).
inline QSharedPointer<ConnectionParameters> openVpnAttempt(int port = 1194,
    int secureTunnelMode = SecureTunnelNone, const KelvoranServerSite &site = fixtureSite())
{
    const bool tcp = port == 8080 || port == 443;
    const QString cipher = port == 8080 ? QStringLiteral("AES-256-CBC")
        : port == 1194                  ? QStringLiteral("AES-256-GCM")
                                        : QStringLiteral("AES-128-GCM");
    const QString auth = port == 1194 ? QStringLiteral("SHA512")
        : port == 53                  ? QString()
                                      : QStringLiteral("SHA256");
    return QSharedPointer<OpenVpnConnectionParameters>::create(site,
        tcp ? ConnectVia::tcp() : ConnectVia::udp(), cipher, port, QList<int> { port }, auth,
        secureTunnelMode, 0, 0, false);
}

inline VpnStartupProgress progress(int state, const QString &step,
    const QSharedPointer<ConnectionParameters> &parameters = openVpnAttempt())
{
    return VpnStartupProgress(parameters, step, static_cast<ProgressState>(state));
}

} // namespace kelvoran::test

Q_DECLARE_METATYPE(QSharedPointer<ConnectionParameters>)
