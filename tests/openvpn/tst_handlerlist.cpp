/*
 * Checks how a HandlerList passes OpenVPN life cycle events on to the handlers appended to it, and
 * which method a state's type number leads to. The list tests are data driven: events() builds one
 * row per event, raise() turns the current row into a call on a list, and the recording handlers
 * write what reached them into m_log, which is compared with heard() lines. Row names contain
 * addresses inside one shared Arguments object, so initTestCase() has to create it before rows are
 * built and it must stay in place until the last test. Dispatch by type has its own table and
 * needs no list.
 */
#include "TestMain.h"
#include "events/AbstractVpnCommand.h"
#include "events/HandlerList.h"
#include "events/Hold.h"
#include "events/NullHandler.h"
#include "events/OpenVpnState.h"
#include "events/OpenVpnStateNullHandler.h"
#include "events/UpDownEnvironment.h"
#include "messaging/ByteCount.h"
#include "serverlist/Remote.h"

#include <QProcess>
#include <QWeakPointer>
#include <functional>
#include <stdexcept>
#include <utility>

namespace {

class Command : public AbstractVpnCommand {
public:
    bool isIpv6ProtectionRequired() const override { return false; }
    void start(QProcess &) override { }
};

// Formats an address in base 16 without padding, so 0x7f10 becomes "@7f10". Row names and recorded
// lines both go through here, which is what makes them comparable.
QString at(const void *address)
{
    return QStringLiteral("@%1").arg(quintptr(address), 0, 16);
}

// The arguments one test raises its events with; reference arguments are
// recorded by address, so a copy on the way shows.
struct Arguments {
    Command command;
    QProcess process;
    Hold hold { 0, nullptr };
    // Dispatching this state leads to onConnected, which nullHandlerIgnoresWhatIsNotOverridden()
    // relies on.
    OpenVpnState state = OpenVpnState::connected("SUCCESS", "192.0.2.6", "203.0.113.5");
    ByteCount byteCount { 1024, 2048 };
    QString fatal = QStringLiteral("cannot allocate TUN/TAP dev dynamically");
    Remote remote { QStringLiteral("vpn.example.org"), 1194, QStringLiteral("udp") };
    UpDownEnvironment environment;
    QString version = QStringLiteral("TLSv1.3");
    QString cipher = QStringLiteral("TLS_AES_256_GCM_SHA384");
};

// Records each event as "label:event(arguments)" in a log shared by the
// handlers of a test, then runs its action, if any.
class RecordingHandler : public OpenVpnLifeCycleHandler {
public:
    // The log is kept by reference, so it must outlive the handler, whose destructor still writes
    // to it.
    RecordingHandler(const QString &label, QStringList &log) : m_label(label), m_log(log) { }
    // Logging the end of the handler lets a test see when the last share of it was dropped,
    // relative to the events delivered.
    ~RecordingHandler() override { m_log.append(m_label + ":destroyed"); }

    void onOpenVpnPrepareArguments(AbstractVpnCommand &c) override
    {
        record("onOpenVpnPrepareArguments", at(&c));
    }
    void onOpenVpnStarted(QProcess &p) override { record("onOpenVpnStarted", at(&p)); }
    void onOpenVpnFailedToStart() override { record("onOpenVpnFailedToStart", ""); }
    void onOpenVpnTerminated() override { record("onOpenVpnTerminated", ""); }
    void onManagementConnected() override { record("onManagementConnected", ""); }
    void onHold(Hold &h) override { record("onHold", at(&h)); }
    void onState(OpenVpnState &s) override { record("onState", at(&s)); }
    // Passed by value, so the number itself is recorded: 3 gives "onPasswordRequest(3)".
    void onPasswordRequest(int failed) override
    {
        record("onPasswordRequest", QString::number(failed));
    }
    void onByteCount(const ByteCount &b) override { record("onByteCount", at(&b)); }
    void onFatal(const QString &m) override { record("onFatal", m); }
    void onManagementDisconnected() override { record("onManagementDisconnected", ""); }
    void onRemote(Remote &r) override { record("onRemote", at(&r)); }
    void onUp(UpDownEnvironment &e) override { record("onUp", at(&e)); }
    void onDown(UpDownEnvironment &e) override { record("onDown", at(&e)); }
    void onControlChannelCipher(const QString &v, const QString &c) override
    {
        record("onControlChannelCipher", v + "," + c);
    }
    void onDtlsCipher(const QString &v, const QString &c) override
    {
        record("onDtlsCipher", v + "," + c);
    }

