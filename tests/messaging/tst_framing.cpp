/*
 * Checks how commands and events travel as bytes between backend and frontend: one compact JSON
 * object with "data" and "type", ended by the byte 0x03. The sender tests watch the signal that
 * carries the finished bytes and check the type name and the framing. The receiver tests feed
 * chosen pieces of bytes into a receiver and look at three results: the calls made on a recording
 * peer, the requests to close the connection and the log. The buffer limit and exceptions thrown
 * by the peer are covered at the end.
 */
#include "LogCapture.h"
#include "RecordingPeers.h"
#include "TestMain.h"
#include "messaging/BackendMessageFactory.h"
#include "messaging/FrontendMessageFactory.h"
#include "messaging/JsonBackendMessage.h"
#include "messaging/JsonFrontendMessage.h"
#include "messaging/VpnBackendJsonProtoMessageReceiver.h"
#include "messaging/VpnBackendJsonProtoMessageSender.h"
#include "messaging/VpnFrontendJsonProtoMessageReceiver.h"
#include "messaging/VpnFrontendJsonProtoMessageSender.h"
#include "model/JsonMessageException.h"
#include "model/UnexpectedSwitchValueException.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using namespace kelvoran::test;

namespace {

BackendMessageFactory backendFactory;
FrontendMessageFactory frontendFactory;

// Adds the terminator that marks the end of a message. A receiver acts on the JSON before it once
// this byte has arrived.
QByteArray frame(const QByteArray &json)
{
    return json + '\x03';
}

// The keys are in the sorted order that QJsonObject writes, so this equals the sender's own output
// byte for byte. It is 30 bytes long, which the split deliveries below rely on.
const QByteArray stopFrame = frame(R"({"data":{},"type":"stop-vpn"})");
const QByteArray abortFrame = frame(R"({"data":{},"type":"abort-connection"})");
const QByteArray skipFrame = frame(R"({"data":{},"type":"skip-current-operation"})");

// Both receivers behind one face, each calling a recording peer.
class ReceivingEnd {
public:
    // Both receivers are built whatever the side, and the side decides which one is fed and
    // watched. Any text other than "backend" selects the frontend. The cast gives both branches
    // one type, and the signal is named as text because the two receivers are different classes.
    explicit ReceivingEnd(const QString &side)
        : m_backendReceiver(m_backend, maximumMessageBufferSize, backendFactory),
          m_frontendReceiver(m_frontend, maximumMessageBufferSize, frontendFactory),
          m_toBackend(side == "backend"),
          m_closes(m_toBackend ? static_cast<QObject *>(&m_backendReceiver) : &m_frontendReceiver,
              SIGNAL(closeConnectionSignal()))
    {
    }

    // Returns after the receiver has handled the bytes, so the results can be compared straight
    // after the call.
    void receive(const QByteArray &bytes)
    {
        m_toBackend ? m_backendReceiver.receiveBytes(bytes)
                    : m_frontendReceiver.receiveBytes(bytes);
    }
    QStringList calls() const { return texts(m_toBackend ? m_backend.calls : m_frontend.calls); }
    int closes() const { return m_closes.count(); }
    // Lets a test install a handler that runs during a command, for example one that throws.
    RecordingBackend &backend() { return m_backend; }

private:
    // Members are initialised in this order. The recording peers have to come before the receivers
    // that are given them, and m_toBackend before m_closes, whose initialiser reads it.
    RecordingBackend m_backend;
    RecordingFrontend m_frontend;
    VpnBackendJsonProtoMessageReceiver m_backendReceiver;
    VpnFrontendJsonProtoMessageReceiver m_frontendReceiver;
    bool m_toBackend;
    QSignalSpy m_closes;
};

} // namespace

class TestFraming : public QObject {
    Q_OBJECT

private slots:
    void everyOperationHasItsTypeName_data();
    void everyOperationHasItsTypeName();
    void stopVpnIsThirtyBytes();

    void deliveries_data();
    void deliveries();
    void bufferLimitIsExact_data();
    void bufferLimitIsExact();
    void failuresOfTheTargetCloseTheConnection_data();
    void failuresOfTheTargetCloseTheConnection();
};

