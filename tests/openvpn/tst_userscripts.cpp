/*
 * Runs external scripts as real processes around a VPN session and checks when they start, under
 * which user id, and what is reported if they cannot start. The scripts test takes two paths from
 * a data row, stores them in the settings, builds the handler and sends it a connected state
 * followed by the end of OpenVPN. Gate files created by the test hold the scripts back, and marker
 * files written by the scripts show the outcome. The directories go to the test user before the
 * ids are dropped, because giving a file to another user needs root.
 */
#include "LogCapture.h"
#include "NullOsAbstraction.h"
#include "QuietWebClients.h"
#include "RecordingPeers.h"
#include "TemporaryHome.h"
#include "TestMain.h"
#include "TestUser.h"

#include "events/OpenVpnState.h"
#include "messaging/VpnFrontendErrorMessage.h"
#include "openvpn/LegacySignalsHandler.h"
#include "settings/BackendSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using kelvoran::test::LogCapture;
using kelvoran::test::noParameters;
using kelvoran::test::QuietConfigSource;
using kelvoran::test::QuietLifeCycleClient;
using kelvoran::test::RecordingFrontend;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TemporaryHome;
using kelvoran::test::TestUser;

// The after-connect and after-disconnect scripts, run for real with the
// program's ids (the user's, root kept as saved id).
class TestUserScripts : public QObject {
    Q_OBJECT

private:
    // A script that waits for its gate, so that a handler that waited for
    // it would never return, and then writes its marker.
    QString writeScript(const QString &name)
    {
        const QString path = m_dir.filePath(name + ".sh");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QString();
        // The paths stand in single quotes because they contain blanks from the row names, so a
        // row name must not contain a single quote itself.
        file.write("#!/bin/sh\nwhile [ ! -e '" + gate(name).toUtf8()
            + "' ]; do sleep 0.02; done\nid -u > '" + marker(name).toUtf8() + "'\n");
        // Closing flushes the text and ends write access, since Linux refuses to execute a file
        // that is still open for writing.
        file.close();
        return TestUser::own(path) ? path : QString();
    }
    QString gate(const QString &name) const { return m_dir.filePath(name + ".gate"); }
    QString marker(const QString &name) const { return m_dir.filePath(name + ".marker"); }

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        QVERIFY(m_dir.isValid());
        // The scripts create their markers here under the user's id, and writeScript() adds files
        // after the ids have been dropped, so the user must own the directory.
        QVERIFY(TestUser::own(m_dir.path()));
    }

    void scripts_data()
    {
        QTest::addColumn<bool>("execute");
        QTest::addColumn<QString>("connectPath");
        QTest::addColumn<QString>("disconnectPath");
        QTest::addColumn<QStringList>("expectedMarkers");

        QTest::newRow("both run") << true << "connect"
                                  << "disconnect" << QStringList { "connect", "disconnect" };
        QTest::newRow("scripts off") << false << "connect"
                                     << "disconnect" << QStringList();
        // The blanks reach the settings unchanged, so this row shows that the handler itself
        // treats them as an unset path.
        QTest::newRow("a path of blanks is no path") << true << "   "
                                                     << "\t " << QStringList();
        QTest::newRow("only after disconnecting") << true << ""
                                                  << "disconnect" << QStringList { "disconnect" };
    }

    // Each script runs once at its event, as the user, and nothing waits for it.
    void scripts()
    {
        QFETCH(bool, execute);
        QFETCH(QString, connectPath);
        QFETCH(QString, disconnectPath);
        QFETCH(QStringList, expectedMarkers);

        // The row name keeps the files of different rows apart in the shared directory: "both run"
        // and "connect" give "both runconnect.sh", with a matching gate and marker.
        const QString name = QTest::currentDataTag();
        const auto scriptPath = [&](const QString &path) {
            return path.trimmed().isEmpty() ? path : writeScript(name + path);
        };
        TemporaryHome home;
        QVERIFY(TestUser::ownTree(home.path()));
        LogCapture log;
        ScopedUserIds ids;
        QVERIFY(ids.isDropped());
        {
            BackendSettings settings;
            settings.setExecuteExternalScripts(execute);
            settings.setPathToAfterConnectScript(scriptPath(connectPath));
            settings.setPathToAfterDisconnectScript(scriptPath(disconnectPath));
        }
        RecordingFrontend frontend;
        NullOsAbstraction os;
        QuietLifeCycleClient lifeCycle;
        QuietConfigSource configSource;
        QStringList errors;
        // This callback collects every reported message, and the list must still be empty at the
        // end of the test.
        LegacySignalsHandler handler(frontend, os, lifeCycle, configSource, noParameters(),
            [&](const QString &message, const QString &) { errors << message; });

        OpenVpnState connected
            = OpenVpnState::connected("SUCCESS", "198.51.100.2", "198.51.100.10");
        handler.onState(connected);
        handler.onOpenVpnTerminated();
        // Both handler calls returned while every script still waits at its gate.
        for (const char *which : { "connect", "disconnect" }) {
            QVERIFY(!QFile::exists(marker(name + which)));
            // Both gates are opened even in rows that expect fewer scripts, so a script started by
            // mistake can write its marker and be noticed below.
            QFile(gate(name + which)).open(QIODevice::WriteOnly);
        }
        for (const QString &which : expectedMarkers) {
            // The shell creates the marker empty before id writes to it, so the wait is for
            // content and not just for existence.
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(marker(name + which)).size() > 0, 10000);
            QCOMPARE(QFileInfo(marker(name + which)).ownerId(), TestUser::uid());
            QFile file(marker(name + which));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll().trimmed(), QByteArray::number(TestUser::uid()));
        }
        // The wait keeps the event loop running, so the handler can take note of scripts that have
        // ended. The number of matching log lines must equal the number of scripts run, 2 for
        // "both run" and 0 for "scripts off".
        QTRY_COMPARE(log.lines().filter("was destructed.").size(), expectedMarkers.size());
        // This also covers the scripts that must not run: in "only after disconnecting" the
        // connect marker has to be absent.
        for (const char *which : { "connect", "disconnect" })
            QCOMPARE(QFile::exists(marker(name + which)), expectedMarkers.contains(which));
        QCOMPARE(errors, QStringList());
    }

    // A script that cannot run reaches the user as an error that does not
    // end the connection.
    void failingScriptIsNotFatal()
    {
        TemporaryHome home;
        QVERIFY(TestUser::ownTree(home.path()));
        const QString notExecutable = m_dir.filePath("plain-file");
        {
            QFile file(notExecutable);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\nexit 0\n");
        }
        QVERIFY(TestUser::own(notExecutable));
        // The content is a valid script, so the missing execute permission alone keeps it from
        // starting. The disconnect path below covers the other case, a file that does not exist.
        QVERIFY(QFile::setPermissions(notExecutable, QFile::ReadOwner | QFile::WriteOwner));
        ScopedUserIds ids;
        QVERIFY(ids.isDropped());
        {
            BackendSettings settings;
            settings.setExecuteExternalScripts(true);
            settings.setPathToAfterConnectScript(notExecutable);
            settings.setPathToAfterDisconnectScript(m_dir.filePath("missing.sh"));
        }
        RecordingFrontend frontend;
        NullOsAbstraction os;
        QuietLifeCycleClient lifeCycle;
        QuietConfigSource configSource;
        // As the start-up sequence sends what goes wrong.
        const auto parameters = noParameters();
        // The callback holds references to frontend and parameters, so both are declared before
        // the handler and outlive it.
        LegacySignalsHandler handler(frontend, os, lifeCycle, configSource, parameters,
            [&](const QString &message, const QString &info) {
                frontend.error(VpnFrontendErrorMessage::createError(parameters, message, info));
            });
        OpenVpnState connected
            = OpenVpnState::connected("SUCCESS", "198.51.100.2", "198.51.100.10");
        handler.onState(connected);
        handler.onOpenVpnTerminated();
        // One error is due for each of the two scripts. The wait allows for a failure that is
        // reported only once the event loop runs.
        QTRY_COMPARE(kelvoran::test::texts(frontend.calls).filter("error").size(), 2);
        QStringList messages;
        for (const kelvoran::test::RecordedCall &call : frontend.calls) {
            if (call.text == "error") {
                QCOMPARE(call.json.value("is-vpn-fatal").toBool(), false);
                messages << call.json.value("message").toString();
            }
        }
        // Sorting makes the comparison independent of the order in which the two failures arrive.
        messages.sort();
        QCOMPARE(messages,
            QStringList({ "After Connect Script failed to start.",
                "After Disconnect Script failed to start." }));
        QCOMPARE(kelvoran::test::texts(frontend.calls).filter("fatal"), QStringList());
    }
};

KELVORAN_ROOT_TEST_MAIN(TestUserScripts)
#include "tst_userscripts.moc"
