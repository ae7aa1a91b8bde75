/*
 * Carries out one script run of the OpenConnect program by changing the tun device, its address
 * and the routes. The constructor copies the variables and throws before anything is changed if
 * one the reason needs is absent, or if one names something this attempt did not start. After
 * that, execute reads the reason again and picks the steps for it. Most of those steps return no
 * result, so a FailureWatch listens to the OS object's errorMessage signal while they are taken,
 * and the run succeeds only if it heard nothing.
 */
#include "tunnels/openconnect/VpncScript.h"

#include "messaging/VpnFrontend.h"
#include "messaging/VpnFrontendErrorMessage.h"
#include "openconnectlauncher/OpenConnectLauncherNames.h"
#include "os/NetmaskConverter.h"
#include "os/OsAbstraction.h"
#include "protection/VpnInterface.h"

#include <QDebug>
#include <stdexcept>

namespace {

// Either variable is enough; when both are there, interfaceName takes TUNIDX.
bool hasInterfaceName(const QMap<QString, QString> &variables)
{
    return variables.contains(QStringLiteral("TUNIDX"))
        || variables.contains(QStringLiteral("TUNDEV"));
}

// Counts the failures the OS layer reports while a run's steps are taken.
class FailureWatch {
public:
    // The lambda writes into this object and the connection has no receiver that would end it, so
    // the destructor has to disconnect. Without that, a later error would write to a watch that is
    // gone.
    explicit FailureWatch(OsAbstraction &os)
        : m_connection(QObject::connect(&os, &OsAbstraction::errorMessage,
            [this](const QString &, const QString &) { m_failed = true; }))
    {
    }
    ~FailureWatch() { QObject::disconnect(m_connection); }
    // A copy would never hear a failure, since the lambda holds the first object's address, and
    // its destructor would cut the first one's connection.
    FailureWatch(const FailureWatch &) = delete;
    FailureWatch &operator=(const FailureWatch &) = delete;

    bool failed() const { return m_failed; }

private:
    bool m_failed = false;
    QMetaObject::Connection m_connection;
};

} // namespace

VpncScript::VpncScript(VpnFrontend *frontend,
    const QSharedPointer<ConnectionParameters> &parameters, const QMap<QString, QString> &variables,
    const QHostAddress &startedGateway)
    : m_frontend(frontend), m_parameters(parameters), m_variables(variables)
{
    qDebug() << "VpncScript constructor. Environment variables:";
    for (auto it = m_variables.cbegin(); it != m_variables.cend(); ++it)
        qDebug().noquote() << it.key() + QStringLiteral(" : ") + it.value();

    // Throwing from the constructor means no script object exists after a failed check, so execute
    // cannot run on rejected variables.
    const auto fail = [](const QString &message) {
        qDebug().noquote() << message;
        throw std::invalid_argument("VpncScript::constructor");
    };
    if (!has("reason"))
        fail(QStringLiteral("The environment variable 'reason' is missing."));
    const QString reason = value("reason").toLower();
    // Only presence is tested here. A reason without a rule of its own, even an unknown one,
    // passes on to the value checks and is sorted out by execute.
    if (reason == QLatin1String("connect")
        && !(has("INTERNAL_IP4_ADDRESS") && has("INTERNAL_IP4_NETMASK")
            && hasInterfaceName(m_variables) && has("VPNGATEWAY")))
        fail(QStringLiteral("When 'reason=connect' the following environment variables are "
                            "mandatory: INTERNAL_IP4_ADDRESS, INTERNAL_IP4_NETMASK, "
                            "TUNIDX|TUNDEV, VPNGATEWAY"));
    if (reason == QLatin1String("reconnecting") && !has("VPNGATEWAY"))
        fail(QStringLiteral("When 'reason=reconnecting' the following environment variables are "
                            "mandatory: VPNGATEWAY"));
    if (reason == QLatin1String("disconnect") && !hasInterfaceName(m_variables))
        fail(QStringLiteral("When 'reason=disconnect' the following environment variables are "
                            "mandatory: TUNIDX|TUNDEV"));
    // The values are checked for every reason, also where the run would not use them.
    const QString failure = checkFailure(startedGateway);
    if (!failure.isEmpty())
        fail(failure);
}

QString VpncScript::interfaceName() const
{
    return has("TUNIDX") ? value("TUNIDX") : value("TUNDEV");
}

