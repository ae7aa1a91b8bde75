#include "RecordingPeers.h"
#include "TestMain.h"
#include "messaging/BackendMessageFactory.h"
#include "messaging/DirectClientImpl.h"
#include "messaging/DirectServerImpl.h"
#include "messaging/FrontendMessageFactory.h"
#include "messaging/SerializingClientImpl.h"
#include "messaging/SerializingServerImpl.h"
#include "messaging/VpnBackendJsonProtoMessageSender.h"
#include "messaging/VpnFrontendDispatcher.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

using namespace kelvoran::test;

namespace {

BackendMessageFactory backendFactory;
FrontendMessageFactory frontendFactory;

// A server and its client, of either in-process kind, with a recording
// backend and a recording GUI frontend. The client goes first, as in the run
// mode.
struct Transport {
    explicit Transport(const QString &kind)
    {
        if (kind == "direct") {
            auto direct = std::make_unique<DirectServerImpl>();
            client = std::make_unique<DirectClientImpl>(*direct);
            server = std::move(direct);
        } else {
            auto serializing
                = std::make_unique<SerializingServerImpl>(frontendFactory, backendFactory);
            client = std::make_unique<SerializingClientImpl>(
                frontendFactory, *serializing, backendFactory);
            server = std::move(serializing);
        }
        backend = new RecordingBackend;
        server->addBackend(backend);
    }

    // Connects, then registers the GUI frontend and forgets its replay.
    void connect()
    {
        client->connectToServer();
        client->frontendDispatcher()->addFrontend(gui);
        gui->calls.clear();
    }

    std::unique_ptr<MessagePassingServer> server;
    std::unique_ptr<MessagePassingClient> client;
    RecordingBackend *backend; // owned by the server
    const QSharedPointer<RecordingFrontend> gui = QSharedPointer<RecordingFrontend>::create();
};

// The frames a command sender writes for the given commands; "unknown" is a
// frame of a type nobody knows.
QByteArray framesOf(const QStringList &commands)
{
    QByteArray bytes;
    for (const QString &command : commands) {
        bytes += command == "unknown" ? QByteArray("{\"data\":{},\"type\":\"unknown\"}\x03")
                                      : commandFrames(backendFactory, { command });
    }
    return bytes;
}

// Pumps the event loop, as the backend does during a start, until the
// condition holds or a generous deadline passes.
template<typename Condition> void pumpUntil(Condition condition)
{
    const QDeadlineTimer deadline(kelvoran::test::scaled(5000));
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// A backend that reports through its server's frontend, as the real one
// does, also while it is being destroyed.
class ReportingBackend : public RecordingBackend {
public:
    ReportingBackend(VpnFrontend &frontend, bool *destroyed)
        : RecordingBackend(destroyed), m_frontend(frontend)
    {
    }
    ~ReportingBackend() override { send(m_frontend, "terminated"); }

    void report(const QString &step) { send(m_frontend, step); }

private:
    VpnFrontend &m_frontend;
};

} // namespace

class TestTransports : public QObject {
    Q_OBJECT

private slots:
    void directPairReplaysWhatTheBackendSaidBeforeTheClientConnected();
    void directPairPassesTheCallersObjects();
    void directServerOwnsItsBackendBeyondTheClient();
    void directServerIgnoresANullBackend();

