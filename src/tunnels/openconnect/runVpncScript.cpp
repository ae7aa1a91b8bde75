/*
 * Runs one announced script event, or the closing disconnect, through a short-lived VpncScript. A
 * rejected environment surfaces as an exception from its constructor and is turned into a frontend
 * error and false, while failed steps come back as false from execute. The cleanup reuses the same
 * path with the reason replaced.
 */
#include "tunnels/openconnect/runVpncScript.h"

#include "events/UpDownEnvironment.h"
#include "messaging/VpnFrontend.h"
#include "messaging/VpnFrontendErrorMessage.h"
#include "tunnels/openconnect/VpncScript.h"

#include <QDebug>
#include <stdexcept>

bool runVpncScript(OsAbstraction *os, const QSharedPointer<VpnInterface> &vpnInterface,
    const QSharedPointer<ConnectionParameters> &parameters, VpnFrontend *frontend,
    const UpDownEnvironment &environment, const QHostAddress &startedGateway)
{
    try {
        VpncScript script(frontend, parameters, environment.variables(), startedGateway);
        return script.execute(*os, *vpnInterface);
    } catch (const std::invalid_argument &rejected) {
        frontend->error(VpnFrontendErrorMessage::createError(parameters,
            QStringLiteral("An error occurred while configuring the network."),
            QStringLiteral("VPN connection could not work.")));
        qDebug().noquote() << QStringLiteral("Error executing vpnc-script: ")
                + QString::fromUtf8(rejected.what());
        return false;
    }
}

bool runVpncScriptCleanup(OsAbstraction *os, const QSharedPointer<VpnInterface> &vpnInterface,
    const QSharedPointer<ConnectionParameters> &parameters, VpnFrontend *frontend,
    UpDownEnvironment &environment, const QHostAddress &startedGateway)
{
    qDebug() << "running VpncScript Cleanup";
    // Set before the variables are copied and before runVpncScript reads them, so both see the
    // disconnect.
    environment.addVariable(QStringLiteral("reason=disconnect"));
    const QMap<QString, QString> variables = environment.variables();
    if (!variables.contains(QStringLiteral("TUNIDX"))
        && !variables.contains(QStringLiteral("TUNDEV"))) {
        // Ended before connecting (a failed login): nothing was configured.
        qDebug() << "VpncScript Cleanup: no interface was configured.";
        // True, because having nothing to undo is no failure.
        return true;
    }
    // The same checks apply as for the program's own runs, so a device or gateway that is not this
    // attempt's is rejected here too.
    const bool succeeded
        = runVpncScript(os, vpnInterface, parameters, frontend, environment, startedGateway);
    qDebug() << (succeeded ? "VpncScript Cleanup executed correctly."
                           : "VpncScript Cleanup failed.");
    return succeeded;
}
