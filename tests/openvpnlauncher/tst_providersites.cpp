#include "LogCapture.h"
#include "TestMain.h"
#include "lab/ClientView.h"
#include "lab/EngineLab.h"
#include "lab/NetworkLab.h"
#include "lab/NetworkLabTestCase.h"

#include "ConfigDirectory.h"

#include "settings/BackendSettings.h"
#include "settings/MtuPreference.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <sys/stat.h>

using namespace kelvoran::test;

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The user's MTU: 0 for OpenVPN's own.
EngineLab::Adjust mtu(int value)
{
    return [value](BackendSettings &settings) {
        if (value == 0) {
            settings.setMtuPreference(MtuPreference::defaultPreference());
            return;
        }
        const int kept = MtuPreference::custom()->value();
        MtuPreference::custom()->setValue(value);
        settings.setMtuPreference(MtuPreference::custom());
        MtuPreference::custom()->setValue(kept);
    };
}

// The name server the sites name for the tunnel, beside the one the
// server pushes, or in its place.
const QString siteNameServer = QStringLiteral("198.51.100.53");

} // namespace

// Sites as providers and generators write them, for this system and others,
// connect through the engine, the real launcher and the real OpenVPN to the
// lab's servers: what the client decides itself is left out and logged line
// by line, the site's name server reaches the DNS handler, no program of the
// site's runs, and what root must never do still refuses the site.
class TestProviderSites : public NetworkLabTestCase {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        NetworkLabTestCase::initTestCase();
        if (QTest::currentTestFailed())
            return;
        ConfigDirectory &config = m_lab->configDirectory();
        QVERIFY(m_lab->issueClientCertificate(
            config.filePath("client.crt"), config.filePath("client.key")));
        for (const QString protocol : { "udp", "tcp" })
            m_labSites.insert(
                protocol, readFile(config.filePath(NetworkLab::openVpnConfig(protocol))));
        // What a hook of the site would run, were it run.
        QVERIFY(m_hooks.isValid());
        QFile hook(m_hooks.filePath("hook"));
        QVERIFY(hook.open(QIODevice::WriteOnly));
        hook.write(
            "#!/bin/sh\necho \"$script_type\" >>'" + m_hooks.filePath("ran").toUtf8() + "'\n");
        hook.close();
        QCOMPARE(chmod(QFile::encodeName(hook.fileName()).constData(), 0755), 0);
    }

    void cleanup()
    {
        for (auto it = m_labSites.cbegin(); it != m_labSites.cend(); ++it)
            m_lab->configDirectory().write(NetworkLab::openVpnConfig(it.key()), it.value());
    }

    void connectsAsProvidersWriteThem_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QStringList>("leftOut"); // notes the log must show
        // In resolv.conf while connected; "pushed": the server's.
        QTest::addColumn<QStringList>("nameServers");

        const auto note = [](int line, const QString &words, const QString &why) {
            return QString("configuration line %1: %2: left out: %3").arg(line).arg(words, why);
        };
        const QString routes = "the client sets routes itself";
        const QString optional = "the client takes no option that OpenVPN may skip unread";
        const QString hooks
            = "root runs no program of the site's, and the client sets the name servers itself";
        const QString windows = "a Windows option, with no meaning on Linux";
        // The engine gives OpenVPN the server it chose.
        const auto remote = [&note](int line) {
            return note(
                line, "remote vpn.lab.example %PORT%", "the client gives the server itself");
        };
        const QStringList generated { remote(6),
            note(15, "ignore-unknown-option block-outside-dns", optional),
            note(16, "redirect-gateway def1", routes) };
        const QStringList linuxSite {
            note(3, "dev tun0", "the client takes the tun device the kernel names (dev tun)"),
            remote(5), note(14, "script-security 2", hooks), note(15, "up %HOOK%", hooks),
            note(16, "down %HOOK%", hooks)
        };
        const QStringList windowsSite { remote(5),
            note(12, "setenv opt block-outside-dns", optional),
            note(13, "block-outside-dns",
                "the client blocks name servers outside the tunnel itself"),
            note(14, "register-dns", windows), note(15, "route-method exe", windows) };
        const QString plainDns = "the client sends every name to the name servers it sets, in "
                                 "plain DNS on port 53";
        const QStringList dnsSite { remote(7),
            note(17, "dns server 0 resolve-domains corp.example", plainDns),
            note(18, "dns server 1 address 198.51.100.54:853", plainDns),
            note(19, "dns server 1 transport DoT", plainDns),
            note(20, "dns server 1 sni dns.corp.example", plainDns) };
        const QStringList pushed { "pushed" };
        const QStringList besidePushed { "pushed", siteNameServer };
        // OpenVPN puts the name servers of dns in the place of dhcp-option's,
        // the server's too; the one asked over TLS is left out.
        const QStringList ofDns { siteNameServer, "2001:db8::53" };
        for (const QString protocol : { "udp", "tcp" }) {
            const QString over = ", " + protocol.toUpper();
            QTest::newRow(qPrintable("Debian's sample client.conf" + over))
                << "openvpn-site-debian-sample.conf" << protocol << QStringList { remote(12) }
                << pushed;
            QTest::newRow(qPrintable("generated, files inline" + over))
                << "openvpn-site-generated-inline.ovpn" << protocol << generated << besidePushed;
            QTest::newRow(qPrintable("for Linux, with resolv.conf hooks" + over))
                << "openvpn-site-linux-hooks.ovpn" << protocol << linuxSite << pushed;
            QTest::newRow(qPrintable("for Windows" + over))
                << "openvpn-site-windows.ovpn" << protocol << windowsSite << besidePushed;
            QTest::newRow(qPrintable("for OpenVPN 2.6, with dns lines" + over))
                << "openvpn-site-dns-lines.ovpn" << protocol << dnsSite << ofDns;
        }
    }

    void connectsAsProvidersWriteThem()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, protocol);
        QFETCH(QStringList, leftOut);
        QFETCH(QStringList, nameServers);

        writeSite(protocol, fill(readFile(ConfigDirectory::fixturePath(fixture)), protocol));
        LogCapture log;
        auto engine = std::make_unique<EngineLab>(mtu(0));
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const int from = engine->calls().size();
        engine->start(EngineLab::openVpnPreferences(protocol));
        const bool connected = engine->waitFor("state:CONNECTED", from) >= 0;
        QStringList inResolvConf = ClientView::nameServers();
        const bool stopped = engine->stop();
        engine.reset();
        QVERIFY2(connected, qPrintable(log.timeline()));
        QVERIFY(stopped);

        for (const QString &note : leftOut) {
            const QString line = "OPENVPN STDOUT: openvpn launcher: "
                + QString::fromUtf8(fill(note.toUtf8(), protocol));
            QVERIFY2(log.lines().contains(line), qPrintable(line + '\n' + log.timeline()));
        }
        nameServers
            .replaceInStrings(QRegularExpression("^pushed$"), NetworkLab::vpnResolver(protocol))
            .replaceInStrings(QRegularExpression("^"), "nameserver ");
        nameServers.sort();
        inResolvConf.sort();
        QCOMPARE(inResolvConf, nameServers);
        QVERIFY2(
            !QFile::exists(m_hooks.filePath("ran")), readFile(m_hooks.filePath("ran")).constData());
    }

    // Leaving a plugin out would connect what the site does not mean, and
    // root must never load it: the site is refused, naming the line and why.
    void refusesASiteWithAPlugin_data()
    {
        QTest::addColumn<QString>("fixture");

        QTest::newRow("generated") << "openvpn-site-generated-inline.ovpn";
        QTest::newRow("with dns lines") << "openvpn-site-dns-lines.ovpn";
    }

    void refusesASiteWithAPlugin()
    {
        QFETCH(QString, fixture);

        const QByteArray site = fill(readFile(ConfigDirectory::fixturePath(fixture)), "udp");
        writeSite("udp", site + "plugin /usr/lib/openvpn/plugin.so\n");
        LogCapture log;
        auto engine = std::make_unique<EngineLab>(mtu(0));
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const int from = engine->calls().size();
        engine->start(EngineLab::openVpnPreferences("udp"));
        QVERIFY2(engine->waitFor("disconnected", from) >= 0, qPrintable(log.timeline()));
        const QList<RecordedCall> calls = engine->calls().mid(from);
        QVERIFY(std::none_of(calls.begin(), calls.end(),
            [](const RecordedCall &call) { return EngineLab::matches(call, "state:CONNECTED"); }));
        engine.reset();
        const QString refusal = QString("openvpn launcher: configuration line %1: plugin: not "
                                        "allowed: root OpenVPN would load the code or run the "
                                        "program it names")
                                    .arg(site.count('\n') + 1);
        QVERIFY2(log.lines().contains("OPENVPN STDERR: " + refusal), qPrintable(log.timeline()));
    }

    // The lab's servers push their MTU, 1500, to clients that announce they
    // take one. The user's stays in force, also when the site asks for the
    // server's with a pull filter of its own; without a choice of the user's
    // the server's is in force, even over the site's own.
    void usersMtuOverThePushedOne_data()
    {
        QTest::addColumn<int>("chosen"); // 0: none
        QTest::addColumn<QByteArray>("added"); // to the lab's site
        QTest::addColumn<int>("inForce");

        QTest::newRow("no choice: the server's over the site's")
            << 0 << QByteArray("tun-mtu 1400\n") << 1500;
        QTest::newRow("the user's") << 1300 << QByteArray() << 1300;
        QTest::newRow("the user's, the site accepting the server's")
            << 1300 << QByteArray("pull-filter accept tun-mtu\n") << 1300;
    }

    void usersMtuOverThePushedOne()
    {
        QFETCH(int, chosen);
        QFETCH(QByteArray, added);
        QFETCH(int, inForce);

        writeSite("udp", m_labSites.value("udp") + added);
        auto engine = std::make_unique<EngineLab>(mtu(chosen));
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const int from = engine->calls().size();
        engine->start(EngineLab::openVpnPreferences("udp"));
        const bool connected = engine->waitFor("state:CONNECTED", from) >= 0;
        const QStringList mtus = ClientView::linkMtus().filter(QRegularExpression("^tun"));
        const bool stopped = engine->stop();
        engine.reset();
        QVERIFY(connected);
        QVERIFY(stopped);
        QVERIFY2(m_lab->serverLog("udp").contains(",tun-mtu 1500'"), "the server pushed no MTU");
        QCOMPARE(mtus.size(), 1);
        QCOMPARE(mtus.first().section(' ', 1).toInt(), inForce);
    }