    // Runs inside the event call, after the line is logged. It may change the list that is
    // delivering, and an exception it throws leaves through the event method to the caller. Empty
    // means the handler only records.
    std::function<void()> action;

private:
    void record(const char *event, const QString &arguments)
    {
        // With label "a" and a password request of 3 this appends "a:onPasswordRequest(3)". The
        // three texts are filled in by one arg() call, so a percent sign in the arguments is not
        // taken for a placeholder.
        m_log.append(QStringLiteral("%1:%2(%3)").arg(m_label, event, arguments));
        if (action)
            action();
    }

    const QString m_label;
    QStringList &m_log;
};

// A state handler as handlers build one: only onState, dispatched.
class StateRecorder : public NullHandler, public OpenVpnStateNullHandler {
public:
    // The one life cycle event handled here; NullHandler answers the others. dispatch() calls back
    // one of the methods below on this same object, or none if the type is out of range.
    void onState(OpenVpnState &state) override { OpenVpnStateHandler::dispatch(*this, state); }

    void onConnecting(OpenVpnState &) override { seen << "onConnecting"; }
    void onTcpConnect(OpenVpnState &) override { seen << "onTcpConnect"; }
    void onWait(OpenVpnState &) override { seen << "onWait"; }
    void onResolve(OpenVpnState &) override { seen << "onResolve"; }
    void onAuth(OpenVpnState &) override { seen << "onAuth"; }
    void onGetConfig(OpenVpnState &) override { seen << "onGetConfig"; }
    void onAssignIp(OpenVpnState &) override { seen << "onAssignIp"; }
    void onAddRoutes(OpenVpnState &) override { seen << "onAddRoutes"; }
    void onConnected(OpenVpnState &) override { seen << "onConnected"; }
    void onReconnecting(OpenVpnState &) override { seen << "onReconnecting"; }
    void onExiting(OpenVpnState &) override { seen << "onExiting"; }
    void onOtherState(OpenVpnState &) override { seen << "onOtherState"; }

    // Names in the order they were called. Nothing empties it, so each row needs a new
    // StateRecorder.
    QStringList seen;
};

} // namespace

class TestHandlerList : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before the first data function, so events() can already take addresses
    // from m_arguments.
    void initTestCase();

    // Qt Test finds the rows of a test by its name plus "_data", hence one forwarder to events()
    // per test that uses the event table.
    void everyHandlerHearsEveryEventInOrder_data() { events(); }
    void everyHandlerHearsEveryEventInOrder();
    void handlerAppendedDuringEventHearsOnlyTheNext_data() { events(); }
    void handlerAppendedDuringEventHearsOnlyTheNext();
    void clearDuringEventStillDeliversTheSnapshot_data() { events(); }
    void clearDuringEventStillDeliversTheSnapshot();
    void nestedListsAndRepeatedHandlers_data() { events(); }
    void nestedListsAndRepeatedHandlers();
    void exceptionEndsTheDelivery_data() { events(); }
    void exceptionEndsTheDelivery();
    void nullHandlerIgnoresWhatIsNotOverridden_data() { events(); }
    void nullHandlerIgnoresWhatIsNotOverridden();

    void dispatchByMeaning_data();
    void dispatchByMeaning();

private:
    void events();
    // Raises the current row's event on target.
    void raise(OpenVpnLifeCycleHandler &target);
    // The caller gets the only share; passing the result straight to append() leaves the list as
    // sole owner.
    QSharedPointer<RecordingHandler> recorder(const QString &label)
    {
        return QSharedPointer<RecordingHandler>::create(label, m_log);
    }
    // The line a handler records for the current row's event.
    QString heard(const QString &label) const
    {
        // The row name already has the form "event(arguments)", so heard("a") in the password row
        // is "a:onPasswordRequest(3)", just what record() writes.
        return QStringLiteral("%1:%2").arg(label, QTest::currentDataTag());
    }

    std::unique_ptr<Arguments> m_arguments;
    QStringList m_log;
};

void TestHandlerList::initTestCase()
{
    m_arguments = std::make_unique<Arguments>();
}

