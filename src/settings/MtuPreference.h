#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

class QSettings;

// The tunnel MTU choice. Each choice is one process-wide object; holders keep
// plain pointers. The custom choice's value is shared by every holder.
class MtuPreference {
public:
    // Medium and High are twenty-four and forty-eight thousand, as the
    // OpenVPN command line and the settings dialog's custom range expect.
    static constexpr int lowValue = 1300;
    static constexpr int mediumValue = 24000;
    static constexpr int highValue = 48000;

    MtuPreference(const MtuPreference &) = delete;
    MtuPreference &operator=(const MtuPreference &) = delete;

    int value() const { return m_value; }
    virtual QString displayName() const = 0;
    virtual QString key() const = 0;
    virtual bool isDefault() const { return false; }
    virtual bool isCustom() const { return false; }
    // Only the custom choice takes a value; the fixed ones ignore it.
    virtual void setValue(int) { }
    virtual int typeId() const = 0;

    static MtuPreference *defaultPreference();
    static MtuPreference *low();
    static MtuPreference *medium();
    static MtuPreference *high();
    static MtuPreference *custom();
    static QList<MtuPreference *> availablePreferences();

    // The custom sizes the dialog offers, and the only ones stored or read.
    static bool isValidCustomValue(int value);

    // Refused, with a log line and nothing written, for a custom value that
    // isValidCustomValue refuses.
    bool save(QSettings &store) const;
    // Never null: an unknown or absent "mtu-type" gives the Default choice. A
    // stored custom value other than a plain decimal that isValidCustomValue
    // takes reads as 0, which OpenVPN is never given, with a log line.
    static MtuPreference *load(QSettings &store);

    // Custom choices compare by value, all others by kind.
    bool operator==(const MtuPreference &other) const;
    bool operator!=(const MtuPreference &other) const { return !(*this == other); }

protected:
    explicit MtuPreference(int value) : m_value(value) { }
    // The choices live until the process ends and are never deleted by holders.
    virtual ~MtuPreference() = default;

    int m_value;
};

Q_DECLARE_METATYPE(MtuPreference *)
