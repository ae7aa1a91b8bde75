/*
 * Exercises the IP pools, the lists that chain them and the functions that build those lists,
 * through the answers of getIp, hasUsableIp, reset and toString. The fixture first writes one JSON
 * host file for configuration and one for the cache, and pins an address for one site; later tests
 * look up against that shared state. Hosts in both files have different addresses in each, so an
 * answer reveals its source. Tests that rewrite the configuration file have to put it back for
 * those that follow.
 */
#include "protection/DedicatedIpPool.h"
#include "protection/DnsJson.h"
#include "protection/DnsJsonCacheIpPool.h"
#include "protection/DnsJsonConfigIpPool.h"
#include "protection/IpPoolList.h"
#include "protection/PinnedIpPool.h"
#include "protection/ShuffleIpPoolList.h"
#include "protection/StaticIpPool.h"
#include "protection/makeIpPoolList.h"
#include "settings/BackendSettings.h"
#include "settings/Settings.h"

#include "LogCapture.h"
#include "TestMain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

using kelvoran::test::LogCapture;
using Pool = QSharedPointer<IpPoolInterface>;
// QTest columns and QFETCH carry values through the meta-type system, so the types used as columns
// below need these declarations.
Q_DECLARE_METATYPE(Pool)
Q_DECLARE_METATYPE(QHostAddress)
Q_DECLARE_METATYPE(std::optional<QHostAddress>)

namespace {

// Pinned and enabled in initTestCase. Rows that need a site without a pin use USA-Dallas instead.
const QString pinnedSite = QStringLiteral("DEU-Berlin");
const QHostAddress pinnedAddress(QStringLiteral("203.0.113.4"));

// Builds one object under the key "resolve" that maps each host to an array of address strings,
// for example a.example to an array holding 192.0.2.1. Truncate makes each call replace the whole
// file, so hosts left out of the map disappear from it.
void writeJson(const QString &path, const QMap<QString, QStringList> &resolve)
{
    QJsonObject hosts;
    for (auto it = resolve.cbegin(); it != resolve.cend(); ++it)
        hosts.insert(it.key(), QJsonArray::fromStringList(it.value()));
    QFile file(path);
    // A failing QVERIFY records the failure and returns from this helper only; the calling test
    // function carries on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // QFile::write returns the byte count, or -1 on error, so a positive result is required. The
    // file is flushed and closed when it goes out of scope, before any pool reads it.
    QVERIFY(file.write(QJsonDocument(QJsonObject { { "resolve", hosts } }).toJson()) > 0);
}

void writeConfig(const QMap<QString, QStringList> &resolve)
{
    writeJson(DnsJson::configFile().absoluteFilePath(), resolve);
}

void writeCache(const QMap<QString, QStringList> &resolve)
{
    writeJson(DnsJson::localFile().absoluteFilePath(), resolve);
}

// a.example and b.example differ from their cache entries, which shows which file was read.
// four.example is absent from the cache, and its last digits 1 to 4 stand for positions 0 to 3.
const QMap<QString, QStringList> configHosts { { "a.example", { "192.0.2.1" } },
    { "b.example", { "192.0.2.2" } },
    { "four.example", { "192.0.2.31", "192.0.2.32", "192.0.2.33", "192.0.2.34" } } };
const QMap<QString, QStringList> cacheHosts { { "a.example", { "203.0.113.1" } },
    { "b.example", { "203.0.113.2" } } };

// Returns the interface pointer rather than the concrete one, because a QTest data row accepts
// only values of exactly the column's type, here Pool.
template<typename T, typename... Args> Pool make(Args &&...args)
{
    return QSharedPointer<T>::create(std::forward<Args>(args)...);
}

// Keeps the given order, which is the order in which the list asks its members. An empty argument
// gives a list without members.
Pool listOf(const QList<Pool> &members)
{
    auto list = QSharedPointer<IpPoolList>::create();
    for (const Pool &member : members)
        list->append(member);
    return list;
}

// The first address of every member, in list order, read from the list's text.
QStringList memberOrder(const IpPoolInterface &list)
{
    // Only the indexed line "Ip 0 : " matches. The closing "First Ip" line does not, so each
    // static pool contributes one entry, and a member that prints no address contributes none.
    QStringList order;
    auto it = QRegularExpression("Ip 0 : (\\S+)").globalMatch(list.toString());
    while (it.hasNext())
        order << it.next().captured(1);
    return order;
}

} // namespace

