#pragma once

#include <QMetaType>
#include <QString>

class QSettings;

// Whether a DNS state left behind by an earlier run is restored or forgotten
// when the program connects.
class DnsRecoveryPreference {
public:
    static constexpr int autoRecover = 0;
    static constexpr int forget = 1;

    DnsRecoveryPreference() = default;
    explicit DnsRecoveryPreference(int value) : m_value(value) { }

    int value() const { return m_value; }
    QString displayName() const;

    bool operator==(const DnsRecoveryPreference &other) const { return m_value == other.m_value; }
    bool operator!=(const DnsRecoveryPreference &other) const { return m_value != other.m_value; }

    void save(QSettings &store) const;
    // Only the exact text "forget" forgets; anything else recovers.
    static DnsRecoveryPreference load(QSettings &store);
    // Older versions could ask at start; that choice now means recovering.
    static bool isAskOnStart(QSettings &store);
    static void migrateAskOnStart(QSettings &store);

private:
    int m_value = autoRecover;
};

Q_DECLARE_METATYPE(DnsRecoveryPreference)
