/*
 * Sends OpenVPN events through a list of three handlers and checks what reaches the frontend, the
 * OS layer, the web clients and the state tracker, and in which order. A Chain builds the handlers
 * on recording doubles that append to one list of strings, and its deliver() turns the text of an
 * event into the matching call on the handler list. A test row is thus a script of events with the
 * calls it must cause. The settings a row depends on are written before its Chain is built.
 */
#include "LogCapture.h"
#include "NullOsAbstraction.h"
#include "RecordingPeers.h"
#include "TemporaryHome.h"
#include "TestMain.h"

#include "events/HandlerList.h"
#include "events/OpenVpnState.h"
#include "events/VpnStateTracker.h"
#include "openvpn/FireWallWarningHandler.h"
#include "openvpn/LegacySignalsHandler.h"
#include "openvpn/OnVpnTerminatedHandler.h"
#include "settings/BackendSettings.h"
#include "web/LifeCycleClient.h"
#include "web/WebConfigSource.h"

#include <QProcess>

using kelvoran::test::LogCapture;
using kelvoran::test::noParameters;
using kelvoran::test::RecordingFrontend;
using kelvoran::test::TemporaryHome;
using kelvoran::test::texts;

namespace {

const QString firewallWarning
    = "Could not connect to the VPN management socket.\nPlease check your firewall settings!";

// Every double writes into one list, so the order across them shows.
class RecordingOs : public NullOsAbstraction {
public:
    // The list is not owned and must outlive this object. Chain sees to that by declaring its list
    // before the doubles.
    explicit RecordingOs(QStringList *calls) : m_calls(calls) { }
    bool startWebRtcLeakPrevention() override
    {
        m_calls->append("start webrtc");
        // Both overrides report success, so the rows cover runs in which the OS layer could do
        // what it was asked.
        return true;
    }
    bool stopWebRtcLeakPrevention() override
    {
        m_calls->append("stop webrtc");
        return true;
    }
    void onVpnTerminated() override { m_calls->append("os terminated"); }

private:
    QStringList *m_calls;
};

class RecordingLifeCycleClient : public LifeCycleClient {
public:
    // The base arguments serve only to construct the object. The override replaces the check
    // itself, so what counts here is that and when it was asked for.
    explicit RecordingLifeCycleClient(QStringList *calls)
        : LifeCycleClient(nullptr, "KelvoranDesktop", SemanticVersion(), "", "", QString()),
          m_calls(calls)
    {
    }
    void checkVersion() override { m_calls->append("check version"); }

private:
    QStringList *m_calls;
};

class RecordingConfigSource : public WebConfigSource {
public:
    explicit RecordingConfigSource(QStringList *calls)
        : WebConfigSource(nullptr, "KelvoranDesktop", SemanticVersion(), ""), m_calls(calls)
    {
    }
    void checkForUpdate() override { m_calls->append("check update"); }

private:
    QStringList *m_calls;
};

// Overrides with an empty body drop their call. Only the end of the process enters the shared
// list, so state or address updates cannot disturb the expected order.
class TerminationTracker : public VpnStateTracker {
public:
    explicit TerminationTracker(QStringList *calls) : m_calls(calls) { }
    void updateState(const QString &, const QString &, const QString &, const QString &) override {
    }
    void updateTlsInfo(bool, const QString &, const QString &) override { }
    void resetPublicIp() override { }
    void updatePublicIp(ConnectedState::PublicIpDetectionState, const QHostAddress &, int) override
    {
    }
    void sendStartupProgress(const VpnStartupProgress &) override { }
    void updateDtlsInfo(const QString &, const QString &) override { }
    void vpnProcessTerminated() override { m_calls->append("engine told"); }

private:
    QStringList *m_calls;
};

// The handlers of this area in their list order, on shared doubles.
struct Chain {
    // Declared first because the doubles below keep a pointer to it. Members are destroyed in
    // reverse order, so the handlers in list go before the doubles they were given by reference,
    // and this list goes last.
    QStringList calls;
    RecordingFrontend frontend;
    RecordingOs os { &calls };
    RecordingLifeCycleClient lifeCycle { &calls };
    RecordingConfigSource configSource { &calls };
    TerminationTracker tracker { &calls };
    QStringList scriptErrors;
    QProcess process;
    HandlerList list;

