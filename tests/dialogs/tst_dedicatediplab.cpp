#include "NamespaceSandbox.h"
#include "NullOsAbstraction.h"
#include "TestMain.h"
#include "lab/EngineLab.h"
#include "lab/NetworkLab.h"

#include "dialogs/ServerSiteEntryDialog.h"
#include "dialogs/SettingsDialog.h"
#include "model/ServerSiteDetailsLists.h"
#include "settings/GuiServerSitesOrder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <memory>

using kelvoran::test::EngineLab;
using kelvoran::test::NetworkLab;

// A dedicated IP added in the settings dialog reaches the backend engine as
// the program runs it: Save has it rebuild its lists, and the entry comes
// back in the next disconnected state.
class TestDedicatedIpLab : public QObject {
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

    void savedEntryHeadsCustomFirst()
    {
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        QVERIFY(engine->waitFor("disconnected") >= 0);

        NullOsAbstraction os;
        SettingsDialog dialog(nullptr, &os, &engine->backend(), false, true);
        auto *timer = new QTimer(&dialog);
        timer->setInterval(20);
        connect(timer, &QTimer::timeout, timer, [timer] {
            auto *entry = qobject_cast<ServerSiteEntryDialog *>(QApplication::activeModalWidget());
            if (!entry)
                return;
            timer->stop();
            auto *countries = entry->findChild<QComboBox *>("serverSitesDedicatedIpCountryCode");
            countries->setCurrentIndex(countries->findData("USA"));
            entry->findChild<QLineEdit *>("serverSitesDedicatedIpComment")->setText("Lab office");
            entry->findChild<QLineEdit *>("serverSitesDedicatedIpAddress")->setText("203.0.113.7");
            entry->findChild<QCheckBox *>("serverSitesOpenVpnSupported")->setChecked(true);
            entry->findChild<QPushButton *>("okButton")->click();
        });
        timer->start();
        dialog.findChild<QPushButton *>("serverSitesDedicatedIpAdd")->click();

        const int from = engine->calls().size();
        dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Save)->click();
        // Save has the engine rebuild its lists once; the entry is in them.
        const int report = engine->waitFor("newconfig:", from);
        QVERIFY(report >= 0);
        QTest::qWait(1000);
        int reports = 0;
        for (int i = from; i < engine->calls().size(); ++i)
            reports += engine->calls().at(i).text.startsWith("newconfig:") ? 1 : 0;
        QCOMPARE(reports, 1);
        QCOMPARE(firstCustom(engine->calls().at(report).json), QString("USA-203.0.113.7"));

        // And in the next disconnected state, after a connection, heading
        // "Custom First".
        engine->start(EngineLab::openVpnPreferences());
        QVERIFY(engine->waitFor("state:CONNECTED", report) >= 0);
        const int stopped = engine->calls().size();
        QVERIFY(engine->stop());
        const int index = engine->waitFor("disconnected", stopped);
        QVERIFY(index >= 0);
        QCOMPARE(firstCustom(engine->calls().at(index).json), QString("USA-203.0.113.7"));
    }

private:
    // The id heading the "Custom First" order of a message's site lists.
    static QString firstCustom(const QJsonObject &message)
    {
        ServerSiteDetailsLists lists = ServerSiteDetailsLists::fromJsonObject(message);
        if (lists.count() < 2)
            return "too few sites: " + QString::number(lists.count());
        lists.sort(GuiServerSitesOrder::customFirst()->getComparator());
        const ServerSiteDetails first = lists.serverSites().first();
        return first.dedicatedIp() == "203.0.113.7" ? first.serverSiteId()
                                                    : first.serverSiteId() + " (not dedicated)";
    }
};

KELVORAN_ROOT_TEST_MAIN(TestDedicatedIpLab)
#include "tst_dedicatediplab.moc"
