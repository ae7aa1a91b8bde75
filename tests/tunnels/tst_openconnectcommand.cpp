#include "NullOsAbstraction.h"
#include "TemporaryHome.h"
#include "TestMain.h"
#include "settings/BackendSettings.h"
#include "tunnels/openconnect/OpenConnectCommand.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Gives a fixed answer about IPv6 and leaves the rest to NullOsAbstraction, so the result does not
// depend on the machine.
class Ipv6StateOs : public NullOsAbstraction {
public:
    explicit Ipv6StateOs(bool enabled) : m_enabled(enabled) { }
    bool isIPv6Enabled() override { return m_enabled; }

private:
    bool m_enabled;
};

const QString directory = QStringLiteral("/opt/kelvoran");

} // namespace

class TestOpenConnectCommand : public QObject {
    Q_OBJECT

private slots:
    void arguments_data()
    {
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("remote"); // empty: none set
        QTest::addColumn<QStringList>("expected");

        // Builds the full expected list. The comparison is exact, so order counts too. 40001 and
        // 40002 are the two ports handed to the constructor in the test.
        const auto line = [](const QString &url, bool tcp) {
            QStringList result { url, "--verbose", "--kelvoran-port-cmd-fd", "40001",
                "--kelvoran-port-cmd-fd-write", "40002", "--script", directory + "/vpnc-script" };
            if (tcp)
                result << "--no-dtls";
            return result << "--reconnect-timeout"
                          << "172800";
        };
        QTest::newRow("UDP") << 0 << QString() << line("https://vpn.example.com:443/", false);
        QTest::newRow("TCP") << 1 << QString() << line("https://vpn.example.com:443/", true);
        // A set remote address takes the place of the host name in the URL.
        QTest::newRow("IPv4 remote")
            << 0 << "198.51.100.10" << line("https://198.51.100.10:443/", false);
        // Without brackets the colons of the address could not be told from the one before the
        // port.
        QTest::newRow("IPv6 remote in brackets")
            << 1 << "2001:db8::10" << line("https://[2001:db8::10]:443/", true);
    }

    void arguments()
    {
        QFETCH(int, protocol);
        QFETCH(QString, remote);
        QFETCH(QStringList, expected);
        Ipv6StateOs os(true);
        OpenConnectCommand command(
            &os, "vpn.example.com", 443, protocol, 40001, 40002, 172800, directory);
        // An empty column means that setRemote is not called at all, which is the case where the
        // host name has to be used.
        if (!remote.isEmpty())
            command.setRemote(QHostAddress(remote));
        QCOMPARE(command.arguments(), expected);
        QCOMPARE(command.program(), directory + "/openconnect");
    }

    // Protection is required only when the setting is on and the system has IPv6: on with IPv6 off
    // gives false.
    void ipv6Protection_data()
    {
        QTest::addColumn<bool>("setting");
        QTest::addColumn<bool>("ipv6Enabled");
        QTest::addColumn<bool>("required");
        QTest::newRow("on, IPv6 on") << true << true << true;
        QTest::newRow("on, IPv6 off") << true << false << false;
        QTest::newRow("off, IPv6 on") << false << true << false;
    }

    void ipv6Protection()
    {
        QFETCH(bool, setting);
        QFETCH(bool, ipv6Enabled);
        QFETCH(bool, required);
        kelvoran::test::TemporaryHome home;
        // The command gets no such value as an argument and reads the stored setting, so it has to
        // be written before the question is asked.
        BackendSettings().setPreventIpv6Leak(setting);
        Ipv6StateOs os(ipv6Enabled);
        QCOMPARE(OpenConnectCommand(&os, "vpn.example.com", 443, 0, 1, 2, 3, directory)
                     .isIpv6ProtectionRequired(),
            required);
    }

    // A launcher anyone may replace is never started with raised ids.
    void untrustedLauncherStartsNothing()
    {
        QTemporaryDir dir;
        for (const char *name : { "openconnect", "vpnc-script" }) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\nexit 0\n");
            // The files themselves are writable by their owner only, so the refusal can come only
            // from the directory.
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // Write access to a directory is enough to replace the files in it, whatever their own
        // modes are. Group write is the one thing wrong here.
        QFile::setPermissions(dir.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteGroup
                | QFile::ReadGroup | QFile::ExeGroup);
        Ipv6StateOs os(true);
        QSignalSpy errors(&os, &OsAbstraction::errorMessage);
        OpenConnectCommand command(&os, "vpn.example.com", 443, 0, 1, 2, 3, dir.path());
        QProcess process;
        // Has to return without starting anything and report through the OS layer exactly once.
        command.start(process);
        QCOMPARE(process.state(), QProcess::NotRunning);
        QCOMPARE(errors.count(), 1);
        // The signal carries a title and an information text; index 1 is the text.
        QVERIFY2(errors.at(0).at(1).toString().contains("writable by group or others"),
            qPrintable(errors.at(0).at(1).toString()));
    }
};

KELVORAN_TEST_MAIN(TestOpenConnectCommand)
#include "tst_openconnectcommand.moc"