    Chain()
    {
        // The prefix keeps the frontend's "terminated" apart from the OS layer's "os terminated".
        // The lambda captures this, so a Chain must stay where it was built and cannot be copied
        // or moved.
        frontend.onEvent = [this](const QString &text) { calls.append("frontend " + text); };
        list.append(QSharedPointer<FireWallWarningHandler>::create(frontend, noParameters()));
        list.append(QSharedPointer<LegacySignalsHandler>::create(frontend, os, lifeCycle,
            configSource, noParameters(),
            [this](const QString &message, const QString &) { scriptErrors << message; }));
        // Only this handler gets the tracker, so "engine told" can come from no other. The rows
        // expect it after everything else a termination causes, which makes its place at the end
        // of the list part of what is tested.
        list.append(QSharedPointer<OnVpnTerminatedHandler>::create(tracker));
    }

    void deliver(const QString &event)
    {
        if (event == "started") {
            list.onOpenVpnStarted(process);
        } else if (event == "managementConnected") {
            list.onManagementConnected();
        } else if (event == "failedToStart") {
            list.onOpenVpnFailedToStart();
        } else if (event == "terminated") {
            list.onOpenVpnTerminated();
        } else if (event.startsWith("bytes ")) {
            // "bytes 1500 20" becomes 1500 received and 20 sent. The fields are read as unsigned
            // 64-bit numbers because byteCounts() goes up to the largest of them.
            list.onByteCount(ByteCount(
                event.section(' ', 1, 1).toULongLong(), event.section(' ', 2, 2).toULongLong()));
        } else if (event.startsWith("fatal ")) {
            // Without an end index, section() takes everything after the first space, so spaces
            // within the text survive. The trailing space in the row "ignored texts compare whole"
            // depends on that.
            list.onFatal(event.section(' ', 1));
        } else {
            // What matched no branch above is taken as a state, and any text other than CONNECTED
            // and RECONNECTING as exiting. A new kind of event therefore needs its own branch
            // before this one.
            OpenVpnState state = event == "CONNECTED"
                ? OpenVpnState::connected("SUCCESS", "198.51.100.2", "198.51.100.10")
                : event == "RECONNECTING" ? OpenVpnState::reconnecting("ping-restart")
                                          : OpenVpnState::exiting();
            list.onState(state);
        }
    }
};

} // namespace

