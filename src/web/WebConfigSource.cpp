#include "web/WebConfigSource.h"

#include <QDebug>

WebConfigSource::WebConfigSource(QNetworkAccessManager *manager, const QString &programName,
    const SemanticVersion &version, const QString &indexUrl)
    : m_manager(manager), m_programName(programName), m_version(version), m_indexUrl(indexUrl)
{
}

void WebConfigSource::checkForUpdate()
{
    qWarning() << "WebConfigSource/checkForUpdate: not built yet, no check made";
}
