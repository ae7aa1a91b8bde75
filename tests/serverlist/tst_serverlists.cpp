/*
 * Checks how the JSON server lists for OpenVPN, OpenConnect, WireGuard and WsTunnel are read, and
 * how cities, servers, ports and protocols are looked up in them. One part is about the files:
 * missing or malformed ones, named pipes, links and a file above the size limit have to give an
 * empty or a filled object and the right log lines. The other part loads fixtures and queries them
 * by country and city, or for the defaults. Two helpers map the names in the test rows to the
 * matching reader or port query, so that one test body serves several lists.
 */
#include "ConfigDirectory.h"
#include "LogCapture.h"
#include "TestMain.h"
#include "serverlist/OpenConnectServerList.h"
#include "serverlist/OpenVpnOptionsFile.h"
#include "serverlist/WireGuardServerList.h"
#include "serverlist/WsTunnelServerList.h"
#include "settings/Settings.h"

#include <QFile>
#include <sys/stat.h>

using kelvoran::test::LogCapture;

namespace {

// Ends with a slash, because the file name is appended to it directly.
const QString mixedPorts = QStringLiteral("server-lists-mixed-ports/");

// The directory's list of the given kind, read the way the site record reads it.
QJsonObject readList(const QString &file, ConfigDirectory &directory)
{
    // Settings finds the directory by itself, so the caller's directory has to be alive here. The
    // OpenConnect reader takes a QDir instead and gets the path explicitly.
    Settings settings;
    if (file == "openconnect.json")
        return readOpenConnectJson(QDir(directory.path()));
    if (file == "wireguard.json")
        return loadWireGuardJson(settings);
    if (file == "wstunnel.json")
        return loadWsTunnelJson(settings);
    // Reached by whatever name is not matched above, so a new kind of list needs its own branch
    // before this line.
    return readConfig5Json(settings);
}

// The names are those of the rows in portsOutOfRangeAreSkippedWithWarning_data(). A name that
// matches no branch ends up at the remote ports of the WsTunnel defaults.
QList<int> portList(const QString &list, const QJsonObject &object)
{
    const QString usa = QStringLiteral("USA"), dallas = QStringLiteral("Dallas");
    if (list == "openconnect city")
        return openConnectCityPorts(object, usa, dallas);
    if (list == "wireguard city")
        return wireGuardCityPorts(object, usa, dallas);
    if (list == "wstunnel city")
        return wsTunnelCityPorts(object, usa, dallas);
    if (list == "wstunnel city remote")
        return wsTunnelCityRemoteOpenVpnPorts(object, usa, dallas);
    if (list == "wstunnel default")
        return wsTunnelDefaultPorts(object);
    return wsTunnelDefaultRemoteOpenVpnPorts(object);
}

} // namespace

// As openConnectDefaultPort() is also the name of a slot, the free function is called with a
// leading "::".
class TestServerLists : public QObject {
    Q_OBJECT

private slots:
    void unreadableFiles_data();
    void unreadableFiles();
    void filesThatAreNotReadAtAll_data();
    void filesThatAreNotReadAtAll();
    void portsOutOfRangeAreSkippedWithWarning_data();
    void portsOutOfRangeAreSkippedWithWarning();
    void citiesServersAndProtocols();
    void openConnectDefaultPort();
};

// Four files with three kinds of content make twelve rows. Only a missing file is logged, at debug
// level for config5.json and openconnect.json and as a warning for the other two.
void TestServerLists::unreadableFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("logged");

    // A null array means that no file is written at all; an empty but non-null one would create an
    // empty file.
    const QByteArray missing;
    const struct {
        const char *file;
        QtMsgType missingLevel;
    } lists[] = { { "config5.json", QtDebugMsg }, { "openconnect.json", QtDebugMsg },
        { "wireguard.json", QtWarningMsg }, { "wstunnel.json", QtWarningMsg } };
    for (const auto &list : lists) {
        QTest::addRow("%s missing", list.file)
            << list.file << missing << int(list.missingLevel) << true;
        // The text breaks off after the colon, so it does not parse. The result is an empty object
        // without a log line.
        QTest::addRow("%s not JSON", list.file)
            << list.file << QByteArray("{ \"default\": ") << int(list.missingLevel) << false;
        // This is valid JSON, but its root is an array and not an object, so it too counts as an
        // empty list.
        QTest::addRow("%s an array", list.file)
            << list.file << QByteArray("[ { \"default\": {} } ]") << int(list.missingLevel)
            << false;
    }
}

