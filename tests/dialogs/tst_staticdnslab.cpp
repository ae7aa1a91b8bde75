#include "NamespaceSandbox.h"
#include "NullOsAbstraction.h"
#include "StaticDnsThroughX.h"
#include "TestMain.h"
#include "TestTime.h"
#include "TestUser.h"
#include "XDriver.h"
#include "lab/EngineLab.h"
#include "lab/NetworkLab.h"

#include "dialogs/SettingsDialog.h"
#include "protection/DnsJson.h"
#include "settings/GuiSettings.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <memory>

using kelvoran::test::EngineLab;
using kelvoran::test::NetworkLab;
using kelvoran::test::ScopedUserIds;
using kelvoran::test::TestUser;
using kelvoran::test::XDriver;

namespace {

constexpr int networkPage = 2;

QByteArray resolvConf()
{
    QFile file("/etc/resolv.conf");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList nameServerLines()
{
    return QString::fromUtf8(resolvConf()).split('\n').filter(QRegularExpression("^nameserver "));
}

} // namespace

// The DNS section for real, as root in the sandbox with its private
// resolv.conf: a static entry added and chosen through the shown settings
// dialog names the servers while an OpenVPN tunnel of the lab is up, and
// the file comes back whole afterwards; a cache the user may not delete is
// reported.
class TestStaticDnsLab : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KELVORAN_REQUIRE_SANDBOX();
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        QVERIFY(TestUser::ensure());
    }

    void staticEntryWhileConnected()
    {
        NetworkLab lab;
        QVERIFY2(lab.isUp(), qPrintable(lab.failure()));
        const QByteArray before = resolvConf();
        QCOMPARE(nameServerLines(), QStringList { "nameserver " + NetworkLab::ispResolver() });
        auto engine = std::make_unique<EngineLab>();
        QVERIFY2(engine->isReady(), qPrintable(engine->failure()));
        {
            GuiSettings().setSettingsDialogCurrentTabIndex(networkPage);
            NullOsAbstraction os;
            SettingsDialog dialog(nullptr, &os, &engine->backend(), false, true);
            dialog.open();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog, kelvoran::test::scaled(5000)));
            const QString failure = kelvoran::test::addStaticEntryThroughX(
                &dialog, "Lab static", "19851.10053", "2030.11354");
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            auto *afterConnect = dialog.findChild<QComboBox *>("afterConnectDnsComboBox");
            afterConnect->setCurrentIndex(afterConnect->findText("Lab static"));
            QVERIFY(XDriver::click(
                dialog.findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Save)));
            QTRY_VERIFY(!dialog.isVisible());
        }

        engine->start(EngineLab::openVpnPreferences("udp"));
        QVERIFY(engine->waitFor("state:CONNECTED") >= 0);
        // The chosen entry, not the resolver the server pushes.
        QCOMPARE(nameServerLines(),
            (QStringList { "nameserver 198.51.100.53", "nameserver 203.0.113.54" }));
        QVERIFY(engine->stop());
        QCOMPARE(resolvConf(), before);
        engine.reset();
        QCOMPARE(resolvConf(), before);
    }

    // As the user the program drops to, a cache in a directory the user may
    // not write stays, and the section says so; the button is disabled.
    void cacheThatCannotBeRemoved()
    {
        // Made as root if missing: given to the user with the rest of home.
        const QString directory = DnsJson::localFile().absolutePath();
        QVERIFY(TestUser::ownTree(qEnvironmentVariable("HOME")));
        {
            ScopedUserIds user;
            QVERIFY(user.isDropped());
            DnsJson::saveLocal(QJsonObject { { "resolve", QJsonObject() } });
            QVERIFY(DnsJson::localFileExists());
        }
        const QFile::Permissions kept = QFile::permissions(directory);
        QVERIFY(QFile::setPermissions(directory, QFile::ReadOwner | QFile::ExeOwner));
        QString shownText;
        bool buttonEnabled = true;
        {
            ScopedUserIds user;
            NullOsAbstraction os;
            SettingsDialog dialog(nullptr, &os, nullptr, false, true);
            auto *button = dialog.findChild<QPushButton *>("cleanDNSCache");
            QVERIFY(button->isEnabled());
            const auto warned = kelvoran::test::whenModalShown<QMessageBox>([&](QMessageBox *box) {
                shownText = box->text();
                box->button(QMessageBox::Ok)->click();
            });
            QTest::mouseClick(button, Qt::LeftButton);
            KELVORAN_VERIFY_CLOSED(warned);
            buttonEnabled = button->isEnabled();
        }
        QVERIFY(QFile::setPermissions(directory, kept));
        QCOMPARE(shownText, QString("Local DNS cache could not be deleted."));
        QVERIFY(!buttonEnabled);
        QVERIFY(DnsJson::localFileExists());
    }
};

KELVORAN_ROOT_TEST_MAIN(TestStaticDnsLab)
#include "tst_staticdnslab.moc"
