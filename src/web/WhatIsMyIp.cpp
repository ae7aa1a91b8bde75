#include "web/WhatIsMyIp.h"

#include <QDebug>

WhatIsMyIp::WhatIsMyIp(QNetworkAccessManager *manager, const QString &programName,
    const SemanticVersion &version, const QString &defaultUrl, QObject *parent)
    : QObject(parent),
      m_manager(manager),
      m_programName(programName),
      m_version(version),
      m_defaultUrl(defaultUrl)
{
}

void WhatIsMyIp::setServerSite(const KelvoranServerSite &) { }

void WhatIsMyIp::queryMyIp()
{
    qWarning() << "WhatIsMyIp/QueryMyIp: not built yet, no query sent";
}