void TestServerLists::unreadableFiles()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(int, level);
    QFETCH(bool, logged);

    ConfigDirectory directory;
    // Tests for null and not for empty, in keeping with the marker for a missing file in the data.
    if (!content.isNull())
        directory.write(file, content);

    LogCapture log;
    QCOMPARE(readList(file, directory), QJsonObject());
    // The file is read anew each time, so each read reports again.
    QCOMPARE(readList(file, directory), QJsonObject());

    const QString line = "FATAL: can not read  \"" + directory.filePath(file) + '"';
    // Two reads give two lines. Together with the count by level below, this proves that both were
    // logged at the expected level and nothing else was.
    QCOMPARE(log.lines(), logged ? QStringList({ line, line }) : QStringList());
    // The level has no meaning for rows that expect no log, so it is checked just for the others.
    if (logged)
        QCOMPARE(log.lines(QtMsgType(level)).size(), 2);
}

// The lists are the user's files: one she replaced by a FIFO would hold the
// reader, one far too large would be read whole; a link is followed, as any
// program of hers follows it, to what it leads to. What is no list is left
// unread, and the log says which and why.
void TestServerLists::filesThatAreNotReadAtAll_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    const QString fifo = "it is a FIFO (a named pipe), not a regular file";
    QTest::newRow("a FIFO") << "fifo" << fifo;
    QTest::newRow("a link to a FIFO") << "link to fifo" << fifo;
    // An empty reason marks the one row whose file has to be read.
    QTest::newRow("a link to a list") << "link" << QString();
    QTest::newRow("one byte above 4 MiB")
        << "large"
        << "it holds 4194305 bytes, more than the 4194304 bytes it may hold";
}

void TestServerLists::filesThatAreNotReadAtAll()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    ConfigDirectory directory;
    const QString path = directory.filePath("wireguard.json");
    // The target of the link, in the same directory: a regular file for "link", a pipe for "link
    // to fifo". The other two kinds do not use it.
    const QString elsewhere = directory.filePath(kind == "link" ? "elsewhere.json" : "elsewhere");
    if (kind == "link") {
        directory.write("elsewhere.json", "{ \"default\": {} }");
        // QFile::link() takes the target first and the name of the new link second, so
        // wireguard.json becomes the link.
        QVERIFY(QFile::link(elsewhere, path));
    } else if (kind == "large") {
        directory.write("wireguard.json", "{ \"default\": {} }");
        // Growing a valid list to 4 * 1024 * 1024 + 1 = 4194305 bytes puts it one byte above the
        // limit of 4194304, so its size alone is the ground for refusing it.
        QVERIFY(QFile::resize(path, 4 * 1024 * 1024 + 1));
    } else {
        // For "fifo" the pipe itself bears the name of the list. For "link to fifo" it is created
        // under the other name and the link leads to it.
        const QString fifo = kind == "fifo" ? path : elsewhere;
        // mkfifo() returns 0 on success. Nothing ever writes to the pipe, so a reader that opened
        // it in the usual blocking way would wait and the test would hang.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        if (kind != "fifo")
            QVERIFY(QFile::link(fifo, path));
    }

    LogCapture log;
    const QJsonObject list = readList("wireguard.json", directory);
    // The list is filled exactly when no reason is expected: the linked file holds a "default"
    // key, so a successful read is not empty.
    QCOMPARE(list.isEmpty(), !reason.isEmpty());
    // The warning has to name the path of the list itself, even where that is a link and the pipe
    // lies behind it.
    if (reason.isEmpty())
        QVERIFY2(log.lines(QtWarningMsg).isEmpty(), qPrintable(log.lines().join('\n')));
    else
        QVERIFY2(log.lines(QtWarningMsg).contains(path + ": " + reason),
            qPrintable(log.lines().join('\n')));
}

void TestServerLists::portsOutOfRangeAreSkippedWithWarning_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("warning");

    // Shared end of the four city warnings. The spacing and the quotes are part of the logged text
    // and have to match exactly.
    const QString city = QStringLiteral(" in JSON for country/city:  \"USA\" \"Dallas\"");
    QTest::newRow("openconnect city")
        << "openconnect.json"
        << "openconnect city"
        << "OpenConnect: invalid argument while parsing the port" + city;
    QTest::newRow("wireguard city") << "wireguard.json"
                                    << "wireguard city"
                                    << "WireGuard: invalid argument while parsing the port" + city;
    QTest::newRow("wstunnel city") << "wstunnel.json"
                                   << "wstunnel city"
                                   << "WsTunnel: invalid argument while parsing the port" + city;
    QTest::newRow("wstunnel city remote")
        << "wstunnel.json"
        << "wstunnel city remote"
        << "WsTunnel: invalid argument while parsing the remote openvpn port" + city;
    // The default lists belong to no site, so their warnings end in "default" instead of a country
    // and city.
    QTest::newRow("wstunnel default")
        << "wstunnel.json"
        << "wstunnel default"
        << "WsTunnel: invalid argument while parsing the port in JSON for default";
    QTest::newRow("wstunnel default remote")
        << "wstunnel.json"
        << "wstunnel default remote"
        << "WsTunnel: invalid argument while parsing the remote openvpn port in JSON for "
           "default";
}