    void everyCallArrivesAsTheSameCall_data();
    void everyCallArrivesAsTheSameCall();
    void serializingPairLosesWhatWasSaidBeforeConnecting();
    void serializingServerOwnsItsBackend();
    void aBackendBusyStartingHearsAnAbort();
    void nestedDeliveries_data();
    void nestedDeliveries();
    void noStoredPasswordReachesAFrontend_data();
    void noStoredPasswordReachesAFrontend();
};

void TestTransports::directPairReplaysWhatTheBackendSaidBeforeTheClientConnected()
{
    DirectServerImpl server;
    DirectClientImpl client(server);
    bool destroyed = false;
    auto *backend = new ReportingBackend(*server.frontend(), &destroyed);
    server.addBackend(backend);
    // The backend reports at start, before any client is there.
    backend->report("newconfig:c");
    backend->report("init:a");
    backend->report("password");
    backend->report("error");

    QVERIFY(!client.backend());
    client.connectToServer();
    QCOMPARE(client.backend(), static_cast<VpnBackend *>(&server.backendDispatcher()));

    const auto gui = QSharedPointer<RecordingFrontend>::create();
    client.frontendDispatcher()->addFrontend(gui);
    QCOMPARE(texts(gui->calls), (QStringList { "progress:a", "password", "newconfig:c" }));
}

void TestTransports::directPairPassesTheCallersObjects()
{
    DirectServerImpl server;
    DirectClientImpl client(server);
    bool destroyed = false;
    auto *backend = new ReportingBackend(*server.frontend(), &destroyed);
    server.addBackend(backend);
    client.connectToServer();
    const auto gui = QSharedPointer<RecordingFrontend>::create();
    client.frontendDispatcher()->addFrontend(gui);
    gui->calls.clear();

    const StartVpnMessage start(nullptr, "user", "secret", false);
    client.backend()->startVpn(start);
    client.backend()->logoutRequested();
    client.backend()->loginRequested();
    QCOMPARE(
        texts(backend->calls), (QStringList { "startVpn", "logoutRequested", "loginRequested" }));
    QCOMPARE(backend->calls.at(0).address, static_cast<const void *>(&start));

    const ConnectedState state(noParameters(), true);
    server.frontend()->vpnConnectionState(state);
    QCOMPARE(texts(gui->calls), QStringList { "connected" });
    QCOMPARE(gui->calls.at(0).address, static_cast<const void *>(&state));
}

void TestTransports::directServerOwnsItsBackendBeyondTheClient()
{
    bool destroyed = false;
    const auto gui = QSharedPointer<RecordingFrontend>::create();
    {
        DirectServerImpl server;
        {
            DirectClientImpl client(server);
            server.addBackend(new ReportingBackend(*server.frontend(), &destroyed));
            client.connectToServer();
            client.frontendDispatcher()->addFrontend(gui);
        }
        // The client went first, as the run mode has it; its dispatcher
        // lives on in the server's.
        QVERIFY(!destroyed);
        gui->calls.clear();
    }
    QVERIFY(destroyed);
    // The backend's last report, sent while it was destroyed, still arrived.
    QCOMPARE(texts(gui->calls), QStringList { "terminated" });
}

void TestTransports::directServerIgnoresANullBackend()
{
    DirectServerImpl server;
    DirectClientImpl client(server);
    server.addBackend(nullptr);
    client.connectToServer();
    client.backend()->stopVpn(); // reaches nobody, and does not crash
    QVERIFY(client.backend());
}

void TestTransports::everyCallArrivesAsTheSameCall_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<QString>("side");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QStringList>("arrives");

    const QStringList commands { "sendError", "startVpn", "skipCurrentOperation", "abortConnection",
        "passwordReply", "stopVpn", "setSystemNameServers:lab", "dismissFrontendMessage",
        "refreshPublicIp", "resetDefaultConfig", "updateServerList", "dismissFrontpageLogin",
        "logoutRequested", "loginRequested", "tapTunChanged" };
    const QList<QPair<QString, QString>> events { { "disconnected", "disconnected" },
        { "step:a", "progress:a" }, { "running", "result:RESULT_TYPE_RUNNING" },
        { "connected", "connected" }, { "error", "error" }, { "fatal", "fatal" },
        { "terminated", "terminated" }, { "dismiss", "dismiss" }, { "password", "password" },
        { "bytes", "bytes" }, { "newconfig:x", "newconfig:x" }, { "ad", "ad" } };

