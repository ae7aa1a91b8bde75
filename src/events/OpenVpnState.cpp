/*
 * Builds tunnel state reports whose name and type number agree. reported() compares the name from
 * a state line with the known ones and hands over to the matching maker, which decides how much of
 * the cause and the addresses is kept. A name without a match keeps its text under type OTHER. The
 * type is what OpenVpnStateHandler::dispatch later uses to select a callback.
 */
#include "events/OpenVpnState.h"

namespace {

// For states that carry no details: the cause and both addresses stay empty, so whatever a state
// line said there is lost.
OpenVpnState bare(const char *name, OpenVpnState::Type type)
{
    return OpenVpnState(QString::fromLatin1(name), type, QString(), QString(), QString());
}

} // namespace

// Stores the values as given and does not check that name and type belong together; the makers
// keep them in step.
OpenVpnState::OpenVpnState(const QString &name, int type, const QString &cause,
    const QString &localIp, const QString &remoteIp)
    : m_name(name), m_type(type), m_cause(cause), m_localIp(localIp), m_remoteIp(remoteIp)
{
}

OpenVpnState OpenVpnState::connecting()
{
    return bare("CONNECTING", CONNECTING);
}

OpenVpnState OpenVpnState::tcpConnect()
{
    return bare("TCP_CONNECT", TCP_CONNECT);
}

OpenVpnState OpenVpnState::resolve()
{
    return bare("RESOLVE", RESOLVE);
}

OpenVpnState OpenVpnState::wait()
{
    return bare("WAIT", WAIT);
}

OpenVpnState OpenVpnState::auth()
{
    return bare("AUTH", AUTH);
}

OpenVpnState OpenVpnState::getConfig()
{
    return bare("GET_CONFIG", GET_CONFIG);
}

OpenVpnState OpenVpnState::assignIp(const QString &address)
{
    return OpenVpnState(QStringLiteral("ASSIGN_IP"), ASSIGN_IP, address, QString(), QString());
}

OpenVpnState OpenVpnState::addRoutes()
{
    return bare("ADD_ROUTES", ADD_ROUTES);
}

OpenVpnState OpenVpnState::connected(
    const QString &cause, const QString &localIp, const QString &remoteIp)
{
    return OpenVpnState(QStringLiteral("CONNECTED"), CONNECTED, cause, localIp, remoteIp);
}

OpenVpnState OpenVpnState::reconnecting(const QString &cause)
{
    return OpenVpnState(QStringLiteral("RECONNECTING"), RECONNECTING, cause, QString(), QString());
}

OpenVpnState OpenVpnState::exiting()
{
    return bare("EXITING", EXITING);
}

OpenVpnState OpenVpnState::other(
    const QString &name, const QString &cause, const QString &localIp, const QString &remoteIp)
{
    return OpenVpnState(name, OTHER, cause, localIp, remoteIp);
}

// Matching is exact: "CONNECTED" gives type 8 with cause and both addresses, while "connected"
// matches nothing and gives type 11 with its name unchanged.
OpenVpnState OpenVpnState::reported(
    const QString &name, const QString &cause, const QString &localIp, const QString &remoteIp)
{
    if (name == QLatin1String("CONNECTING"))
        return connecting();
    if (name == QLatin1String("TCP_CONNECT"))
        return tcpConnect();
    if (name == QLatin1String("RESOLVE"))
        return resolve();
    if (name == QLatin1String("WAIT"))
        return wait();
    if (name == QLatin1String("AUTH"))
        return auth();
    if (name == QLatin1String("GET_CONFIG"))
        return getConfig();
    if (name == QLatin1String("ASSIGN_IP"))
        return assignIp(localIp);
    if (name == QLatin1String("ADD_ROUTES"))
        return addRoutes();
    if (name == QLatin1String("CONNECTED"))
        return connected(cause, localIp, remoteIp);
    if (name == QLatin1String("RECONNECTING"))
        return reconnecting(cause);
    if (name == QLatin1String("EXITING"))
        return exiting();
    return other(name, cause, localIp, remoteIp);
}
