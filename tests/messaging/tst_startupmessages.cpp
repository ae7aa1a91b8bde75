/*
 * Checks the startup progress and result messages by turning each into JSON and reading it back.
 * Table-driven slots first pin the text of every enum value, then build a message, pass it through
 * toJson() and fromJson(), and compare what comes out. Other slots leave out a key or put in a
 * wrong value and expect the parse to throw. All slots share one factory and one null parameters
 * object, and none needs another to have run before it.
 */
#include "MessageChecks.h"
#include "TestMain.h"
#include "messaging/FrontendMessageFactory.h"
#include "messaging/VpnStartupProgress.h"
#include "messaging/VpnStartupResult.h"
#include "model/UnexpectedSwitchValueException.h"
#include "serverlist/NullConnectionParameters.h"

using namespace kelvoran::test;

// QTest::addColumn and QFETCH store values by metatype, so both enums must be declared to Qt
// before a data table can hold them.
Q_DECLARE_METATYPE(ProgressState)
Q_DECLARE_METATYPE(ResultType)

namespace {

FrontendMessageFactory factory;

// Stands in wherever the parameters don't matter to the check; progressJsonForm() shows that it is
// written as an empty "parameters" object.
const QSharedPointer<ConnectionParameters> none = makeNullConnectionParameters();

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// its namesake, which then runs once per row. A renamed slot must keep its pair in step.
class TestStartupMessages : public QObject {
    Q_OBJECT

private slots:
    void progressStates_data();
    void progressStates();
    void progressJsonForm();
    void progressRequiresItsKeys_data();
    void progressRequiresItsKeys();

    void resultTypes_data();
    void resultTypes();
    void resultFlags_data();
    void resultFlags();
    void resultRequiresItsKeys_data();
    void resultRequiresItsKeys();
};

void TestStartupMessages::progressStates_data()
{
    // QFETCH looks columns up by name and type, so these must match the fetches in
    // progressStates() exactly.
    QTest::addColumn<ProgressState>("state");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("init");
    QTest::addColumn<bool>("skippable");

    QTest::newRow("init") << ProgressState::INIT << "PROGRESS_STATE_INIT" << true << false;
    QTest::newRow("success") << ProgressState::SUCCESS << "PROGRESS_STATE_SUCCESS" << false
                             << false;
    QTest::newRow("failed") << ProgressState::FAILED << "PROGRESS_STATE_FAILED" << false << false;
    QTest::newRow("skipped") << ProgressState::SKIPPED << "PROGRESS_STATE_SKIPPED" << false
                             << false;
    QTest::newRow("ongoing") << ProgressState::ONGOING << "PROGRESS_STATE_ONGOING" << false
                             << false;
    // Only the two states ending in _SKIPPABLE expect isSkippable() to be true, and only INIT
    // expects isInit().
    QTest::newRow("ongoing skippable")
        << ProgressState::ONGOING_SKIPPABLE << "PROGRESS_STATE_ONGOING_SKIPPABLE" << false << true;
    QTest::newRow("progressing") << ProgressState::PROGRESSING << "PROGRESS_STATE_PROGRESSING"
                                 << false << false;
    QTest::newRow("progressing skippable")
        << ProgressState::PROGRESSING_SKIPPABLE << "PROGRESS_STATE_PROGRESSING_SKIPPABLE" << false
        << true;
}

void TestStartupMessages::progressStates()
{
    QFETCH(ProgressState, state);
    QFETCH(QString, text);
    QFETCH(bool, init);
    QFETCH(bool, skippable);

    QCOMPARE(progressStateToString(state), text);
    QCOMPARE(progressStateFromString(text), state);

    // This constructor takes no id; progressJsonForm() uses the one that does.
    const VpnStartupProgress sent(none, "CHECKING_DEFAULT_ROUTE", state);
    const VpnStartupProgress received = VpnStartupProgress::fromJson(factory, sent.toJson());
    QCOMPARE(received.state(), state);
    QCOMPARE(received.isInit(), init);
    QCOMPARE(received.isSkippable(), skippable);

    // Only the exact text.
    QVERIFY_EXCEPTION_THROWN(
        progressStateFromString(text.toLower()), UnexpectedSwitchValueException);
    // The prefix "PROGRESS_STATE_" is 15 characters long, so mid(15) turns "PROGRESS_STATE_INIT"
    // into "INIT". The bare name must be refused when a whole message is parsed, not only by the
    // text conversion.
    QVERIFY_EXCEPTION_THROWN(
        VpnStartupProgress::fromJson(factory, with(sent.toJson(), "state", text.mid(15))),
        UnexpectedSwitchValueException);
}

void TestStartupMessages::progressJsonForm()
{
    const VpnStartupProgress sent(41, none, "NOT_A_KNOWN_STEP \"x\"", ProgressState::ONGOING);
    // The id is written as the text "41", not as a number; QJsonObject comparison tells the two
    // apart, so this pins the type as well as the value.
    const QJsonObject expected = jsonObject(R"({"parameters": {}, "id": "41",
        "progress-message": "NOT_A_KNOWN_STEP \"x\"", "state": "PROGRESS_STATE_ONGOING"})");
    QCOMPARE(sent.toJson(), expected);

