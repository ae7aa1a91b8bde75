/*
 * Runs stunnel between OpenVPN and the server. A request for the remote goes to answerRemote() of
 * the base class, which calls startSTunnel() when no child runs; that writes the configuration
 * file and starts the program. The child's output then reaches processLine(), which either reports
 * readiness, letting OpenVPN go on, or fails the attempt. The configuration file is needed just
 * for the start and is removed as soon as stunnel has reported success or an error.
 */
#include "openvpn/STunnelHandler.h"

#include "base/InstalledFiles.h"
#include "serverlist/BackendOpenVpnConfigCipher.h"
#include "serverlist/ConnectionParameters.h"
#include "serverlist/Remote.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

STunnelHandler::STunnelHandler(OsAbstraction &os, QSharedPointer<VpnInterface> interface,
    QSharedPointer<ConnectionParameters> parameters, IpPoolList &pools, VpnFrontend &frontend,
    VpnStateTracker &tracker, BackendSettings::STunnelVersion version,
    const QString &applicationDirectory, const QString &dataDirectory)
    : ObfuscationTunnelHandler(
        { QStringLiteral("STunnel"), QStringLiteral("Stunnel: "),
            QStringLiteral("Error while starting STunnel"), QStringLiteral("RemoteLock") },
        os, std::move(interface), std::move(parameters), pools, frontend, tracker,
        applicationDirectory),
      m_version(version),
      m_configsDirectory((dataDirectory.isEmpty() ? QStandardPaths::writableLocation(
                              QStandardPaths::AppLocalDataLocation)
                                                  : dataDirectory)
          + QStringLiteral("/configs"))
{
    qDebug() << "STunnelHandler::STunnelHandler(OsAbstraction&, QSharedPointer<VpnInterface>, "
                "QSharedPointer<ConnectionParameters>, IpPoolList&, VpnFrontend&, "
                "VpnStateTracker&, BackendSettings::STunnelVersion)";
}

STunnelHandler::~STunnelHandler()
{
    qDebug() << "virtual STunnelHandler::~STunnelHandler()";
}

QString STunnelHandler::configurationFile() const
{
    return m_configsDirectory + QStringLiteral("/STunnel.conf");
}

QByteArray STunnelHandler::configuration(int localPort, const QHostAddress &server, int stunnelPort)
{
    return "syslog = no\n"
           "pid =\n"
           "foreground = yes\n"
           "[openvpn]\n"
           "client = yes\n"
           "accept = 127.0.0.1:"
        + QByteArray::number(localPort) + "\nconnect = " + server.toString().toLatin1() + ':'
        + QByteArray::number(stunnelPort) + '\n';
}

void STunnelHandler::onRemote(Remote &remote)
{
    // Logged for a first request only; with the child running, the call below merely moves the
    // host route.
    if (m_process.state() == QProcess::NotRunning)
        qDebug() << "virtual void STunnelHandler::onRemote(Remote&)";
    answerRemote(remote, int(m_parameters->cipherSettings().stunnelPort()),
        QStringLiteral("STunnel can't resolve hostname. DNS request failed."),
        [this] { startSTunnel(); });
}

void STunnelHandler::onOpenVpnTerminated()
{
    qDebug() << "virtual void STunnelHandler::onOpenVpnTerminated()";
    // The child goes first and its host route last, since the route serves the child's connection
    // to the server.
    killChild();
    abortLock();
    releaseServerRoute();
}

QString STunnelHandler::program() const
{
    switch (m_version) {
    case BackendSettings::STunnel542:
        return applicationDirectory() + '/' + QLatin1String(InstalledFiles::stunnel542);
    case BackendSettings::STunnel557:
        return applicationDirectory() + '/' + QLatin1String(InstalledFiles::stunnel557);
    }
    // Reached by a stored number that matches no enumerator. The switch has no default, so
    // compilers can warn when a new version is not handled.
    qDebug() << "Warning invalid STunnel version detected. Back to default version 5.42";
    return applicationDirectory() + '/' + QLatin1String(InstalledFiles::stunnel542);
}

void STunnelHandler::startSTunnel()
{
    qDebug() << "void STunnelHandler::startSTunnel()";
    // mkpath() also succeeds when the directory already exists.
    if (!QDir().mkpath(m_configsDirectory)) {
        qDebug() << "Can't start STunnel.";
        fail(QStringLiteral("Error while starting STunnel"),
            QStringLiteral("Can not create configs directory"));
        return;
    }
    // Made anew and owner-only: a leftover file, longer or planted as a link,
    // leaves nothing of itself behind.
    QFile::remove(configurationFile());
    QFile file(configurationFile());
    // NewOnly refuses an existing file, so the start fails if the removal did not work or the name
    // was taken again in between. The permissions are narrowed while the file is still empty, and
    // the flush brings a write error, such as a full disk, to light here instead of after stunnel
    // has read half a file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(configuration(
               m_localPort, m_server, int(m_parameters->cipherSettings().stunnelPort())))
            < 0
        || !file.flush()) {
        qDebug() << "Error opening STunnel config file: " << file.error()
                 << "Can't create STunnel config file. Bailing out...";
        file.remove();
        fail(QStringLiteral("Error while starting STunnel"),
            QStringLiteral("STunnel config file could not be created."));
        return;
    }
    file.close();
    if (!startChild(program(), { configurationFile() })) {
        qDebug() << "Can't start STunnel.";
        fail(QStringLiteral("Error while starting STunnel"),
            QStringLiteral("STunnel could not be started"));
    }
}

void STunnelHandler::processLine(const QByteArray &line)
{
    // An exclamation mark anywhere in the line counts as an error, as in stunnel's "[!]" marker.
    // It is tested first, so it outweighs a success text in the same line, and it still applies
    // after readiness was reported.
    if (line.contains('!')) {
        QFile::remove(configurationFile());
        fail(QStringLiteral("STunnel Error."),
            QStringLiteral("Error line: ") + QString::fromUtf8(line));
    } else if (line.contains("Configuration successful")) {
        qDebug() << "STunnel started successfully and is listening at port " << m_localPort;
        // stunnel has read its configuration by now, so the file can go before OpenVPN is
        // released.
        QFile::remove(configurationFile());
        childReady();
    }
}
