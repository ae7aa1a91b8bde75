/*
 * Feeds connection states to the status screen's model and compares the texts, colours and flags
 * it then shows. The usual test takes the fresh model made by init(), calls showConnectingServer
 * to begin an attempt, delivers one or more ConnectedState reports and reads the properties. The
 * favourite and traffic tests go through a main window instead, so they also cover the way from
 * the window's calls to the model. Pins and favourites are kept in GuiSettings, which outlasts a
 * model, so init() removes them each time.
 */
#include "MainWindowFixture.h"
#include "ScreenModelFixture.h"
#include "TestMain.h"
#include "TestTime.h"

#include "messaging/ByteCount.h"
#include "messaging/ConnectedState.h"
#include "qml/QmlGuiStatusModel.h"
#include "qml/QmlGuiStatusModelHelper.h"
#include "serverlist/IpSecConnectionParameters.h"
#include "serverlist/OpenConnectConnectionParameters.h"
#include "serverlist/WireGuardConnectionParameters.h"
#include "settings/GuiSettings.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <memory>

using namespace kelvoran::test;

// Lets the enum travel through a test data column and QFETCH. The macro has to stand outside any
// namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(ConnectedState::PublicIpDetectionState)

namespace {

// Grey is expected before any report of the attempt, green for exactly "CONNECTED" and red for
// other reported states.
const QString grey = QStringLiteral("#6e7275");
const QString green = QStringLiteral("#55ce33");
const QString red = QStringLiteral("#d91219");
const QString whatsMyIp = QStringLiteral("https://support.lab.example/whatsmyip");
// The three addresses differ, so a row shows whether its text came from the report, the pin or the
// site's dedicated address.
const QString server = QStringLiteral("198.51.100.10");
const QString pinned = QStringLiteral("198.51.100.20");
const QString dedicated = QStringLiteral("198.51.100.77");

// A state report of the VPN program in the attempt.
ConnectedState report(const QString &state, const QString &remoteIp = server,
    const QString &localIp = QStringLiteral("203.0.113.200"), const QString &dnsName = QString(),
    const QSharedPointer<ConnectionParameters> &parameters = openVpnAttempt())
{
    // States are built in layers: the inner one takes the parameters, the outer one copies it and
    // adds the reported fields. secrecy() adds its TLS and DTLS layers in the same way.
    return ConnectedState(
        ConnectedState(parameters, false), state, QString(), localIp, remoteIp, dnsName);
}

// The row as "label | text | tool tips | pin shown, checked, enabled | pin tool tip".
QString describeRemoteIpRow(const QmlGuiStatusModel &model)
{
    // The label and the address must carry the same tool tip; if they do not, the third field
    // reads "tool tips differ" and the comparison fails. Booleans print as digits, so "1 0 1"
    // means the pin is shown, unchecked and enabled.
    return QStringList { model.remoteIpLabel(), model.remoteIpText(),
        model.toolTipRemoteIpLabel() == model.toolTipRemoteIp() ? model.toolTipRemoteIp()
                                                                : "tool tips differ",
        QString("%1 %2 %3")
            .arg(model.showPinServer())
            .arg(model.checkedPin())
            .arg(model.enablePinServerIp()),
        model.toolTipPinServerIp() }
        .join(" | ");
}

} // namespace

// The status screen's model: what an attempt start shows for each tunnel
// type, then each connection state, the clock, pinning and traffic.
class TestStatusModel : public QObject {
    Q_OBJECT

private slots:
    // Made once and owned by the test object, so it stays alive through all the tests.
    void initTestCase() { m_catalogue = parametersCatalogue(); }

    void init()
    {
        // Cleaned before the model is built, so the model cannot start from a pin or favourite
        // that an earlier test left.
        GuiSettings settings;
        settings.removePinnedIp(dallas);
        settings.removeFavorite(dallas);
        m_model = std::make_unique<QmlGuiStatusModel>(whatsMyIp, nullptr);
    }

    // Destroying the model here also ends a clock that a test left running.
    void cleanup() { m_model.reset(); }

