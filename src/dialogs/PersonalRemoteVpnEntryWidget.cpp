/*
 * Builds the form for one WireGuard entry and keeps its check result up to date. A path that is
 * typed, or set by the file chooser, changes the line edit, whose textChanged signal leads to
 * checkInputs; that reads the file, keeps its text, shows a reason on failure and emits the
 * verdict. entry() later joins the kept text with the country and comment of the moment, without
 * going back to the file.
 */
#include "dialogs/PersonalRemoteVpnEntryWidget.h"

#include "dialogs/ServerSiteInfoGroupBox.h"

#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The widgets needed again after the form is built. Their Qt parents own them, so destroying the
// Form deletes none of them.
struct PersonalRemoteVpnEntryWidget::Form {
    ServerSiteInfoGroupBox *info = nullptr;
    QLineEdit *serverSitesPersonalRemoteVpnConfigFilePath = nullptr;
    QCheckBox *serverSitesPersonalRemoteVpnSetAsDefaultCheckbox = nullptr;
    // Why Ok stays disabled for the path typed or chosen.
    QLabel *configFileReason = nullptr;
};

namespace {

// Gives the widget its parent and its object name in one step; connectSlotsByName finds widgets by
// that name.
template<typename T> T *named(QWidget *parent, const char *name)
{
    auto *widget = new T(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

void describe(QWidget *widget, const QString &text)
{
    widget->setAccessibleName(text);
    widget->setAccessibleDescription(text);
}

} // namespace

PersonalRemoteVpnEntryWidget::PersonalRemoteVpnEntryWidget(QWidget *parent)
    : QWidget(parent),
      m_form(std::make_unique<Form>()),
      m_chooseFile(
          [](QWidget *owner, const QString &caption, const QString &start, const QString &filter) {
              return QFileDialog::getOpenFileName(owner, caption, start, filter);
          })
{
    buildForm();
    // Nothing can be connected to areInputsValid yet, so an owner that needs the first verdict has
    // to call checkInputs after connecting.
    checkInputs();
}

// Defined here because unique_ptr needs the complete Form to delete it.
PersonalRemoteVpnEntryWidget::~PersonalRemoteVpnEntryWidget() = default;

void PersonalRemoteVpnEntryWidget::buildForm()
{
    Form &f = *m_form;
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("PersonalRemoteVpnEntryWidget"));
    resize(435, 238);
    auto *column = new QVBoxLayout(this);
    column->setObjectName(QStringLiteral("verticalLayout"));

    f.info = new ServerSiteInfoGroupBox(this);
    column->addWidget(f.info);

    auto *personal = named<QGroupBox>(this, "groupBox_PersonalRemoteVpn");
    auto *grid = new QGridLayout(personal);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto *fileLabel = named<QLabel>(personal, "serverSitesPersonalRemoteVpnConfigFileLabel");
    f.serverSitesPersonalRemoteVpnConfigFilePath
        = named<QLineEdit>(personal, "serverSitesPersonalRemoteVpnConfigFilePath");
    QFont font = f.serverSitesPersonalRemoteVpnConfigFilePath->font();
    font.setFamily(QStringLiteral("Ubuntu"));
    f.serverSitesPersonalRemoteVpnConfigFilePath->setFont(font);
    // The names of this button and of the path edit are part of the slot names; renaming only one
    // side leaves the slot unconnected.
    auto *select = named<QPushButton>(personal, "serverSitesPersonalRemoteVpnConfigFileSelect");
    f.serverSitesPersonalRemoteVpnSetAsDefaultCheckbox
        = named<QCheckBox>(personal, "serverSitesPersonalRemoteVpnSetAsDefaultCheckbox");
    grid->addWidget(fileLabel, 0, 0);
    grid->addWidget(f.serverSitesPersonalRemoteVpnConfigFilePath, 0, 1);
    grid->addWidget(select, 0, 2);
    f.configFileReason = named<QLabel>(personal, "configFileReason");
    f.configFileReason->setWordWrap(true);
    grid->addWidget(f.configFileReason, 1, 1, 1, 2);
    grid->addWidget(f.serverSitesPersonalRemoteVpnSetAsDefaultCheckbox, 2, 0, 1, 3);
    column->addWidget(personal);

    personal->setTitle(tr("Personal Remote VPN"));
    fileLabel->setText(tr("WireGuard Configuration File:"));
    f.serverSitesPersonalRemoteVpnConfigFilePath->setPlaceholderText(tr("Configuration File"));
    describe(f.serverSitesPersonalRemoteVpnConfigFilePath, tr("WireGuard Configuration File"));
    select->setText(tr("Select ..."));
    f.serverSitesPersonalRemoteVpnSetAsDefaultCheckbox->setText(tr("Set as default"));
    describe(f.serverSitesPersonalRemoteVpnSetAsDefaultCheckbox, tr("Set as default"));
    // Runs last, since it can only connect children that already exist and have their names.
    QMetaObject::connectSlotsByName(this);
}

void PersonalRemoteVpnEntryWidget::checkInputs()
{
    // Read once, here: what passed is what the entry will hold.
    const QString path = m_form->serverSitesPersonalRemoteVpnConfigFilePath->text().trimmed();
    WireGuardConfig parsed;
    const QFileInfo file(path);
    // An empty path is not handed to the reader. It makes the verdict false but shows no reason,
    // as nothing has been entered yet.
    const bool valid = !path.isEmpty() && readWireGuardConfigFile(parsed, file);
    // A failed check also drops the text of an earlier good file, so entry() cannot return that
    // one under a bad path.
    m_checkedText = valid ? parsed.configText() : QString();
    QLabel *reason = m_form->configFileReason;
    // The reader only says yes or no, so the file is asked afterwards whether it could be read at
    // all, to pick the fitting reason.
    if (path.isEmpty() || valid)
        reason->clear();
    else if (!file.isFile() || !file.isReadable())
        reason->setText(tr("The file cannot be read."));
    else
        reason->setText(tr("The file is not a valid WireGuard configuration."));
    reason->setVisible(!reason->text().isEmpty());
    emit areInputsValid(valid);
}

WireGuardConfig PersonalRemoteVpnEntryWidget::entry() const
{
    if (m_checkedText.isEmpty())
        return WireGuardConfig();
    // A failure for the three values together gives the caller the same empty entry as a form
    // without a checked file.
    try {
        return WireGuardConfig(
            m_form->info->countryCode(), m_form->info->comment()->text(), m_checkedText);
    } catch (const WireGuardException &) {
        qDebug("Warning: WireGuard configuration is not valid!");
        return WireGuardConfig();
    }
}

bool PersonalRemoteVpnEntryWidget::isSetAsDefault() const
{
    return m_form->serverSitesPersonalRemoteVpnSetAsDefaultCheckbox->isChecked();
}

void PersonalRemoteVpnEntryWidget::setFileChooser(FileChooser chooser)
{
    m_chooseFile = std::move(chooser);
}

void PersonalRemoteVpnEntryWidget::on_serverSitesPersonalRemoteVpnConfigFilePath_textChanged(
    const QString &)
{
    checkInputs();
}

void PersonalRemoteVpnEntryWidget::on_serverSitesPersonalRemoteVpnConfigFileSelect_clicked()
{
    const QString typed = m_form->serverSitesPersonalRemoteVpnConfigFilePath->text().trimmed();
    // The chooser starts at the path already typed, or in the home directory when there is none.
    const QString chosen = m_chooseFile(this, tr("Select Wireguard configuration file"),
        typed.isEmpty() ? QDir::homePath() : typed,
        tr("WireGuard Configuration (*.conf);;Any files (*)"));
    // A cancelled choice keeps the typed path. Otherwise setText emits textChanged for a new path,
    // and that runs the check.
    if (!chosen.isEmpty())
        m_form->serverSitesPersonalRemoteVpnConfigFilePath->setText(chosen);
}