// Pairs each operation with the type name on the wire. These names are a contract between both
// ends, so changing one here means changing the protocol.
void TestFraming::everyOperationHasItsTypeName_data()
{
    QTest::addColumn<QString>("side");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("type");

    const QList<QPair<QString, QString>> commands {
        { "sendError", "backend-error-message" },
        { "startVpn", "start-vpn-message" },
        { "skipCurrentOperation", "skip-current-operation" },
        { "abortConnection", "abort-connection" },
        { "passwordReply", "password-reply-message" },
        { "stopVpn", "stop-vpn" },
        { "setSystemNameServers:lab", "set-system-name-servers" },
        { "dismissFrontendMessage", "dismiss-frontend-message" },
        { "refreshPublicIp", "refresh-public-ip" },
        { "resetDefaultConfig", "reset-default-config" },
        { "updateServerList", "update-server-list" },
        { "dismissFrontpageLogin", "dismiss-frontpage-login" },
        { "logoutRequested", "logout-requested" },
        { "loginRequested", "login-requested" },
        { "tapTunChanged", "tap-tun-changed" },
    };
    for (const auto &[step, type] : commands)
        QTest::addRow("command %s", qPrintable(step)) << "command" << step << type;

    // "error" and "fatal" share one type name, so the type alone does not tell them apart. An
    // empty name, as for "shown", means that nothing may be sent.
    const QList<QPair<QString, QString>> events {
        { "disconnected", "disconnected-state" },
        { "step:a", "startup-progress" },
        { "running", "startup-result" },
        { "connected", "connection-state" },
        { "error", "error-message" },
        { "fatal", "error-message" },
        { "terminated", "vpn-terminated" },
        { "dismiss", "dismiss-frontend-message" },
        { "password", "password-request" },
        { "bytes", "byte-count" },
        { "newconfig:", "new-config-downloaded" },
        { "ad", "advertisement" },
        { "shown", "" },
    };
    for (const auto &[step, type] : events)
        QTest::addRow("event %s", qPrintable(step)) << "event" << step << type;
}

// Runs one operation on the matching sender and takes the emitted frame apart.
void TestFraming::everyOperationHasItsTypeName()
{
    QFETCH(QString, side);
    QFETCH(QString, step);
    QFETCH(QString, type);

    VpnBackendJsonProtoMessageSender commands(backendFactory);
    VpnFrontendJsonProtoMessageSender events(frontendFactory);
    // The signal belongs to the common base class, so both senders can be watched in the same way.
    QSignalSpy commandFrames(&commands, &JsonProtoMessageSender::sendQByteArraySignal);
    QSignalSpy eventFrames(&events, &JsonProtoMessageSender::sendQByteArraySignal);
    side == "command" ? commandFor(step)(commands) : eventFor(step)(events);

    QSignalSpy &frames = side == "command" ? commandFrames : eventFrames;
    if (type.isEmpty()) {
        // Visibility belongs to each end and never travels.
        QCOMPARE(frames.count() + commandFrames.count() + eventFrames.count(), 0);
        QVERIFY(!events.isVisible());
        return;
    }
    QCOMPARE(frames.count(), 1);
    // The first index picks the emission, the second the argument of the signal.
    const QByteArray bytes = frames.at(0).at(0).toByteArray();
    QVERIFY(bytes.endsWith('\x03'));
    // A terminator inside the JSON would cut the message in two at the receiver, so the one at the
    // end has to be the single one.
    QCOMPARE(bytes.count('\x03'), 1);
    QVERIFY(!bytes.contains('\n'));
    // The terminator is not part of the JSON and has to be cut off before parsing.
    const QJsonObject envelope = QJsonDocument::fromJson(bytes.chopped(1)).object();
    QCOMPARE(envelope.keys(), (QStringList { "data", "type" }));
    QCOMPARE(envelope.value("type").toString(), type);
}

// Fixes the exact bytes of the smallest kind of message, which the checks by key would let vary in
// spacing or order.
void TestFraming::stopVpnIsThirtyBytes()
{
    VpnBackendJsonProtoMessageSender sender(backendFactory);
    QSignalSpy frames(&sender, &JsonProtoMessageSender::sendQByteArraySignal);
    sender.stopVpn();
    QCOMPARE(frames.count(), 1);
    QCOMPARE(
        frames.at(0).at(0).toByteArray(), QByteArray("{\"data\":{},\"type\":\"stop-vpn\"}\x03"));
    // The JSON text takes 29 bytes and the terminator one more.
    QCOMPARE(frames.at(0).at(0).toByteArray().size(), 30);
}

