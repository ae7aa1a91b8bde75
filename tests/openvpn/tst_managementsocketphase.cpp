#include "TestMain.h"
#include "openvpn/ManagementSocketPhase.h"

#include <QMap>
#include <QMetaEnum>
#include <QTest>

using Phase = ManagementSocketPhase::Phase;
using Transition = bool (ManagementSocketPhase::*)();

namespace {

const QMap<QString, Transition> transitionsByName {
    { "answerFirstRemote", &ManagementSocketPhase::answerFirstRemote },
    { "launch", &ManagementSocketPhase::launch },
    { "connect", &ManagementSocketPhase::connect },
    { "makeWay", &ManagementSocketPhase::makeWay },
    { "stop", &ManagementSocketPhase::stop },
    { "terminate", &ManagementSocketPhase::terminate },
    { "fail", &ManagementSocketPhase::fail },
};

struct Allowed {
    Phase before;
    const char *transition;
    Phase after;
};

// Every transition the driver's run may take; all others are refused.
const Allowed allowed[] = {
    // A start that answers the configuration's first remote first.
    { Phase::Idle, "answerFirstRemote", Phase::AnsweringFirstRemote },
    { Phase::AnsweringFirstRemote, "launch", Phase::StartingGivenRemote },
    { Phase::AnsweringFirstRemote, "terminate", Phase::Terminated },
    // A start that leaves the remote to the program's query.
    { Phase::Idle, "launch", Phase::Starting },
    { Phase::Idle, "fail", Phase::Failed },
    // Each started program connects, maybe again after its connection closed.
    { Phase::Starting, "connect", Phase::Managed },
    { Phase::StartingGivenRemote, "connect", Phase::ManagedGivenRemote },
    { Phase::StartingReplacement, "connect", Phase::Managed },
    { Phase::Managed, "connect", Phase::Managed },
    { Phase::ManagedGivenRemote, "connect", Phase::ManagedGivenRemote },
    { Phase::MakingWay, "connect", Phase::MakingWay },
    // The program given its remote reconnects: one that asks takes its place.
    { Phase::ManagedGivenRemote, "makeWay", Phase::MakingWay },
    { Phase::MakingWay, "launch", Phase::StartingReplacement },
    // A stop leaves no program to be replaced.
    { Phase::Starting, "stop", Phase::Starting },
    { Phase::StartingGivenRemote, "stop", Phase::Starting },
    { Phase::StartingReplacement, "stop", Phase::StartingReplacement },
    { Phase::Managed, "stop", Phase::Managed },
    { Phase::ManagedGivenRemote, "stop", Phase::Managed },
    { Phase::MakingWay, "stop", Phase::Managed },
    // A program that never connected may fail to start; the run ends with
    // any program but one making way.
    { Phase::Starting, "fail", Phase::Failed },
    { Phase::StartingGivenRemote, "fail", Phase::Failed },
    { Phase::StartingReplacement, "fail", Phase::Failed },
    { Phase::Starting, "terminate", Phase::Terminated },
    { Phase::StartingGivenRemote, "terminate", Phase::Terminated },
    { Phase::StartingReplacement, "terminate", Phase::Terminated },
    { Phase::Managed, "terminate", Phase::Terminated },
    { Phase::ManagedGivenRemote, "terminate", Phase::Terminated },
};

// A way from the start to each phase.
const QMap<Phase, QStringList> routes {
    { Phase::Idle, {} },
    { Phase::AnsweringFirstRemote, { "answerFirstRemote" } },
    { Phase::Starting, { "launch" } },
    { Phase::StartingGivenRemote, { "answerFirstRemote", "launch" } },
    { Phase::StartingReplacement,
        { "answerFirstRemote", "launch", "connect", "makeWay", "launch" } },
    { Phase::Managed, { "launch", "connect" } },
    { Phase::ManagedGivenRemote, { "answerFirstRemote", "launch", "connect" } },
    { Phase::MakingWay, { "answerFirstRemote", "launch", "connect", "makeWay" } },
    { Phase::Terminated, { "launch", "terminate" } },
    { Phase::Failed, { "launch", "fail" } },
};

bool take(ManagementSocketPhase &phase, const QString &transition)
{
    return (phase.*transitionsByName.value(transition))();
}

QString nameOf(Phase phase)
{
    return QMetaEnum::fromType<Phase>().valueToKey(int(phase));
}

QList<Phase> everyPhase()
{
    const QMetaEnum phases = QMetaEnum::fromType<Phase>();
    QList<Phase> all;
    for (int i = 0; i < phases.keyCount(); ++i)
        all << Phase(phases.value(i));
    return all;
}

} // namespace

class TestManagementSocketPhase : public QObject {
    Q_OBJECT

private slots:
    // Every phase with every transition: the allowed ones lead where the
    // table says, every other one is refused and changes nothing.
    void transitions_data()
    {
        QTest::addColumn<Phase>("before");
        QTest::addColumn<QString>("transition");
        QTest::addColumn<bool>("isAllowed");
        QTest::addColumn<Phase>("after");

        for (const Phase before : everyPhase()) {
            for (const QString &transition : transitionsByName.keys()) {
                Phase after = before;
                bool isAllowed = false;
                for (const Allowed &row : allowed) {
                    if (row.before == before && transition == QLatin1String(row.transition)) {
                        isAllowed = true;
                        after = row.after;
                    }
                }
                const QString name = nameOf(before) + ' ' + transition + ' '
                    + (isAllowed ? nameOf(after) : QStringLiteral("refused"));
                QTest::newRow(qPrintable(name)) << before << transition << isAllowed << after;
            }
        }
    }

    void transitions()
    {
        QFETCH(Phase, before);
        QFETCH(QString, transition);
        QFETCH(bool, isAllowed);
        QFETCH(Phase, after);

        QVERIFY(routes.contains(before));
        ManagementSocketPhase phase;
        for (const QString &step : routes.value(before))
            QVERIFY2(take(phase, step), qPrintable(step));
        QCOMPARE(phase.phase(), before);

        QCOMPARE(take(phase, transition), isAllowed);
        QCOMPARE(phase.phase(), after);
    }

    // What the driver asks of the phase: whether the program's credentials
    // are kept for a replacement, and whether a launcher's refusal can still
    // be its start's failure.
    void questions_data()
    {
        QTest::addColumn<Phase>("phase");
        QTest::addColumn<bool>("givenRemote");
        QTest::addColumn<bool>("managed");

        const QList<Phase> given { Phase::StartingGivenRemote, Phase::ManagedGivenRemote };
        const QList<Phase> managed { Phase::Managed, Phase::ManagedGivenRemote, Phase::MakingWay };
        for (const Phase phase : everyPhase())
            QTest::newRow(qPrintable(nameOf(phase)))
                << phase << given.contains(phase) << managed.contains(phase);
    }

    void questions()
    {
        QFETCH(Phase, phase);
        QFETCH(bool, givenRemote);
        QFETCH(bool, managed);

        ManagementSocketPhase reached;
        for (const QString &step : routes.value(phase))
            take(reached, step);
        QCOMPARE(reached.phase(), phase);
        QCOMPARE(reached.givenRemote(), givenRemote);
        QCOMPARE(reached.managed(), managed);
    }
};

KELVORAN_TEST_MAIN(TestManagementSocketPhase)
#include "tst_managementsocketphase.moc"
