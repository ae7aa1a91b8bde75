/*
 * Migrates a version 8 settings file while two peer links are up, then checks the stored keys. A
 * key naming a link that is present has to go, while one naming a link that does not exist stays.
 * The data function runs this with the kill switch on and off, which decides whether a migration
 * marker is left behind.
 */
#include "PeerNamespace.h"
#include "SettingsMigrationFixture.h"
#include "TestMain.h"
#include "backend/KillSwitchInterfaceKeysImpl.h"
#include "protection/createOsAbstraction.h"
#include "serverlist/LegacyConnectSettingsConverterImpl.h"
#include "settings/BackendSettings.h"

using kelvoran::test::PeerNamespace;
using kelvoran::test::TemporaryHome;

// Step 8 to 9 on the links the OS layer really lists.
class TestSettingsMigrationLinks : public QObject {
    Q_OBJECT

private slots:
    void removesTheKeysOfPresentLinks_data();
    void removesTheKeysOfPresentLinks();
};

void TestSettingsMigrationLinks::removesTheKeysOfPresentLinks_data()
{
    QTest::addColumn<bool>("killSwitch");

    QTest::newRow("kill switch on") << true;
    QTest::newRow("kill switch off") << false;
}

void TestSettingsMigrationLinks::removesTheKeysOfPresentLinks()
{
    KELVORAN_REQUIRE_SANDBOX();
    QFETCH(bool, killSwitch);
    PeerNamespace first("migra", "192.0.2.1/30", "192.0.2.2/30");
    PeerNamespace second("migrb", "198.51.100.1/30", "198.51.100.2/30");
    QVERIFY(first.isUp());
    QVERIFY(second.isUp());

    TemporaryHome home;
    const QString keyFormat = QStringLiteral("preferences/internet-kill-switch-interface.1.%1");
    // The fixture starts at version 8 with three interface keys, two for live links and one for a
    // name that no link here bears.
    installFixture(home, 8,
        { { "preferences/internet-kill-switch", killSwitch },
            { keyFormat.arg(first.localInterface()), true },
            { keyFormat.arg(second.localInterface()), true },
            { keyFormat.arg("veth-absent"), true } });
    {
        // Declared before interfaceKeys, which is built on it, so it is also destroyed after it.
        const std::unique_ptr<OsAbstraction> os = createOsAbstraction();
        KillSwitchInterfaceKeysImpl interfaceKeys(*os);
        BackendSettings().migrate(interfaceKeys, LegacyConnectSettingsConverterImpl());
    }

    const QVariantMap stored = storedValues(home.readSettingsFile());
    // The migration does not stop at 9: the file passes through the later steps as well and ends
    // at 14.
    QCOMPARE(stored.value("settingVersion").toInt(), 14);
    QVERIFY(!stored.contains(keyFormat.arg(first.localInterface())));
    QVERIFY(!stored.contains(keyFormat.arg(second.localInterface())));
    QCOMPARE(stored.value(keyFormat.arg("veth-absent")).toString(), QStringLiteral("true"));
    // The marker is expected in the "on" row and must be missing in the "off" row.
    QCOMPARE(stored.contains("preferences/migrationFromIKSWasDone"), killSwitch);
    for (const char *key :
        { "preferences/internet-kill-switch", "preferences/enable-interfaces-on-connect",
            "preferences/internet-kill-switch-disabled-interfaces",
            "preferences/remove-internet-kill-switch-on-close" })
        QVERIFY2(!stored.contains(key), key);
}

KELVORAN_ROOT_TEST_MAIN(TestSettingsMigrationLinks)
#include "tst_settingsmigrationlinks.moc"
