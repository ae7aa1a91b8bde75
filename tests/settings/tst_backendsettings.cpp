/*
 * Checks the backend settings against real INI files: defaults, the group and text of each key,
 * fallbacks for bad values, and the rules built on top of them. A test opens settings on a scratch
 * file, changes values through the setters or plants raw ones in the store, and then asks the
 * getters or looks at the disk. Settings objects of one process share what they know of a file, so
 * the disk is read through a fresh copy, after the writer has synced or gone. Between calls the
 * group "preferences" stays open, so raw keys are relative to it, and keys of other groups are
 * planted by their full path.
 */
#include "TestMain.h"

#include "settings/BackendSettings.h"
#include "settings/ConnectionSettingsWriter.h"
#include "settings/DnsManagerPreference.h"
#include "settings/MtuPreference.h"
#include "settings/PredefinedDnsListEntries.h"

#include <QFile>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>

namespace {

// Gives tests the store, to plant raw values and to check the open group.
class OpenBackendSettings : public BackendSettings {
public:
    using BackendSettings::BackendSettings;
    using Settings::store;
};

// A settings file of its own in a directory that goes with the test.
class ScratchFile {
public:
    // The file does not exist until a settings object writes to it, which lets tests start from a
    // true first run.
    QString path() const { return m_dir.filePath(QStringLiteral("settings.conf")); }

    // Every key of the file as another process would read it from disk, typed
    // the way the INI text gives it back ("true", "15", "1.3" are texts).
    QStringList keysOnDisk()
    {
        // Shows only what has been flushed. A settings object that is still alive has to sync
        // before a test can count on its last change being here.
        QSettings reader(copyOnDisk(), QSettings::IniFormat);
        QStringList keys;
        for (const QString &key : reader.allKeys())
            keys.append(key + QStringLiteral(" = ") + describe(reader.value(key)));
        // Sorts the finished lines, as describe() does for the expected map, so the two lists can
        // be compared directly.
        keys.sort();
        return keys;
    }

    // A fresh copy of the file, which no settings object of this process has
    // cached, so reading it reads the disk.
    QString copyOnDisk()
    {
        // The number goes up with each call, so the names run copy1.conf, copy2.conf and so on. A
        // repeated name would fail twice over: QFile::copy() does not overwrite, and the old copy
        // may still be cached.
        const QString copy = m_dir.filePath(QStringLiteral("copy%1.conf").arg(++m_copies));
        // A file that was not written yet is simply not copied. The reader then opens a path
        // without a file and finds no keys, so "nothing on disk" compares as an empty list.
        if (QFile::exists(path()))
            QFile::copy(path(), copy);
        return copy;
    }

    // The debug form carries the type with the value, so the text "15" and the number 15 give
    // different lines. A plain conversion to text would hide that difference.
    static QString describe(const QVariant &value)
    {
        QString text;
        QDebug(&text).nospace() << value;
        return text;
    }