    for (const QString transport : { "direct", "serializing" }) {
        for (const QString &command : commands)
            QTest::addRow("%s %s", qPrintable(transport), qPrintable(command))
                << transport << "command" << command << QStringList { command };
        for (const auto &[step, arrival] : events)
            QTest::addRow("%s %s", qPrintable(transport), qPrintable(step))
                << transport << "event" << step << QStringList { arrival };
        QTest::addRow("%s shown", qPrintable(transport)) << transport << "event"
                                                         << "shown" << QStringList();
    }
    // A plain call keeps the operation; the byte form has one type for both,
    // and the message's flag decides.
    QTest::newRow("direct error sent as fatal") << "direct"
                                                << "event"
                                                << "error-as-fatal" << QStringList { "fatal" };
    QTest::newRow("direct fatal sent as error") << "direct"
                                                << "event"
                                                << "fatal-as-error" << QStringList { "error" };
    QTest::newRow("serializing error sent as fatal") << "serializing"
                                                     << "event"
                                                     << "error-as-fatal" << QStringList { "error" };
    QTest::newRow("serializing fatal sent as error") << "serializing"
                                                     << "event"
                                                     << "fatal-as-error" << QStringList { "fatal" };
}

void TestTransports::everyCallArrivesAsTheSameCall()
{
    QFETCH(QString, transport);
    QFETCH(QString, side);
    QFETCH(QString, step);
    QFETCH(QStringList, arrives);

    Transport pair(transport);
    pair.connect();

    // The same message object goes to a local recorder, which shows what was
    // sent, and through the transport.
    RecordingBackend sentCommand;
    RecordingFrontend sentEvent;
    QList<RecordedCall> sent;
    QList<RecordedCall> arrived;
    if (side == "command") {
        const auto command = commandFor(step);
        command(sentCommand);
        command(*pair.client->backend());
        sent = sentCommand.calls;
        arrived = pair.backend->calls;
    } else {
        const auto event = eventFor(step);
        event(sentEvent);
        event(*pair.server->frontend());
        sent = sentEvent.calls;
        arrived = pair.gui->calls;
    }

    QCOMPARE(texts(arrived), arrives);
    if (arrives.isEmpty())
        return;
    QCOMPARE(arrived.at(0).id, sent.at(0).id);
    QCOMPARE(arrived.at(0).json, sent.at(0).json);
    if (transport == "direct")
        QCOMPARE(arrived.at(0).address, sent.at(0).address);
    else if (sent.at(0).address)
        QVERIFY(arrived.at(0).address != sent.at(0).address);
}

void TestTransports::serializingPairLosesWhatWasSaidBeforeConnecting()
{
    Transport pair("serializing");
    // The backend reports at start; no client listens yet, and the server
    // keeps nothing for it.
    send(*pair.server->frontend(), "newconfig:c");
    send(*pair.server->frontend(), "init:a");
    send(*pair.server->frontend(), "password");
    pair.client->connectToServer();
    const auto late = QSharedPointer<RecordingFrontend>::create();
    pair.client->frontendDispatcher()->addFrontend(late);
    QCOMPARE(texts(late->calls), QStringList { "newconfig:" });

    send(*pair.server->frontend(), "init:b");
    send(*pair.server->frontend(), "connected");
    QCOMPARE(texts(late->calls), (QStringList { "newconfig:", "progress:b", "connected" }));
}

void TestTransports::serializingServerOwnsItsBackend()
{
    bool destroyed = false;
    {
        SerializingServerImpl server(frontendFactory, backendFactory);
        {
            SerializingClientImpl client(frontendFactory, server, backendFactory);
            server.addBackend(nullptr);
            client.connectToServer();
            client.backend()->stopVpn(); // reaches nobody, and does not crash

            server.addBackend(new RecordingBackend(&destroyed));
            client.backend()->stopVpn();
        }
        // The client went first, as the run mode has it.
        QVERIFY(!destroyed);
        send(*server.frontend(), "connected"); // to nobody
    }
    QVERIFY(destroyed);
}

void TestTransports::aBackendBusyStartingHearsAnAbort()
{
    Transport pair("serializing");
    pair.connect();
    bool aborted = false;
    pair.backend->onCommand = [&](const QString &text) {
        if (text == "abortConnection")
            aborted = true;
        if (text != "startVpn")
            return;
        // The user presses abort while the start-up waits, pumping events.
        QTimer::singleShot(0, [&] { pair.client->backend()->abortConnection(); });
        pumpUntil([&] { return aborted; });
        pair.backend->calls.append({ "startVpn returns", 0, nullptr, {} });
    };
    commandFor("startVpn")(*pair.client->backend());
    QCOMPARE(texts(pair.backend->calls),
        (QStringList { "startVpn", "abortConnection", "startVpn returns" }));
}

