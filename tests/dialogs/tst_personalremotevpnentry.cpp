#include "TestMain.h"
#include "TestTime.h"
#include "ToolRun.h"
#include "WhenModalShown.h"

#include "dialogs/PersonalRemoteVpnEntryDialog.h"
#include "dialogs/PersonalRemoteVpnEntryWidget.h"
#include "model/CountryCode.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

using kelvoran::test::toolOutput;
using kelvoran::test::whenModalShown;

namespace {

// A configuration with fresh keys from wg; without a private key or with
// another endpoint when asked.
QString configText(bool withPrivateKey = true, const QString &endpoint = "203.0.113.50:51820")
{
    static const QString privateKey = toolOutput("wg", { "genkey" });
    static const QString peerKey
        = toolOutput("wg", { "pubkey" }, toolOutput("wg", { "genkey" }).toUtf8());
    return "[Interface]\n" + (withPrivateKey ? "PrivateKey = " + privateKey + "\n" : QString())
        + "Address = 192.0.2.2/32\n\n[Peer]\nPublicKey = " + peerKey
        + "\nAllowedIPs = 0.0.0.0/0\nEndpoint = " + endpoint + "\n";
}

// A valid configuration padded with a comment to exactly length characters.
QString paddedTo(int length)
{
    const QString text = configText() + "# ";
    return text + QString(length - text.size() - 1, 'x') + "\n";
}

void writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(text.toUtf8()) == text.toUtf8().size());
}

// Answers the file dialog with the path as a person does: typed into its
// name field and accepted, once the dialog takes it for the one file
// chosen. The dialog's own work (its focus, the file model its thread
// fills) may still change the field or the selection after the first try:
// tried again until the dialog closes, within a bound. A dialog left open
// fails its run, which then ends it.
void answerFileDialog(QFileDialog *dialog, const QString &path)
{
    auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
    if (!name)
        return;
    QElapsedTimer sinceAccept;
    (void)QTest::qWaitFor(
        [&] {
            if (!dialog->isVisible())
                return true;
            if (name->text() != path)
                name->setText(path);
            else if (dialog->selectedFiles() == QStringList { path }
                && (!sinceAccept.isValid()
                    || sinceAccept.hasExpired(kelvoran::test::scaled(500)))) {
                sinceAccept.start();
                static_cast<QDialog *>(dialog)->accept();
            }
            return !dialog->isVisible();
        },
        kelvoran::test::scaled(10000));
}

struct Entry {
    QLineEdit *path() const
    {
        return dialog.findChild<QLineEdit *>("serverSitesPersonalRemoteVpnConfigFilePath");
    }
    bool okEnabled() const { return dialog.findChild<QPushButton *>("okButton")->isEnabled(); }
    PersonalRemoteVpnEntryWidget *widget() const
    {
        return dialog.findChild<PersonalRemoteVpnEntryWidget *>();
    }
    QPushButton *select() const
    {
        return dialog.findChild<QPushButton *>("serverSitesPersonalRemoteVpnConfigFileSelect");
    }

    PersonalRemoteVpnEntryDialog dialog;
};

} // namespace