// Each row lists the pieces as they arrive and, for each piece, all calls made up to then, joined
// by commas. Both lists therefore need the same length. The last two columns hold the close
// requests and log lines of the whole row.
void TestFraming::deliveries_data()
{
    QTest::addColumn<QString>("side");
    QTest::addColumn<QList<QByteArray>>("deliveries");
    // The calls made so far, after each delivery.
    QTest::addColumn<QStringList>("callsAfterEach");
    QTest::addColumn<int>("closes");
    QTest::addColumn<QStringList>("log");

    const QString malformed
        = R"(Warning, Json error, closing connection. Error:  "Json is malformed.")";
    const QString unknown = "Warning: unknown message received.";
    const QString undecodable = "Error while deserializing";

    QTest::newRow("two frames in one delivery")
        << "backend" << QList<QByteArray> { stopFrame + abortFrame }
        << QStringList { "stopVpn,abortConnection" } << 0 << QStringList();
    // Cuts the 30 bytes into 5, 20 and 5. The first two pieces make no call, and the third brings
    // the terminator.
    QTest::newRow("one frame over three deliveries")
        << "backend"
        << QList<QByteArray> { stopFrame.left(5), stopFrame.mid(5, 20), stopFrame.mid(25) }
        << QStringList { "", "", "stopVpn" } << 0 << QStringList();
    // The first 10 bytes of the second frame stay in the buffer until the next delivery completes
    // them.
    QTest::newRow("bytes after the last terminator wait")
        << "backend" << QList<QByteArray> { stopFrame + abortFrame.left(10), abortFrame.mid(10) }
        << QStringList { "stopVpn", "stopVpn,abortConnection" } << 0 << QStringList();
    QTest::newRow("keys in any order, further keys ignored")
        << "backend"
        << QList<QByteArray> { frame(R"({"type":"stop-vpn","extra":[1],"data":{"x":1}})") }
        << QStringList { "stopVpn" } << 0 << QStringList();
    // Empty frames are skipped without a log line or a close, in front of a real frame as well as
    // alone.
    QTest::newRow("a stray terminator is an empty frame, dropped")
        << "backend" << QList<QByteArray> { "\x03", "\x03\x03" + stopFrame, frame("") + abortFrame }
        << QStringList { "", "stopVpn", "stopVpn,abortConnection" } << 0 << QStringList();
    // Stopping needs nothing from the data, so the wrong type goes unnoticed. The next row sends
    // the same data with a type that has required keys, and there it fails.
    QTest::newRow("data as a string: a command without argument works")
        << "backend" << QList<QByteArray> { frame(R"({"data":"x","type":"stop-vpn"})") }
        << QStringList { "stopVpn" } << 0 << QStringList();
    // The valid stop frame behind the bad one is not carried out, because the rest of the delivery
    // is dropped with the close.
    QTest::newRow("data as a string: a message with keys fails")
        << "backend"
        << QList<QByteArray> { frame(R"({"data":"x","type":"start-vpn-message"})") + stopFrame }
        << QStringList { "" } << 1 << QStringList { undecodable };
    QTest::newRow("a payload without a required key")
        << "backend"
        << QList<QByteArray> { frame(
               R"({"data":{"id":"1","username":"u"},"type":"password-reply-message"})") }
        << QStringList { "" } << 1 << QStringList { undecodable };
    // An array is valid JSON, so this is reported as malformed and not as a parsing failure. The
    // row "not JSON" shows the other message.
    QTest::newRow("a JSON array") << "backend" << QList<QByteArray> { frame("[1,2]") + stopFrame }
                                  << QStringList { "" } << 1 << QStringList { malformed };
    QTest::newRow("an object without data")
        << "backend" << QList<QByteArray> { frame(R"({"type":"stop-vpn"})") + stopFrame }
        << QStringList { "" } << 1 << QStringList { malformed };
    // Counts as an unknown type and not as malformed, since both expected keys are present.
    QTest::newRow("a type that is not a string")
        << "backend" << QList<QByteArray> { frame(R"({"data":{},"type":1})") } << QStringList { "" }
        << 1 << QStringList { unknown };
    // The 5 is the value of QJsonParseError::IllegalValue, printed together with Qt's own
    // description of it.
    QTest::newRow("not JSON")
        << "backend" << QList<QByteArray> { frame("stop") + stopFrame } << QStringList { "" } << 1
        << QStringList {
               R"(Warning, Json could not be parsed, closing connection. Error:  5 , error description: "illegal value")"
           };
    // Type names are compared with regard to case. The frame before the unknown one has already
    // taken effect, and the one after it is lost.
    QTest::newRow("an unknown type stops the delivery")
        << "backend"
        << QList<QByteArray> { stopFrame + frame(R"({"data":{},"type":"Stop-Vpn"})") + abortFrame }
        << QStringList { "stopVpn" } << 1 << QStringList { unknown };
    // The event name is valid on the frontend side. Each receiver knows just the types of its own
    // direction.
    QTest::newRow("an event arriving at the backend")
        << "backend" << QList<QByteArray> { frame(R"({"data":{},"type":"startup-progress"})") }
        << QStringList { "" } << 1 << QStringList { unknown };
    QTest::newRow("a command arriving at the GUI side")
        << "frontend" << QList<QByteArray> { frame(R"({"data":{},"type":"stop-vpn"})") }
        << QStringList { "" } << 1 << QStringList { unknown };
    // This type name exists in both directions, so here it has to reach the frontend's dismiss and
    // not be refused as a command.
    QTest::newRow("the dismiss event at the GUI side")
        << "frontend"
        << QList<QByteArray> { frame(R"({"data":{"id":"7"},"type":"dismiss-frontend-message"})") }
        << QStringList { "dismiss" } << 0 << QStringList();
    // After a close the receiver starts again on an empty buffer: the half
    // frame behind the rejected one is gone, so the next whole frame reads.
    QTest::newRow("after a close the buffer is empty")
        << "backend" << QList<QByteArray> { frame("[]") + stopFrame.left(12), abortFrame }
        << QStringList { "", "abortConnection" } << 1 << QStringList { malformed };
}

