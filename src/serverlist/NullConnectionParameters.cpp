/*
 * Answers the questions about a connection with fixed, empty or newly made neutral values when
 * none is chosen. The class adds no fields of its own, so no answer depends on an earlier call and
 * a site handed to assign() leaves no trace. The empty object from toJson() is the one form
 * fromJson() accepts back, and cloneShared() and fromJson() both end in
 * makeNullConnectionParameters(). The start-up support and the cipher handler come from the
 * installed StartupProductCreator, through its null variants.
 */
#include "serverlist/NullConnectionParameters.h"

#include "model/ConnectionPreferenceKeys.h"
#include "model/JsonMessageException.h"
#include "model/TunnelType.h"
#include "serverlist/StartupProductCreator.h"
#include "settings/BackendSettings.h"

#include <QJsonObject>
#include <QSettings>

int NullConnectionParameters::protocol() const
{
    return 0;
}

void NullConnectionParameters::loadSiteSettings(SiteSettingsInterface &) { }

QString NullConnectionParameters::cipher() const
{
    return QStringLiteral("n/a");
}

const TunnelType *NullConnectionParameters::tunnelType() const
{
    return TunnelType::wireGuard();
}

QJsonObject NullConnectionParameters::toJson() const
{
    return QJsonObject();
}

void NullConnectionParameters::save(BackendSettings &settings) const
{
    settings.saveConnectionParameters(*this);
}

void NullConnectionParameters::writeSettings(QSettings &store) const
{
    // remove() on a group name drops every key below it, relative to the group the store is in, so
    // no part of an earlier choice is left to be read back.
    store.remove(ConnectionSettingsKey::group);
}

bool NullConnectionParameters::needsRoutingProgramCheck() const
{
    return false;
}

QSharedPointer<ConnectionParameters> NullConnectionParameters::cloneShared(bool) const
{
    // The flag has nowhere to go, since needsRoutingProgramCheck() is fixed at false.
    return makeNullConnectionParameters();
}

QSharedPointer<VpnStartupSupport> NullConnectionParameters::createStartupSupport(
    OsAbstraction *) const
{
    return StartupProductCreator::installed("start-up support").createNullStartupSupport();
}

KelvoranServerSite NullConnectionParameters::serverSite() const
{
    return KelvoranServerSite();
}

QString NullConnectionParameters::toString() const
{
    return QString();
}

QString NullConnectionParameters::prepareStepId() const
{
    return QStringLiteral("PREPARE_GENERIC_VPN_ENVIRONMENT");
}

QString NullConnectionParameters::startingStepId() const
{
    return QStringLiteral("GENERIC_VPN_STARTING");
}

QSharedPointer<OpenVpnLifeCycleHandler> NullConnectionParameters::createCipherHandler(
    VpnStateTracker *) const
{
    return StartupProductCreator::installed("cipher handler").createNullHandler();
}

int NullConnectionParameters::wireGuardPort() const
{
    return 0;
}

QStringList NullConnectionParameters::remoteHosts() const
{
    return {};
}

void NullConnectionParameters::assign(const KelvoranServerSite &) { }

QSharedPointer<ConnectionParameters> NullConnectionParameters::fromJson(const QJsonObject &object)
{
    if (!object.isEmpty())
        throw JsonMessageException(QStringLiteral("Json malformed"));
    return makeNullConnectionParameters();
}

QSharedPointer<ConnectionParameters> makeNullConnectionParameters()
{
    return QSharedPointer<NullConnectionParameters>::create();
}