    // The same, for expected values.
    static QStringList describe(const QVariantMap &expected)
    {
        QStringList keys;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            keys.append(it.key() + QStringLiteral(" = ") + describe(it.value()));
        keys.sort();
        return keys;
    }

private:
    // Removes the settings file and its copies when the test ends, also when a failed comparison
    // leaves the test early.
    QTemporaryDir m_dir;
    int m_copies = 0;
};

// One scalar key: where it lies, its default, and what a write leaves on disk.
struct ScalarKey {
    // What the getter must give while the file holds nothing.
    QVariant defaultValue;
    // Differs from the default in each entry, as otherwise a setter that does nothing would pass.
    QVariant written;
    // The whole content expected in the file after the one write, by full path. Numbers and flags
    // stand here as texts because that is how the INI format returns them, while dates keep their
    // type.
    QVariantMap onDisk;
    QVariant readBack;
    // Both functions take the settings as an argument, so one shared table can serve the writing
    // object and the one that rereads the file.
    std::function<QVariant(BackendSettings &)> get;
    std::function<void(BackendSettings &, const QVariant &)> set;
};

// Derives the whole entry from the default. With true as the default, false is written, the text
// "false" is expected on disk and false must come back. The getter's name becomes the name of the
// row.
#define BOOL_KEY(getter, setter, path, byDefault)                                                  \
    {                                                                                              \
#getter, ScalarKey                                                                         \
        {                                                                                          \
            byDefault, !(byDefault), { { path, QString((byDefault) ? "false" : "true") } },        \
                !(byDefault), [](BackendSettings &s) { return QVariant(s.getter()); },             \
                [](BackendSettings &s, const QVariant &v) { s.setter(v.toBool()); }                \
        }                                                                                          \
    }

// The default is a null text, which compares equal to an empty one. Where a setter checks its
// text, as for the proxy address and port, the sample has to be one it accepts.
#define STRING_KEY(getter, setter, path, written)                                                  \
    {                                                                                              \
#getter, ScalarKey                                                                         \
        {                                                                                          \
            QString(), QString(written), { { path, QString(written) } }, QString(written),         \
                [](BackendSettings &s) { return QVariant(s.getter()); },                           \
                [](BackendSettings &s, const QVariant &v) { s.setter(v.toString()); }              \
        }                                                                                          \
    }

// Enumerations: the setter takes a number, the file holds the table's text.
#define ENUM_KEY(getter, setter, type, path, byDefault, written, text)                             \
    {                                                                                              \
#getter, ScalarKey                                                                         \
        {                                                                                          \
            int(byDefault), int(written), { { path, QString(text) } }, int(written),               \
                [](BackendSettings &s) { return QVariant(int(s.getter())); },                      \
                [](BackendSettings &s, const QVariant &v) { s.setter(type(v.toInt())); }           \
        }                                                                                          \
    }

// Built on the first call and shared by the rows. A new scalar setting is covered by adding one
// entry here.
const QList<QPair<const char *, ScalarKey>> &scalarKeys()
{
    // A fixed time in UTC with whole seconds, so the comparison depends neither on the time zone
    // of the machine nor on fractions of a second.
    const QDateTime downloaded(QDate(2024, 3, 5), QTime(6, 7, 8), Qt::UTC);
    const QDate due(2025, 1, 31);
    static const QList<QPair<const char *, ScalarKey>> keys {
        BOOL_KEY(firewallBlocking, setFirewallBlocking, "preferences/firewall-blocking", true),
        BOOL_KEY(lanBypass, setLanBypass, "preferences/lan-bypass", true),
        BOOL_KEY(blockInternetWhenNotConnected, setBlockInternetWhenNotConnected,
            "preferences/block-internet-when-not-connected", false),
        BOOL_KEY(manageRoutesInHouse, setManageRoutesInHouse, "preferences/manage-routes-in-house",
            true),
        BOOL_KEY(armKillswitchAfterFirstConnection, setArmKillswitchAfterFirstConnection,
            "preferences/arm-killswitch-after-first-connection", true),
        BOOL_KEY(preventIpv6Leak, setPreventIpv6Leak, "preferences/prevent-ipv6-leak", true),
        BOOL_KEY(preventWebRtcLeak, setPreventWebRtcLeak, "preferences/prevent-web-rtc-leak", true),
        BOOL_KEY(checkTuntapOnConnect, setCheckTuntapOnConnect,
            "preferences/check-tuntap-on-connect", true),
        BOOL_KEY(autoConnectOnStartup, setAutoConnectOnStartup,
            "preferences/auto-connect-on-startup", false),
        BOOL_KEY(
            autoLoginOnConnect, setAutoLoginOnConnect, "preferences/auto-login-on-connect", true),
        BOOL_KEY(lookupHostnameBeforeConnecting, setLookupHostnameBeforeConnecting,
            "preferences/lookup-hostname-before-connecting", true),
        BOOL_KEY(terminateProcessesOnDisconnect, setTerminateProcessesOnDisconnect,
            "preferences/terminate-processes-on-disconnect", false),
        { "processesToKill",
            ScalarKey { QStringList(), QStringList { "firefox", "thunderbird" },
                { { "preferences/processes-to-kill", QStringList { "firefox", "thunderbird" } } },
                QStringList { "firefox", "thunderbird" },
                [](BackendSettings &s) { return QVariant(s.processesToKill()); },
                [](BackendSettings &s, const QVariant &v) {
                    // The sample has two names on purpose: QSettings gives a list of one back as a
                    // plain text, which would not match the expected list on disk.
                    s.setProcessesToKill(v.toStringList());
                } } },
        BOOL_KEY(executeExternalScripts, setExecuteExternalScripts,
            "preferences/execute-external-scripts", false),
        { "externalScriptTimeout",
            ScalarKey { 15, 40, { { "preferences/external-script-timeout", QString("40") } }, 40,
                [](BackendSettings &s) { return QVariant(s.externalScriptTimeout()); },
                [](BackendSettings &s, const QVariant &v) {
                    s.setExternalScriptTimeout(v.toInt());
                } } },
        STRING_KEY(pathToBeforeConnectScript, setPathToBeforeConnectScript,
            "preferences/path-to-before-connect-script", "/home/u/before.sh"),
        STRING_KEY(pathToAfterConnectScript, setPathToAfterConnectScript,
            "preferences/path-to-after-connect-script", "/home/u/after.sh"),
        STRING_KEY(pathToAfterDisconnectScript, setPathToAfterDisconnectScript,
            "preferences/path-to-after-disconnect-script", "/home/u/gone.sh"),
        ENUM_KEY(tlsMinimumVersion, setTlsMinimumVersion, int, "preferences/tls-minimum-version", 2,
            0, "1.0"),
        ENUM_KEY(stunnelVersion, setStunnelVersion, BackendSettings::STunnelVersion,
            "preferences/stunnel-version", 0, 1, "5.57"),
        ENUM_KEY(
            windowsDriver, setWindowsDriver, int, "preferences/windows-driver", 1, 0, "tap0901"),
        { "mtuPreference",
            ScalarKey { MtuPreference::defaultPreference()->typeId(),
                MtuPreference::low()->typeId(),
                { { "preferences/mtu-type", QString("low-mtu") },
                    { "preferences/mtu-value", QString("1300") } },
                MtuPreference::low()->typeId(),
                [](BackendSettings &s) { return QVariant(s.mtuPreference()->typeId()); },
                [](BackendSettings &s, const QVariant &) {
                    // The setter takes a preference object and not the id kept in the table, so
                    // the passed value is ignored. The one call must leave two keys on disk, the
                    // type and the size 1300.
                    s.setMtuPreference(MtuPreference::low());
                } } },
        { "wireGuardMTUSize",
            ScalarKey { 0, 1420, { { "preferences/wireGuardMTUSize", QString("1420") } }, 1420,
                [](BackendSettings &s) { return QVariant(s.wireGuardMTUSize()); },
                [](BackendSettings &s, const QVariant &v) { s.setWireGuardMTUSize(v.toInt()); } } },
        BOOL_KEY(refreshWireGuardPriKeyBeforeConnecting, setRefreshWireGuardPriKeyBeforeConnecting,
            "server-sites/refresh-wireguard-pri-key-before-connecting", true),
        ENUM_KEY(proxySettings, setProxySettings, ProxySettings, "preferences/proxy-settings", 0, 1,
            "STEALTH"),
        ENUM_KEY(proxyCustomProtocol, setProxyCustomProtocol, BackendSettings::ProxyProtocol,
            "preferences/proxy-custom-protocol", 0, 1, "SOCKS5"),
        STRING_KEY(proxyCustomAddress, setProxyCustomAddress, "preferences/proxy-custom-address",
            "proxy.example.net"),
        STRING_KEY(proxyCustomPort, setProxyCustomPort, "preferences/proxy-custom-port", "3128"),
        STRING_KEY(proxyStealthProxyId, setProxyStealthProxyId,
            "preferences/proxy-stealth-proxy-id", "stealth-7"),
        { "configDownloadDate",
            ScalarKey { QDateTime::fromSecsSinceEpoch(0, Qt::UTC), downloaded,
                { { "preferences/config-download-date", downloaded } }, downloaded,
                [](BackendSettings &s) { return QVariant(s.configDownloadDate()); },
                [](BackendSettings &s, const QVariant &v) {
                    // The default is the start of the epoch and not a null date. It lies far back,
                    // so a configuration that was never downloaded counts as expired without a
                    // special case.
                    s.setConfigDownloadDate(v.toDateTime());
                } } },
        { "nextDueDate",
            ScalarKey { QDate(), due, { { "preferences/next-due-date", due } }, due,
                [](BackendSettings &s) { return QVariant(s.nextDueDate()); },
                [](BackendSettings &s, const QVariant &v) { s.setNextDueDate(v.toDate()); } } },
        BOOL_KEY(refreshLocalDnsCache, setRefreshLocalDnsCache,
            "preferences/refresh-local-dns-cache", true),
        BOOL_KEY(blockOutsideDns, setBlockOutsideDns, "preferences/block-outside-dns", true),
        { "dnsManagerPreference",
            ScalarKey { DnsManagerPreference::linuxResolvConf()->id(),
                DnsManagerPreference::linuxSystemD()->id(),
                { { "preferences/dns-manager-preference", QString("linux_system_d") } },
                DnsManagerPreference::linuxSystemD()->id(),
                [](BackendSettings &s) { return QVariant(s.dnsManagerPreference()->id()); },
                [](BackendSettings &s, const QVariant &) {
                    // As with the MTU, the object is fixed here and the table compares ids. Just
                    // one key is written, holding a text form of the choice.
                    s.setDnsManagerPreference(DnsManagerPreference::linuxSystemD());
                } } },
        BOOL_KEY(isAdBlockingDnsPreferred, setAdBlockingDnsPreferred,
            "dns/ad-blocking-dns-preferred", false),
        { "recoverDnsStackOnConnect",
            ScalarKey { 0, 1, { { "dns/recover-dns-stack-on-connect", QString("forget") } }, 1,
                [](BackendSettings &s) { return QVariant(s.recoverDnsStackOnConnect()); },
                [](BackendSettings &s, const QVariant &v) {
                    // The number 1 goes in and the text "forget" lands on disk, so this key maps
                    // numbers to words although it has an entry of its own and not the enumeration
                    // macro.
                    s.setRecoverDnsStackOnConnect(v.toInt());
                } } },
    };
    return keys;
}

// Writes raw values into the file of a settings object, as an older version
// or a hand edit would have left them.
void plant(OpenBackendSettings &settings, const QVariantMap &values)
{
    // The keys passed in are full paths, but the store adds its open group to each key. With
    // "preferences" open, "config/version" would end up as "preferences/config/version", so the
    // group is closed first. This expects exactly one open level.
    const QString group = settings.store().group();
    settings.store().endGroup();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.store().setValue(it.key(), it.value());
    // The settings object relies on finding its group as it left it; its next getter would
    // otherwise look at the top level.
    settings.store().beginGroup(group);
}

// An empty text gives a null address, which is how the tests write an entry without a second
// server.
DnsListEntry entry(const QString &name, const QString &dns1, const QString &dns2, bool editable)
{
    return DnsListEntry(name, QHostAddress(dns1), QHostAddress(dns2), editable);
}

// Lists of names print readably when a comparison fails, which a bare check of two entry lists
// does not.
QStringList names(const QList<DnsListEntry> &entries)
{
    QStringList result;
    for (const DnsListEntry &e : entries)
        result.append(e.name());
    return result;
}

// The order counts. There are six of them in front of the user's entries, so the first user entry
// of a read list has index 6.
const QStringList builtInNames { "Level3", "Google", "OpenDNS", "Cloudflare", "Quad9",
    "China DNS" };

// Restores an environment variable when it goes.
class ScopedEnvironment {
public:
    // The old value is taken in the initialisers, before the body overwrites it. The separate flag
    // is needed because qgetenv() gives an empty value both for a variable that is empty and for
    // one that is not set.
    ScopedEnvironment(const char *name, const QByteArray &value)
        : m_name(name), m_old(qgetenv(name)), m_wasSet(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    // Also runs when a failed check returns from the test, so a changed variable does not leak
    // into the tests that follow.
    ~ScopedEnvironment()
    {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive this object. The callers pass literals.
    const char *m_name;
    QByteArray m_old;
    bool m_wasSet;
};

// Stands in for real connection parameters: it notes which group was open when it was called and
// writes one key relative to that group.
class FakeConnectionParameters : public ConnectionSettingsWriter {
public:
    void writeSettings(QSettings &store) const override
    {
        groupSeen = store.group();
        store.setValue(
            QStringLiteral("connection-pref/serverSiteid"), QStringLiteral("CHE-Zurich"));
    }
    // The starting text differs from the empty name of the top level, so a writer that was not
    // called cannot pass for one called there. It is mutable because writeSettings() is const.
    mutable QString groupSeen = QStringLiteral("not called");
};

} // namespace

// Specialises a Qt template, so it has to stand at global scope, after the unnamed namespace is
// closed.
Q_DECLARE_METATYPE(ScalarKey)

class TestBackendSettings : public QObject {
    Q_OBJECT

private slots:
    // Makes one row per table entry, so a failure names the getter concerned.
    void scalarKeyHasItsDefaultGroupAndStoredForm_data()
    {
        QTest::addColumn<ScalarKey>("key");
        for (const auto &row : scalarKeys())
            QTest::newRow(row.first) << row.second;
    }

