#include "web/KelvoranAPIClient.h"

#include <QDebug>

KelvoranAPIClient::KelvoranAPIClient(const QString &apiUrl, QNetworkAccessManager *manager,
    const QString &programName, const QString &programVersion)
    : m_apiUrl(apiUrl),
      m_manager(manager),
      m_programName(programName),
      m_programVersion(programVersion)
{
}

void KelvoranAPIClient::queryConfiguration()
{
    qWarning() << "KelvoranAPIClient/queryConfiguration: not built yet, no query sent";
}

void KelvoranAPIClient::queryConfigurationIfDue()
{
    qWarning() << "KelvoranAPIClient/queryConfigurationIfDue: not built yet, no query sent";
}
