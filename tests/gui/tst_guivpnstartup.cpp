/*
 * Checks how GuiVpnStartup sends a start request and how it reacts to the result that comes back:
 * a silent retry, a question box, a web page or nothing. RecordingBackend keeps the commands that
 * would go to the backend, answerBoxes() plays the user, and UrlRecorder stands in for the
 * browser. A row first sends a request, clears the recordings, queues its answers and only then
 * hands in the result, since the boxes open and close during that call. What was shown, sent and
 * opened is compared afterwards with the row's lists.
 */
#include "TestMain.h"

#include "LogCapture.h"
#include "MessageBoxTestTools.h"
#include "NullOsAbstraction.h"
#include "ShellTestTools.h"
#include "gui/MessageBoxKelvoran.h"
#include "gui/ProviderWebPage.h"
#include "model/IpSecConnectionPreferences.h"
#include "serverlist/IpSecConnectionParameters.h"
#include "serverlist/ServerSiteBuilders.h"
#include "settings/BackendSettings.h"
#include "settings/GuiSettings.h"
#include "shell/GuiVpnStartup.h"

#include <QAbstractButton>
#include <QDesktopServices>

using namespace kelvoran::test;

namespace {

// The name given here turns up word for word in the routing question, so the expected text in
// handleStartupResult_data() has to match it.
class RoutingToolOs : public NullOsAbstraction {
public:
    QString routingTableManagerProgram() override { return QStringLiteral("/sbin/ip or /bin/ip"); }
};

// Records the addresses the desktop's URL handler would open.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // Must stay a slot of this name taking a QUrl, because QDesktopServices finds it by the string
    // "open" given in initTestCase().
    void open(const QUrl &url) { opened.append(url); }
};

KelvoranServerSite site(const QString &city)
{
    return listedSite(QStringLiteral("USA"), city);
}

// Builds a new object on each call, so two results for one city are equal in content but are not
// the same object.
QSharedPointer<ConnectionPreferences> preferencesFor(const QString &city)
{
    return QSharedPointer<IpSecConnectionPreferences>::create(toServerSiteDetails(site(city)));
}

// Takes a plain int for the type so that a row can pass a number such as 7 that stands for no
// known result.
VpnStartupResult resultFor(const QString &city, int type, quint8 flags)
{
    return VpnStartupResult(QSharedPointer<IpSecConnectionParameters>::create(site(city), true),
        static_cast<ResultType>(type), QString(), flags);
}

// Answers the boxes in turn, as each is shown; records what each showed.
void answerBoxes(const QStringList &answers, QStringList *shown)
{
    // Ends the chain: once the answers are used up, no further box is waited for.
    if (answers.isEmpty())
        return;
    // The answers are copied into the handler, but shown is a bare pointer, so the caller's list
    // must outlive the last box.
    whenBoxShown([answers, shown](KelvoranMessageBox *box) {
        // Recorded before any button is pressed, as title|text|informative text; an empty last
        // part leaves a trailing bar.
        shown->append(box->windowTitle() + '|' + box->text() + '|' + box->informativeText());
        const QString action = answers.first();
        // The next box may open inside this one's run; answer it after this one ended.
        QTimer::singleShot(0, [answers, shown] { answerBoxes(answers.mid(1), shown); });
        if (action == "close")
            box->close();
        else if (action == "yes")
            box->button(QMessageBox::Yes)->click();
        else if (action == "no")
            box->button(QMessageBox::No)->click();
        else
            box->button(QMessageBox::Cancel)->click();
    });
}

} // namespace

