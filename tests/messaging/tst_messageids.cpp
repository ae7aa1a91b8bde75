// The two id counters, in a process of their own: they start at 0 only once
// per process, so nothing else may make a message here first.
#include "TestMain.h"
#include "messaging/BackendDismissMessageId.h"
#include "messaging/ConnectedState.h"
#include "messaging/FrontendMessageFactory.h"
#include "messaging/PasswordReplyMessage.h"
#include "messaging/StartVpnMessage.h"
#include "messaging/VpnBackendErrorMessage.h"
#include "messaging/VpnFrontendErrorMessage.h"
#include "messaging/VpnStartupProgress.h"
#include "messaging/VpnTerminationReport.h"
#include "serverlist/NullConnectionParameters.h"

class TestMessageIds : public QObject {
    Q_OBJECT

private slots:
    void backendCounterCountsOnlyNewMessages();
    void frontendCounterIsSeparateAndCountsOnlyNewMessages();
};

void TestMessageIds::backendCounterCountsOnlyNewMessages()
{
    const PasswordReplyMessage first("user", "secret", false);
    QCOMPARE(first.id(), quint64(0));
    const VpnBackendErrorMessage second("title", "text");
    QCOMPARE(second.id(), quint64(1));

    // Decoding, copying and the dismiss payload leave the counter alone.
    const PasswordReplyMessage decoded = PasswordReplyMessage::fromJson(
        { { "id", "41" }, { "username", "u" }, { "password", "p" }, { "save-password", true } });
    QCOMPARE(decoded.id(), quint64(41));
    const PasswordReplyMessage copy = first;
    QCOMPARE(copy.id(), quint64(0));
    QCOMPARE(readBackendDismissMessageId(writeBackendDismissMessageId(7)), quint64(7));

    const StartVpnMessage third(QSharedPointer<ConnectionPreferences>(), "u", "p", true);
    QCOMPARE(third.id(), quint64(2));
}

void TestMessageIds::frontendCounterIsSeparateAndCountsOnlyNewMessages()
{
    const QSharedPointer<ConnectionParameters> parameters = makeNullConnectionParameters();
    const ConnectedState first(parameters, false);
    QCOMPARE(first.id(), quint64(0));

    // A state derived from the previous one is the same message, updated.
    const ConnectedState derived(first, "CONNECTED", "", "192.0.2.2", "203.0.113.5", "vpn");
    QCOMPARE(derived.id(), quint64(0));

    FrontendMessageFactory factory;
    const VpnStartupProgress decoded = VpnStartupProgress::fromJson(factory,
        { { "parameters", QJsonObject() }, { "id", "99" },
            { "progress-message", "INIT_CONNECTION" }, { "state", "PROGRESS_STATE_INIT" } });
    QCOMPARE(decoded.id(), quint64(99));

    // Each factory takes exactly one id.
    const VpnFrontendErrorMessage fatal
        = VpnFrontendErrorMessage::createFatalError(parameters, "failed");
    QCOMPARE(fatal.id(), quint64(1));
    const VpnTerminationReport report(parameters);
    QCOMPARE(report.id(), quint64(2));
    QCOMPARE(report.withFailedToStart().id(), quint64(3));
    QCOMPARE(report.withPasswordRequest().id(), quint64(4));

    // The backend-bound counter went on by itself.
    QCOMPARE(VpnBackendErrorMessage("t", "x").id(), quint64(3));
}

KELVORAN_TEST_MAIN(TestMessageIds)
#include "tst_messageids.moc"