void TestHandlerList::events()
{
    // The row name is the event with what a recording handler makes of its
    // arguments: the object itself, or the value.
    QTest::addColumn<QString>("event");
    const Arguments &a = *m_arguments;
    // Calls without computed text are wrapped in QStringLiteral because the braced list needs one
    // element type. The event column is the part before the first parenthesis:
    // "onPasswordRequest(3)" gives "onPasswordRequest". A new event needs a row here and a branch
    // in raise().
    for (const QString &row : { "onOpenVpnPrepareArguments(" + at(&a.command) + ")",
             "onOpenVpnStarted(" + at(&a.process) + ")", QStringLiteral("onOpenVpnFailedToStart()"),
             QStringLiteral("onOpenVpnTerminated()"), QStringLiteral("onManagementConnected()"),
             "onHold(" + at(&a.hold) + ")", "onState(" + at(&a.state) + ")",
             QStringLiteral("onPasswordRequest(3)"), "onByteCount(" + at(&a.byteCount) + ")",
             "onFatal(" + a.fatal + ")", QStringLiteral("onManagementDisconnected()"),
             "onRemote(" + at(&a.remote) + ")", "onUp(" + at(&a.environment) + ")",
             "onDown(" + at(&a.environment) + ")",
             "onControlChannelCipher(" + a.version + "," + a.cipher + ")",
             "onDtlsCipher(" + a.version + "," + a.cipher + ")" })
        QTest::newRow(qPrintable(row)) << row.section('(', 0, 0);
}

void TestHandlerList::raise(OpenVpnLifeCycleHandler &target)
{
    // Reads the column that events() adds, so raise() works only in tests whose data function
    // calls events().
    QFETCH(QString, event);
    Arguments &a = *m_arguments;
    // The arguments passed below must be the ones named in events(), including the literal 3, or
    // heard() no longer matches. A name without a branch ends in qFatal(), which aborts the run.
    if (event == "onOpenVpnPrepareArguments")
        target.onOpenVpnPrepareArguments(a.command);
    else if (event == "onOpenVpnStarted")
        target.onOpenVpnStarted(a.process);
    else if (event == "onOpenVpnFailedToStart")
        target.onOpenVpnFailedToStart();
    else if (event == "onOpenVpnTerminated")
        target.onOpenVpnTerminated();
    else if (event == "onManagementConnected")
        target.onManagementConnected();
    else if (event == "onHold")
        target.onHold(a.hold);
    else if (event == "onState")
        target.onState(a.state);
    else if (event == "onPasswordRequest")
        target.onPasswordRequest(3);
    else if (event == "onByteCount")
        target.onByteCount(a.byteCount);
    else if (event == "onFatal")
        target.onFatal(a.fatal);
    else if (event == "onManagementDisconnected")
        target.onManagementDisconnected();
    else if (event == "onRemote")
        target.onRemote(a.remote);
    else if (event == "onUp")
        target.onUp(a.environment);
    else if (event == "onDown")
        target.onDown(a.environment);
    else if (event == "onControlChannelCipher")
        target.onControlChannelCipher(a.version, a.cipher);
    else if (event == "onDtlsCipher")
        target.onDtlsCipher(a.version, a.cipher);
    else
        qFatal("Unknown event %s", qPrintable(event));
}

void TestHandlerList::everyHandlerHearsEveryEventInOrder()
{
    // Handlers of an earlier test or row log their destruction after its last comparison, so
    // leftovers have to go first.
    m_log.clear();
    {
        HandlerList list;
        for (const QString label : { "a", "b", "c" })
            list.append(recorder(label));
        raise(list);
        QCOMPARE(m_log, QStringList({ heard("a"), heard("b"), heard("c") }));

        // Raising an event on a list without handlers must simply return.
        HandlerList empty;
        raise(empty);
        // Drops the event lines, so that only what the end of this block logs remains.
        m_log.clear();
    }
    // The list held the only shares.
    m_log.sort();
    QCOMPARE(m_log, QStringList({ "a:destroyed", "b:destroyed", "c:destroyed" }));
}

void TestHandlerList::handlerAppendedDuringEventHearsOnlyTheNext()
{
    m_log.clear();
    HandlerList list;
    const auto appender = recorder("a");
    bool appended = false;
    // Captures locals by reference, which is fine as it runs only during the raise() calls below.
    appender->action = [&] {
        // exchange() returns the old value: false on the first event, so "late" is appended, and
        // true afterwards, so it joins only once.
        if (!std::exchange(appended, true))
            list.append(recorder("late"));
    };
    list.append(appender);
    list.append(recorder("b"));

    // The delivery covers the handlers present when it began; "late" joins while "a" is being
    // called and is not reached until the second raise().
    raise(list);
    QCOMPARE(m_log, QStringList({ heard("a"), heard("b") }));
    m_log.clear();
    raise(list);
    QCOMPARE(m_log, QStringList({ heard("a"), heard("b"), heard("late") }));
}

