#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

class QSettings;

// The mechanism through which name servers are set. Each kind is one
// process-wide object; holders keep plain pointers and store only the key.
class DnsManagerPreference {
public:
    DnsManagerPreference(const DnsManagerPreference &) = delete;
    DnsManagerPreference &operator=(const DnsManagerPreference &) = delete;

    int id() const { return m_id; }
    virtual QString displayName() const = 0;
    virtual QString key() const = 0;

    static DnsManagerPreference *defaultManager();
    static DnsManagerPreference *linuxResolvConf();
    static DnsManagerPreference *linuxSystemD();
    // The choices offered to the user; the default one is not among them.
    static QList<DnsManagerPreference *> availableManagers();

    void save(QSettings &store) const;
    // Any text but an available manager's key, "default" included, gives
    // /etc/resolv.conf.
    static DnsManagerPreference *load(QSettings &store);

protected:
    explicit DnsManagerPreference(int id) : m_id(id) { }
    // The kinds live until the process ends and are never deleted through this type.
    ~DnsManagerPreference() = default;

private:
    const int m_id;
};

Q_DECLARE_METATYPE(DnsManagerPreference *)