void TestTransports::nestedDeliveries_data()
{
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("nested");
    QTest::addColumn<QStringList>("calls");

    // The stop of the first delivery still waits in the buffer when two more
    // frames arrive in one delivery while the start is handled.
    QTest::newRow("in the order of their terminators")
        << QStringList { "startVpn", "stopVpn" }
        << QStringList { "abortConnection", "skipCurrentOperation" }
        << QStringList { "startVpn", "stopVpn", "abortConnection", "skipCurrentOperation",
               "startVpn returns", "tapTunChanged" };
    // The nested delivery meets the rejected frame first; neither it nor the
    // delivery it is nested in hands over anything more, and the next
    // delivery starts afresh.
    QTest::newRow("a rejected frame ends every delivery under way")
        << QStringList { "startVpn", "unknown", "stopVpn" } << QStringList { "abortConnection" }
        << QStringList { "startVpn", "startVpn returns", "tapTunChanged" };
}

void TestTransports::nestedDeliveries()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, nested);
    QFETCH(QStringList, calls);

    SerializingServerImpl server(frontendFactory, backendFactory);
    auto *backend = new RecordingBackend;
    server.addBackend(backend);
    bool nestedDelivered = false;
    backend->onCommand = [&](const QString &text) {
        if (text != "startVpn")
            return;
        QTimer::singleShot(0, [&] {
            server.receiveMessageFromClient(framesOf(nested));
            nestedDelivered = true;
        });
        pumpUntil([&] { return nestedDelivered; });
        backend->calls.append({ "startVpn returns", 0, nullptr, {} });
    };
    server.receiveMessageFromClient(framesOf(first));
    server.receiveMessageFromClient(framesOf({ "tapTunChanged" }));
    QCOMPARE(texts(backend->calls), calls);
}

void TestTransports::noStoredPasswordReachesAFrontend_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("type");

    QTest::newRow("disconnected state") << "disconnected"
                                        << "disconnected-state";
    QTest::newRow("password request") << "password"
                                      << "password-request";
}

void TestTransports::noStoredPasswordReachesAFrontend()
{
    QFETCH(QString, step);
    QFETCH(QString, type);

    Transport pair("serializing");
    pair.connect();
    auto *server = static_cast<SerializingServerImpl *>(pair.server.get());
    QSignalSpy wire(server, &SerializingServerImpl::sendMessageToClient);

    // Built as the backend builds it: the user name and the remember flag.
    RecordingFrontend local;
    eventFor(step)(local);
    const QJsonObject payload = local.calls.at(0).json;
    QCOMPARE(payload.value("password"), QJsonValue(""));
    eventFor(step)(*pair.server->frontend());
    QCOMPARE(wire.count(), 1);
    QVERIFY(wire.at(0).at(0).toByteArray().contains(R"("password":"")"));

    // A peer of the older form still writes the password; it goes no further.
    QJsonObject older = payload;
    older.insert("password", "hunter2");
    auto *client = static_cast<SerializingClientImpl *>(pair.client.get());
    client->receiveMessageFromServer(
        QJsonDocument(QJsonObject { { "type", type }, { "data", older } }).toJson() + '\x03');
    const auto late = QSharedPointer<RecordingFrontend>::create();
    pair.client->frontendDispatcher()->addFrontend(late);

    QList<RecordedCall> heard = pair.gui->calls + late->calls;
    QCOMPARE(heard.size(), 4); // sent, older form, and the replay of the last with newconfig
    for (const RecordedCall &call : heard) {
        QVERIFY2(!QJsonDocument(call.json).toJson().contains("hunter2"), qPrintable(call.text));
        QCOMPARE(call.json.value("password").toString(), QString());
    }
    QCOMPARE(texts(late->calls).first(), step);
}

KELVORAN_TEST_MAIN(TestTransports)
#include "tst_transports.moc"