// The values go to root's ip as they stand: only what this attempt set up
// itself may be named.
QString VpncScript::checkFailure(const QHostAddress &startedGateway) const
{
    // A variable that is absent passes here, because the constructor has already asked for those
    // the reason needs.
    if (hasInterfaceName(m_variables) && interfaceName() != QLatin1String(openConnectInterfaceName))
        return QStringLiteral("The interface is not this connection's own: ") + interfaceName();
    // The null test comes first because two null addresses compare as equal: unreadable text would
    // otherwise match a gateway that is null itself.
    if (has("VPNGATEWAY")
        && (address("VPNGATEWAY").isNull() || !address("VPNGATEWAY").isEqual(startedGateway)))
        return QStringLiteral("The gateway is not the server the connection was started with: ")
            + value("VPNGATEWAY");
    if (has("INTERNAL_IP4_ADDRESS")
        && address("INTERNAL_IP4_ADDRESS").protocol() != QAbstractSocket::IPv4Protocol)
        return QStringLiteral("The tunnel address is not an IPv4 address: ")
            + value("INTERNAL_IP4_ADDRESS");
    if (has("INTERNAL_IP4_NETMASK")
        && NetmaskConverter().netmaskToPrefixLength(value("INTERNAL_IP4_NETMASK"))
            == NetmaskConverter::invalidPrefixLength)
        return QStringLiteral("The net mask is not a contiguous IPv4 mask: ")
            + value("INTERNAL_IP4_NETMASK");
    return QString();
}

bool VpncScript::execute(OsAbstraction &os, VpnInterface &vpnInterface)
{
    const QString reason = value("reason").toLower();
    // Nothing is configured for this reason or for "reconnect"; true lets the program go on.
    if (reason == QLatin1String("pre-init")) {
        qDebug() << "vpncscript pre-init";
        return true;
    }
    if (reason == QLatin1String("reconnect")) {
        qDebug() << "vpncscript reconnect";
        return true;
    }
    if (reason == QLatin1String("disconnect"))
        return disconnect(os, vpnInterface);
    if (reason == QLatin1String("connect")) {
        qDebug() << "vpncscript connect";
        // The gateway's host route is laid before the tunnel's routes, so that traffic to the
        // server itself does not go into the tunnel. A failed step does not stop the later ones;
        // the result is put together at the end.
        const QString name = interfaceName();
        FailureWatch watch(os);
        bool succeeded = os.protectRouteToHost(address("VPNGATEWAY"));
        os.initTunDevice(name);
        // The tunnel's own address also stands as its gateway.
        vpnInterface.setVPNInterfaceIPV4AddressAndGateway(name, address("INTERNAL_IP4_ADDRESS"),
            address("INTERNAL_IP4_NETMASK"), address("INTERNAL_IP4_ADDRESS"));
        vpnInterface.addFourSplittedRoutesToDevice(name);
        return succeeded && !watch.failed();
    }
    if (reason == QLatin1String("reconnecting")) {
        qDebug() << "vpncscript reconnecting";
        FailureWatch watch(os);
        // Releasing first keeps the balance: connect holds one protection, this run gives it back
        // and takes one again, and the single release in disconnect ends it.
        os.releaseRouteToHost(address("VPNGATEWAY"));
        // Through the default gateway of now, which may have changed.
        const bool succeeded = os.protectRouteToHost(address("VPNGATEWAY"));
        return succeeded && !watch.failed();
    }
    qDebug() << "VpncScript Error: unexpected reason";
    // The frontend is told here because no OS step ran that could have reported an error.
    m_frontend->error(VpnFrontendErrorMessage::createError(m_parameters,
        QStringLiteral("A problem occurred while setting up the network."),
        QStringLiteral("Aborting connection...")));
    return false;
}

bool VpncScript::disconnect(OsAbstraction &os, VpnInterface &vpnInterface)
{
    qDebug() << "vpncscript disconnect";
    const QString name = interfaceName();
    FailureWatch watch(os);
    // The tunnel's routes go first and the device last, as the address still has to be taken off
    // the named device. Every step is tried even if an earlier one failed, so as much as possible
    // is undone.
    vpnInterface.removeFourSplittedRoutes();
    // What was never reported was never set up.
    if (has("VPNGATEWAY"))
        os.releaseRouteToHost(address("VPNGATEWAY"));
    if (has("INTERNAL_IP4_ADDRESS"))
        vpnInterface.removeVPNInterfaceIPV4Address(name, address("INTERNAL_IP4_ADDRESS"));
    os.releaseTunDevice(name);
    return !watch.failed();
}