    // The flags column reads isObsTCP, stealthIcon and isSSLConnection. An empty hmac column means
    // that the HMAC widget is off.
    void attemptStart_data()
    {
        QTest::addColumn<QSharedPointer<ConnectionParameters>>("parameters");
        QTest::addColumn<QString>("tunnelType");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("cipher");
        QTest::addColumn<QString>("hmac");
        QTest::addColumn<QString>("flags");

        QTest::newRow("OpenVPN with a digest") << openVpnAttempt() << "OpenVPN"
                                               << "UDP"
                                               << "AES-256-GCM"
                                               << "SHA512"
                                               << "0 0 0";
        // The row expects SHA1, which is OpenVPN's default for its auth option.
        QTest::newRow("OpenVPN without one") << openVpnAttempt(53) << "OpenVPN"
                                             << "UDP"
                                             << "AES-128-GCM"
                                             << "SHA1"
                                             << "0 0 0";
        QTest::newRow("OpenVPN scrambled") << openVpnAttempt(8080) << "OpenVPN"
                                           << "TCP"
                                           << "AES-256-CBC"
                                           << "SHA256"
                                           << "1 0 0";
        // Compared with the first row only a flag changes: ShadowSocks sets the second and stunnel
        // the third, while protocol, cipher and digest stay as they were.
        QTest::newRow("OpenVPN ShadowSocks")
            << openVpnAttempt(1194, SecureTunnelShadowSocks) << "OpenVPN"
            << "UDP"
            << "AES-256-GCM"
            << "SHA512"
            << "0 1 0";
        QTest::newRow("OpenVPN stunnel") << openVpnAttempt(1194, SecureTunnelSTunnel) << "OpenVPN"
                                         << "UDP"
                                         << "AES-256-GCM"
                                         << "SHA512"
                                         << "0 0 1";
        // The cast to the base pointer is needed because a value must have exactly the type its
        // column was declared with; a pointer to the derived class would be rejected.
        QTest::newRow("OpenConnect") << QSharedPointer<ConnectionParameters>(
            QSharedPointer<OpenConnectConnectionParameters>::create(
                fixtureSite(), ConnectVia::tcp(), false))
                                     << "OpenConnect"
                                     << "TCP"
                                     << "n/a" << QString() << "0 0 0";
        // WireGuard and IPsec leave the cipher empty, unlike OpenConnect, which shows "n/a".
        QTest::newRow("WireGuard") << QSharedPointer<ConnectionParameters>(
            QSharedPointer<WireGuardConnectionParameters>::create(fixtureSite(), 9443, false))
                                   << "WireGuard"
                                   << "UDP" << QString() << QString() << "0 0 0";
        QTest::newRow("IPsec") << QSharedPointer<ConnectionParameters>(
            QSharedPointer<IpSecConnectionParameters>::create(fixtureSite(), false))
                               << "IpSec"
                               << "UDP" << QString() << QString() << "0 0 0";
    }
    void attemptStart()
    {
        QFETCH(QSharedPointer<ConnectionParameters>, parameters);
        QFETCH(QString, tunnelType);
        QFETCH(QString, protocol);
        QFETCH(QString, cipher);
        QFETCH(QString, hmac);
        QFETCH(QString, flags);

        QmlGuiStatusModel &model = *m_model;
        // What a previous connection left.
        model.helper()->vpnConnectionState(report("CONNECTED"));
        // A marker that shows whether the attempt start writes the digest text at all.
        model.setTextHmac("left over");
        model.helper()->showConnectingServer(parameters);

        QCOMPARE(model.tunnelTypeName(), tunnelType);
        QCOMPARE(model.protocol(), protocol);
        QCOMPARE(model.cipher(), cipher);
        // Without a digest the widget is switched off and its old text is left alone, so "left
        // over" must still be there. With one, the text is replaced.
        QCOMPARE(model.enableHmacWidget(), !hmac.isEmpty());
        QCOMPARE(model.textHmac(), hmac.isEmpty() ? "left over" : hmac);
        QCOMPARE(QString("%1 %2 %3")
                     .arg(model.isObsTCP())
                     .arg(model.stealthIcon())
                     .arg(model.isSSLConnection()),
            flags);
        QCOMPARE(model.flag(), QStringLiteral(":/images/flag_us.png"));
        QCOMPARE(model.flagSvg(), QStringLiteral(":/images/flag_us.svg"));
        QCOMPARE(model.country(), QStringLiteral("United States"));
        QCOMPARE(model.city(), QStringLiteral("Dallas"));
        // From here on, the values set by the earlier "CONNECTED" report must have gone back to
        // "n/a" or their neutral form.
        QCOMPARE(model.statusText(), QStringLiteral("n/a"));
        QCOMPARE(model.statusColor(), grey);
        QCOMPARE(model.statusIconColor(), grey);
        QCOMPARE(model.pfsAndTlsVersionText(), QStringLiteral("n/a / n/a"));
        QCOMPARE(model.pfsAndTlsVersionToolTip(), QString());
        QCOMPARE(model.localIp(), QStringLiteral("n/a"));
        QCOMPARE(model.publicIp(), QStringLiteral("n/a"));
        QCOMPARE(model.sentByte(), QStringLiteral("n/a"));
        QCOMPARE(model.receivedByte(), QStringLiteral("n/a"));
        QCOMPARE(model.connectedFor(), QStringLiteral("n/a"));
        QCOMPARE(describeRemoteIpRow(model),
            "Remote IP | n/a | VPN is using a random IP address. | 1 0 0 | IP address pinning "
            "is available when VPN is connected.");
        // The earlier "CONNECTED" report had started the clock, so this proves that a new attempt
        // stops it.
        QVERIFY(!model.helper()->isClockRunning());
        QVERIFY(!model.stealthLabel());
        QVERIFY(!model.enableCipherIcon());
    }