// The firewall warning, the legacy signals and the termination report, over
// recording doubles; the scripts themselves run in tst_userscripts.
class TestLegacySignals : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // The temporary home comes before the first use of the settings. Qt Test calls init() for
        // each data row, so every row starts with a home of its own.
        m_home = std::make_unique<TemporaryHome>();
        BackendSettings settings;
        settings.setExecuteExternalScripts(false);
    }
    void cleanup() { m_home.reset(); }

    // What reaches the user, the OS layer, the web clients and the engine,
    // in order, for whole runs.
    void runs_data()
    {
        QTest::addColumn<bool>("preventWebRtc");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("expected");

        // managementConnected leaves no entry itself but keeps the firewall warning away at the
        // end. CONNECTED causes the first three calls, terminated the last four.
        QTest::newRow("connected run")
            << true << QStringList { "managementConnected", "CONNECTED", "terminated" }
            << QStringList { "start webrtc", "check version", "check update", "stop webrtc",
                   "os terminated", "frontend terminated", "engine told" };
        // Both web checks run again at the second CONNECTED, while RECONNECTING and EXITING add
        // nothing. With the setting off, neither the start nor the stop of the WebRTC prevention
        // appears.
        QTest::newRow("connected run, no WebRTC prevention")
            << false
            << QStringList { "managementConnected", "CONNECTED", "RECONNECTING", "CONNECTED",
                   "EXITING", "terminated" }
            << QStringList { "check version", "check update", "check version", "check update",
                   "os terminated", "frontend terminated", "engine told" };
        QTest::newRow("management never connected")
            << true << QStringList { "started", "terminated" }
            << QStringList { "frontend error", "stop webrtc", "os terminated",
                   "frontend terminated", "engine told" };
        // The second report repeats the three termination calls but not the error: one start gives
        // at most one warning.
        QTest::newRow("management never connected, reported twice")
            << false << QStringList { "started", "terminated", "terminated" }
            << QStringList { "frontend error", "os terminated", "frontend terminated",
                   "engine told", "os terminated", "frontend terminated", "engine told" };
        QTest::newRow("ended before the program started: no warning")
            << true << QStringList { "terminated" }
            << QStringList { "stop webrtc", "os terminated", "frontend terminated", "engine told" };
        // A failed start takes the same path as a termination. Only the "failed-to-start" value
        // that runs() reads from the frontend's JSON tells the two apart.
        QTest::newRow("failed start: no warning, engine told")
            << true << QStringList { "failedToStart" }
            << QStringList { "stop webrtc", "os terminated", "frontend terminated", "engine told" };
    }

    void runs()
    {
        QFETCH(bool, preventWebRtc);
        QFETCH(QStringList, events);
        QFETCH(QStringList, expected);
        // Written before the chain exists, so it holds whether a handler reads the setting when it
        // is built or when an event arrives.
        BackendSettings().setPreventWebRtcLeak(preventWebRtc);

        Chain chain;
        for (const QString &event : events)
            chain.deliver(event);
        QCOMPARE(chain.calls, expected);

        // The order has been compared by name only. This loop looks into the JSON of the two kinds
        // of event whose content matters here, and passes over the others.
        for (const kelvoran::test::RecordedCall &call : chain.frontend.calls) {
            if (call.text == "error") {
                QCOMPARE(call.json.value("message").toString(), firewallWarning);
                QCOMPARE(call.json.value("informative-text").toString(), QString());
                QCOMPARE(call.json.value("is-vpn-fatal").toBool(), false);
            }
            if (call.text == "terminated")
                QCOMPARE(
                    call.json.value("failed-to-start").toBool(), events.contains("failedToStart"));
        }
        QCOMPARE(chain.scriptErrors, QStringList());
    }

    void fatalTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("preventWebRtc");
        QTest::addColumn<QStringList>("expected");

        const QString authText
            = "ERROR: could not read Auth username/password/ok/string from management interface";
        QTest::newRow("auth read error") << authText << true << QStringList();
        QTest::newRow("DNS blocking failure") << "Blocking DNS failed!" << true << QStringList();
        // One letter differs in case from the ignored text above, and the message is treated like
        // any other: the prevention stops first, then the user is told.
        QTest::newRow("ignored texts compare exactly")
            << "blocking DNS failed!" << true << QStringList { "stop webrtc", "frontend fatal" };
        QTest::newRow("ignored texts compare whole")
            << authText + " " << false << QStringList { "frontend fatal" };
        QTest::newRow("any other text") << "Cannot open TUN/TAP dev /dev/net/tun" << true
                                        << QStringList { "stop webrtc", "frontend fatal" };
        QTest::newRow("any other text, no WebRTC prevention")
            << "Cannot open TUN/TAP dev /dev/net/tun" << false << QStringList { "frontend fatal" };
    }

    void fatalTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, preventWebRtc);
        QFETCH(QStringList, expected);
        BackendSettings().setPreventWebRtcLeak(preventWebRtc);

        LogCapture log;
        Chain chain;
        chain.deliver("fatal " + text);
        QCOMPARE(chain.calls, expected);
        // An ignored text must still leave a trace. The debug log has it in quotes, as QDebug
        // writes a QString.
        if (expected.isEmpty()) {
            QVERIFY(log.lines(QtDebugMsg).contains("\"" + text + "\""));
        } else {
            // last() has an element here: the comparison above passed, and each non-empty
            // expectation ends with a frontend call.
            const QJsonObject fatal = chain.frontend.calls.last().json;
            QCOMPARE(fatal.value("message").toString(), text);
            QCOMPARE(fatal.value("is-vpn-fatal").toBool(), true);
        }
    }

    // Whatever the state, counters go on unchanged.
    void byteCounts()
    {
        Chain chain;
        // 18446744073709551615 is 2^64 - 1, so a counter cut to 32 bits or taken as signed would
        // show. The last pair comes after the termination and must be passed on as well.
        const QStringList events { "bytes 0 0", "CONNECTED", "bytes 1500 20", "RECONNECTING",
            "bytes 18446744073709551615 3", "terminated", "bytes 7 8" };
        for (const QString &event : events)
            chain.deliver(event);
        QStringList seen;
        for (const kelvoran::test::RecordedCall &call : chain.frontend.calls) {
            if (call.text == "bytes") {
                // Reading the JSON back with ByteCount's own parser checks the encoding too. A
                // JSON number held as a double would turn 2^64 - 1 into 2^64.
                const ByteCount count = ByteCount::fromJson(call.json);
                seen << QStringLiteral("%1 %2").arg(count.bytesReceived()).arg(count.bytesSent());
            }
        }
        QCOMPARE(seen, QStringList({ "0 0", "1500 20", "18446744073709551615 3", "7 8" }));
    }

private:
    std::unique_ptr<TemporaryHome> m_home;
};

KELVORAN_TEST_MAIN(TestLegacySignals)
#include "tst_legacysignals.moc"
