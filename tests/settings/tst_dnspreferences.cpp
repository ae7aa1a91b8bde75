/*
 * Tests how DNS choices become JSON and INI text and how that text is read back. Slots that have a
 * partner ending in _data run once for each row that partner adds, so a new case is usually just a
 * new row. The INI tests build a fresh Store, fill it through save() or with raw texts, and
 * compare what load() makes of it, so no row sees another row's keys. The migration tests put old
 * values in first, run the migration on the same open settings and read the result back.
 */
#include "TestMain.h"

#include "model/JsonMessageException.h"
#include "settings/DnsListEntry.h"
#include "settings/DnsManagerPreference.h"
#include "settings/DnsPreferenceAction.h"
#include "settings/DnsRecoveryPreference.h"

#include <QJsonDocument>
#include <QSettings>

using kelvoran::test::TemporaryHome;

namespace {

// These are the groups an action is saved under. The choice of group also changes what load()
// returns when nothing is stored: pushed DNS after connecting, none at the two other moments.
const QString onStart = QStringLiteral("dns-action-onstart");
const QString beforeConnect = QStringLiteral("dns-action-beforeconnect");
const QString afterConnect = QStringLiteral("dns-action-afterconnect");

// A bare INI file for the preference objects, which work in whatever group
// their caller has open.
class Store {
public:
    // The explicit file name and INI format keep the tests away from the settings of the user who
    // runs them.
    Store() : settings(home.path() + "/store.conf", QSettings::IniFormat) { }

    // The order of these two members matters. The constructor takes the path from home, so home
    // must be built first. It is also destroyed last, so QSettings can still write its pending
    // changes into an existing folder.
    TemporaryHome home;
    QSettings settings;
};

} // namespace

