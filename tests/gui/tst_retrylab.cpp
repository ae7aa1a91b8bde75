/*
 * Drives one VPN start-up to a try-again result and then, after a Yes in the GUI's message box, to
 * a running connection. A script standing in for /sbin/ip crashes only when called without
 * arguments, so the first start trips the check while real ip commands still work. The engine's
 * recorded calls link the steps: the test waits for a call by its text, takes the index it gets
 * back, and rebuilds the result from that call's JSON for GuiVpnStartup to handle.
 */
#include "NamespaceSandbox.h"
#include "TestMain.h"

#include "MessageBoxTestTools.h"
#include "NullOsAbstraction.h"
#include "gui/MessageBoxKelvoran.h"
#include "lab/EngineLab.h"
#include "lab/NetworkLab.h"
#include "lab/ScopedRoot.h"
#include "lab/SystemFileOverride.h"
#include "messaging/FrontendMessageFactory.h"
#include "messaging/VpnStartupResult.h"
#include "settings/GuiSettings.h"
#include "shell/GuiVpnStartup.h"

#include <QAbstractButton>
#include <QTemporaryDir>
#include <memory>

using namespace kelvoran::test;

namespace {

class RoutingToolOs : public NullOsAbstraction {
public:
    QString routingTableManagerProgram() override { return QStringLiteral("/sbin/ip or /bin/ip"); }
};

// Text of the calls from index from onwards, so a failure message shows only the current start;
// empty when from equals the size.
QStringList stepsFrom(const QList<RecordedCall> &calls, int from)
{
    QStringList steps;
    for (int i = from; i < calls.size(); ++i)
        steps << calls[i].text;
    return steps;
}

} // namespace

// A start-up that asks to try again because the routing program failed its
// self-test, answered in the GUI, through the serializing pair and the engine.
class TestRetryLab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        MessageBoxFactory::setInstance(QSharedPointer<MessageBoxKelvoran>::create());
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
    }

    void cleanupTestCase() { m_lab.reset(); }

    // The program's own ip stays in use for every real command; only the
    // check's bare run crashes.
    void retryWithoutTheRoutingCheck()
    {
        QTemporaryDir directory;
        QVERIFY(directory.isValid());
        const QString realIp = directory.filePath("ip");
        std::unique_ptr<EngineLab> engine;
        QSharedPointer<SystemFileOverride> crashingIp;
        {
            ScopedRoot root;
            // The copy comes before the override: made afterwards, it would be the script itself,
            // which would then exec itself without end.
            QVERIFY(QFile::copy("/sbin/ip", realIp));
            // QTemporaryDir gives access to its owner alone; other users need to pass through the
            // directory to run the copy.
            QFile::setPermissions(directory.path(),
                QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                    | QFile::ExeOther);
            crashingIp = SystemFileOverride::replace("/sbin/ip",
                "#!/bin/sh\n[ $# -eq 0 ] && { ulimit -c 0; kill -SEGV $$; }\nexec "
                    + realIp.toUtf8() + " \"$@\"\n");
            QVERIFY(crashingIp->isActive());
        }
        engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));

        RoutingToolOs os;
        GuiSettings settings;
        GuiVpnStartup startup(&engine->backend(), &settings, &os);
        int from = engine->calls().size();
        startup.startVpn(EngineLab::openVpnPreferences("udp"), NetworkLab::user(),
            NetworkLab::password(), false);
        const int tryAgain = engine->waitFor("result:RESULT_TYPE_TRY_AGAIN", from);
        QVERIFY2(tryAgain >= 0, qPrintable(stepsFrom(engine->calls(), from).join('\n')));
        FrontendMessageFactory factory;
        const VpnStartupResult result
            = VpnStartupResult::fromJson(factory, engine->calls().at(tryAgain).json);
        QCOMPARE(
            result.errorFlags(), quint8(VpnStartupResult::RoutingTableManagerProgramCheckFailed));

        QStringList shown;
        // In place before handleStartupResult, as shown is compared as soon as that call returns.
        whenBoxShown([&](KelvoranMessageBox *box) {
            shown << box->windowTitle();
            box->button(QMessageBox::Yes)->click();
        });
        // Moved past the first start, whose own steps could otherwise satisfy the waits below.
        from = engine->calls().size();
        QVERIFY(startup.handleStartupResult(
            nullptr, result, NetworkLab::user(), NetworkLab::password(), false));
        QCOMPARE(shown, QStringList { "Network configuration problem detected" });
        const int checked = engine->waitFor("progress:PRELIMINARY_CHECKS", from);
        QVERIFY2(checked >= 0, qPrintable(stepsFrom(engine->calls(), from).join('\n')));
        // Searching from checked makes the order count: running must follow the preliminary
        // checks.
        QVERIFY2(engine->waitFor("result:RESULT_TYPE_RUNNING", checked) >= 0,
            qPrintable(stepsFrom(engine->calls(), from).join('\n')));
        QVERIFY(engine->stop());
        engine.reset();
        ScopedRoot root;
        // Reset by hand while root is held: locals are destroyed in reverse order, so root would
        // otherwise end first.
        crashingIp.reset();
    }

private:
    std::unique_ptr<NetworkLab> m_lab;
};

KELVORAN_ROOT_TEST_MAIN(TestRetryLab)
#include "tst_retrylab.moc"