void TestFraming::deliveries()
{
    QFETCH(QString, side);
    QFETCH(QList<QByteArray>, deliveries);
    QFETCH(QStringList, callsAfterEach);
    QFETCH(int, closes);
    QFETCH(QStringList, log);

    // Created before the receiving end, so that nothing logged from then on is missed.
    LogCapture capture;
    ReceivingEnd end(side);
    for (int i = 0; i < deliveries.size(); ++i) {
        end.receive(deliveries.at(i));
        // The record is not cleared between deliveries, so each expected text includes the earlier
        // calls.
        QCOMPARE(end.calls().join(','), callsAfterEach.at(i));
    }
    QCOMPARE(end.closes(), closes);
    QCOMPARE(capture.defaultLines(QtDebugMsg), log);
}

// The first delivery leaves room for 8 more bytes. A second one of 8 fills the buffer exactly and
// is accepted, while 9 exceeds it by one and closes the connection.
void TestFraming::bufferLimitIsExact_data()
{
    QTest::addColumn<int>("lastDelivery");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("closes");

    QTest::newRow("8 short plus 8 is accepted") << 8 << QStringList { "stopVpn" } << 0;
    QTest::newRow("8 short plus 9 is dropped") << 9 << QStringList() << 1;
}

void TestFraming::bufferLimitIsExact()
{
    QFETCH(int, lastDelivery);
    QFETCH(QStringList, calls);
    QFETCH(int, closes);

    // One frame of exactly the maximum size, and one byte more behind it.
    const QByteArray head = R"({"data":{},"type":"stop-vpn","pad":")";
    const QByteArray tail = "\"}\x03";
    const QByteArray whole
        = head + QByteArray(maximumMessageBufferSize - head.size() - tail.size(), 'x') + tail;
    QCOMPARE(whole.size(), maximumMessageBufferSize);
    // The nine bytes are the last 8 of the frame and one extra terminator. Taking 8 completes the
    // frame, taking 9 adds the terminator. A stray terminator is harmless by itself, so the
    // refusal can come from the size alone.
    const QByteArray last = (whole + "\x03").right(9).left(lastDelivery);

    ReceivingEnd end("backend");
    // Contains no terminator yet, so the receiver has to keep all of it.
    end.receive(whole.left(maximumMessageBufferSize - 8));
    QCOMPARE(end.closes(), 0);
    end.receive(last);
    QCOMPARE(end.calls(), calls);
    QCOMPARE(end.closes(), closes);
    // The refused bytes never joined the buffer, and neither did what waited
    // before them: the end goes on with a clean buffer.
    end.receive(stopFrame);
    // Adds one call to the expected list: two stops after the accepted delivery, one after the
    // refused one. Leftover bytes in the buffer would spoil this frame.
    QCOMPARE(end.calls(), calls << "stopVpn");
}

void TestFraming::failuresOfTheTargetCloseTheConnection_data()
{
    QTest::addColumn<bool>("switchValue");

    QTest::newRow("missing key") << false;
    QTest::newRow("unexpected enumeration text") << true;
}

// The exception comes from the peer while it carries out a command that was decoded correctly. The
// receiver has to treat it like a decoding failure and must not let it escape to the caller.
void TestFraming::failuresOfTheTargetCloseTheConnection()
{
    QFETCH(bool, switchValue);

    LogCapture capture;
    ReceivingEnd end("backend");
    // Throws on the stop command and lets other commands pass, so the missing abort call below
    // cannot be due to this handler.
    end.backend().onCommand = [&](const QString &text) {
        if (text != "stopVpn")
            return;
        if (switchValue)
            throw UnexpectedSwitchValueException();
        throw JsonMessageException("Json malformed");
    };
    end.receive(stopFrame + abortFrame);
    // The stop is recorded although its handler threw, and the abort frame from the same delivery
    // is dropped.
    QCOMPARE(end.calls(), QStringList { "stopVpn" });
    QCOMPARE(end.closes(), 1);
    // Both kinds of exception lead to the same single log line, so the expectation does not depend
    // on the row.
    QCOMPARE(capture.defaultLines(QtDebugMsg), QStringList { "Error while deserializing" });
}

KELVORAN_TEST_MAIN(TestFraming)
#include "tst_framing.moc"