    // The step id is passed on as it is, known or not.
    const VpnStartupProgress received = VpnStartupProgress::fromJson(factory, expected);
    QCOMPARE(received.progressMessage(), QStringLiteral("NOT_A_KNOWN_STEP \"x\""));
    QCOMPARE(received.id(), quint64(41));
    QCOMPARE(received.toJson(), expected);

    // The states are the eight listed in progressStates_data(); 8 and -1 belong to none of them
    // and must throw rather than yield some text.
    QVERIFY_EXCEPTION_THROWN(
        progressStateToString(ProgressState(8)), UnexpectedSwitchValueException);
    QVERIFY_EXCEPTION_THROWN(
        progressStateToString(ProgressState(-1)), UnexpectedSwitchValueException);
}

void TestStartupMessages::progressRequiresItsKeys_data()
{
    QTest::addColumn<QJsonObject>("complete");
    QTest::addColumn<QString>("key");

    // The helper's rows go into the two columns above, so those have to be added first.
    addMissingKeyRows("startup-progress",
        VpnStartupProgress(none, "INIT_CONNECTION", ProgressState::INIT).toJson());
}

void TestStartupMessages::progressRequiresItsKeys()
{
    QFETCH(QJsonObject, complete);
    QFETCH(QString, key);

    // The complete object has to parse first. Otherwise the failure below could come from
    // something other than the missing key.
    VpnStartupProgress::fromJson(factory, complete);
    verifyMalformed([&] { VpnStartupProgress::fromJson(factory, without(complete, key)); });
}

void TestStartupMessages::resultTypes_data()
{
    QTest::addColumn<ResultType>("resultType");
    QTest::addColumn<QString>("text");

    QTest::newRow("aborted") << ResultType::ABORTED << "RESULT_TYPE_ABORTED";
    QTest::newRow("try again") << ResultType::TRY_AGAIN << "RESULT_TYPE_TRY_AGAIN";
    QTest::newRow("running") << ResultType::RUNNING << "RESULT_TYPE_RUNNING";
}

void TestStartupMessages::resultTypes()
{
    QFETCH(ResultType, resultType);
    QFETCH(QString, text);

    QCOMPARE(resultTypeToString(resultType), text);
    QCOMPARE(resultTypeFromString(text), resultType);
    // The message text and the flags play no part here, so they stay empty and 0.
    const VpnStartupResult sent(none, resultType, "", 0);
    QCOMPARE(VpnStartupResult::fromJson(factory, sent.toJson()).resultType(), resultType);

    // Replaces only the result type in an otherwise valid message, so the exception can come from
    // nothing else.
    QVERIFY_EXCEPTION_THROWN(
        VpnStartupResult::fromJson(factory, with(sent.toJson(), "result-type", "running")),
        UnexpectedSwitchValueException);
    // The value 3 matches none of the three types in the table.
    QVERIFY_EXCEPTION_THROWN(resultTypeToString(ResultType(3)), UnexpectedSwitchValueException);
}

