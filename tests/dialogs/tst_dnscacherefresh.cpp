/*
 * Runs a real DNS cache refresh from the settings dialog against a dnsmasq in a peer network
 * namespace. The set-up builds the network once: an address for the resolver, a default route to
 * the peer, a socket that swallows one name's queries, and resolv.conf last. Each data row then
 * fills a fresh catalogue, drops to the test user, presses the button and lets the refresh end in
 * its own way. Afterwards the routes, the log and the cache file are compared with what that
 * ending should leave.
 */
#include "ConfigDirectory.h"
#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "PeerNamespace.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"
#include "WhenModalShown.h"
#include "XDriver.h"

#include "dialogs/SettingsDialog.h"
#include "gui/ProgressBarDialog.h"
#include "protection/DnsJson.h"
#include "protection/createOsAbstraction.h"
#include "serverlist/ServerCatalogue.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUdpSocket>
#include <functional>
#include <memory>

using kelvoran::test::LogCapture;
using kelvoran::test::NamespaceSandbox;
using kelvoran::test::PeerNamespace;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;
using kelvoran::test::XDriver;

namespace {

const QString resolver = QStringLiteral("192.0.2.53");
// dnsmasq sends the unanswered name here, where nothing answers.
const QString silentPort = QStringLiteral("5353");

// Asks for the host route alone. The default route also leads to the resolver but does not match
// the /32, so an empty answer means that no route of its own is in place.
QString routeToResolver()
{
    QString output;
    NamespaceSandbox::run("ip", { "-4", "route", "show", resolver + "/32" }, &output);
    return output.trimmed();
}

ProgressBarDialog *shownProgress()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<ProgressBarDialog *>(widget);
        if (dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Runs action once the progress dialog shows the name (inside its modal
// run); the action gets the dialog. A dialog that does not get there, or
// stays open after the action, fails the test within a bound and is ended.
std::shared_ptr<const kelvoran::test::ModalRun> whenLookingUp(
    const QString &name, const std::function<void(ProgressBarDialog *)> &action)
{
    // Both functions run later, from inside the modal run, so they hold copies of the name and the
    // action. Waiting for the name in the label, and not just for the window, makes sure the
    // refresh has reached that look-up.
    return kelvoran::test::driveModal(
        "ProgressBarDialog looking up " + name,
        [name](QWidget *modal) {
            auto *dialog = qobject_cast<ProgressBarDialog *>(modal);
            return dialog && dialog->findChild<QLabel *>("progressDescripcion")->text() == name;
        },
        [action](QWidget *modal) { action(qobject_cast<ProgressBarDialog *>(modal)); });
}

QStringList cachedHosts()
{
    // QJsonObject gives its keys in sorted order, so the result can be compared directly with the
    // sorted names of the data rows.
    return DnsJson::loadLocal().value("resolve").toObject().keys();
}

} // namespace

// "Refresh Cache" of the settings dialog for real, pressed through the X
// server: the OS layer routes to the system's resolver (dnsmasq in a peer
// namespace) while the look-ups run and takes the routes back however the
// refresh ends (Abort, the progress window's frame); the answers land in
// "dns_local.json".
class TestDnsCacheRefresh : public QObject {
    Q_OBJECT

    std::unique_ptr<PeerNamespace> m_peer;
    QSharedPointer<QProcess> m_dnsmasq;
    std::unique_ptr<QUdpSocket> m_silent;

private slots:
    void initTestCase()
    {
        // Comes first, because the steps below add a default route and overwrite /etc/resolv.conf.
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        m_peer = std::make_unique<PeerNamespace>("dcres", "198.51.100.1/24", "198.51.100.2/24");
        QVERIFY(m_peer->isUp());
        QCOMPARE(m_peer->run("ip", { "addr", "add", resolver + "/32", "dev", "lo" }), 0);
        QCOMPARE(
            NamespaceSandbox::run("ip", { "route", "add", "default", "via", "198.51.100.2" }), 0);
        // The socket is bound but never read. On a port without a socket the kernel could reply
        // with an ICMP error and end the wait early; this way the query just stays unanswered.
        m_silent = std::make_unique<QUdpSocket>();
        QVERIFY(m_silent->bind(QHostAddress("198.51.100.1"), silentPort.toUShort()));
        // With no configuration file, hosts file or upstream from resolv.conf, the answers depend
        // on these arguments alone. The more specific domain wins: slow.refresh.kelvoran is
        // forwarded to the silent socket, the three names with an address are answered at once,
        // and other names under refresh.kelvoran are not forwarded.
        m_dnsmasq = m_peer->start("/usr/sbin/dnsmasq",
            { "--keep-in-foreground", "--no-daemon", "--conf-file=/dev/null", "--no-resolv",
                "--no-hosts", "--user=root", "--pid-file=", "--log-facility=-", "--bind-interfaces",
                "--listen-address=" + resolver,
                "--server=/slow.refresh.kelvoran/198.51.100.1#" + silentPort,
                "--local=/refresh.kelvoran/", "--address=/dallas-1.refresh.kelvoran/203.0.113.21",
                "--address=/dallas-2.refresh.kelvoran/203.0.113.22",
                "--address=/wg.dallas.refresh.kelvoran/203.0.113.23" });
        QVERIFY(m_dnsmasq);
        // readAll takes what it returns out of the buffer, so the pieces are collected; the
        // message could otherwise be missed when it arrives in two parts.
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT(
            (output += m_dnsmasq->readAll()).contains("started, version"), 10000);
        QFile resolvConf("/etc/resolv.conf");
        QVERIFY(resolvConf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        resolvConf.write(("nameserver " + resolver + "\n").toUtf8());
    }

    void cleanupTestCase()
    {
        // The process runs inside the namespace, so it is released before the namespace goes.
        m_dnsmasq.reset();
        m_peer.reset();
    }

    void refresh_data()
    {
        // The column names holds the sorted host names the catalogue must yield, and cached those
        // that must end up in the local file. They differ where a refresh is broken off, which
        // leaves no file, and where the names are already addresses.
        QTest::addColumn<QString>("remotes");
        QTest::addColumn<bool>("wireGuardList");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("cached");
        QTest::newRow("every name answered")
            << "remotes-named.ovpn" << true << "finished"
            << QStringList { "dallas-1.refresh.kelvoran", "dallas-2.refresh.kelvoran",
                   "wg.dallas.refresh.kelvoran" }
            << QStringList { "dallas-1.refresh.kelvoran", "dallas-2.refresh.kelvoran",
                   "wg.dallas.refresh.kelvoran" };
        QTest::newRow("Abort while a name is unanswered")
            << "remotes-one-unanswered.ovpn" << false << "abort"
            << QStringList { "dallas-1.refresh.kelvoran", "slow.refresh.kelvoran" }
            << QStringList();
        QTest::newRow("progress window closed while a name is unanswered")
            << "remotes-one-unanswered.ovpn" << false << "close"
            << QStringList { "dallas-1.refresh.kelvoran", "slow.refresh.kelvoran" }
            << QStringList();
        // Nothing to look up: the pass ends inside its start, before the
        // progress window could show.
        QTest::newRow("names that are addresses")
            << "remotes-addresses.ovpn" << false << "early"
            << QStringList { "198.51.100.10", "203.0.113.10" } << QStringList();
        QTest::newRow("empty catalogue")
            << "" << false << "early" << QStringList() << QStringList();
    }

    void refresh()
    {
        QFETCH(QString, remotes);
        QFETCH(bool, wireGuardList);
        QFETCH(QString, ending);
        QFETCH(QStringList, names);
        QFETCH(QStringList, cached);
        ConfigDirectory config;
        if (!remotes.isEmpty()) {
            config.addFixture("dns-refresh-catalogue/configs2.csv", "configs2.csv");
            config.addFixture("dns-refresh-catalogue/" + remotes, "usa-dallas-udp.ovpn");
        }
        if (wireGuardList)
            config.addFixture("dns-refresh-catalogue/wireguard.json", "wireguard.json");
        // A file left by an earlier row would hide whether this refresh wrote one. The two trees
        // are then handed to the test user, because the dialog below runs with that user's ids and
        // must be able to write there.
        DnsJson::removeLocalFile();
        QVERIFY(TestUser::ownTree(config.path()));
        QVERIFY(TestUser::ownTree(qEnvironmentVariable("HOME")));

        const std::unique_ptr<OsAbstraction> os = createOsAbstraction();
        QString routeWhileRunning;
        QStringList shownNames;
        bool hung = false;
        LogCapture log;
        {
            // The ids stay dropped until the end of this block, and the dialog, declared later, is
            // destroyed before they are restored.
            ScopedUserIds user;
            QVERIFY(user.isDropped());
            QStringList hosts = allServerHostNames();
            hosts.sort();
            QCOMPARE(hosts, names);
            SettingsDialog dialog(nullptr, os.get(), nullptr, false, true);
            auto *cleanCache = dialog.findChild<QPushButton *>("cleanDNSCache");
            // Disabled by hand, so that finding it enabled afterwards proves the refresh did it.
            // After Abort or a closed window it must still be disabled.
            cleanCache->setEnabled(false);
            std::shared_ptr<const kelvoran::test::ModalRun> lookingUp;
            if (ending == "abort" || ending == "close") {
                lookingUp
                    = whenLookingUp("slow.refresh.kelvoran", [&](ProgressBarDialog *progress) {
                          // The route is read here, during the look-up, because it is gone again
                          // once the click on the refresh button returns.
                          routeWhileRunning = routeToResolver();
                          // The click and the close go through the X server and need a window that
                          // is really on the screen.
                          QVERIFY(
                              QTest::qWaitForWindowExposed(progress, kelvoran::test::scaled(5000)));
                          if (ending == "abort")
                              QVERIFY(XDriver::click(progress->findChild<QPushButton *>("abort")));
                          else
                              QVERIFY(XDriver::closeFromFrame(progress->winId()));
                      });
            }
            // A refresh left hanging would block here: closed after a while
            // and reported.
            QTimer watchdog;
            // The refresh button's click blocks, but the progress window's modal run keeps
            // handling events, so this timer can still fire. It has to be started before the click
            // and is stopped right after it.
            watchdog.setSingleShot(true);
            connect(&watchdog, &QTimer::timeout, [&] {
                if (ProgressBarDialog *progress = shownProgress()) {
                    hung = true;
                    progress->close();
                }
            });
            watchdog.start(kelvoran::test::scaled(20000));
            QTest::mouseClick(
                dialog.findChild<QPushButton *>("refreshDNSCacheNow"), Qt::LeftButton);
            watchdog.stop();
            if (lookingUp)
                KELVORAN_VERIFY_CLOSED(lookingUp);
            QCOMPARE(cleanCache->isEnabled(), ending == "finished" || ending == "early");
        }
        QVERIFY(!hung);
        QVERIFY(!shownProgress());
        // Applies to each ending: the route to the resolver must be gone, and both log messages
        // must be there even when there was nothing to look up.
        QCOMPARE(routeToResolver(), QString());
        QVERIFY2(log.lines().contains("Protecting routes to DNS")
                && log.lines().contains("Removing routes to DNS"),
            qPrintable(log.text()));
        QCOMPARE(cachedHosts(), cached);
        // The file tells two empty results apart: a refresh that ended early writes it without
        // hosts, while one that was broken off writes none.
        QCOMPARE(DnsJson::localFileExists(), ending == "finished" || ending == "early");
        if (ending == "finished") {
            QCOMPARE(DnsJson::hostAddresses(DnsJson::loadLocal(), "wg.dallas.refresh.kelvoran"),
                QList<QHostAddress> { QHostAddress("203.0.113.23") });
            // The filter keeps just the two closing messages, so the comparison checks that
            // completion is reported before the stop and that each appears once.
            const QStringList order = log.lines(QtDebugMsg)
                                          .filter(QRegularExpression(
                                              "^(Stop Refreshing|Refreshing DNS Cache Complete)"));
            QCOMPARE(order,
                (QStringList { "Refreshing DNS Cache Complete", "Stop Refreshing DNS Cache" }));
        }
        if (ending == "abort" || ending == "close") {
            // The gateway is that of the default route set up in initTestCase, so the host route
            // must have been derived from the path in use.
            QVERIFY2(routeWhileRunning.startsWith(resolver + " via 198.51.100.2"),
                qPrintable(routeWhileRunning));
            QVERIFY(log.lines(QtDebugMsg).contains("Stop Refreshing DNS Cache"));
        }
    }
};

KELVORAN_ROOT_TEST_MAIN(TestDnsCacheRefresh)
#include "tst_dnscacherefresh.moc"
