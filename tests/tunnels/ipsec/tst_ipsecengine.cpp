// An IPsec start through the engine, its transport and a recording frontend,
// in the lab's client namespace: the attempt protects the machine while it
// prepares, ends at the interface step and leaves nothing behind.

#include "LogCapture.h"
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestUser.h"
#include "lab/ClientView.h"
#include "lab/EngineLab.h"
#include "lab/NetworkLab.h"
#include "lab/NetworkLabTestCase.h"

#include "messaging/VpnFrontendErrorMessage.h"
#include "messaging/VpnStartupProgress.h"
#include "messaging/VpnStartupResult.h"
#include "model/IpSecConnectionPreferences.h"
#include "serverlist/NullConnectionParameters.h"
#include "serverlist/ServerCatalogue.h"

#include <QJsonDocument>
#include <memory>

using namespace kelvoran::test;

namespace {

// The parameters a decoded message arrived with; null for a message that
// carries none this test looks at.
QSharedPointer<ConnectionParameters> parametersOf(const RecordedCall &call)
{
    if (call.text.startsWith("progress:"))
        return static_cast<const VpnStartupProgress *>(call.address)->parameters();
    if (call.text.startsWith("result:"))
        return static_cast<const VpnStartupResult *>(call.address)->parameters();
    if (call.text == "fatal" || call.text == "error")
        return static_cast<const VpnFrontendErrorMessage *>(call.address)->parameters();
    return {};
}

} // namespace

class TestIpSecEngine : public NetworkLabTestCase {
    Q_OBJECT

private slots:
    void startEndsAtTheInterfaceStep()
    {
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const KelvoranServerSite site = NetworkLab::site();
        QCOMPARE(site.serverSiteId(), NetworkLab::siteId());
        const QString before = EngineLab::snapshot();

        QStringList blackHolesWhilePreparing;
        int notNullParameters = 0;
        engine->onEvent = [&](const RecordedCall &call) {
            if (startupStep(call) == "PREPARE_IPSEC_ENVIRONMENT ONGOING")
                blackHolesWhilePreparing = ClientView::blackHoleRoutes();
            const QSharedPointer<ConnectionParameters> parameters = parametersOf(call);
            if (parameters && !parameters.dynamicCast<NullConnectionParameters>())
                ++notNullParameters;
        };
        const int from = engine->calls().size();
        const int bytesFrom = engine->frontendBytes().size();
        LogCapture log;
        engine->start(
            QSharedPointer<IpSecConnectionPreferences>::create(toServerSiteDetails(site)));
        const int result = engine->waitFor("result:RESULT_TYPE_ABORTED", from);
        const QList<RecordedCall> calls = engine->calls().mid(from);
        QStringList steps;
        for (const RecordedCall &call : calls)
            steps << startupStep(call);
        QVERIFY2(result >= 0, qPrintable(steps.join('\n')));

        QVERIFY(log.lines().contains("An error occurred while creating the interface."));
        QVERIFY2(steps.contains("result RESULT_TYPE_ABORTED It was not possible to set up the VPN "
                                "interface."),
            qPrintable(steps.join('\n')));
        QVERIFY(steps.filter("IPSEC_STARTING").isEmpty());
        // The prepare step began and stays where it began.
        QCOMPARE(steps.filter("PREPARE_"), QStringList("PREPARE_IPSEC_ENVIRONMENT ONGOING"));
        // One message, not fatal to the program, with the interface's failure.
        const QString failure
            = "error Please retry: It was not possible to set up the VPN interface.";
        QVERIFY2(steps.filter(QRegularExpression("^(fatal|error) ")) == QStringList(failure),
            qPrintable(steps.join('\n')));
        QCOMPARE(calls[steps.indexOf(failure)].json.value("informative-text").toString(),
            QString("An error occurred while creating the VPN interface."));
        QVERIFY(!steps.contains("connected"));

        // Every message the engine sent decoded: one frame per recorded call,
        // each with the parameters of an IPsec attempt, {}, read back as the
        // null parameters.
        const QList<QByteArray> frames = engine->frontendBytes().mid(bytesFrom).split('\x03');
        QCOMPARE(frames.size(), calls.size() + 1);
        QCOMPARE(frames.last(), QByteArray());
        for (int i = 0; i < calls.size(); ++i) {
            const QJsonObject data
                = QJsonDocument::fromJson(frames[i]).object().value("data").toObject();
            if (data.contains("parameters"))
                QCOMPARE(data.value("parameters").toObject(), QJsonObject());
        }
        QCOMPARE(notNullParameters, 0);
        QVERIFY(log.lines().filter("deserializing").isEmpty());
        QVERIFY(log.lines().filter("Json").isEmpty());

        // Protected while it lasted, as before once it ended.
        QVERIFY2(!blackHolesWhilePreparing.isEmpty(), qPrintable(steps.join('\n')));
        QCOMPARE(ClientView::blackHoleRoutes(), QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(
            NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString(), 10000);
    }
};

KELVORAN_ROOT_TEST_MAIN(TestIpSecEngine)
#include "tst_ipsecengine.moc"