private:
    // The fixture's placeholders filled for the lab and the protocol.
    QByteArray fill(QByteArray site, const QString &protocol) const
    {
        const bool udp = protocol == "udp";
        ConfigDirectory &config = m_lab->configDirectory();
        return site.replace("%PROTO%", protocol.toUtf8())
            .replace(
                "%PORT%", QByteArray::number(udp ? NetworkLab::udpPort() : NetworkLab::tcpPort()))
            .replace("%SITE_DNS%", siteNameServer.toUtf8())
            .replace("%HOOK%", m_hooks.filePath("hook").toUtf8())
            .replace("%CA%", readFile(m_lab->caCertificate()))
            .replace("%CERT%", readFile(config.filePath("client.crt")))
            .replace("%KEY%", readFile(config.filePath("client.key")))
            .replace("%TLS_CRYPT%", readFile(config.filePath("ta.key")));
    }

    // The site the lab's catalogue names for the protocol.
    void writeSite(const QString &protocol, const QByteArray &site)
    {
        m_lab->configDirectory().write(NetworkLab::openVpnConfig(protocol), site);
    }

    QMap<QString, QByteArray> m_labSites;
    QTemporaryDir m_hooks;
};

KELVORAN_ROOT_TEST_MAIN(TestProviderSites)
#include "tst_providersites.moc"
