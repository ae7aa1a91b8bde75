/*
 * Runs the launcher's argument check and its output translation against tables of rows.
 * checkOpenConnectArguments must turn a list into an OpenConnectLaunch or a LauncherRefusal, and
 * OpenConnectOutput must turn chunks of program text into report lines plus the answer it waits
 * for. Many refusal rows take the accepted line from clientLine and spoil it in one place, so the
 * expected message names that place.
 */
#include "OpenConnectOutput.h"
#include "TestMain.h"
#include "checkOpenConnectArguments.h"

#include <QStringList>

namespace {

const std::string relay = "/opt/kelvoran/vpnc-script";

std::vector<std::string> toStd(const QStringList &list)
{
    std::vector<std::string> result;
    for (const QString &item : list)
        result.push_back(item.toStdString());
    return result;
}

QStringList fromStd(const std::vector<std::string> &list)
{
    QStringList result;
    for (const std::string &item : list)
        result << QString::fromStdString(item);
    return result;
}

// The rows below rely on the positions: 0 is the address, 3 the command port, 7 the script path.
// Without --no-dtls, --reconnect-timeout sits at 8 and its value at 9; with tcp set, both move up
// by one.
QStringList clientLine(const QString &url, bool tcp)
{
    QStringList result { url, "--verbose", "--kelvoran-port-cmd-fd", "40001",
        "--kelvoran-port-cmd-fd-write", "40002", "--script", QString::fromStdString(relay) };
    if (tcp)
        result << "--no-dtls";
    return result << "--reconnect-timeout"
                  << "172800";
}

// Takes the list by value, so the caller's good line stays whole for the next row. The index must
// already exist.
QStringList replaced(QStringList list, int index, const QString &value)
{
    list[index] = value;
    return list;
}

} // namespace

