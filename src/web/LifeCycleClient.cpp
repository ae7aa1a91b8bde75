#include "web/LifeCycleClient.h"

#include <QDebug>

LifeCycleClient::LifeCycleClient(QNetworkAccessManager *manager, const QString &programName,
    const SemanticVersion &version, const QString &baseUrl, const QString &checksumKey,
    const QString &credentials, QObject *parent)
    : QObject(parent),
      m_manager(manager),
      m_programName(programName),
      m_version(version),
      m_baseUrl(baseUrl),
      m_checksumKey(checksumKey),
      m_credentials(credentials)
{
}

void LifeCycleClient::abort() { }

void LifeCycleClient::checkVersion()
{
    qWarning() << "LifeCycleClient/CheckVersion: not built yet, no query sent";
}
