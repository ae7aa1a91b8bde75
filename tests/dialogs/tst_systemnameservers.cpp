/*
 * Accepts an entry in the system name-server dialog against a lab engine and judges the result by
 * the nameserver lines of /etc/resolv.conf. One network lab serves both rows of the data table,
 * while each row gets an engine of its own. A row first requires the file to name just the ISP
 * resolver, and writes that line back by hand at its end. A row that fails in between skips that
 * write, so the next can fail at its first check.
 */
#include "NamespaceSandbox.h"
#include "TestMain.h"
#include "TestTime.h"
#include "lab/EngineLab.h"
#include "lab/NetworkLab.h"

#include "dialogs/SystemNameServerSettingDialog.h"
#include "settings/PredefinedDnsListEntries.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <memory>

using kelvoran::test::EngineLab;
using kelvoran::test::NetworkLab;

namespace {

QStringList nameServerLines()
{
    QFile file("/etc/resolv.conf");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Splitting first lets the anchor match at the start of each line. File order is kept, so the
    // comparisons also fix which server comes first.
    return QString::fromUtf8(file.readAll()).split('\n').filter(QRegularExpression("^nameserver "));
}

} // namespace

// Ok of the name-server dialog through the backend engine as the program
// runs it: the (private) resolv.conf names the chosen entry's servers.
class TestSystemNameServers : public QObject {
    Q_OBJECT

    std::unique_ptr<NetworkLab> m_lab;

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        m_lab = std::make_unique<NetworkLab>();
        QVERIFY2(m_lab->isUp(), qPrintable(m_lab->failure()));
    }

    void cleanupTestCase() { m_lab.reset(); }

    void okRewritesResolvConf_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QStringList>("servers");
        QTest::newRow("two addresses")
            << "Lab resolvers"
            << QStringList { "nameserver 192.0.2.53", "nameserver 198.51.100.53" };
        QTest::newRow("Quad9, one address") << "Quad9" << QStringList { "nameserver 9.9.9.9" };
    }

    void okRewritesResolvConf()
    {
        QFETCH(QString, chosen);
        QFETCH(QStringList, servers);
        const QStringList before = nameServerLines();
        QCOMPARE(before, QStringList { "nameserver " + NetworkLab::ispResolver() });
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));

        QList<DnsListEntry> entries { DnsListEntry(
            "Lab resolvers", QHostAddress("192.0.2.53"), QHostAddress("198.51.100.53"), true) };
        predefinedDnsListEntries(entries);
        SystemNameServerSettingDialog dialog(&engine->backend(), entries);
        auto *combo = dialog.findChild<QComboBox *>("nameServerComboBox");
        combo->setCurrentIndex(combo->findText(chosen));
        dialog.open();
        QTest::mouseClick(dialog.findChild<QPushButton *>("okButton"), Qt::LeftButton);
        // The click is handled before mouseClick returns, so the result is compared at once; the
        // file is polled, as the engine may write it later.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QTRY_COMPARE(nameServerLines(), servers);

        // Cancel sends nothing: the servers stay.
        SystemNameServerSettingDialog cancelled(&engine->backend(), entries);
        cancelled.open();
        QTest::mouseClick(cancelled.findChild<QPushButton *>("cancelButton"), Qt::LeftButton);
        // That nothing happens cannot be polled for, so a fixed wait gives a wrong write time to
        // show.
        QTest::qWait(kelvoran::test::scaled(500));
        QCOMPARE(nameServerLines(), servers);
        // Ends the engine before the file is rewritten, so nothing it does while stopping lands on
        // the restored line.
        engine.reset();

        // A permanent change: put the lab's resolver back for the next row.
        QFile file("/etc/resolv.conf");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(("nameserver " + NetworkLab::ispResolver() + "\n").toUtf8());
    }
};

KELVORAN_ROOT_TEST_MAIN(TestSystemNameServers)
#include "tst_systemnameservers.moc"