class TestOpenConnectLauncherChecks : public QObject {
    Q_OBJECT

private slots:
    void acceptsTheClientsLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("noDtls");
        QTest::newRow("UDP") << clientLine("https://vpn.example.com:443/", false)
                             << "vpn.example.com" << false;
        QTest::newRow("TCP") << clientLine("https://198.51.100.10:443/", true) << "198.51.100.10"
                             << true;
        // The brackets only part the address from the port, so the host comes out without them.
        QTest::newRow("IPv6") << clientLine("https://[2001:db8::10]:8443/", false) << "2001:db8::10"
                              << false;
    }

    void acceptsTheClientsLines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, host);
        QFETCH(bool, noDtls);
        const auto checked = checkOpenConnectArguments(toStd(arguments), relay);
        // Has to come before std::get, which throws if the variant holds the other type; a failed
        // QVERIFY returns first.
        QVERIFY(std::holds_alternative<OpenConnectLaunch>(checked));
        const OpenConnectLaunch launch = std::get<OpenConnectLaunch>(checked);
        QCOMPARE(QString::fromStdString(launch.host), host);
        QCOMPARE(launch.noDtls, noDtls);
        QCOMPARE(launch.commandPort, 40001);
        QCOMPARE(launch.statusPort, 40002);
        QCOMPARE(launch.reconnectTimeout, 172800);
    }

    void refusesEverythingElse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        const QStringList good = clientLine("https://198.51.100.10:443/", false);
        QTest::newRow("nothing") << QStringList() << "no server address";
        QTest::newRow("http") << replaced(good, 0, "http://198.51.100.10:443/")
                              << "not a https://HOST:PORT/ address: http://198.51.100.10:443/";
        QTest::newRow("no port") << replaced(good, 0, "https://198.51.100.10/")
                                 << "no port in the address: https://198.51.100.10/";
        // All text between the colon and the closing slash is taken as the port, so a path ends up
        // in the message as the bad port 443/x.
        QTest::newRow("path") << replaced(good, 0, "https://198.51.100.10:443/x/")
                              << "port outside 1-65535: 443/x";
        QTest::newRow("port 0") << replaced(good, 0, "https://198.51.100.10:0/")
                                << "port outside 1-65535: 0";
        QTest::newRow("port 65536")
            << replaced(good, 0, "https://198.51.100.10:65536/") << "port outside 1-65535: 65536";
        QTest::newRow("host like an option")
            << replaced(good, 0, "https://-oX:443/") << "not a host name or address: -oX";
        QTest::newRow("user in the address") << replaced(good, 0, "https://u@198.51.100.10:443/")
                                             << "not a host name or address: u@198.51.100.10";
        QTest::newRow("command port 70000")
            << replaced(good, 3, "70000") << "--kelvoran-port-cmd-fd: port outside 1-65535: 70000";
        QTest::newRow("other script") << replaced(good, 7, "/tmp/vpnc-script")
                                      << "--script: not the relay /opt/kelvoran/vpnc-script: "
                                         "/tmp/vpnc-script";
        QTest::newRow("unknown option")
            << QStringList(good) + QStringList { "--servercert", "pin-sha256:x" }
            << "unexpected argument: --servercert";
        QTest::newRow("option twice")
            << QStringList(good) + QStringList { "--verbose" } << "unexpected argument: --verbose";
        // The first eight entries end with the script path, so the option and its value are both
        // gone. The next row keeps nine, which leaves the option without its value and gives
        // another message.
        QTest::newRow("missing timeout")
            << QStringList(good.mid(0, 8)) << "missing option: --reconnect-timeout";
        QTest::newRow("missing value")
            << QStringList(good.mid(0, 9)) << "--reconnect-timeout: value missing";
        // With --script left out but more arguments following, the message names what stands in
        // its place. In the row cut to eight entries the list simply ends, and there the option is
        // called missing.
        QTest::newRow("missing script") << QStringList { "https://198.51.100.10:443/", "--verbose",
            "--kelvoran-port-cmd-fd", "1", "--kelvoran-port-cmd-fd-write", "2",
            "--reconnect-timeout", "3" } << "unexpected argument: --reconnect-timeout";
    }

    void refusesEverythingElse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const auto checked = checkOpenConnectArguments(toStd(arguments), relay);
        QVERIFY(std::holds_alternative<LauncherRefusal>(checked));
        const LauncherRefusal refusal = std::get<LauncherRefusal>(checked);
        QCOMPARE(refusal.exit, LauncherExit::RefusedArgument);
        QCOMPARE(QString::fromStdString(refusal.message), message);
    }

    void translatesTheProgramsOutput_data()
    {
        QTest::addColumn<QStringList>("chunks"); // reads, as they arrive
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<int>("awaiting");
        // The first read ends inside a line. The piece "CSTP conn" must wait for the rest, as a
        // report of its own would add an entry and fail the row.
        QTest::newRow("progress lines")
            << QStringList { "Connected to HTTPS on 198.51.100.10 with ciphersuite x\nCSTP conn",
                   "ected. DPD 90, Keepalive 32400\n" }
            << QStringList { ">VPNINFO_PROGRESS Connected to HTTPS on 198.51.100.10 with "
                             "ciphersuite x",
                   ">VPNINFO_PROGRESS CSTP connected. DPD 90, Keepalive 32400" }
            << int(OpenConnectOutput::Awaiting::Nothing);
        // The report drops the indent of the second line. The question has no newline at its end,
        // so it must be recognised in an unfinished line, and it gives a request instead of a
        // progress report.
        QTest::newRow("untrusted certificate")
            << QStringList { "To trust this server in future, perhaps add this to your command "
                             "line:\n"
                             "    --servercert pin-sha256:AbC+/=\n",
                   "Enter 'yes' to accept, 'no' to abort; anything else to view: " }
            << QStringList { ">VPNINFO_PROGRESS To trust this server in future, perhaps add this "
                             "to "
                             "your command line:",
                   ">VPNINFO_PROGRESS --servercert pin-sha256:AbC+/=",
                   ">REQUEST_TO_TRUST_CERTIFICATE" }
            << int(OpenConnectOutput::Awaiting::Certificate);
        QTest::newRow("user name prompt")
            << QStringList { "Please enter your username and password.\nUsername:" }
            << QStringList { ">VPNINFO_PROGRESS Please enter your username and password.",
                   ">REQUEST_USERNAME" }
            << int(OpenConnectOutput::Awaiting::Username);
        // Nothing may be reported for "Pass" alone; the joined text gives one request.
        QTest::newRow("password prompt")
            << QStringList { "Pass", "word:" } << QStringList { ">REQUEST_PASSWORD" }
            << int(OpenConnectOutput::Awaiting::Password);
        // Reports start with >, so a program line that does too gets "openconnect: " put before it
        // and cannot be read as a report name.
        QTest::newRow("server text cannot pose as a report")
            << QStringList { ">VPNC_SCRIPT_START\n" }
            << QStringList { ">VPNINFO_PROGRESS openconnect: >VPNC_SCRIPT_START" }
            << int(OpenConnectOutput::Awaiting::Nothing);
    }

    void translatesTheProgramsOutput()
    {
        QFETCH(QStringList, chunks);
        QFETCH(QStringList, reports);
        QFETCH(int, awaiting);
        // One object serves the whole row, because it must carry an unfinished line from one feed
        // to the next.
        OpenConnectOutput output;
        QStringList seen;
        for (const QString &chunk : chunks)
            seen << fromStd(output.feed(chunk.toStdString()));
        QCOMPARE(seen, reports);
        // Compared as int because the column holds int, and QFETCH needs the type the column was
        // added with.
        QCOMPARE(int(output.awaiting()), awaiting);
    }
};

KELVORAN_TEST_MAIN(TestOpenConnectLauncherChecks)
#include "tst_openconnectlauncherchecks.moc"
