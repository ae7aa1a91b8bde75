#pragma once

#include <QNetworkConfiguration>
#include <QString>

class QSettings;

// One network configuration that Qt's bearer management knows, as far as the
// settings of older versions keyed values by it.
class NetworkInterfaceEntry {
public:
    explicit NetworkInterfaceEntry(const QNetworkConfiguration &configuration);

    QNetworkConfiguration configuration() const { return m_configuration; }
    // The configuration's QNetworkConfiguration::BearerType.
    int bearerType() const { return m_bearerType; }
    QString bearerTypeName() const { return m_bearerTypeName; }
    QString name() const { return m_name; }

    // Older versions kept a kill-switch choice per interface; nothing reads it
    // any more. Removed within the group the caller has open.
    void removeKillSwitchSetting(QSettings &settings) const;

private:
    QNetworkConfiguration m_configuration;
    int m_bearerType;
    QString m_bearerTypeName;
    QString m_name;
};
