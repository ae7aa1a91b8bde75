#pragma once

#include <QString>

class Settings;

// A change of the GUI default server ("serverSiteid" of "connection-pref")
// that a custom-server dialog asked for. The settings widget holds it until
// Save, so Cancel leaves the stored default naming a server that exists.
class DefaultServerChange {
public:
    // No change.
    DefaultServerChange() = default;
    static DefaultServerChange makeDefault(const QString &serverSiteId);
    static DefaultServerChange removeDefault();

    bool isNone() const { return m_kind == Kind::None; }
    // The later of two changes wins; no change keeps this one.
    void takeOver(const DefaultServerChange &later);
    // The default server once this change is written over the stored one.
    QString appliedTo(const QString &storedServerSiteId) const;
    // Writes the change; false when there is none.
    bool write(Settings &settings) const;

private:
    enum class Kind { None, Make, Remove };

    Kind m_kind = Kind::None;
    QString m_serverSiteId;
};