    // Takes one key through its whole life: the default on an empty file, the write, the exact
    // text on disk, and the value as a new object reads it.
    void scalarKeyHasItsDefaultGroupAndStoredForm()
    {
        QFETCH(ScalarKey, key);
        ScratchFile file;
        {
            OpenBackendSettings settings(file.path());
            QCOMPARE(key.get(settings), key.defaultValue);
            // Some keys lie in other groups, such as "dns" or "server-sites". Their accessors have
            // to come back to "preferences", or the next one would work in the wrong place.
            QCOMPARE(settings.store().group(), QStringLiteral("preferences"));
            // Asking for a default must not put it in the file. A stored default would stay with
            // the user even if the built-in one changed.
            QCOMPARE(file.keysOnDisk(), QStringList());

            key.set(settings, key.written);
            QCOMPARE(settings.store().group(), QStringLiteral("preferences"));
            QCOMPARE(key.get(settings), key.readBack);
        }
        // The block above has ended the writing object, so its changes are on disk. The full
        // content is compared, which also catches a setter that touches a key besides its own.
        QCOMPARE(file.keysOnDisk(), ScratchFile::describe(key.onDisk));
        // Opened on a copy so that the value has to be parsed from the text, for example "40" to
        // 40. On the same path the cached value could answer instead.
        BackendSettings reread(file.copyOnDisk());
        QCOMPARE(key.get(reread), key.readBack);
    }

    // Rows put a raw text in the file and name the number it must read as. An empty debugLine
    // means that no message is expected.
    void enumerationTextsReadWithTheirFallbacks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("debugLine");