void TestHandlerList::clearDuringEventStillDeliversTheSnapshot()
{
    m_log.clear();
    HandlerList list;
    // Weak pointers show whether the handlers are gone without keeping them alive.
    QWeakPointer<RecordingHandler> clearer, rest;
    {
        // Only the list holds shares: clearing drops the last of them.
        const auto first = recorder("a");
        // The handler empties the list from within its own call. Unless the delivery holds shares
        // of its own, this would destroy the handler and the running action.
        first->action = [&list] { list.clear(); };
        const auto second = recorder("b");
        clearer = first;
        rest = second;
        list.append(first);
        list.append(second);
    }

    raise(list);
    // Both lived until the delivery ended (the sanitizers see any use after it).
    QCOMPARE(m_log.mid(0, 2), QStringList({ heard("a"), heard("b") }));
    QStringList ends = m_log.mid(2);
    // The order in which the two are destroyed is not part of the check, only that both end after
    // both events.
    ends.sort();
    QCOMPARE(ends, QStringList({ "a:destroyed", "b:destroyed" }));
    QVERIFY(clearer.isNull());
    QVERIFY(rest.isNull());

    m_log.clear();
    raise(list);
    QVERIFY(m_log.isEmpty());
}

void TestHandlerList::nestedListsAndRepeatedHandlers()
{
    m_log.clear();
    // A HandlerList is itself a life cycle handler, so one can be appended to another. Its
    // handlers are then heard at its position in the outer list.
    const auto inner = QSharedPointer<HandlerList>::create();
    inner->append(recorder("inner1"));
    inner->append(recorder("inner2"));
    // Appended at both ends below: the same pointer counts as two entries and is called twice per
    // event.
    const auto twice = recorder("twice");
    HandlerList outer;
    outer.append(twice);
    outer.append(inner);
    outer.append(recorder("last"));
    outer.append(twice);

    raise(outer);
    QCOMPARE(m_log,
        QStringList(
            { heard("twice"), heard("inner1"), heard("inner2"), heard("last"), heard("twice") }));
}

void TestHandlerList::exceptionEndsTheDelivery()
{
    m_log.clear();
    HandlerList list;
    list.append(recorder("a"));
    const auto thrower = recorder("thrower");
    thrower->action = [] { throw std::runtime_error("handler failed"); };
    list.append(thrower);
    list.append(recorder("never"));

    // Passes only if the exception leaves raise(), so the list must not swallow it. "thrower" is
    // still in the log because recording comes before the action, while "never" is not reached.
    QVERIFY_EXCEPTION_THROWN(raise(list), std::runtime_error);
    QCOMPARE(m_log, QStringList({ heard("a"), heard("thrower") }));
}

void TestHandlerList::nullHandlerIgnoresWhatIsNotOverridden()
{
    auto handler = QSharedPointer<StateRecorder>::create();
    HandlerList list;
    list.append(handler);

    raise(list);
    QFETCH(QString, event);
    // Only the onState row leaves a trace, and it is onConnected because the shared state is a
    // connected one; the other fifteen rows end in empty methods.
    QCOMPARE(handler->seen, event == "onState" ? QStringList { "onConnected" } : QStringList());
}

void TestHandlerList::dispatchByMeaning_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("called");

    // The position is the type number, so the order matters: type 3 must call onWait and type 11
    // onOtherState.
    const QStringList byType { "onConnecting", "onTcpConnect", "onResolve", "onWait", "onAuth",
        "onGetConfig", "onAssignIp", "onAddRoutes", "onConnected", "onReconnecting", "onExiting",
        "onOtherState" };
    for (int type = 0; type < byType.size(); ++type)
        QTest::newRow(qPrintable(QString::number(type))) << type << QStringList { byType[type] };
    // These values lie just outside 0 to 11. They must call nothing at all, not even onOtherState.
    QTest::newRow("-1") << -1 << QStringList();
    QTest::newRow("12") << 12 << QStringList();
}

void TestHandlerList::dispatchByMeaning()
{
    QFETCH(int, type);
    QFETCH(QStringList, called);

    StateRecorder handler;
    // The name "ANY" is the same in each row, so only the type can decide which method is called.
    OpenVpnState state("ANY", type, "cause", "192.0.2.6", "203.0.113.5");
    handler.onState(state);
    // Comparing the whole list also catches a second call, not just a wrong one.
    QCOMPARE(handler.seen, called);
}

// The moc include that follows is needed because the Q_OBJECT class is defined in a source file
// rather than a header.
KELVORAN_TEST_MAIN(TestHandlerList)
#include "tst_handlerlist.moc"