void TestServerLists::portsOutOfRangeAreSkippedWithWarning()
{
    QFETCH(QString, file);
    QFETCH(QString, list);
    QFETCH(QString, warning);

    ConfigDirectory directory;
    directory.addFixture(mixedPorts + file, file);
    // Read before the capture starts, so that the lines counted below come from the port query
    // alone.
    const QJsonObject object = readList(file, directory);

    LogCapture log;
    // 0, 65536, "22" and 1.5 are no ports; the order of the rest stays.
    QCOMPARE(portList(list, object), QList<int>({ 443, 8443 }));
    // One warning for each of the four skipped values, with the same text, as it does not name the
    // value. The total of four shows that the two valid ports are taken silently.
    QCOMPARE(log.lines(QtWarningMsg), QStringList({ warning, warning, warning, warning }));
    QCOMPARE(log.lines().size(), 4);
}

void TestServerLists::citiesServersAndProtocols()
{
    ConfigDirectory directory;
    directory.addFixture(mixedPorts + "openconnect.json", "openconnect.json");
    directory.addFixture(mixedPorts + "wireguard.json", "wireguard.json");
    directory.addFixture(mixedPorts + "wstunnel.json", "wstunnel.json");
    Settings settings;
    // All three lists lie in the same directory and are read once; the queries below work on the
    // objects in memory.
    const QJsonObject openConnect = readOpenConnectJson(settings.configDir());
    const QJsonObject wireGuard = loadWireGuardJson(settings);
    const QJsonObject wsTunnel = loadWsTunnelJson(settings);

    // Present but empty is served; null and absent are not.
    for (const QString city : { "Dallas", "Empty" }) {
        QVERIFY(hasOpenConnectCity(openConnect, "USA", city));
        QVERIFY(hasWireGuardCity(wireGuard, "USA", city));
        QVERIFY(hasWsTunnelCity(wsTunnel, "USA", city));
    }
    // "Gone" is the city stored as null and "Nowhere" the one not in the list. Both must count as
    // not served, so a test for the mere presence of the key would not do.
    for (const QString city : { "Gone", "Nowhere" }) {
        QVERIFY(!hasOpenConnectCity(openConnect, "USA", city));
        QVERIFY(!hasWireGuardCity(wireGuard, "USA", city));
        QVERIFY(!hasWsTunnelCity(wsTunnel, "USA", city));
    }
    // Country names are matched with their letter case, unlike the protocol names further down.
    QVERIFY(!hasOpenConnectCity(openConnect, "usa", "Dallas"));

    QVERIFY(openConnectCityServers(openConnect, "USA", "Empty").isEmpty());
    QVERIFY(openConnectCityProtocols(openConnect, "USA", "Empty").isEmpty());
    QVERIFY(openConnectCityPorts(openConnect, "USA", "Empty").isEmpty());
    QVERIFY(wireGuardCityServers(wireGuard, "USA", "Empty").isEmpty());
    // Asking for the ports of a city that is null is allowed and gives an empty list.
    QVERIFY(wsTunnelCityPorts(wsTunnel, "USA", "Gone").isEmpty());

    // Order and duplicates stay; a single string is a list of one.
    QCOMPARE(openConnectCityServers(openConnect, "USA", "Dallas"),
        QStringList({ "oc1.dallas.example", "oc2.dallas.example", "oc1.dallas.example" }));
    QCOMPARE(
        openConnectCityServers(openConnect, "USA", "Boston"), QStringList { "oc.boston.example" });
    QCOMPARE(
        wireGuardCityServers(wireGuard, "USA", "Dallas"), QStringList { "wg1.dallas.example" });

    // Any letter case; UDP is 0, TCP 1.
    QCOMPARE(openConnectCityProtocols(openConnect, "USA", "Dallas"), QList<int>({ 0, 1 }));
}

void TestServerLists::openConnectDefaultPort()
{
    // 22 is the fallback when the object holds no default port.
    QCOMPARE(::openConnectDefaultPort(QJsonObject()), 22);
    QCOMPARE(::openConnectDefaultPort(
                 QJsonDocument::fromJson(R"({"default": {"port": 4443}})").object()),
        4443);
    // A number stored as a string is not converted: "4443" gives the fallback 22, although the
    // same number without quotes is accepted above.
    QCOMPARE(::openConnectDefaultPort(
                 QJsonDocument::fromJson(R"({"default": {"port": "4443"}})").object()),
        22);
    // A fraction is not rounded or cut to 44 but treated like a missing port.
    QCOMPARE(::openConnectDefaultPort(
                 QJsonDocument::fromJson(R"({"default": {"port": 44.5}})").object()),
        22);
}

KELVORAN_TEST_MAIN(TestServerLists)
#include "tst_serverlists.moc"