        QTest::newRow("tls 1.0") << "tls-minimum-version"
                                 << "1.0" << 0 << "";
        QTest::newRow("tls 1.2") << "tls-minimum-version"
                                 << "1.2" << 1 << "";
        // An unlisted version falls back to 2, the same number a missing key gives, and without a
        // message.
        QTest::newRow("tls 1.1 is unknown") << "tls-minimum-version"
                                            << "1.1" << 2 << "";
        QTest::newRow("windows wintun") << "windows-driver"
                                        << "wintun" << 1 << "";
        // Matching depends on case. The fallback here is 0, while a missing key gives 1, so an
        // unknown text and no text lead to different drivers.
        QTest::newRow("windows other case") << "windows-driver"
                                            << "WINTUN" << 0 << "";
        QTest::newRow("stunnel 5.57") << "stunnel-version"
                                      << "5.57" << 1 << "";
        QTest::newRow("stunnel unknown") << "stunnel-version"
                                         << "6.0" << 0 << "";
        QTest::newRow("proxy CUSTOM") << "proxy-settings"
                                      << "CUSTOM" << 2 << "";
        // The two proxy keys do report an unknown text before falling back to 0. Their messages
        // start with different words, "Settings" here and "BackendSettings" for the protocol.
        QTest::newRow("proxy lower case")
            << "proxy-settings"
            << "custom" << 0 << "Settings Unexpected switch value: custom";
        // The number 2 stands for CUSTOM inside the program, but the file holds words. A digit in
        // it is as unknown as a misspelling.
        QTest::newRow("proxy number") << "proxy-settings"
                                      << "2" << 0 << "Settings Unexpected switch value: 2";
        QTest::newRow("protocol SOCKS5") << "proxy-custom-protocol"
                                         << "SOCKS5" << 1 << "";
        QTest::newRow("protocol lower case")
            << "proxy-custom-protocol"
            << "socks5" << 0 << "BackendSettings Unexpected switch value: socks5";
    }

    void enumerationTextsReadWithTheirFallbacks()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(int, expected);
        QFETCH(QString, debugLine);

        ScratchFile file;
        OpenBackendSettings settings(file.path());
        // These keys lie in the group that is already open, so the short name is enough and
        // plant() is not needed.
        settings.store().setValue(key, stored);
        // Has to be announced before the getter runs. It also makes the message compulsory, as
        // QTest fails a test whose announced message does not come.
        if (!debugLine.isEmpty())
            QTest::ignoreMessage(QtDebugMsg, debugLine.toUtf8().constData());

        // Picks the getter by key. A key in the rows without an entry here would give an empty
        // function, and calling that throws.
        const QMap<QString, std::function<int()>> getters {
            { "tls-minimum-version", [&] { return settings.tlsMinimumVersion(); } },
            { "windows-driver", [&] { return settings.windowsDriver(); } },
            { "stunnel-version", [&] { return int(settings.stunnelVersion()); } },
            { "proxy-settings", [&] { return int(settings.proxySettings()); } },
            { "proxy-custom-protocol", [&] { return int(settings.proxyCustomProtocol()); } },
        };
        QCOMPARE(getters.value(key)(), expected);
    }

    // The opposite direction: numbers go through the setters, and the text they leave is checked,
    // also for numbers outside the table.
    void enumerationNumbersWriteTheirTextsWithFallbacks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("debugLine");