class TestGuiVpnStartup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Has to be in place before any test lets a box open.
        MessageBoxFactory::setInstance(QSharedPointer<MessageBoxKelvoran>::create());
        // Only https addresses are diverted; the handler keeps a pointer to m_urls until
        // cleanupTestCase() removes it.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");
    }

    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    void startVpnRefreshesSiteSettingsFirst()
    {
        // Made before the settings are written, so the favourite mark and the pinned address can
        // only reach it through startVpn().
        const auto preferences = preferencesFor("Dallas");
        const QString id = preferences->serverSiteDetails().serverSiteId();
        {
            GuiSettings settings;
            settings.addFavorite(id);
            settings.setPinnedIp(id, QHostAddress("203.0.113.7"));
            settings.setPinnedIpEnabled(id, true);
        }
        RecordingBackend backend;
        RoutingToolOs os;
        GuiSettings settings;
        GuiVpnStartup(&backend, &settings, &os).startVpn(preferences, "", "", false);

        QCOMPARE(texts(backend.calls), QStringList { "startVpn" });
        // toJson() is taken after the call, so the parameters sent must agree with the object as
        // it stands once refreshed.
        QCOMPARE(backend.calls.first().json.value("parameters").toObject(), preferences->toJson());
        // On a first start the key is left out altogether, not sent as false.
        QVERIFY(!backend.calls.first().json.contains("skip-routing-program-check"));
        // Read back from the caller's own object, which startVpn() updates in place.
        const ServerSiteDetails sent = preferences->serverSiteDetails();
        QVERIFY(sent.isFavorite());
        QCOMPARE(sent.pinnedIp(), QHostAddress("203.0.113.7"));
        QVERIFY(sent.isPinnedIpEnabled());
    }

    // sentBefore: the city of the request this process sent before the
    // result, empty for none; the result is for Dallas.
    void handleStartupResult_data()
    {
        QTest::addColumn<QString>("sentBefore");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<bool>("pageOpened");

        const QString routing = "Network configuration problem detected|Problem detected: the "
                                "program /sbin/ip or /bin/ip failed a simple test. Do you want to "
                                "try to connect anyway?|The connection could not start properly "
                                "and/or leaks are possible.";
        const QString page = providerWebPage(ProviderPage::WireGuardInstall).toString();
        // This box has no informative text, hence the bar at the end.
        const QString wireGuard = "Kelvoran|WireGuard is not installed\nPlease install from " + page
            + "\nClick Yes to open url|";
        const QStringList none;
        const QStringList start { "startVpn" };
        // ":skip" is added by the test when the recorded command carries a true
        // skip-routing-program-check.
        const QStringList retry { "startVpn:skip" };

        // The numbers after the city are the result type and its flags. Type 2 counts as success,
        // 0 as failure, and 1 goes on to the flags.
        QTest::newRow("running") << "Dallas" << 2 << 0 << none << true << none << none << false;
        QTest::newRow("aborted") << "Dallas" << 0 << 0 << none << false << none << none << false;
        QTest::newRow("unknown type")
            << "Dallas" << 7 << 0 << none << false << none << none << false;
        // Without a flag there is nothing to ask: the stored request is sent again, and true means
        // that a new attempt is under way.
        QTest::newRow("no flag") << "Dallas" << 1 << 0 << none << true << none << start << false;
        QTest::newRow("no flag, other site")
            << "Austin" << 1 << 0 << none << false << none << none << false;
        QTest::newRow("no flag, nothing sent")
            << "" << 1 << 0 << none << false << none << none << false;
        QTest::newRow("routing, yes") << "Dallas" << 1 << 0x1 << QStringList { "yes" } << true
                                      << QStringList { routing } << retry << false;
        QTest::newRow("routing, no") << "Dallas" << 1 << 0x1 << QStringList { "no" } << false
                                     << QStringList { routing } << none << false;
        QTest::newRow("routing, closed") << "Dallas" << 1 << 0x1 << QStringList { "close" } << false
                                         << QStringList { routing } << none << false;
        // 0x9 is 0x1 and 0x8 together. The routing question comes first; its yes does not retry
        // yet but leads to the WireGuard box, whose no ends the matter.
        QTest::newRow("routing and WireGuard, yes")
            << "Dallas" << 1 << 0x9 << QStringList { "yes", "no" } << false
            << QStringList { routing, wireGuard } << none << false;
        // Opening the page is no retry, so the result is still false and no command goes out.
        QTest::newRow("WireGuard, yes") << "Dallas" << 1 << 0x8 << QStringList { "yes" } << false
                                        << QStringList { wireGuard } << none << true;
        QTest::newRow("WireGuard, cancel") << "Dallas" << 1 << 0x8 << QStringList { "cancel" }
                                           << false << QStringList { wireGuard } << none << false;
        QTest::newRow("WireGuard, closed") << "Dallas" << 1 << 0x8 << QStringList { "close" }
                                           << false << QStringList { wireGuard } << none << false;
        // This flag and the firewall one below end without a box and without a retry.
        QTest::newRow("tun/tap") << "Dallas" << 1 << 0x4 << none << false << none << none << false;
        QTest::newRow("firewall") << "Dallas" << 1 << 0x20 << none << false << none << none
                                  << false;
    }

    void handleStartupResult()
    {
        QFETCH(QString, sentBefore);
        QFETCH(int, type);
        QFETCH(int, flags);
        QFETCH(QStringList, answers);
        QFETCH(bool, expected);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, commands);
        QFETCH(bool, pageOpened);

        RecordingBackend backend;
        RoutingToolOs os;
        GuiSettings settings;
        GuiVpnStartup startup(&backend, &settings, &os);
        // A request of the other site leaves none to retry for Dallas.
        startup.startVpn(
            preferencesFor(sentBefore.isEmpty() ? "Austin" : sentBefore), "", "", false);
        // For an empty city, Austin is still sent and then answered with an aborted result (type
        // 0) before the Dallas result comes in.
        if (sentBefore.isEmpty())
            QVERIFY(
                !startup.handleStartupResult(nullptr, resultFor("Austin", 0, 0), "", "", false));
        // Drops the first request, so that only what the result causes is compared.
        backend.calls.clear();
        m_urls.opened.clear();

        QStringList shown;
        answerBoxes(answers, &shown);
        LogCapture log;
        // The first request had empty credentials. The retry must carry those passed in here,
        // which the loop below checks for each command.
        QCOMPARE(startup.handleStartupResult(
                     nullptr, resultFor("Dallas", type, flags), "user", "secret", true),
            expected);

        QCOMPARE(shown, boxes);
        QStringList sent;
        for (const RecordedCall &call : backend.calls) {
            // A missing key reads as false, so a plain retry gives "startVpn" and one after a yes
            // gives "startVpn:skip".
            sent << call.text
                    + (call.json.value("skip-routing-program-check").toBool() ? ":skip" : "");
            QCOMPARE(call.json.value("username").toString(), QString("user"));
            QCOMPARE(call.json.value("password").toString(), QString("secret"));
            QCOMPARE(call.json.value("save-password").toBool(), true);
            QCOMPARE(call.json.value("parameters").toObject(), preferencesFor("Dallas")->toJson());
        }
        QCOMPARE(sent, commands);
        QCOMPARE(m_urls.opened,
            pageOpened ? QList<QUrl> { providerWebPage(ProviderPage::WireGuardInstall) }
                       : QList<QUrl>());
        // Of the types used in the rows, only 7 lies above 2 and must be logged; 0, 1 and 2 must
        // not be.
        QCOMPARE(log.lines().contains("Warning: unknown VpnStartupResult Type"), type > 2);
    }

    // The stored request is used once: a second retry of the same result sends nothing.
    void retryUsesTheLastRequestOnce()
    {
        RecordingBackend backend;
        RoutingToolOs os;
        GuiSettings settings;
        GuiVpnStartup startup(&backend, &settings, &os);
        startup.startVpn(preferencesFor("Dallas"), "", "", false);
        QVERIFY(startup.handleStartupResult(nullptr, resultFor("Dallas", 1, 0), "", "", false));
        QVERIFY(!startup.handleStartupResult(nullptr, resultFor("Dallas", 1, 0), "", "", false));
        // One call from startVpn() and one from the first retry. The retry itself does not count
        // as a new request that could be retried.
        QCOMPARE(texts(backend.calls), QStringList({ "startVpn", "startVpn" }));
    }

private:
    // A member, not a local, because the URL handler points to it through all the tests; each row
    // of handleStartupResult() empties it first.
    UrlRecorder m_urls;
};

KELVORAN_TEST_MAIN(TestGuiVpnStartup)
#include "tst_guivpnstartup.moc"