// QtTest runs the private slots in declaration order and calls a test once per row of its matching
// _data slot, with init before each row. As the class is defined in a source file, the moc output
// has to be included at the end.
class IpPoolsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // QFile::open creates no directories, so the directory is made first; mkpath also succeeds
        // when it already exists.
        const QString configDir = QDir::homePath() + "/config";
        QVERIFY(QDir().mkpath(configDir));
        // The temporary QSettings is destroyed at the end of this statement, which writes the
        // value to the settings file before the host files are placed.
        QSettings(Settings().fileName(), QSettings::IniFormat)
            .setValue("config/configDir", configDir);
        writeConfig(configHosts);
        writeCache(cacheHosts);
        Settings settings;
        settings.setPinnedIp(pinnedSite, pinnedAddress);
        settings.setPinnedIpEnabled(pinnedSite, true);
    }

    // Every draw is reproducible.
    void init() { qsrand(28); }

    void usableAddress_data()
    {
        // The unspecified address counts as unusable in both IP versions, just like a null one,
        // while loopback and unique local addresses count as usable.
        QTest::addColumn<QHostAddress>("address");
        QTest::addColumn<bool>("usable");

        QTest::newRow("null") << QHostAddress() << false;
        QTest::newRow("0.0.0.0") << QHostAddress("0.0.0.0") << false;
        QTest::newRow("Any") << QHostAddress(QHostAddress::Any) << false;
        QTest::newRow("AnyIPv4") << QHostAddress(QHostAddress::AnyIPv4) << false;
        QTest::newRow("AnyIPv6") << QHostAddress(QHostAddress::AnyIPv6) << false;
        QTest::newRow("::") << QHostAddress("::") << false;
        QTest::newRow("loopback") << QHostAddress(QHostAddress::LocalHost) << true;
        QTest::newRow("private (unique local)") << QHostAddress("fd00::1") << true;
        QTest::newRow("public") << QHostAddress("198.51.100.1") << true;
        QTest::newRow("IPv6") << QHostAddress("2001:db8::1") << true;
    }

    void usableAddress()
    {
        QFETCH(QHostAddress, address);
        QFETCH(bool, usable);
        QCOMPARE(isUsableIpAddress(address), usable);
        // A dedicated pool has to agree with the free function for the same address.
        QCOMPARE(DedicatedIpPool(address).hasUsableIp(), usable);
    }

    void listAnswersFirstUsableMember_data()
    {
        QTest::addColumn<Pool>("list");
        QTest::addColumn<QHostAddress>("expected");

        QTest::newRow("second member answers for an unusable first")
            << listOf({ make<StaticIpPool>(QList<QHostAddress> { QHostAddress("0.0.0.0") }),
                   make<StaticIpPool>(QList<QHostAddress> { QHostAddress("192.0.2.5") }) })
            << QHostAddress("192.0.2.5");
        // Covers four ways to have nothing to offer: no addresses, a null dedicated address, a
        // site without a pin, and a host missing from the cache file.
        QTest::newRow("none usable gives null") << listOf(
            { make<StaticIpPool>(QList<QHostAddress> {}), make<DedicatedIpPool>(QHostAddress()),
                make<PinnedIpPool>("USA-Dallas"), make<DnsJsonCacheIpPool>("absent.example") })
                                                << QHostAddress();
        QTest::newRow("dedicated 0.0.0.0 skipped")
            << listOf({ make<DedicatedIpPool>(QHostAddress("0.0.0.0")),
                   make<DedicatedIpPool>(QHostAddress("192.0.2.7")) })
            << QHostAddress("192.0.2.7");
        QTest::newRow("pinned site") << listOf({ make<PinnedIpPool>(pinnedSite),
            make<StaticIpPool>(QList<QHostAddress> { QHostAddress("192.0.2.9") }) })
                                     << pinnedAddress;
        // The cache has no four.example, so the first member is unusable and the second answers
        // with the configuration's address for a.example.
        QTest::newRow("host missing from the cache falls through to the config") << listOf(
            { make<DnsJsonCacheIpPool>("four.example"),
                make<DnsJsonConfigIpPool>("a.example") }) << QHostAddress("192.0.2.1");
        // The name is itself an address and has no entry in the file, yet the pool offers it
        // directly.
        QTest::newRow("DNS-JSON pool of a literal address") << listOf(
            { make<DnsJsonConfigIpPool>("198.51.100.20") }) << QHostAddress("198.51.100.20");
        QTest::newRow("empty list") << listOf({}) << QHostAddress();
    }

    void listAnswersFirstUsableMember()
    {
        QFETCH(Pool, list);
        QFETCH(QHostAddress, expected);
        // A null expected address also means that no member is usable, so one column checks both
        // calls.
        QCOMPARE(list->hasUsableIp(), !expected.isNull());
        QCOMPARE(list->getIp(), expected);
    }

    void staticPoolDropsNullAddresses()
    {
        LogCapture log;
        StaticIpPool pool({ QHostAddress("192.0.2.1"), QHostAddress(), QHostAddress("192.0.2.2"),
            QHostAddress("bogus") });
        QCOMPARE(log.lines().count(
                     "StaticIpPool Warning misconfiguration: wrong IP inserted in static list."),
            2);
        QCOMPARE(pool.toString(),
            QString("Type: STATIC_IP\nIp 0 : 192.0.2.1\nIp 1 : 192.0.2.2\n"
                    "First Ip 192.0.2.1 at position 0\n"));
    }

    void pinnedPoolReadsSettingsAtEveryCall_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("offered");

        QTest::newRow("enabled") << true << "198.51.100.44" << true << "198.51.100.44";
        QTest::newRow("disabled") << false << "198.51.100.44" << false << "";
        QTest::newRow("enabled, none set") << true << "" << false << "";
        QTest::newRow("enabled, 0.0.0.0") << true << "0.0.0.0" << false << "0.0.0.0";
    }

    void pinnedPoolReadsSettingsAtEveryCall()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, address);
        QFETCH(bool, usable);
        QFETCH(QString, offered);

        const QString site = QStringLiteral("FRA-Paris");
        // The pool is created before the settings are written and is asked once while a usable pin
        // is set. A pool that kept its first answer would then fail the comparisons after the
        // change.
        PinnedIpPool pool(site);
        Settings().setPinnedIp(site, QHostAddress("192.0.2.60"));
        Settings().setPinnedIpEnabled(site, true);
        QCOMPARE(pool.getIp(), QHostAddress("192.0.2.60"));

        Settings().setPinnedIp(site, QHostAddress(address));
        Settings().setPinnedIpEnabled(site, enabled);
        LogCapture log;
        QCOMPARE(pool.hasUsableIp(), usable);
        QCOMPARE(pool.getIp(), QHostAddress(offered));
        QCOMPARE(
            log.lines().contains("PinnedIpPool Warning: no valid PinnedIp"), offered.isEmpty());
    }

    void freshPoolOffersFirstAddressUntilReset_data()
    {
        QTest::addColumn<Pool>("pool");

        // Same addresses in the same order as four.example in the configuration, so one test body
        // serves both pools.
        const QList<QHostAddress> four { QHostAddress("192.0.2.31"), QHostAddress("192.0.2.32"),
            QHostAddress("192.0.2.33"), QHostAddress("192.0.2.34") };
        QTest::newRow("static") << make<StaticIpPool>(four);
        QTest::newRow("DNS-JSON") << make<DnsJsonConfigIpPool>("four.example");
    }

    void freshPoolOffersFirstAddressUntilReset()
    {
        QFETCH(Pool, pool);
        QCOMPARE(pool->getIp(), QHostAddress("192.0.2.31"));
        QCOMPARE(pool->getIp(), QHostAddress("192.0.2.31"));

        QSet<QString> offered;
        // The choice changes only at reset and must stay put between calls. With even draws, 40
        // resets miss a given address with a chance of about 1 in 100,000.
        for (int i = 0; i < 40; ++i) {
            pool->reset();
            const QHostAddress chosen = pool->getIp();
            QCOMPARE(pool->getIp(), chosen);
            QVERIFY(pool->toString().endsWith(QString("First Ip %1 at position %2\n")
                                                  .arg(chosen.toString())
                                                  .arg(chosen.toString().right(1).toInt() - 1)));
            offered << chosen.toString();
        }
        QCOMPARE(offered.size(), 4);
    }

    // Changes the file under a living pool twice, once adding the host and once replacing its
    // address. Each time the old answer must hold until reset.
    void dnsJsonPoolSeesFileChangesOnlyAtReset()
    {
        const QString name = QStringLiteral("late.example");
        DnsJsonConfigIpPool pool(name);
        QVERIFY(!pool.hasUsableIp());
        QCOMPARE(pool.name(), name);

        // A modifiable copy, since auto drops the const. Inserting the same key again below
        // replaces its address.
        auto hosts = configHosts;
        hosts.insert(name, { "198.51.100.61" });
        writeConfig(hosts);
        QVERIFY(!pool.hasUsableIp());
        pool.reset();
        QCOMPARE(pool.getIp(), QHostAddress("198.51.100.61"));

        hosts.insert(name, { "198.51.100.62" });
        writeConfig(hosts);
        QCOMPARE(pool.getIp(), QHostAddress("198.51.100.61"));
        pool.reset();
        QCOMPARE(pool.getIp(), QHostAddress("198.51.100.62"));
        // Restores the shared configuration for the tests that follow.
        writeConfig(configHosts);
    }

    void shuffledListTakesEveryOrder()
    {
        ShuffleIpPoolList list;
        for (const QString address : { "192.0.2.1", "192.0.2.2", "192.0.2.3" })
            list.append(make<StaticIpPool>(QList<QHostAddress> { QHostAddress(address) }));
        // Until the first reset the members stay in the order they were appended.
        QCOMPARE(memberOrder(list), QStringList({ "192.0.2.1", "192.0.2.2", "192.0.2.3" }));
        QVERIFY(list.toString().startsWith("Shuffle List Starting\n"));

        QSet<QString> orders;
        // Three members have 3 x 2 x 1 = 6 orders. The loop stops once all have been seen, and the
        // cap of 100 keeps a list that never produces some order from looping forever.
        for (int i = 0; i < 100 && orders.size() < 6; ++i) {
            list.reset();
            const QStringList order = memberOrder(list);
            // Three distinct addresses show that shuffling neither lost nor doubled a member.
            QCOMPARE(QSet<QString>(order.cbegin(), order.cend()).size(), 3);
            QCOMPARE(list.getIp().toString(), order.first());
            orders << order.join(' ');
        }
        QCOMPARE(orders.size(), 6);
    }

    void builders_data()
    {
        QTest::addColumn<bool>("cache");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("text");

        // Expected text of a host pool holding one address; the prefix names the file it was read
        // from.
        const auto host = [](const QString &prefix, const QString &address) {
            return prefix + " Type: LOCAL_LOOKUP\nIp 0 : " + address + "\nFirst Ip " + address
                + " at position 0\n";
        };
        const QString literal
            = "Type: STATIC_IP\nIp 0 : 198.51.100.7\nFirst Ip 198.51.100.7 at position 0\n";
        // Shared by the first two rows: hosts keep their input order, and the literal address
        // moves to a static pool behind them, wherever it stood in the input.
        const QString configText = "Shuffle List Starting\nList 0 : \n"
            + host("FROM_CONFIG", "192.0.2.1") + "List 1 : \n" + host("FROM_CONFIG", "192.0.2.2")
            + "List 2 : \n" + literal + "List Complete\n";

        QTest::newRow("literal first")
            << false << QStringList { "198.51.100.7", "a.example", "b.example" } << configText;
        QTest::newRow("literal between")
            << false << QStringList { "a.example", "198.51.100.7", "b.example" } << configText;
        QTest::newRow("cache, literal last")
            << true << QStringList { "a.example", "b.example", "198.51.100.7" }
            << "Shuffle List Starting\nList 0 : \n" + host("FROM_CACHE", "203.0.113.1")
                + "List 1 : \n" + host("FROM_CACHE", "203.0.113.2") + "List 2 : \n" + literal
                + "List Complete\n";
        // A host without an entry still gets its member, with no address lines, and the static
        // pool is added even when there are no literals.
        QTest::newRow("no literal, a host without entry")
            << false << QStringList { "c.example" }
            << "Shuffle List Starting\nList 0 : \nFROM_CONFIG Type: LOCAL_LOOKUP\nList 1 : \n"
               "Type: STATIC_IP\nList Complete\n";
    }

    void builders()
    {
        QFETCH(bool, cache);
        QFETCH(QStringList, addresses);
        QFETCH(QString, text);
        const auto list = cache ? makeCacheIpPoolList(addresses) : makeConfigIpPoolList(addresses);
        QCOMPARE(list->toString(), text);
        QCOMPARE(list->type(), int(POOL_LIST));
    }

    void texts_data()
    {
        QTest::addColumn<Pool>("pool");
        QTest::addColumn<QString>("text");

        QTest::newRow("dedicated") << make<DedicatedIpPool>(QHostAddress("192.0.2.7"))
                                   << "Type: DEDICATED_STATIC_IP\nIp  : 192.0.2.7\n";
        // The text leaves out the pinned address, although this site has one.
        QTest::newRow("pinned") << make<PinnedIpPool>(pinnedSite) << "Type: PINNED_STATIC_IP\n";
        QTest::newRow("empty list") << listOf({}) << "List Starting\nList Complete\n";
        QTest::newRow("list of one")
            << listOf({ make<StaticIpPool>(QList<QHostAddress> {
                   QHostAddress("2001:db8::3"), QHostAddress("192.0.2.8") }) })
            << "List Starting\nList 0 : \nType: STATIC_IP\nIp 0 : 2001:db8::3\nIp 1 : "
               "192.0.2.8\nFirst Ip 2001:db8::3 at position 0\nList Complete\n";
    }

    void texts()
    {
        QFETCH(Pool, pool);
        QFETCH(QString, text);
        QCOMPARE(pool->toString(), text);
    }

    void typeNames()
    {
        // The position in this list is the type's number, so the order matters. Number 5 and -1
        // both give UNKNOWN.
        const QStringList names { "POOL_LIST", "LOCAL_LOOKUP", "STATIC_IP", "PINNED_STATIC_IP",
            "DEDICATED_STATIC_IP", "UNKNOWN" };
        for (int type = 0; type < names.size(); ++type)
            QCOMPARE(IpPoolInterface::typeName(type), names[type]);
        QCOMPARE(IpPoolInterface::typeName(-1), QString("UNKNOWN"));
    }

    void connectionListOrder_data()
    {
        QTest::addColumn<std::optional<QHostAddress>>("dedicatedIp");
        QTest::addColumn<QString>("site");
        QTest::addColumn<bool>("refreshCache");
        QTest::addColumn<QHostAddress>("expected");

        // A typed empty optional, because std::nullopt has a type of its own and would not match
        // the column.
        const std::optional<QHostAddress> none;
        QTest::newRow("dedicated first") << std::optional(QHostAddress("192.0.2.50")) << pinnedSite
                                         << true << QHostAddress("192.0.2.50");
        QTest::newRow("pinned next") << none << pinnedSite << true << pinnedAddress;
        QTest::newRow("unusable dedicated skipped")
            << std::optional(QHostAddress("0.0.0.0")) << pinnedSite << true << pinnedAddress;
        QTest::newRow("cache next") << none << "USA-Dallas" << true << QHostAddress("203.0.113.1");
        QTest::newRow("configuration without cache refresh")
            << none << "USA-Dallas" << false << QHostAddress("192.0.2.1");
    }

    void connectionListOrder()
    {
        QFETCH(std::optional<QHostAddress>, dedicatedIp);
        QFETCH(QString, site);
        QFETCH(bool, refreshCache);
        QFETCH(QHostAddress, expected);

        // Set before filling, since the list's content depends on it, and set again in every row
        // because the setting outlives the test.
        BackendSettings().setRefreshLocalDnsCache(refreshCache);
        IpPoolList list;
        // A leftover member that would answer first if filling only appended; the check below
        // requires it to be gone.
        list.append(make<DedicatedIpPool>(QHostAddress("198.51.100.99")));
        LogCapture log;
        fillConnectionIpPoolList(list, { "a.example", "198.51.100.7" }, site, dedicatedIp);
        QCOMPARE(list.getIp(), expected);
        QVERIFY(!list.toString().contains("198.51.100.99"));
        QCOMPARE(list.toString().count("FROM_CACHE"), refreshCache ? 1 : 0);
        // The log line must hold the list's complete text, so the capture has to exist before the
        // list is filled.
        QVERIFY(log.lines().contains("IpPoolList filled: " + list.toString()));
    }
};

KELVORAN_TEST_MAIN(IpPoolsTest)
#include "tst_ippools.moc"
