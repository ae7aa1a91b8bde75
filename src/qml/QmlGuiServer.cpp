/*
 * Exposes one site to QML by forwarding each read to the stored site, with country name and flag
 * looked up from its country code. Nothing is cached, so a getter reflects the site's present
 * state.
 */
#include "qml/QmlGuiServer.h"

#include "model/CountryCode.h"
#include "model/TunnelType.h"
#include "settings/GuiSettings.h"

QmlGuiServer::QmlGuiServer(const ServerSiteDetails &site) : m_site(site) { }

QString QmlGuiServer::serverId() const
{
    return m_site.serverSiteId();
}

QString QmlGuiServer::cityName() const
{
    return m_site.city();
}

QString QmlGuiServer::countryName() const
{
    return CountryCode::lookup(m_site.countryCode())->name();
}

QString QmlGuiServer::flag() const
{
    return CountryCode::lookup(m_site.countryCode())->flagPngPath();
}

QString QmlGuiServer::flagSvg() const
{
    // A changeable copy of the PNG path; a path ending in "fr.png" becomes one ending in "fr.svg".
    QString path = flag();
    path.replace(QStringLiteral(".png"), QStringLiteral(".svg"));
    return path;
}

QString QmlGuiServer::hostAddress() const
{
    // The address shown is the site's dedicated IP.
    return m_site.dedicatedIp();
}

bool QmlGuiServer::pinned() const
{
    return m_site.hasPinnedIp();
}

bool QmlGuiServer::dedicated() const
{
    return m_site.isDedicatedIp();
}

bool QmlGuiServer::wireGuardSupported() const
{
    return m_site.isTunnelTypeSupported(TunnelType::wireGuard());
}

bool QmlGuiServer::isPinnedEnabled() const
{
    return m_site.isPinnedIpEnabled();
}

bool QmlGuiServer::favorite() const
{
    return m_site.isFavorite();
}

void QmlGuiServer::setFavorite(bool favorite)
{
    GuiSettings settings;
    if (favorite)
        settings.addFavorite(serverId());
    else
        settings.removeFavorite(serverId());
    // Reloads the site from the settings just written, so favorite() returns the new state when
    // the signal makes bindings read it.
    m_site.loadSiteSettings(settings);
    emit favoriteChanged();
}
