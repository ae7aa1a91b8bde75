#include "ConfigDirectory.h"
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestUser.h"
#include "lab/EngineLab.h"
#include "lab/NetworkLab.h"

#include <QFile>
#include <memory>
#include <sys/stat.h>

using namespace kelvoran::test;

namespace {

QString describe(const QList<RecordedCall> &calls)
{
    QStringList lines;
    for (const RecordedCall &call : calls)
        lines << call.text + ' ' + call.json.value("state").toString()
                + call.json.value("message").toString()
                + call.json.value("informative-text").toString();
    return lines.join('\n');
}

// Spoils the engine's start of OpenVPN in one way while it lives: the
// launcher is refused the configuration, sits where it is not trusted, is
// missing or cannot be executed.
class SpoiledStart {
public:
    SpoiledStart(const QString &how, NetworkLab &lab)
        : m_how(how),
          m_launcher(EngineLab::applicationDirectory() + "/openvpn"),
          m_config(lab.configDirectory().filePath(NetworkLab::openVpnConfig("udp")))
    {
        ScopedRoot root;
        if (how == "refused") {
            QFile file(m_config);
            if (file.open(QIODevice::ReadOnly))
                m_content = file.readAll();
            file.close();
            m_ready = file.open(QIODevice::Append)
                && file.write("plugin /usr/lib/openvpn/plugins/none.so\n") > 0;
        } else if (how == "untrusted") {
            m_ready = chmod(QFile::encodeName(m_launcher).constData(), 0775) == 0;
        } else if (how == "missing") {
            m_ready = QFile::rename(m_launcher, m_launcher + ".away");
        } else {
            m_ready = chmod(QFile::encodeName(m_launcher).constData(), 0644) == 0;
        }
    }

    ~SpoiledStart()
    {
        ScopedRoot root;
        if (m_how == "refused") {
            QFile file(m_config);
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(m_content);
        } else if (m_how == "missing") {
            QFile::rename(m_launcher + ".away", m_launcher);
        } else {
            chmod(QFile::encodeName(m_launcher).constData(), 0755);
        }
    }

    bool isReady() const { return m_ready; }

private:
    const QString m_how;
    const QString m_launcher;
    const QString m_config;
    QByteArray m_content;
    bool m_ready = false;
};

} // namespace

// The engine end to end in the lab when a connection goes wrong: whatever
// failed, the machine is left as it was and the engine can connect again.
class TestEngineFailures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QVERIFY(TestUser::ensure());
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
        // As on a machine, the filter tables are loaded before the first guard.
        for (const QString program : { "iptables", "ip6tables" })
            QCOMPARE(NamespaceSandbox::run(program, { "-w", "-P", "OUTPUT", "ACCEPT" }), 0);
    }

    void cleanupTestCase() { m_lab.reset(); }

    // A start that fails before OpenVPN ever connects its management client
    // ends the attempt: the black-hole routes and guards go, the frontends
    // hear the engine is disconnected, and the next start connects.
    void failedStarts_data()
    {
        QTest::addColumn<QString>("how");

        QTest::newRow("the launcher refuses the configuration") << "refused";
        QTest::newRow("the program path is untrusted") << "untrusted";
        QTest::newRow("the program is missing") << "missing";
        QTest::newRow("the process cannot be started") << "notExecutable";
    }

    void failedStarts()
    {
        QFETCH(QString, how);

        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        const QString before = EngineLab::snapshot();
        int from = engine->calls().size();
        {
            SpoiledStart spoiled(how, *m_lab);
            QVERIFY(spoiled.isReady());
            engine->start(EngineLab::openVpnPreferences("udp"));
            const int terminated = engine->waitFor("terminated", from);
            QVERIFY2(terminated >= 0, qPrintable(describe(engine->calls().mid(from))));
            QVERIFY(engine->calls()[terminated].json.value("failed-to-start").toBool());
            QVERIFY2(engine->waitFor("disconnected", terminated) >= 0,
                qPrintable(describe(engine->calls().mid(from))));
            QTRY_COMPARE_WITH_TIMEOUT(
                NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString(), 10000);
        }

        from = engine->calls().size();
        engine->start(EngineLab::openVpnPreferences("udp"));
        QVERIFY2(engine->waitFor("state:CONNECTED", from) >= 0,
            qPrintable(describe(engine->calls().mid(from))));
        QVERIFY(engine->stop());
        QTRY_COMPARE_WITH_TIMEOUT(
            NetworkLab::snapshotDiff(before, EngineLab::snapshot()), QString(), 10000);
    }

private:
    std::unique_ptr<NetworkLab> m_lab;
};

KELVORAN_ROOT_TEST_MAIN(TestEngineFailures)
#include "tst_enginefailures.moc"