// The personal remote VPN entry dialog: the file check, the chooser and the
// entry it gives, which is always the one it checked.
class TestPersonalRemoteVpnEntry : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(!configText().isEmpty());
        QVERIFY(configText().contains("PrivateKey = "));
    }

    void freshDialog()
    {
        Entry entry;
        QCOMPARE(entry.dialog.windowTitle(), QString("Add new Personal Remote Vpn"));
        QVERIFY(entry.path()->text().isEmpty());
        QVERIFY(!entry.okEnabled());
        QStringList names;
        for (const CountryCode *country : CountryCode::allSortedByName())
            names << country->alpha3Code();
        QComboBox *countries
            = entry.dialog.findChild<QComboBox *>("serverSitesDedicatedIpCountryCode");
        QStringList codes;
        for (int i = 0; i < countries->count(); ++i)
            codes << countries->itemData(i).toString();
        QCOMPARE(codes, names);
        QCOMPARE(countries->currentIndex(), 0);
    }

    void fileCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("padding");
        QTest::addColumn<bool>("ok");
        // Shown beside the path while Ok is disabled.
        QTest::addColumn<QString>("reason");
        const QString invalid = "The file is not a valid WireGuard configuration.";
        const QString unreadable = "The file cannot be read.";
        QTest::newRow("valid") << configText() << "" << true << "";
        QTest::newRow("valid, path with spaces around") << configText() << "  " << true << "";
        QTest::newRow("missing private key") << configText(false) << "" << false << invalid;
        QTest::newRow("bad endpoint")
            << configText(true, "203.0.113.50:70000") << "" << false << invalid;
        QTest::newRow("endpoint without port")
            << configText(true, "203.0.113.50") << "" << false << invalid;
        QTest::newRow("1024 characters") << paddedTo(1024) << "" << true << "";
        QTest::newRow("1025 characters") << paddedTo(1025) << "" << false << invalid;
        QTest::newRow("empty") << QString() << "" << false << invalid;
        QTest::newRow("no such file") << "(none)"
                                      << "" << false << unreadable;
        QTest::newRow("a folder") << "(folder)"
                                  << "" << false << unreadable;
    }

    void fileCheck()
    {
        QFETCH(QString, text);
        QFETCH(QString, padding);
        QFETCH(bool, ok);
        QFETCH(QString, reason);
        const QString path = m_dir.filePath("peer.conf");
        QFile::remove(path);
        QDir(path).removeRecursively();
        if (text == "(folder)")
            QVERIFY(QDir().mkpath(path));
        else if (text != "(none)")
            writeFile(path, text);
        Entry entry;
        auto *reasonLabel = entry.dialog.findChild<QLabel *>("configFileReason");
        QVERIFY(reasonLabel);
        // Nothing typed: no reason yet.
        QVERIFY(reasonLabel->isHidden());
        entry.path()->setText(padding + path + padding);
        QCOMPARE(entry.okEnabled(), ok);
        QCOMPARE(reasonLabel->isHidden() ? QString() : reasonLabel->text(), reason);
        // One character more makes the path wrong.
        entry.path()->setText(path + "x");
        QVERIFY(!entry.okEnabled());
        QCOMPARE(reasonLabel->text(), QString("The file cannot be read."));
        entry.path()->setText(padding + path + padding);
        QCOMPARE(entry.okEnabled(), ok);
        if (ok) {
            const WireGuardConfig config = entry.dialog.entry();
            QCOMPARE(config.configText(), text);
            QCOMPARE(config.endpointHost(), QString("203.0.113.50"));
            // An empty name is accepted.
            QCOMPARE(config.comment(), QString());
        }
    }

    // The file is read at the check; replacing it afterwards changes nothing:
    // Ok gives the checked entry, never an empty one.
    void okGivesTheCheckedEntry()
    {
        const QString path = m_dir.filePath("checked.conf");
        writeFile(path, configText());
        Entry entry;
        entry.dialog.findChild<QLineEdit *>("serverSitesDedicatedIpComment")->setText("Home");
        QComboBox *countries
            = entry.dialog.findChild<QComboBox *>("serverSitesDedicatedIpCountryCode");
        entry.path()->setText(path);
        QVERIFY(entry.okEnabled());
        countries->setCurrentIndex(countries->findData("NLD"));
        entry.dialog.findChild<QCheckBox *>("serverSitesPersonalRemoteVpnSetAsDefaultCheckbox")
            ->setChecked(true);
        writeFile(path, "garbage");
        entry.dialog.open();
        entry.dialog.findChild<QPushButton *>("okButton")->click();
        QCOMPARE(entry.dialog.result(), int(QDialog::Accepted));
        const WireGuardConfig config = entry.dialog.entry();
        QCOMPARE(config.configText(), configText());
        QCOMPARE(config.countryCode(), QString("NLD"));
        QCOMPARE(config.comment(), QString("Home"));
        QVERIFY(entry.dialog.isSetAsDefault());
    }

    // The chooser is asked, over the entry dialog, with the caption, the
    // filters and the typed path (trimmed) or home to start at; its answer
    // fills the field, no answer leaves it.
    void chooser_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("choose");
        QTest::newRow("empty field, chosen") << "" << true;
        QTest::newRow("typed path, chosen") << "  (file)  " << true;
        QTest::newRow("typed path, cancelled") << "(file)" << false;
    }

    void chooser()
    {
        QFETCH(QString, typed);
        QFETCH(bool, choose);
        const QString path = m_dir.filePath("chosen.conf");
        writeFile(path, configText());
        typed.replace("(file)", path);
        Entry entry;
        entry.path()->setText(typed);
        QStringList asked;
        entry.widget()->setFileChooser([&](QWidget *parent, const QString &caption,
                                           const QString &start, const QString &filter) {
            asked << (parent && parent->window() == &entry.dialog ? "over the entry" : "elsewhere")
                  << caption << start << filter;
            return choose ? path : QString();
        });
        // Given a chooser, the widget opens no dialog of its own.
        QString opened;
        const auto stray = whenModalShown<QDialog>([&opened](QDialog *dialog) {
            opened = dialog->metaObject()->className();
            dialog->reject();
        });
        entry.select()->click();
        QVERIFY2(
            opened.isEmpty(), qPrintable(opened + " was opened in place of the chooser given"));
        QCOMPARE(asked,
            (QStringList { "over the entry", "Select Wireguard configuration file",
                typed.isEmpty() ? QDir::homePath() : path,
                "WireGuard Configuration (*.conf);;Any files (*)" }));
        QCOMPARE(entry.path()->text(), choose ? path : typed);
        QVERIFY(entry.okEnabled());
    }

    // The chooser the dialog has of its own is the file dialog, modal over
    // it: at home for an empty field, at the typed file otherwise. A path
    // typed into it and accepted fills the field; Cancel leaves the field.
    void fileDialog_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("choose");
        QTest::newRow("empty field, chosen") << "" << true;
        QTest::newRow("typed path, cancelled") << "(file)" << false;
    }

    void fileDialog()
    {
        QFETCH(QString, typed);
        QFETCH(bool, choose);
        const QString path = m_dir.filePath("chosen.conf");
        writeFile(path, configText());
        typed.replace("(file)", path);
        Entry entry;
        entry.path()->setText(typed);
        QStringList seen;
        const auto chooser = whenModalShown<QFileDialog>([&](QFileDialog *dialog) {
            seen << (dialog->parentWidget() == entry.widget() ? "over the entry" : "elsewhere")
                 << dialog->windowTitle() << dialog->directory().absolutePath()
                 << dialog->selectedFiles().value(0) << dialog->nameFilters().join(";;");
            if (choose)
                answerFileDialog(dialog, path);
            else
                dialog->reject();
        });
        entry.select()->click();
        KELVORAN_VERIFY_CLOSED(chooser);
        QCOMPARE(seen,
            (QStringList { "over the entry", "Select Wireguard configuration file",
                typed.isEmpty() ? QDir::homePath() : m_dir.path(), typed.isEmpty() ? "" : path,
                "WireGuard Configuration (*.conf);;Any files (*)" }));
        QCOMPARE(entry.path()->text(), choose ? path : typed);
        QVERIFY(entry.okEnabled());
    }
};

KELVORAN_TEST_MAIN(TestPersonalRemoteVpnEntry)
#include "tst_personalremotevpnentry.moc"
