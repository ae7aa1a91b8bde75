/*
 * Holds the MTU choices as static objects and moves the selected one to and from the settings
 * store as two entries, its text key and its number. load finds the object whose key matches the
 * stored type and, for the custom choice only, also writes the stored number into that shared
 * object, so loading changes what its other holders see. Fixed choices keep their built-in number
 * whatever the store says.
 */
#include "settings/MtuPreference.h"

#include <QDebug>
#include <QSettings>

namespace {

const QString typeKey = QStringLiteral("mtu-type");
const QString valueKey = QStringLiteral("mtu-value");
// Must stay different from the ids 0 to 3 of the other choices, because operator== tells kinds
// apart by id alone.
constexpr int customTypeId = 4;

class DefaultMtuPreference final : public MtuPreference {
public:
    // Zero lies outside the custom range, but save checks only custom choices, so Default is
    // stored with an "mtu-value" of 0.
    DefaultMtuPreference() : MtuPreference(0) { }
    QString displayName() const override { return QStringLiteral("Default"); }
    QString key() const override { return QStringLiteral("default-mtu-from-config"); }
    bool isDefault() const override { return true; }
    int typeId() const override { return 0; }
};

// Low, Medium and High differ only in their size and texts.
class FixedMtuPreference final : public MtuPreference {
public:
    FixedMtuPreference(int value, const char *displayName, const char *key, int typeId)
        : MtuPreference(value), m_displayName(displayName), m_key(key), m_typeId(typeId)
    {
    }
    QString displayName() const override { return QString::fromLatin1(m_displayName); }
    QString key() const override { return QString::fromLatin1(m_key); }
    int typeId() const override { return m_typeId; }

private:
    const char *const m_displayName;
    const char *const m_key;
    const int m_typeId;
};

class CustomMtuPreference final : public MtuPreference {
public:
    // Starts at 24000, which isValidCustomValue takes, so this choice can be saved before a value
    // was set or loaded.
    CustomMtuPreference() : MtuPreference(mediumValue) { }
    QString displayName() const override { return QStringLiteral("Custom"); }
    QString key() const override { return QStringLiteral("custom-mtu"); }
    bool isCustom() const override { return true; }
    void setValue(int value) override { m_value = value; }
    int typeId() const override { return customTypeId; }
};

DefaultMtuPreference defaultInstance;
FixedMtuPreference lowInstance(MtuPreference::lowValue, "Low", "low-mtu", 1);
FixedMtuPreference mediumInstance(MtuPreference::mediumValue, "Medium", "medium-mtu", 2);
FixedMtuPreference highInstance(MtuPreference::highValue, "High", "high-mtu", 3);
CustomMtuPreference customInstance;

// The stored custom size in its plain decimal form, or 0 (no size of the
// user's) when it is absent or anything else: root passes it to OpenVPN.
int storedCustomValue(const QVariant &stored)
{
    if (!stored.isValid())
        return 0;
    const QString text = stored.toString();
    bool ok = false;
    const int value = text.toInt(&ok);
    // Printing the number again rejects text that toInt takes but that is not in plain form:
    // "01400" parses to 1400, prints as "1400" and does not match. "1299" passes that test and
    // fails the range check.
    if (ok && text == QString::number(value) && MtuPreference::isValidCustomValue(value))
        return value;
    qWarning() << "MtuPreference: ignoring the stored custom MTU, which is no size from"
               << MtuPreference::lowValue << "to" << MtuPreference::highValue;
    return 0;
}

// The settings dialog keeps these as item data.
void registerMetaType()
{
    qRegisterMetaType<MtuPreference *>("MtuPreference*");
}
Q_CONSTRUCTOR_FUNCTION(registerMetaType)

} // namespace

MtuPreference *MtuPreference::defaultPreference()
{
    return &defaultInstance;
}

MtuPreference *MtuPreference::low()
{
    return &lowInstance;
}

MtuPreference *MtuPreference::medium()
{
    return &mediumInstance;
}

MtuPreference *MtuPreference::high()
{
    return &highInstance;
}

MtuPreference *MtuPreference::custom()
{
    return &customInstance;
}

QList<MtuPreference *> MtuPreference::availablePreferences()
{
    return { defaultPreference(), low(), medium(), high(), custom() };
}

bool MtuPreference::isValidCustomValue(int value)
{
    return value >= lowValue && value <= highValue;
}

bool MtuPreference::save(QSettings &store) const
{
    // Checked before either entry is written, so a refusal leaves the stored pair as it was. This
    // also stops the 0 that load sets for an unusable entry.
    if (isCustom() && !isValidCustomValue(m_value)) {
        qWarning() << "MtuPreference: refusing the custom MTU" << m_value;
        return false;
    }
    store.setValue(typeKey, key());
    store.setValue(valueKey, m_value);
    return true;
}

MtuPreference *MtuPreference::load(QSettings &store)
{
    const QString type = store.value(typeKey, QString()).toString();
    for (MtuPreference *preference : availablePreferences()) {
        if (preference->key() == type) {
            if (preference->isCustom())
                preference->setValue(storedCustomValue(store.value(valueKey)));
            return preference;
        }
    }
    return defaultPreference();
}

// A custom 24000 against Medium compares the ids 4 and 2, so they are unequal although the sizes
// match.
bool MtuPreference::operator==(const MtuPreference &other) const
{
    if (typeId() == customTypeId && other.typeId() == customTypeId)
        return m_value == other.m_value;
    return typeId() == other.typeId();
}