// Apart from initTestCase, the slots share nothing but constants, so each can be run alone or
// moved.
class TestDnsPreferences : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this slot before the others, and the check depends on that: addColumn and
    // QVariant::fromValue register a type as a side effect, so a later lookup by name could
    // succeed even if nothing had registered the type up front.
    void initTestCase()
    {
        // Known by name before any use, as the dialogs' item data needs them.
        for (const char *name : { "DnsListEntry", "DnsPreferenceAction", "DnsRecoveryPreference",
                 "DnsManagerPreference*" })
            QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
    }

    void entryJsonRoundTrips()
    {
        // One IPv4 and one IPv6 address, so both families pass through their text form.
        const DnsListEntry entry(
            "Mine", QHostAddress("9.9.9.9"), QHostAddress("2620:fe::fe"), true);
        const QJsonObject json = entry.toJson();
        // The extra parentheses keep the preprocessor from splitting the braced list at its
        // commas. Objects compare by key and value, so the order written here is of no importance.
        QCOMPARE(json,
            (QJsonObject { { "name", "Mine" }, { "dns-1", "9.9.9.9" }, { "dns-2", "2620:fe::fe" },
                { "editable", true } }));
        QCOMPARE(DnsListEntry::fromJson(json), entry);

        // An entry without addresses writes empty strings, and these must read back as an equal
        // entry rather than count as malformed.
        const DnsListEntry &dhcp = DnsListEntry::automaticDhcp();
        QCOMPARE(dhcp.toJson(),
            (QJsonObject { { "name", "Set DNS to automatic (DHCP)" }, { "dns-1", "" },
                { "dns-2", "" }, { "editable", false } }));
        QCOMPARE(DnsListEntry::fromJson(dhcp.toJson()), dhcp);
    }

    // In the malformed rows, dns1 and editable are only fillers: fromJson() throws before there is
    // an entry to compare them with.
    void entryFromJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("malformed");
        QTest::addColumn<QString>("dns1");
        QTest::addColumn<bool>("editable");
        // The conversions are needed because a value streamed into a row must have exactly the
        // type its column was declared with.
        const auto row = [](const char *name, const char *json, bool malformed, const char *dns1,
                             bool editable) {
            QTest::newRow(name) << QByteArray(json) << malformed << QString(dns1) << editable;
        };
        row("complete", R"({"name":"a","dns-1":"1.1.1.1","dns-2":"","editable":true})", false,
            "1.1.1.1", true);
        // Only a JSON boolean can make an entry editable. The text "true" is accepted without an
        // error but reads as false.
        row("editable as text", R"({"name":"a","dns-1":"1.1.1.1","dns-2":"","editable":"true"})",
            false, "1.1.1.1", false);
        // Text that is no IP address gives a null address, whose toString() is empty. A bad value
        // is thus tolerated, while a missing key is an error.
        row("no address", R"({"name":"a","dns-1":"dns.example","dns-2":"","editable":true})", false,
            "", true);
        row("without editable", R"({"name":"a","dns-1":"1.1.1.1","dns-2":""})", true, "", false);
        row("without name", R"({"dns-1":"1.1.1.1","dns-2":"","editable":true})", true, "", false);
        row("without dns-1", R"({"name":"a","dns-2":"","editable":true})", true, "", false);
        // Keys are matched by exact case, so "Name" leaves "name" missing.
        row("other case", R"({"Name":"a","dns-1":"1.1.1.1","dns-2":"","editable":true})", true, "",
            false);
    }

    void entryFromJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, malformed);
        QFETCH(QString, dns1);
        QFETCH(bool, editable);
        const QJsonObject object = QJsonDocument::fromJson(json).object();
        // A typing error in a row's JSON would parse to an empty object and throw for the wrong
        // reason, making a malformed row pass. This check stops that.
        QVERIFY(!object.isEmpty());
        // Both ways out check the malformed flag, so a missing exception fails the row just as an
        // unexpected one does.
        try {
            const DnsListEntry entry = DnsListEntry::fromJson(object);
            QVERIFY(!malformed);
            QCOMPARE(entry.dns1().toString(), dns1);
            QCOMPARE(entry.isEditable(), editable);
        } catch (const JsonMessageException &exception) {
            QVERIFY(malformed);
            QCOMPARE(exception.message(), QStringLiteral("Json malformed"));
        }
    }

    // The value column holds the number of each kind of action: 0 none, 1 custom, 2 pushed, 3 VPN,
    // 4 ad blocking. A custom action shows its entry's name in place of a fixed one.
    void actionsOfTheTable_data()
    {
        QTest::addColumn<DnsPreferenceAction>("action");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QStringList>("nameServers");
        QTest::newRow("none") << DnsPreferenceAction::none() << 0 << "None" << QStringList();
        // A default-constructed action has to be indistinguishable from none().
        QTest::newRow("default") << DnsPreferenceAction() << 0 << "None" << QStringList();
        QTest::newRow("pushed") << DnsPreferenceAction::pushedDns() << 2 << "Pushed DNS"
                                << QStringList();
        QTest::newRow("vpn") << DnsPreferenceAction::vpnDns() << 3 << "VPN DNS"
                             << QStringList { "10.9.0.1", "10.8.0.1" };
        // Both places hold the same address and nameServers() lists it twice, so callers must not
        // expect the list to be free of duplicates.
        QTest::newRow("ad blocking")
            << DnsPreferenceAction::adBlockingDns() << 4 << "Ad Blocking DNS"
            << QStringList { "10.26.0.1", "10.26.0.1" };
        QTest::newRow("custom") << DnsPreferenceAction::fromCustomEntry(
            DnsListEntry("Quad9", QHostAddress("9.9.9.9"), QHostAddress("149.112.112.112"), true))
                                << 1 << "Quad9" << QStringList { "9.9.9.9", "149.112.112.112" };
        // A null address is left out of nameServers(), so the list has one element and no empty
        // text.
        QTest::newRow("custom, one address") << DnsPreferenceAction::fromCustomEntry(
            DnsListEntry("One", QHostAddress("9.9.9.9"), QHostAddress(), true))
                                             << 1 << "One" << QStringList { "9.9.9.9" };
        // With the first address null, the second moves to the front of the list, so a position in
        // it does not tell which field an address came from.
        QTest::newRow("custom, only second address") << DnsPreferenceAction::fromCustomEntry(
            DnsListEntry("Two", QHostAddress(), QHostAddress("2620:fe::9"), true))
                                                     << 1 << "Two" << QStringList { "2620:fe::9" };
    }

    void actionsOfTheTable()
    {
        QFETCH(DnsPreferenceAction, action);
        QFETCH(int, value);
        QFETCH(QString, displayName);
        QFETCH(QStringList, nameServers);
        QCOMPARE(action.dnsPreference(), value);
        QCOMPARE(action.displayName(), displayName);
        QCOMPARE(action.nameServers(), nameServers);

        // Every action survives the settings form, in every moment.
        Store store;
        // A none that was saved on purpose must load as none even after connecting, where a
        // missing key would give pushed DNS. Only the migration below turns the one into the
        // other.
        for (const QString &group : { onStart, beforeConnect, afterConnect }) {
            action.save(store.settings, group);
            QCOMPARE(DnsPreferenceAction::load(store.settings, group), action);
        }
        // Both save() and load() must close the groups they open, or the caller's next key would
        // land in the wrong place.
        QCOMPARE(store.settings.group(), QString());
    }

    // Only actions with fixed servers of their own belong in this list, in this order. None and
    // pushed DNS are not part of it.
    void builtInActionsAreTheProvidersServers()
    {
        QCOMPARE(DnsPreferenceAction::builtInActions(),
            (QList<DnsPreferenceAction> {
                DnsPreferenceAction::vpnDns(), DnsPreferenceAction::adBlockingDns() }));
        QVERIFY(!DnsPreferenceAction::vpnDns().customEntry().isEditable());
        QVERIFY(DnsPreferenceAction::none().customEntry().isEditable());
    }

    void savedFormHasTheFiveKeys()
    {
        Store store;
        // The keys are written relative to the group the caller has open, which is why they end up
        // below [dns] in the file.
        store.settings.beginGroup("dns");
        DnsPreferenceAction::fromCustomEntry(
            DnsListEntry("Mine", QHostAddress("9.9.9.9"), QHostAddress(), false))
            .save(store.settings, beforeConnect);
        store.settings.endGroup();
        // QSettings delays its writes, so the file must be synced before it is read as plain
        // bytes.
        store.settings.sync();
        const QByteArray text = TemporaryHome::readFile(store.settings.fileName());
        // Compares the whole file, because a renamed key would still survive save() and load() but
        // would lose the choices users already have on disk. The null second address appears as an
        // empty value, and the backslashes are how the INI format writes nested groups.
        QCOMPARE(text,
            QByteArray("[dns]\n"
                       "dns-action-beforeconnect\\dnslistentry-dns1=9.9.9.9\n"
                       "dns-action-beforeconnect\\dnslistentry-dns2=\n"
                       "dns-action-beforeconnect\\dnslistentry-iseditable=false\n"
                       "dns-action-beforeconnect\\dnslistentry-name=Mine\n"
                       "dns-action-beforeconnect\\dnspreference=DNS_PREFERENCE_CUSTOM\n"));
    }

    // The logged column tells a missing preference, which falls back silently, from an unknown
    // text, which is reported.
    void loadFromStoredTexts_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<DnsPreferenceAction>("expected");
        QTest::addColumn<bool>("logged");
        const auto custom
            = [](const char *name, const char *dns1, const char *dns2, bool editable) {
                  return DnsPreferenceAction::fromCustomEntry(
                      DnsListEntry(name, QHostAddress(dns1), QHostAddress(dns2), editable));
              };
        const QVariantMap nothing;
        QTest::newRow("nothing, on start")
            << onStart << nothing << DnsPreferenceAction::none() << false;
        QTest::newRow("nothing, before connect")
            << beforeConnect << nothing << DnsPreferenceAction::none() << false;
        QTest::newRow("nothing, after connect")
            << afterConnect << nothing << DnsPreferenceAction::pushedDns() << false;
        // A custom choice with no entry keys at all falls back to the OpenDNS entry, which is not
        // editable.
        QTest::newRow("custom without entry keys")
            << beforeConnect << QVariantMap { { "dnspreference", "DNS_PREFERENCE_CUSTOM" } }
            << custom("OpenDNS", "208.67.222.222", "208.67.220.220", false) << false;
        // "True" differs from "true" and so reads as false, and "no address" becomes a null
        // address. Neither is logged.
        QTest::newRow("custom, editable only when exactly true")
            << onStart
            << QVariantMap { { "dnspreference", "DNS_PREFERENCE_CUSTOM" },
                   { "dnslistentry-name", "Mine" }, { "dnslistentry-dns1", "1.1.1.1" },
                   { "dnslistentry-dns2", "no address" }, { "dnslistentry-iseditable", "True" } }
            << custom("Mine", "1.1.1.1", "", false) << false;
        QTest::newRow("vpn ignores entry keys")
            << onStart
            << QVariantMap { { "dnspreference", "DNS_PREFERENCE_VPN" },
                   { "dnslistentry-name", "Mine" }, { "dnslistentry-dns1", "1.1.1.1" } }
            << DnsPreferenceAction::vpnDns() << false;
        // An unknown text gives pushed DNS in every group tested here, even on start, where a
        // missing key would give none.
        QTest::newRow("other case, on start")
            << onStart << QVariantMap { { "dnspreference", "dns_preference_vpn" } }
            << DnsPreferenceAction::pushedDns() << true;
        QTest::newRow("unknown, after connect")
            << afterConnect << QVariantMap { { "dnspreference", "DNS_PREFERENCE_SOMETHING" } }
            << DnsPreferenceAction::pushedDns() << true;
        // An empty text counts as stored but unknown. It therefore takes the logged path to pushed
        // DNS and not the silent one to none.
        QTest::newRow("empty text, before connect")
            << beforeConnect << QVariantMap { { "dnspreference", "" } }
            << DnsPreferenceAction::pushedDns() << true;
    }

    void loadFromStoredTexts()
    {
        QFETCH(QString, group);
        QFETCH(QVariantMap, stored);
        QFETCH(DnsPreferenceAction, expected);
        QFETCH(bool, logged);
        Store store;
        // Writes the raw texts directly, since save() could not produce the odd ones.
        store.settings.beginGroup(group);
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            store.settings.setValue(it.key(), it.value());
        store.settings.endGroup();
        // The expectation must be set before load() runs. QtTest fails the row if the message does
        // not come, so it is set only for rows that log.
        if (logged)
            QTest::ignoreMessage(QtDebugMsg, "Error: DNS_PREFERENCE not found!");
        QCOMPARE(DnsPreferenceAction::load(store.settings, group), expected);
        QCOMPARE(store.settings.group(), QString());
    }

    void afterConnectNoneMigratesToPushed_data()
    {
        QTest::addColumn<DnsPreferenceAction>("stored");
        QTest::addColumn<DnsPreferenceAction>("migrated");
        QTest::newRow("none") << DnsPreferenceAction::none() << DnsPreferenceAction::pushedDns();
        QTest::newRow("vpn") << DnsPreferenceAction::vpnDns() << DnsPreferenceAction::vpnDns();
        const DnsPreferenceAction custom = DnsPreferenceAction::fromCustomEntry(
            DnsListEntry("Mine", QHostAddress("1.1.1.1"), QHostAddress(), true));
        QTest::newRow("custom") << custom << custom;
    }

    void afterConnectNoneMigratesToPushed()
    {
        QFETCH(DnsPreferenceAction, stored);
        QFETCH(DnsPreferenceAction, migrated);
        Store store;
        store.settings.beginGroup("dns");
        stored.save(store.settings, afterConnect);
        // Stores none in another group as well, to show that the migration changes the
        // after-connect group alone.
        DnsPreferenceAction::none().save(store.settings, onStart);
        DnsPreferenceAction::migrateAfterConnectNoneToPushed(store.settings);
        // The migration works inside the caller's open group and has to leave it open.
        QCOMPARE(store.settings.group(), QStringLiteral("dns"));
        QCOMPARE(DnsPreferenceAction::load(store.settings, afterConnect), migrated);
        QCOMPARE(DnsPreferenceAction::load(store.settings, onStart), DnsPreferenceAction::none());
    }

    void managerPreference_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<DnsManagerPreference *>("expected");
        QTest::newRow("nothing") << QVariant() << DnsManagerPreference::linuxResolvConf();
        QTest::newRow("systemd") << QVariant("linux_system_d")
                                 << DnsManagerPreference::linuxSystemD();
        QTest::newRow("resolv.conf")
            << QVariant("linux_resolv_conf") << DnsManagerPreference::linuxResolvConf();
        // The stored text "default" resolves to the resolv.conf manager, not to the object
        // defaultManager() returns.
        QTest::newRow("default") << QVariant("default") << DnsManagerPreference::linuxResolvConf();
        QTest::newRow("other case")
            << QVariant("LINUX_SYSTEM_D") << DnsManagerPreference::linuxResolvConf();
        // Only the stored identifier is recognised. The name shown to the user is treated like any
        // unknown text.
        QTest::newRow("display name")
            << QVariant("systemd-resolved") << DnsManagerPreference::linuxResolvConf();
    }

    void managerPreference()
    {
        QFETCH(QVariant, stored);
        QFETCH(DnsManagerPreference *, expected);
        Store store;
        // The "nothing" row needs the key to be absent, so an invalid variant must not be written.
        if (stored.isValid())
            store.settings.setValue("dns-manager-preference", stored);
        // This compares pointers: load() has to hand out the shared object for a manager, not an
        // equal copy.
        QCOMPARE(DnsManagerPreference::load(store.settings), expected);
    }

    void managersOfTheTable()
    {
        // The default manager exists but is not offered among the available ones.
        QCOMPARE(DnsManagerPreference::availableManagers(),
            (QList<DnsManagerPreference *> {
                DnsManagerPreference::linuxResolvConf(), DnsManagerPreference::linuxSystemD() }));
        // The order is that of the ids, so that the index in the loop below is also the expected
        // id: 0, 1, 2.
        const QList<DnsManagerPreference *> all { DnsManagerPreference::defaultManager(),
            DnsManagerPreference::linuxResolvConf(), DnsManagerPreference::linuxSystemD() };
        const QStringList names { "Default", "/etc/resolv.conf", "systemd-resolved" };
        Store store;
        for (int id = 0; id < all.size(); ++id) {
            QCOMPARE(all[id]->id(), id);
            QCOMPARE(all[id]->displayName(), names[id]);
            all[id]->save(store.settings);
        }
        // The last saved one is systemd-resolved.
        QCOMPARE(store.settings.value("dns-manager-preference"), QVariant("linux_system_d"));
        QCOMPARE(DnsManagerPreference::load(store.settings), DnsManagerPreference::linuxSystemD());
        // A dialog item carries the manager as a pointer in a variant, and must get the same
        // object back.
        QVariant item = QVariant::fromValue(DnsManagerPreference::linuxSystemD());
        QCOMPARE(item.value<DnsManagerPreference *>(), DnsManagerPreference::linuxSystemD());
    }

    void recoveryPreference_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("loaded");
        QTest::addColumn<bool>("askOnStart");
        QTest::addColumn<QVariant>("afterMigration");
        QTest::newRow("nothing") << QVariant() << 0 << false << QVariant();
        QTest::newRow("forget") << QVariant("forget") << 1 << false << QVariant("forget");
        QTest::newRow("autoRecover")
            << QVariant("autoRecover") << 0 << false << QVariant("autoRecover");
        // Until it is migrated, this text loads as 0, just like "autoRecover". Only isAskOnStart()
        // can tell the two apart.
        QTest::newRow("askOnStart")
            << QVariant("askOnStart") << 0 << true << QVariant("autoRecover");
        // An unknown text loads as 0 but stays in the store unchanged, as the migration rewrites
        // the exact text "askOnStart" and nothing else.
        QTest::newRow("other case") << QVariant("Forget") << 0 << false << QVariant("Forget");
        QTest::newRow("askonstart")
            << QVariant("askonstart") << 0 << false << QVariant("askonstart");
    }

    void recoveryPreference()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, loaded);
        QFETCH(bool, askOnStart);
        QFETCH(QVariant, afterMigration);
        Store store;
        if (stored.isValid())
            store.settings.setValue("dns/recover-dns-stack-on-connect", stored);
        // Both reads must come before the migration, which replaces the text they look at.
        QCOMPARE(DnsRecoveryPreference::load(store.settings).value(), loaded);
        QCOMPARE(DnsRecoveryPreference::isAskOnStart(store.settings), askOnStart);
        DnsRecoveryPreference::migrateAskOnStart(store.settings);
        // For a missing key value() returns an invalid variant, so the "nothing" row also proves
        // that the migration does not create the key.
        QCOMPARE(store.settings.value("dns/recover-dns-stack-on-connect"), afterMigration);
    }

    void recoveryPreferenceIsStoredByText_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("displayName");
        QTest::newRow("auto recover") << 0 << "autoRecover"
                                      << "Auto recover";
        QTest::newRow("forget") << 1 << "forget"
                                << "No (forget information)";
        // A number outside the known range has no display name and is stored as "autoRecover".
        QTest::newRow("out of range") << 7 << "autoRecover" << QString();
    }

    void recoveryPreferenceIsStoredByText()
    {
        QFETCH(int, value);
        QFETCH(QString, text);
        QFETCH(QString, displayName);
        Store store;
        const DnsRecoveryPreference preference(value);
        QCOMPARE(preference.displayName(), displayName);
        preference.save(store.settings);
        QCOMPARE(store.settings.value("dns/recover-dns-stack-on-connect").toString(), text);
        // In the last row, 7 was saved as "autoRecover" and loads as 0, so it must not equal the
        // original. 0 and 1 come back unchanged.
        QCOMPARE(DnsRecoveryPreference::load(store.settings) == preference, value != 7);
    }
};

// The class with Q_OBJECT is defined in a source file, so its moc output has to be included below
// it. Without that the test would not link.
KELVORAN_TEST_MAIN(TestDnsPreferences)
#include "tst_dnspreferences.moc"