    void connectionStates_data()
    {
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QString>("localIp");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<bool>("clockRuns");

        QTest::newRow("connected")
            << QStringList { "CONNECTED" } << "203.0.113.200" << green << true;
        // Leaving "CONNECTED" turns the colour red and stops the clock; the next row shows that
        // both recover when the state returns.
        QTest::newRow("then reconnecting")
            << QStringList { "CONNECTED", "RECONNECTING" } << "203.0.113.200" << red << false;
        QTest::newRow("then connected again")
            << QStringList { "CONNECTED", "RECONNECTING", "CONNECTED" } << "203.0.113.200" << green
            << true;
        // The comparison with "CONNECTED" is case-sensitive: the lower-case word is shown as it
        // came, but in red and without a clock.
        QTest::newRow("letter case counts")
            << QStringList { "connected" } << "203.0.113.200" << red << false;
        // A missing local address is shown as "n/a" and does not keep the state from counting as
        // connected.
        QTest::newRow("no local address")
            << QStringList { "CONNECTED" } << QString() << green << true;
    }
    void connectionStates()
    {
        QFETCH(QStringList, states);
        QFETCH(QString, localIp);
        QFETCH(QString, colour);
        QFETCH(bool, clockRuns);

        QmlGuiStatusModel &model = *m_model;
        model.helper()->showConnectingServer(openVpnAttempt());
        // States are delivered one after another and checked only after the last, so the row's
        // colour and clock belong to the end of the sequence.
        for (const QString &state : states)
            model.helper()->vpnConnectionState(report(state, server, localIp, "vpn.lab.example"));
        QCOMPARE(model.statusText(), states.last());
        QCOMPARE(model.statusColor(), colour);
        QCOMPARE(model.statusIconColor(), colour);
        QCOMPARE(model.localIp(), localIp.isEmpty() ? "n/a" : localIp);
        QCOMPARE(model.dnsName(), QStringLiteral("vpn.lab.example"));
        QCOMPARE(model.helper()->isClockRunning(), clockRuns);
    }

    void remoteIpRow_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<bool>("pin");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("remoteIp");
        QTest::addColumn<QString>("row");

