/*
 * Copies type and names out of a configuration once, then builds a settings key from them.
 */
#include "os/NetworkInterfaceEntry.h"

#include <QSettings>

NetworkInterfaceEntry::NetworkInterfaceEntry(const QNetworkConfiguration &configuration)
    : m_configuration(configuration),
      m_bearerType(configuration.bearerType()),
      m_bearerTypeName(configuration.bearerTypeName()),
      m_name(configuration.name())
{
}

void NetworkInterfaceEntry::removeKillSwitchSetting(QSettings &settings) const
{
    // Type 1 and name "eth0" give "internet-kill-switch-interface.1.eth0". The two-argument arg()
    // leaves a "%1" inside the name alone.
    settings.remove(QStringLiteral("internet-kill-switch-interface.%1.%2")
                        .arg(QString::number(m_bearerType), m_name));
}