void TestStartupMessages::resultFlags_data()
{
    // The hex literals in the rows are ints, and Qt Test insists that a value has its column's
    // type, hence int here and the cast to quint8 in resultFlags().
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("kept");
    QTest::addColumn<QStringList>("trueKeys");

    QTest::newRow("none") << 0x00 << 0x00 << QStringList();
    // 0x3D is 0x01 + 0x04 + 0x08 + 0x10 + 0x20, the five bits that have a JSON key.
    QTest::newRow("all five") << 0x3D << 0x3D
                              << QStringList { "error-routing-table-manager-program-check-failed",
                                     "error-tuntap-problem-detected",
                                     "error-wireguard-problem-detected",
                                     "error-mac-kelvoran-accessibility-failed",
                                     "error-mac-firewall-already-active" };
    QTest::newRow("routing program")
        << 0x01 << 0x01 << QStringList { "error-routing-table-manager-program-check-failed" };
    QTest::newRow("tun/tap") << 0x04 << 0x04 << QStringList { "error-tuntap-problem-detected" };
    QTest::newRow("WireGuard") << 0x08 << 0x08
                               << QStringList { "error-wireguard-problem-detected" };
    QTest::newRow("accessibility")
        << 0x10 << 0x10 << QStringList { "error-mac-kelvoran-accessibility-failed" };
    QTest::newRow("firewall") << 0x20 << 0x20
                              << QStringList { "error-mac-firewall-already-active" };
    // 0xC2 is 0x80 + 0x40 + 0x02. No key carries these bits, so the receiver gets 0x00.
    QTest::newRow("unused bits lost") << 0xC2 << 0x00 << QStringList();
    QTest::newRow("every bit") << 0xFF << 0x3D
                               << QStringList { "error-routing-table-manager-program-check-failed",
                                      "error-tuntap-problem-detected",
                                      "error-wireguard-problem-detected",
                                      "error-mac-kelvoran-accessibility-failed",
                                      "error-mac-firewall-already-active" };
}

void TestStartupMessages::resultFlags()
{
    QFETCH(int, flags);
    QFETCH(int, kept);
    QFETCH(QStringList, trueKeys);

    const VpnStartupResult sent(9, none, ResultType::TRY_AGAIN, "Check the routes", quint8(flags));
    const QJsonObject json = sent.toJson();
    // QJsonObject::keys() returns its keys sorted, so the expected list must be alphabetical.
    // Comparing the whole list also catches an extra key, such as one for an unused bit.
    QCOMPARE(json.keys(),
        QStringList({ "error-mac-firewall-already-active",
            "error-mac-kelvoran-accessibility-failed",
            "error-routing-table-manager-program-check-failed", "error-tuntap-problem-detected",
            "error-wireguard-problem-detected", "id", "message", "parameters", "result-type" }));
    for (const QString &key : json.keys()) {
        // Each error key is present in every message, as true or as false, never left out when its
        // flag is unset.
        if (key.startsWith("error-"))
            QCOMPARE(json.value(key), QJsonValue(trueKeys.contains(key)));
    }
    QCOMPARE(json.value("message"), QJsonValue("Check the routes"));
    QCOMPARE(json.value("result-type"), QJsonValue("RESULT_TYPE_TRY_AGAIN"));

    const VpnStartupResult received = VpnStartupResult::fromJson(factory, json);
    // The flags are rebuilt from the five keys, so 0xFF sent comes back as 0x3D.
    QCOMPARE(int(received.errorFlags()), kept);
    // Each accessor is tied to one bit: with kept at 0x04 only the tun/tap one is true, and with
    // 0x3D all five are.
    QCOMPARE(received.isRoutingTableManagerProgramCheckFailed(), bool(kept & 0x01));
    QCOMPARE(received.isTunTapProblemDetected(), bool(kept & 0x04));
    QCOMPARE(received.isWireGuardProblemDetected(), bool(kept & 0x08));
    QCOMPARE(received.isMacAccessibilityFailed(), bool(kept & 0x10));
    QCOMPARE(received.isMacFirewallAlreadyActive(), bool(kept & 0x20));
    QCOMPARE(received.message(), QStringLiteral("Check the routes"));
    QCOMPARE(received.id(), quint64(9));
    // Bits lost on the way never reached the JSON, so writing the received message again gives the
    // same object.
    QCOMPARE(received.toJson(), json);

    // A flag that is not a bool reads as unset.
    QJsonObject texts = json;
    // Overwrites just the keys that were true; the others are already false, so the flags must add
    // up to 0.
    for (const QString &key : trueKeys)
        texts.insert(key, "true");
    QCOMPARE(int(VpnStartupResult::fromJson(factory, texts).errorFlags()), 0);
}

void TestStartupMessages::resultRequiresItsKeys_data()
{
    QTest::addColumn<QJsonObject>("complete");
    QTest::addColumn<QString>("key");

    addMissingKeyRows(
        "startup-result", VpnStartupResult(none, ResultType::ABORTED, "", 0).toJson());
}

void TestStartupMessages::resultRequiresItsKeys()
{
    QFETCH(QJsonObject, complete);
    QFETCH(QString, key);

    // As with the progress message, the unchanged object must parse before the one lacking a key
    // is tried.
    VpnStartupResult::fromJson(factory, complete);
    verifyMalformed([&] { VpnStartupResult::fromJson(factory, without(complete, key)); });
}

KELVORAN_TEST_MAIN(TestStartupMessages)
#include "tst_startupmessages.moc"