        // The tip names the stored pin, even when the reported remote address is a different one,
        // as in the first row.
        const QString pinnedTip = "VPN is using the pinned IP address " + pinned + '.';
        const QString notYet = "IP address pinning is available when VPN is connected.";
        QTest::newRow("pinned") << QString() << true << "CONNECTED" << server
                                << "Pinned IP | " + server + " | " + pinnedTip
                + " | 1 1 1 | Disable pinned IP address.";
        // With no remote address reported, the pinned one fills the text. The pin is checked but
        // stays disabled until the state is "CONNECTED".
        QTest::newRow("pinned, no remote yet")
            << QString() << true << "CONNECTING" << QString()
            << "Pinned IP | " + pinned + " | " + pinnedTip + " | 1 1 0 | " + notYet;
        // The pin's tool tip stays as the attempt start wrote it.
        QTest::newRow("dedicated") << dedicated << false << "CONNECTED" << server
                                   << "Dedicated IP | " + server
                + " | VPN is using a dedicated IP address. | 0 0 1 | " + notYet;
        // The site's own address fills the gap while no remote one is known. The pin is hidden for
        // dedicated sites, yet its enabled flag still follows the state: 1 when connected above, 0
        // here.
        QTest::newRow("dedicated, no remote yet") << dedicated << false << "WAIT" << QString()
                                                  << "Dedicated IP | " + dedicated
                + " | VPN is using a dedicated IP address. | 0 0 0 | " + notYet;
        QTest::newRow("random") << QString() << false << "CONNECTED" << server
                                << "Remote IP | " + server
                + " | VPN is using a random IP address. | 1 0 1 | Pin VPN to IP address " + server;
        // A reported address is shown in any state, but it can be pinned only while connected, so
        // the flag falls to 0 and the tip returns to the waiting text.
        QTest::newRow("random, not connected")
            << QString() << false << "RECONNECTING" << server
            << "Remote IP | " + server + " | VPN is using a random IP address. | 1 0 0 | " + notYet;
    }
    void remoteIpRow()
    {
        QFETCH(QString, site);
        QFETCH(bool, pin);
        QFETCH(QString, state);
        QFETCH(QString, remoteIp);
        QFETCH(QString, row);

        // The site column holds the dedicated address; the rows that leave it empty get the pinned
        // or random texts.
        const KelvoranServerSite record = fixtureSite(site);
        // The address and its switch are separate settings, and both are needed for a pin to
        // count. They are stored before the attempt starts, because that call already writes the
        // row.
        if (pin) {
            GuiSettings settings;
            settings.setPinnedIp(record.serverSiteId(), QHostAddress(pinned));
            settings.setPinnedIpEnabled(record.serverSiteId(), true);
        }
        QmlGuiStatusModel &model = *m_model;
        model.helper()->showConnectingServer(openVpnAttempt(1194, SecureTunnelNone, record));
        // The report comes second, since the attempt start resets the row and would wipe the
        // remote address.
        model.helper()->vpnConnectionState(report(state, remoteIp));
        QCOMPARE(describeRemoteIpRow(model), row);
    }

    void secrecy_data()
    {
        QTest::addColumn<bool>("isPfs");
        QTest::addColumn<QString>("tlsVersion");
        QTest::addColumn<QString>("cipherInfo");
        QTest::addColumn<QString>("dtlsVersion");
        QTest::addColumn<QString>("dtlsCipherInfo");
        QTest::addColumn<QString>("row");

        QTest::newRow("PFS") << true << "TLSv1.3"
                             << "TLS_AES_256_GCM_SHA384" << QString() << QString()
                             << "PFS / TLS | Yes / TLSv1.3 | TLS_AES_256_GCM_SHA384 | "
                                "TLS_AES_256_GCM_SHA384";
        // The cipher named in the report replaces the one from the attempt's parameters, and it
        // also becomes the tool tip of the version.
        QTest::newRow("no PFS") << false << "TLSv1.2"
                                << "AES256-SHA" << QString() << QString()
                                << "PFS / TLS | No / TLSv1.2 | AES256-SHA | AES256-SHA";
        // Without a TLS version the missing secrecy reads "n/a", not "No", and the version after
        // the slash is empty. No cipher was reported either, so the attempt's own AES-256-GCM
        // remains.
        QTest::newRow("nothing known") << false << QString() << QString() << QString() << QString()
                                       << "PFS / TLS | n/a /  |  | AES-256-GCM";
        // When DTLS is reported, its version and cipher take the place of the TLS ones, and the
        // label changes with them.
        QTest::newRow("DTLS") << true << "TLSv1.3"
                              << "TLS_AES_128_GCM_SHA256"
                              << "DTLSv1.2"
                              << "ECDHE-RSA-AES256-GCM-SHA384"
                              << "PFS / DTLS | Yes / DTLSv1.2 | ECDHE-RSA-AES256-GCM-SHA384 | "
                                 "ECDHE-RSA-AES256-GCM-SHA384";
    }
    void secrecy()
    {
        QFETCH(bool, isPfs);
        QFETCH(QString, tlsVersion);
        QFETCH(QString, cipherInfo);
        QFETCH(QString, dtlsVersion);
        QFETCH(QString, dtlsCipherInfo);
        QFETCH(QString, row);

        QmlGuiStatusModel &model = *m_model;
        model.helper()->showConnectingServer(openVpnAttempt());
        ConnectedState state(report("CONNECTED"), isPfs, tlsVersion, cipherInfo);
        // The DTLS layer is added only when the row has a version, so the other rows test a state
        // that never received one.
        if (!dtlsVersion.isEmpty())
            state = ConnectedState(state, dtlsVersion, dtlsCipherInfo);
        model.helper()->vpnConnectionState(state);
        QCOMPARE(QStringList({ model.pfsAndTlsLabelText(), model.pfsAndTlsVersionText(),
                                 model.pfsAndTlsVersionToolTip(), model.cipher() })
                     .join(" | "),
            row);
    }

    void publicIp_data()
    {
        QTest::addColumn<ConnectedState::PublicIpDetectionState>("detection");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("cycle");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("toolTip");

        // The detected address equals the remote address of the report, so a link reading
        // "Verified" replaces it. The next row has a different address, which is shown as it is.
        QTest::newRow("verified") << ConnectedState::DETECTED << server << 0
                                  << "<a href=\"" + whatsMyIp
                + "\" style=\"color: #FFFFFF\">Verified</a>"
                                  << "Detecting";
        QTest::newRow("detected") << ConnectedState::DETECTED << "203.0.113.9" << 0 << "203.0.113.9"
                                  << "203.0.113.9";
        QTest::newRow("failed") << ConnectedState::FAILED << QString() << 0 << "n/a"
                                << "Please try again.";
        // The number of dots depends on the cycle: 6 gives two and 4 gives none, which fits a
        // remainder by 4. The tool tip carries no dots.
        QTest::newRow("detecting, cycle 6")
            << ConnectedState::DETECTING << QString() << 6 << "Detecting.."
            << "Detecting";
        QTest::newRow("detecting, cycle 4")
            << ConnectedState::DETECTING << QString() << 4 << "Detecting"
            << "Detecting";
        QTest::newRow("not applicable") << ConnectedState::NOT_APPLICABLE << QString() << 0 << "n/a"
                                        << "n/a";
    }
    void publicIp()
    {
        QFETCH(ConnectedState::PublicIpDetectionState, detection);
        QFETCH(QString, address);
        QFETCH(int, cycle);
        QFETCH(QString, shown);
        QFETCH(QString, toolTip);

        QmlGuiStatusModel &model = *m_model;
        model.helper()->showConnectingServer(openVpnAttempt());
        // The tool tip of the "Verified" case is the previous event's.
        ConnectedState detecting = report("CONNECTED");
        // This first report sets the tool tip to "Detecting", so the rows with another tip also
        // prove that it is replaced.
        detecting.setDetectedPublicIp(ConnectedState::DETECTING, QHostAddress(), 1);
        model.helper()->vpnConnectionState(detecting);
        ConnectedState state = report("CONNECTED");
        // An empty address column makes a null QHostAddress, as in the rows where nothing was
        // detected.
        state.setDetectedPublicIp(detection, QHostAddress(address), cycle);
        model.helper()->vpnConnectionState(state);
        QCOMPARE(model.publicIp(), shown);
        QCOMPARE(model.toolTipPublicIp(), toolTip);
    }

    void clock_data()
    {
        QTest::addColumn<qint64>("accumulatedMs");
        QTest::addColumn<int>("startedSecondsAgo");
        QTest::addColumn<QString>("shown");

        // The time shown is the accumulated time plus the time since the start: 3600000 ms is one
        // hour, and 5 seconds more make 01:00:05.
        QTest::newRow("an hour and a running start") << qint64(3600000) << 5 << "01:00:05";
        // The start lies 30 seconds ahead of now. The negative difference counts as zero, so only
        // the accumulated hour is shown.
        QTest::newRow("a start in the future") << qint64(3600000) << -30 << "01:00:00";
        // Hours are not folded into days and may take three digits.
        QTest::newRow("a hundred hours") << qint64(100) * 3600000 << 0 << "100:00:00";
        QTest::newRow("just begun") << qint64(0) << 0 << "00:00:00";
    }
    void clock()
    {
        QFETCH(qint64, accumulatedMs);
        QFETCH(int, startedSecondsAgo);
        QFETCH(QString, shown);

        const QDateTime now = QDateTime::currentDateTime();
        QmlGuiStatusModel &model = *m_model;
        // The model's time is frozen at the moment used to build the state, so a slow run cannot
        // add a second to the result.
        model.helper()->setNow([now] { return now; });
        model.helper()->showConnectingServer(openVpnAttempt());
        ConnectedState state = report("CONNECTED");
        // The sign is turned round here: 5 gives a start five seconds in the past, -30 one thirty
        // seconds in the future.
        state.setConnectionTimes(1, now, accumulatedMs, now.addSecs(-startedSecondsAgo));
        model.helper()->vpnConnectionState(state);
        QCOMPARE(model.connectedFor(), shown);
    }

    void clockRunsOnlyWhileConnected()
    {
        QDateTime now = QDateTime::currentDateTime();
        QmlGuiStatusModel &model = *m_model;
        // Captured by reference, unlike in clock(), so that changing the local variable moves the
        // model's time.
        model.helper()->setNow([&now] { return now; });
        // A short interval lets the timer tick soon after the time is moved, instead of after the
        // default second.
        model.helper()->setClockIntervalMs(20);
        model.helper()->showConnectingServer(openVpnAttempt());
        ConnectedState state = report("CONNECTED");
        state.setConnectionTimes(1, now, 0, now);
        model.helper()->vpnConnectionState(state);
        QCOMPARE(model.connectedFor(), QStringLiteral("00:00:00"));
        // 62 seconds on from the start must read 00:01:02.
        now = now.addSecs(62);
        // The timer alone, without an event.
        QTRY_COMPARE(model.connectedFor(), QStringLiteral("00:01:02"));

        ConnectedState reconnecting = report("RECONNECTING");
        // The 62 seconds are now accumulated time, and the invalid start says that nothing is
        // running on top of them.
        reconnecting.setConnectionTimes(1, now, 62000, QDateTime());
        model.helper()->vpnConnectionState(reconnecting);
        // The time moves on by a minute and the wait spans about five intervals of 20 ms before
        // scaling, so a clock that still counted would show it.
        now = now.addSecs(60);
        QTest::qWait(kelvoran::test::scaled(100));
        QCOMPARE(model.connectedFor(), QStringLiteral("00:01:02"));
    }

    void pinningClicks()
    {
        QmlGuiStatusModel &model = *m_model;
        model.helper()->showConnectingServer(openVpnAttempt());
        model.helper()->vpnConnectionState(report("CONNECTED", server));
        // Created after the attempt and the report, so it counts only the changes made by the two
        // clicks.
        QSignalSpy checked(&model, &QmlGuiStatusModel::checkedPinChanged);

        // The slot is called by name through the meta-object, and the call returns false if no
        // such slot can be invoked. The first click stores the current remote address as the pin
        // and switches it on.
        QVERIFY(QMetaObject::invokeMethod(&model, "on_pinServerIP_clicked"));
        GuiSettings settings;
        QCOMPARE(settings.pinnedIp(dallas), QHostAddress(server));
        QVERIFY(settings.isPinnedIpEnabled(dallas));
        QCOMPARE(describeRemoteIpRow(model),
            "Pinned IP | " + server + " | VPN is using the pinned IP address " + server
                + ". | 1 1 1 | Disable pinned IP address.");
        QCOMPARE(checked.count(), 1);

        // The second click only switches the pin off. The stored address stays in the settings,
        // while the row goes back to the random texts.
        QVERIFY(QMetaObject::invokeMethod(&model, "on_pinServerIP_clicked"));
        QVERIFY(!GuiSettings().isPinnedIpEnabled(dallas));
        QCOMPARE(GuiSettings().pinnedIp(dallas), QHostAddress(server));
        QCOMPARE(describeRemoteIpRow(model),
            "Remote IP | " + server
                + " | VPN is using a random IP address. | 1 0 1 | Pin VPN to "
                  "IP address "
                + server);
        // Each click emitted the signal once.
        QCOMPARE(checked.count(), 2);
    }

    void favouriteOfTheAttemptsSite()
    {
        MainWindowFixture fixture;
        QmlGuiStatusModel &model = *fixture.controller().statusModel();
        // The progress report begins the attempt, which tells the model the site that the
        // favourite calls below act on.
        fixture.window->vpnStartupProgress(progress(0, "INIT_CONNECTION"));
        QVERIFY(!model.favorite());
        model.setServerAsFavorite();
        QVERIFY(GuiSettings().isFavorite(dallas));
        // The favourite is read from the model again after this report, while the settings were
        // already checked right after the call.
        fixture.window->vpnConnectionState(report("CONNECTED"));
        QVERIFY(model.favorite());
        model.unsetServerAsFavorite();
        QVERIFY(!GuiSettings().isFavorite(dallas));
    }

    void traffic_data()
    {
        QTest::addColumn<quint64>("received");
        QTest::addColumn<quint64>("sent");
        QTest::addColumn<QString>("receivedText");
        QTest::addColumn<QString>("sentText");
        // 1536 divided by 1024 is 1.5, written with three decimals, whereas 1023 is still below
        // one KiB and stays in whole bytes.
        QTest::newRow("KiB and bytes") << quint64(1536) << quint64(1023) << "1.500 KiB"
                                       << "1023 B";
        QTest::newRow("nothing yet") << quint64(0) << quint64(512) << "0 B"
                                     << "512 B";
    }
    void traffic()
    {
        QFETCH(quint64, received);
        QFETCH(quint64, sent);
        QFETCH(QString, receivedText);
        QFETCH(QString, sentText);
        MainWindowFixture fixture;
        QmlGuiStatusModel &model = *fixture.controller().statusModel();
        // ByteCount takes the received count first; the rows use different numbers for the two, so
        // a swap would show.
        fixture.window->byteCount(ByteCount(received, sent));
        QCOMPARE(model.receivedByte(), receivedText);
        QCOMPARE(model.sentByte(), sentText);
    }

    void requests()
    {
        QmlGuiStatusModel &model = *m_model;
        QSignalSpy stops(&model, &QmlGuiStatusModel::stopOpenVpn);
        QSignalSpy refreshes(&model, &QmlGuiStatusModel::refreshPublicIp);
        // The model only passes these requests on as signals, so each call must give exactly one.
        QVERIFY(QMetaObject::invokeMethod(&model, "emitStopOpenVpn"));
        QVERIFY(QMetaObject::invokeMethod(&model, "emitRefreshPublicIp"));
        QCOMPARE(stops.count(), 1);
        QCOMPARE(refreshes.count(), 1);
        // Pins the default tick at one second, which clockRunsOnlyWhileConnected() overrides with
        // its own interval.
        QCOMPARE(QmlGuiStatusModelHelper::defaultClockIntervalMs, 1000);
    }

private:
    // Declared before the model, so the model is destroyed first if it still exists at the end.
    std::unique_ptr<ConfigDirectory> m_catalogue;
    std::unique_ptr<QmlGuiStatusModel> m_model;
};

// The class is declared in a .cpp file with Q_OBJECT, so its moc output has to be included after
// it, as done below.
KELVORAN_TEST_MAIN(TestStatusModel)
#include "tst_statusmodel.moc"