        QTest::newRow("tls 0") << "tls-minimum-version" << 0 << "1.0"
                               << "";
        QTest::newRow("tls 1") << "tls-minimum-version" << 1 << "1.2"
                               << "";
        QTest::newRow("tls 2") << "tls-minimum-version" << 2 << "1.3"
                               << "";
        // Numbers outside 0 to 2 are written as "1.2", on both sides of the range. Reading an
        // unknown text gives 2 instead, which stands for "1.3", so the two fallbacks are not the
        // same.
        QTest::newRow("tls 7") << "tls-minimum-version" << 7 << "1.2"
                               << "";
        QTest::newRow("tls -1") << "tls-minimum-version" << -1 << "1.2"
                                << "";
        QTest::newRow("windows 1") << "windows-driver" << 1 << "wintun"
                                   << "";
        // The fallback is again not the default: 5 is stored as "tap0901", while an absent key
        // means wintun.
        QTest::newRow("windows 5") << "windows-driver" << 5 << "tap0901"
                                   << "";
        QTest::newRow("stunnel 0") << "stunnel-version" << 0 << "5.42"
                                   << "";
        QTest::newRow("stunnel 3") << "stunnel-version" << 3 << "5.42"
                                   << "";
        QTest::newRow("proxy 2") << "proxy-settings" << 2 << "CUSTOM"
                                 << "";
        // Nothing unreadable reaches the file: 9 is reported and stored as DIRECT, which then
        // reads back without a second message.
        QTest::newRow("proxy 9") << "proxy-settings" << 9 << "DIRECT"
                                 << "Settings Unexpected switch value: 9";
        QTest::newRow("protocol 0") << "proxy-custom-protocol" << 0 << "HTTP"
                                    << "";
        QTest::newRow("protocol 4") << "proxy-custom-protocol" << 4 << "HTTP"
                                    << "BackendSettings Unexpected switch value: 4";
    }

    void enumerationNumbersWriteTheirTextsWithFallbacks()
    {
        QFETCH(QString, key);
        QFETCH(int, number);
        QFETCH(QString, stored);
        QFETCH(QString, debugLine);

        ScratchFile file;
        OpenBackendSettings settings(file.path());
        if (!debugLine.isEmpty())
            QTest::ignoreMessage(QtDebugMsg, debugLine.toUtf8().constData());

        // The casts carry numbers without a named value into the setters that take enumerations,
        // which is the way to reach their fallbacks.
        const QMap<QString, std::function<void()>> setters {
            { "tls-minimum-version", [&] { settings.setTlsMinimumVersion(number); } },
            { "windows-driver", [&] { settings.setWindowsDriver(number); } },
            { "stunnel-version",
                [&] { settings.setStunnelVersion(BackendSettings::STunnelVersion(number)); } },
            { "proxy-settings", [&] { settings.setProxySettings(ProxySettings(number)); } },
            { "proxy-custom-protocol",
                [&] { settings.setProxyCustomProtocol(BackendSettings::ProxyProtocol(number)); } },
        };
        setters.value(key)();
        // Looks at the stored text itself. Through the getter, a wrong text that happens to fall
        // back to the right number would pass unseen.
        QCOMPARE(settings.store().value(key), QVariant(stored));
    }

    // The column enabled is the answer of the checks, and runs is the path the getters give. They
    // are separate because a path can be kept while its script may not run.
    void scriptRunsOnlyWithANonBlankPathAndTheFlag_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("execute");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("runs");

        const QString script = QStringLiteral("/home/u/up.sh");
        QTest::newRow("path and flag") << script << true << true << script;
        // The file that runs is the one the check saw, not " /home/u/up.sh\t".
        QTest::newRow("padded path") << "  /home/u/up.sh\t" << true << true << script;
        // Switching scripts off does not lose the path, so switching them on again brings back the
        // same script.
        QTest::newRow("flag off") << script << false << false << script;
        // A path of blanks is trimmed to nothing and then counts as no path, even with the flag
        // on.
        QTest::newRow("three blanks") << "   " << true << false << QString();
        QTest::newRow("no path") << "" << true << false << QString();
    }

    void scriptRunsOnlyWithANonBlankPathAndTheFlag()
    {
        QFETCH(QString, path);
        QFETCH(bool, execute);
        QFETCH(bool, enabled);
        QFETCH(QString, runs);

        ScratchFile file;
        BackendSettings settings(file.path());
        // One flag governs the three scripts, while each has a path of its own. The same path goes
        // to all three, so one row checks that they follow the same rule.
        settings.setExecuteExternalScripts(execute);
        settings.setPathToBeforeConnectScript(path);
        settings.setPathToAfterConnectScript(path);
        settings.setPathToAfterDisconnectScript(path);
        QCOMPARE(settings.isBeforeConnectScriptEnabled(), enabled);
        QCOMPARE(settings.isAfterConnectScriptEnabled(), enabled);
        QCOMPARE(settings.isAfterDisconnectScriptEnabled(), enabled);
        QCOMPARE(settings.pathToBeforeConnectScript(), runs);
        QCOMPARE(settings.pathToAfterConnectScript(), runs);
        QCOMPARE(settings.pathToAfterDisconnectScript(), runs);
    }

    // The wish to block is not enough by itself: with routes managed elsewhere the combined answer
    // is false.
    void internetIsBlockedOnlyWhenRoutesAreManagedHere_data()
    {
        QTest::addColumn<bool>("manageRoutes");
        QTest::addColumn<bool>("block");
        QTest::addColumn<bool>("expected");

        QTest::newRow("both") << true << true << true;
        QTest::newRow("routes not managed") << false << true << false;
        QTest::newRow("blocking off") << true << false << false;
    }

    void internetIsBlockedOnlyWhenRoutesAreManagedHere()
    {
        QFETCH(bool, manageRoutes);
        QFETCH(bool, block);
        QFETCH(bool, expected);

        ScratchFile file;
        BackendSettings settings(file.path());
        settings.setManageRoutesInHouse(manageRoutes);
        settings.setBlockInternetWhenNotConnected(block);
        // Asks for the combined answer and not for the stored wish, which stays true in the row
        // where routes are not managed.
        QCOMPARE(settings.shouldBlockInternetWhenNotConnected(), expected);
    }

    void configurationExpiresAfterTwelveHours_data()
    {
        // A fixed present, so the rows near the limit do not depend on when the test runs.
        const QDateTime now(QDate(2024, 6, 1), QTime(12, 0), Qt::UTC);
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("expired");

        QTest::newRow("never downloaded") << QVariant() << now << true;
        QTest::newRow("11 hours ago") << QVariant(now.addSecs(-11 * 3600)) << now << false;
        // The limit itself still counts as fresh. 12 hours are 43200 seconds; an age of 43200 is
        // accepted and 43201, in the next row, is expired.
        QTest::newRow("exactly 12 hours ago") << QVariant(now.addSecs(-12 * 3600)) << now << false;
        QTest::newRow("12 hours and 1 second ago")
            << QVariant(now.addSecs(-12 * 3600 - 1)) << now << true;
        // A text that is no date must lead to a new download and not to a configuration kept
        // forever.
        QTest::newRow("not a date") << QVariant("yesterday") << now << true;
    }

    void configurationExpiresAfterTwelveHours()
    {
        QFETCH(QVariant, stored);
        QFETCH(QDateTime, now);
        QFETCH(bool, expired);

        ScratchFile file;
        OpenBackendSettings settings(file.path());
        // The invalid value stands for a key that was never written. It is left out, because
        // storing it would create the key.
        if (stored.isValid())
            settings.store().setValue("config-download-date", stored);
        QCOMPARE(settings.isConfigDownloadDateExpired(now), expired);
    }

    // Covers the overload that takes the time itself, and the two removals.
    void configurationCountsFromTheRealClock()
    {
        ScratchFile file;
        BackendSettings settings(file.path());
        // Leaves an hour to spare, so a slow machine cannot push the age over the limit. The
        // second sample is already one second over it and can only get older.
        settings.setConfigDownloadDate(QDateTime::currentDateTimeUtc().addSecs(-11 * 3600));
        QVERIFY(!settings.isConfigDownloadDateExpired());
        settings.setConfigDownloadDate(QDateTime::currentDateTimeUtc().addSecs(-12 * 3600 - 1));
        QVERIFY(settings.isConfigDownloadDateExpired());

        // Starts from a date that is certainly fresh, so the expiry checked next can come only
        // from the removal.
        settings.setConfigDownloadDate(QDateTime::currentDateTimeUtc());
        settings.removeConfigDownloadDate();
        QVERIFY(settings.isConfigDownloadDateExpired());
        settings.setNextDueDate(QDate(2025, 2, 1));
        settings.removeNextDueDate();
        QVERIFY(settings.nextDueDate().isNull());
    }

    // The version numbers belong to one environment. They must be dropped when the environment
    // changes, and kept when the switch is set to what it already was.
    void testEnvironmentSwitchResetsTheVersionOnlyOnAChange()
    {
        ScratchFile file;
        OpenBackendSettings settings(file.path());

        // False is what a missing key means, so this is no change and nothing may be written.
        settings.setUseTestEnvironment(false);
        // The settings object lives on through this test, so its changes have to be flushed before
        // the disk is looked at.
        settings.store().sync();
        QCOMPARE(file.keysOnDisk(), QStringList());

        settings.setUseTestEnvironment(true);
        QCOMPARE(settings.store().group(), QStringLiteral("preferences"));
        // Planted after the switch to true, as that change would have reset them. Setting true
        // once more must then leave 17 and 420 alone.
        plant(settings, { { "config/version", 17 }, { "config/highestVersion", 420 } });
        settings.setUseTestEnvironment(true);
        settings.store().sync();
        QCOMPARE(file.keysOnDisk(),
            ScratchFile::describe(QVariantMap { { "config/useTestEnvironment", QString("true") },
                { "config/version", QString("17") },
                { "config/highestVersion", QString("420") } }));

        settings.setUseTestEnvironment(false);
        settings.store().sync();
        // A real change sets the version to 0 and removes the highest version altogether; a 0 left
        // there would show up as an extra key.
        QCOMPARE(file.keysOnDisk(),
            ScratchFile::describe(QVariantMap { { "config/useTestEnvironment", QString("false") },
                { "config/version", QString("0") } }));
    }

    // The function changes the list it is given, placing the built-in entries before what is
    // there. The user's own entry moves from index 0 to 6.
    void predefinedEntriesGoInFrontOfTheList()
    {
        const DnsListEntry own = entry("Home", "198.51.100.1", "", true);
        QList<DnsListEntry> entries { own };
        predefinedDnsListEntries(entries);

        const QList<DnsListEntry> expected {
            entry("Level3", "4.2.2.2", "4.2.2.3", false),
            entry("Google", "8.8.8.8", "8.8.4.4", false),
            entry("OpenDNS", "208.67.222.222", "208.67.220.220", false),
            entry("Cloudflare", "1.1.1.1", "1.0.0.1", false),
            entry("Quad9", "9.9.9.9", "", false),
            entry("China DNS", "159.65.37.178", "142.93.66.45", false),
            own,
        };
        // Names first, since this comparison prints what differs. The check below covers the full
        // entries but can only report that it failed.
        QCOMPARE(names(entries), names(expected));
        QVERIFY(entries == expected);
        // Index 4 is Quad9, the built-in entry with a single server. Its second address must be
        // null and not some zero address.
        QVERIFY(entries.at(4).dns2().isNull());
    }

    void customDnsStoresOnlyTheUsersEntriesWithoutGaps()
    {
        ScratchFile file;
        {
            BackendSettings settings(file.path());
            // Three entries are stored before the shorter list. If the second call just wrote over
            // the first, the keys of element 3 would be left behind and the comparison on disk
            // would fail.
            settings.setCustomDns({ entry("A", "192.0.2.1", "192.0.2.2", true),
                entry("B", "192.0.2.3", "192.0.2.4", true), entry("C", "192.0.2.5", "", true) });
            // The built-in entry stands in the middle on purpose. It is not stored, and "Work"
            // must move up to element 2 instead of leaving a hole.
            settings.setCustomDns({ entry("Home", "198.51.100.1", "198.51.100.2", true),
                entry("Google", "8.8.8.8", "8.8.4.4", false),
                entry("Work", "203.0.113.1", "", true) });
        }
        // The elements follow the array layout of QSettings: they count from 1, and size gives
        // their number. An absent second server is stored as an empty text.
        QCOMPARE(file.keysOnDisk(),
            ScratchFile::describe(QVariantMap { { "dns/custom-dns/1/name", QString("Home") },
                { "dns/custom-dns/1/dns1", QString("198.51.100.1") },
                { "dns/custom-dns/1/dns2", QString("198.51.100.2") },
                { "dns/custom-dns/2/name", QString("Work") },
                { "dns/custom-dns/2/dns1", QString("203.0.113.1") },
                { "dns/custom-dns/2/dns2", QString("") },
                { "dns/custom-dns/size", QString("2") } }));

        BackendSettings settings(file.path());
        const QList<DnsListEntry> read = settings.customDns();
        QCOMPARE(names(read), (builtInNames + QStringList { "Home", "Work" }));
        // The stored entries come back as editable although no such flag is on disk: being stored
        // is what marks an entry as the user's.
        QVERIFY(read.at(6) == entry("Home", "198.51.100.1", "198.51.100.2", true));
        QVERIFY(read.at(7) == entry("Work", "203.0.113.1", "", true));

        // Writing back what was read keeps exactly the user's entries.
        settings.setCustomDns(read);
        QCOMPARE(names(settings.customDns()), names(read));

        // Clearing affects the user's part alone, as the built-in entries are added at each read
        // and do not come from the file.
        settings.setCustomDns({});
        QCOMPARE(names(settings.customDns()), builtInNames);
    }

    // A damaged list must still give the entries that can be used, and do so in reasonable time.
    void customDnsReadsDamagedElementsSafely()
    {
        ScratchFile file;
        OpenBackendSettings settings(file.path());
        // The size claims 2147483647 elements but just one has keys. The reader must not produce
        // an entry for each claimed element, nor take the time to.
        plant(settings,
            { { "dns/custom-dns/size", 2147483647 }, { "dns/custom-dns/1/name", "Odd" },
                { "dns/custom-dns/1/dns1", "not an address" },
                { "dns/custom-dns/1/dns2", "1.2.3.4" } });

        const QList<DnsListEntry> read = settings.customDns();
        QCOMPARE(names(read), (builtInNames + QStringList { "Odd" }));
        // The unreadable first address becomes a null one, while the name and the second address
        // are kept. One bad field does not cost the user the whole entry.
        QVERIFY(read.last() == entry("Odd", "", "1.2.3.4", true));
        // Reading an array opens further levels in the store, so the way back to "preferences" is
        // checked here too.
        QCOMPARE(settings.store().group(), QStringLiteral("preferences"));
    }

    // The three moments have the same kind of value but not the same default: after connecting it
    // is the pushed DNS, at the other two it is none.
    void dnsActionsLiveInTheirGroupsWithTheirDefaults_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("byDefault");

        QTest::newRow("on start") << "dns-action-onstart" << DnsPreferenceAction::noneValue;
        QTest::newRow("before connect")
            << "dns-action-beforeconnect" << DnsPreferenceAction::noneValue;
        QTest::newRow("after connect")
            << "dns-action-afterconnect" << DnsPreferenceAction::pushedValue;
    }

    void dnsActionsLiveInTheirGroupsWithTheirDefaults()
    {
        QFETCH(QString, group);
        QFETCH(int, byDefault);

        using Getter = DnsPreferenceAction (BackendSettings::*)();
        using Setter = bool (BackendSettings::*)(const DnsPreferenceAction &);
        // Ties each group name to its getter and setter, so a pair that wrote to the group of
        // another moment would fail the check on disk.
        const QMap<QString, QPair<Getter, Setter>> accessors {
            { "dns-action-onstart",
                { &BackendSettings::dnsActionOnStart, &BackendSettings::setDnsActionOnStart } },
            { "dns-action-beforeconnect",
                { &BackendSettings::dnsActionBeforeConnect,
                    &BackendSettings::setDnsActionBeforeConnect } },
            { "dns-action-afterconnect",
                { &BackendSettings::dnsActionAfterConnect,
                    &BackendSettings::setDnsActionAfterConnect } },
        };
        const Getter get = accessors.value(group).first;
        const Setter set = accessors.value(group).second;

        ScratchFile file;
        OpenBackendSettings settings(file.path());
        QCOMPARE((settings.*get)().dnsPreference(), byDefault);

        const DnsPreferenceAction custom
            = DnsPreferenceAction::fromCustomEntry(entry("Home", "198.51.100.1", "", true));
        QVERIFY((settings.*set)(custom));
        // Written straight after the action to show that the setter went back to its group. Had
        // "dns" stayed open, this flag would land below it, and the last check looks for it under
        // "preferences".
        settings.setLanBypass(false);
        QVERIFY((settings.*get)() == custom);
        settings.store().sync();

        const QStringList onDisk = file.keysOnDisk();
        // Looks for this one line and not for the full content, because a custom action has the
        // details of its entry to store as well. On failure the whole file is printed.
        QVERIFY2(onDisk.contains("dns/" + group
                     + "/dnspreference = QVariant(QString, \"DNS_PREFERENCE_CUSTOM\")"),
            qPrintable(onDisk.join('\n')));
        QVERIFY(onDisk.contains("preferences/lan-bypass = QVariant(QString, \"false\")"));
    }

    // The ad blocking preference wins over the stored action, whether that is pushed or custom.
    void dnsAfterConnectJsonFollowsAdBlocking_data()
    {
        QTest::addColumn<DnsPreferenceAction>("afterConnect");
        QTest::addColumn<bool>("adBlockingPreferred");
        QTest::addColumn<QString>("expected");

        const DnsPreferenceAction custom
            = DnsPreferenceAction::fromCustomEntry(entry("Home", "198.51.100.1", "", true));
        QTest::newRow("pushed") << DnsPreferenceAction::pushedDns() << false << "Pushed DNS";
        QTest::newRow("custom") << custom << false << "Home";
        QTest::newRow("pushed, ad blocking preferred")
            << DnsPreferenceAction::pushedDns() << true << "Ad Blocking DNS";
        QTest::newRow("custom, ad blocking preferred") << custom << true << "Ad Blocking DNS";
    }

    void dnsAfterConnectJsonFollowsAdBlocking()
    {
        QFETCH(DnsPreferenceAction, afterConnect);
        QFETCH(bool, adBlockingPreferred);
        QFETCH(QString, expected);

        ScratchFile file;
        BackendSettings settings(file.path());
        settings.setDnsActionAfterConnect(afterConnect);
        settings.setAdBlockingDnsPreferred(adBlockingPreferred);
        // The JSON carries a name for display. A custom action appears under the name of its
        // entry, here "Home", and not as the constant kept in the file.
        QCOMPARE(
            settings.dnsAfterConnectToJson(), QJsonObject({ { "dns-after-connect", expected } }));
    }

    // The rule is strict in both directions: what is accepted is stored unchanged, and what is not
    // is refused, not repaired.
    void customProxyAddressMustBeAnAddressOrHostName_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");

        QTest::newRow("IPv4") << "198.51.100.10" << true;
        QTest::newRow("IPv6") << "2001:db8::1" << true;
        QTest::newRow("host name") << "proxy-1.example.net" << true;
        QTest::newRow("single label") << "squid" << true;
        QTest::newRow("leading hyphen") << "-proxy" << false;
        QTest::newRow("blank inside") << "proxy example" << false;
        // Padding is refused here, while script paths are trimmed. The row pairs a good address
        // with blanks, so nothing but the blanks can be the reason.
        QTest::newRow("padded address") << " 192.0.2.1 " << false;
        QTest::newRow("new line") << "proxy\nstatus" << false;
        // The port has a key of its own, so an address that brings one along is not accepted.
        QTest::newRow("with port") << "proxy.example.net:3128" << false;
        QTest::newRow("scope id") << "fe80::1%eth0" << false;
        QTest::newRow("underscore") << "proxy_1" << false;
        QTest::newRow("empty label") << "proxy..net" << false;
        // The number forms of IPv4 that the resolver reads as another address.
        QTest::newRow("leading zero") << "192.0.02.5" << false;
        // Resolvers in the style of inet_aton spread the last number over the bytes that remain,
        // so this would quietly mean a full address with zeros in between.
        QTest::newRow("shorthand") << "10.1" << false;
        // One number can hold all four bytes: 3232235777 is C0A80101 in hexadecimal. It also looks
        // like a host name of one label, so a plain name check would let it pass.
        QTest::newRow("one number") << "3232235777" << false;
        QTest::newRow("hexadecimal") << "0xc0a80105" << false;
        QTest::newRow("hexadecimal group") << "0x7f.0.0.1" << false;
        // The IPv4 rules apply to the tail of an IPv6 address as well: four full decimal numbers
        // are fine, and the two rows that follow break that.
        QTest::newRow("IPv6 with a full IPv4 tail") << "::ffff:192.0.2.1" << true;
        QTest::newRow("IPv6 with a shorthand IPv4 tail") << "::ffff:10.1" << false;
        // With its leading zero 010 can be read as octal, which makes it 8 and not 10.
        QTest::newRow("IPv6 with a leading zero in its IPv4 tail") << "::192.0.2.010" << false;
        QTest::newRow("IPv6 group of five digits") << "02001:db8::1" << false;
        // A label of digits does not make a name a number form; the last label, "example", settles
        // that it is a name.
        QTest::newRow("name with a number label") << "10.example" << true;
    }

    void customProxyAddressMustBeAnAddressOrHostName()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);

        ScratchFile file;
        OpenBackendSettings settings(file.path());
        // Stores a good address first, so a refusal can be told apart from a reset: afterwards
        // this one must still be there.
        QVERIFY(settings.setProxyCustomAddress("203.0.113.11"));
        if (!valid)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refusing the proxy address"));
        QCOMPARE(settings.setProxyCustomAddress(address), valid);
        QCOMPARE(settings.proxyCustomAddress(), valid ? address : QString("203.0.113.11"));

        // The same text put in the file by hand reads as unset.
        settings.store().setValue("proxy-custom-address", address);
        // The file can be edited around the setter, so the getter checks again. It has a warning
        // of its own, which shows that the refusal came from reading.
        if (!valid)
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression("ignoring the stored proxy address"));
        // A bad stored value gives an empty address and not the earlier one, which the planted
        // text has overwritten.
        QCOMPARE(settings.proxyCustomAddress(), valid ? address : QString());

        // An empty address is how the setting is cleared, so it is accepted without a warning
        // although it is no valid host.
        QVERIFY(settings.setProxyCustomAddress(QString()));
        QCOMPARE(settings.proxyCustomAddress(), QString());
    }

    void customProxyPortMustBeADecimalPort_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("valid");

        QTest::newRow("lowest") << "1" << true;
        QTest::newRow("common") << "8080" << true;
        QTest::newRow("highest") << "65535" << true;
        // Together with the rows "lowest" and "highest" this and the next row pin the range to 1
        // up to 65535, with 0 and 65536 just outside.
        QTest::newRow("zero") << "0" << false;
        QTest::newRow("too high") << "65536" << false;
        QTest::newRow("negative") << "-1" << false;
        // This row and the four after it show that the spelling is checked and not just the
        // number. "080" and "0x50" could both be taken for port 80, but just plain digits without
        // a leading zero count.
        QTest::newRow("plus sign") << "+80" << false;
        QTest::newRow("leading zero") << "080" << false;
        QTest::newRow("trailing blank") << "80 " << false;
        QTest::newRow("hexadecimal") << "0x50" << false;
        QTest::newRow("more digits") << "123456" << false;
    }

    void customProxyPortMustBeADecimalPort()
    {
        QFETCH(QString, port);
        QFETCH(bool, valid);

        ScratchFile file;
        OpenBackendSettings settings(file.path());
        // Follows the same course as the address test: a refused port leaves 3128 in place, and a
        // bad one planted in the file reads as unset.
        QVERIFY(settings.setProxyCustomPort("3128"));
        if (!valid)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refusing the proxy port"));
        QCOMPARE(settings.setProxyCustomPort(port), valid);
        QCOMPARE(settings.proxyCustomPort(), valid ? port : QString("3128"));

        settings.store().setValue("proxy-custom-port", port);
        if (!valid)
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression("ignoring the stored proxy port"));
        QCOMPARE(settings.proxyCustomPort(), valid ? port : QString());
    }

    void connectionParametersWriteAtTheTopLevel()
    {
        ScratchFile file;
        OpenBackendSettings settings(file.path());
        // Nothing is stored yet, so the true answer at the end must come from the key the fake
        // writer leaves.
        QVERIFY(!settings.hasConnectionPreferences());

        FakeConnectionParameters parameters;
        settings.saveConnectionParameters(parameters);
        // The writer uses full paths, so it must be called with no group open. With "preferences"
        // open its key would land below that group, and hasConnectionPreferences() is expected to
        // find it after the save.
        QCOMPARE(parameters.groupSeen, QString());
        // The group closed for the writer has to be open again afterwards, as the other accessors
        // rely on it.
        QCOMPARE(settings.store().group(), QStringLiteral("preferences"));
        QVERIFY(settings.hasConnectionPreferences());
    }

    void dataDirectoriesAreMadeWhenMissing()
    {
        QTemporaryDir root;
        // Points both base directories below the temporary root, so the test does not touch the
        // real ones of the user. Neither exists yet, which means the parents have to be made too.
        // The variables are restored before the root is removed.
        ScopedEnvironment cache("XDG_CACHE_HOME", QFile::encodeName(root.filePath("cache")));
        ScopedEnvironment data("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")));

        BackendSettings settings(root.filePath("settings.conf"));
        const std::optional<QDir> cacheDir = settings.cacheDir();
        QVERIFY(cacheDir);
        QCOMPARE(cacheDir->path(), root.filePath("cache/DravimondLLC/Kelvoran"));
        // A returned path is a promise that the directory is there, so its existence is checked
        // and not just its name.
        QVERIFY(cacheDir->exists());

        const std::optional<QDir> userConfigDir = settings.userConfigDir();
        QVERIFY(userConfigDir);
        QCOMPARE(userConfigDir->path(), root.filePath("data/DravimondLLC/Kelvoran"));
        QVERIFY(userConfigDir->exists());
    }

    void dataDirectoriesThatCannotBeMadeAreReportedNotReplaced()
    {
        // A plain file where the directories' parent should be: even root
        // cannot make them.
        QTemporaryDir root;
        QFile blocker(root.filePath("blocker"));
        // Opening for writing creates the file, which is all that is needed; it stays empty.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Both variables point to the same file, so the two calls below report the same path.
        ScopedEnvironment cache("XDG_CACHE_HOME", QFile::encodeName(root.filePath("blocker")));
        ScopedEnvironment data("XDG_DATA_HOME", QFile::encodeName(root.filePath("blocker")));

        BackendSettings settings(root.filePath("settings.conf"));
        // An announcement covers a single message, so it is repeated before the second call.
        QTest::ignoreMessage(QtDebugMsg,
            qPrintable(
                "Warning: Can not create " + root.filePath("blocker/DravimondLLC/Kelvoran")));
        // The empty optional tells the caller that there is no directory. A path to some other
        // place would hide the failure.
        QVERIFY(!settings.cacheDir());
        QTest::ignoreMessage(QtDebugMsg,
            qPrintable(
                "Warning: Can not create " + root.filePath("blocker/DravimondLLC/Kelvoran")));
        QVERIFY(!settings.userConfigDir());
    }

    // A value of the wrong kind must neither throw nor yield a half-converted result, and a
    // damaged key must not affect its neighbours.
    void wronglyTypedValuesReadAsDefaults()
    {
        ScratchFile file;
        // Works on a copy, made before the settings open it, so that nothing here can change the
        // fixture.
        QFile::copy(QFINDTESTDATA("../fixtures/backend-settings-wrong-types.conf"), file.path());
        BackendSettings settings(file.path());

        QCOMPARE(settings.firewallBlocking(), true);
        QCOMPARE(settings.externalScriptTimeout(), 15);
        QCOMPARE(settings.tlsMinimumVersion(), BackendSettings::tls13);
        // The epoch again, so a damaged date leads to a fresh download in the same way as a
        // missing one.
        QCOMPARE(settings.configDownloadDate(), QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
        QVERIFY(settings.nextDueDate().isNull());
        QCOMPARE(settings.refreshWireGuardPriKeyBeforeConnecting(), true);
        QCOMPARE(settings.isAdBlockingDnsPreferred(), false);
        // The one value here that differs from the result on an empty file: a missing start action
        // means none, but an unusable one reads as pushed.
        QCOMPARE(settings.dnsActionOnStart().dnsPreference(), DnsPreferenceAction::pushedValue);
        QCOMPARE(settings.recoverDnsStackOnConnect(), 0);
        // With no usable entry of the user the list still holds the built-in ones, so there is
        // something to choose from.
        QCOMPARE(names(settings.customDns()), builtInNames);
        QCOMPARE(settings.dnsManagerPreference(), DnsManagerPreference::linuxResolvConf());
    }
};

KELVORAN_TEST_MAIN(TestBackendSettings)
#include "tst_backendsettings.moc"
