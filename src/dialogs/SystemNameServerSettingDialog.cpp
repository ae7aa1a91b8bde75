/*
 * Lets the user pick one DNS entry and hands it to the backend. The constructor builds the form by
 * hand, then fills the combo box with a whole entry behind each name, so Ok reads its choice
 * straight from the current item. The slots have no connect call of their own: they are found by
 * name at the end of buildForm.
 */
#include "dialogs/SystemNameServerSettingDialog.h"

#include "dialogs/OkCancelRow.h"
#include "gui/StyleSheet.h"
#include "messaging/VpnBackend.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

SystemNameServerSettingDialog::SystemNameServerSettingDialog(
    VpnBackend *vpnBackend, const QList<DnsListEntry> &entries, QWidget *parent)
    : QDialog(parent),
      m_form(std::make_unique<Form>()),
      m_vpnBackend(vpnBackend),
      m_entries(entries)
{
    // The form comes first: the lines below use the combo box it creates, and the title set here
    // replaces the "Dialog" it leaves.
    buildForm();
    setStyleSheet(
        StyleSheet::read(QStringLiteral(":/resources/SystemNameServerSettingDialog.qss")));
    setWindowTitle(tr("Set System DNS"));
    m_form->nameServerComboBox->clear();
    for (const DnsListEntry &entry : m_entries)
        m_form->nameServerComboBox->addItem(entry.name(), QVariant::fromValue(entry));
}

SystemNameServerSettingDialog::~SystemNameServerSettingDialog() = default;

void SystemNameServerSettingDialog::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("SystemNameServerSettingDialog"));
    resize(309, 208);
    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("verticalLayoutWidget"));
    area->setGeometry(9, 9, 299, 199);
    auto *column = new QVBoxLayout(area);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setContentsMargins(0, 0, 0, 0);
    // Each call makes a new item, because the layout takes ownership of the items added to it and
    // deletes them.
    const auto spacer
        = [] { return new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding); };

    auto *restoreLabel = new QLabel(area);
    restoreLabel->setObjectName(QStringLiteral("restoreNameServerLabel"));
    restoreLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(restoreLabel);
    column->addItem(spacer());
    m_form->nameServerComboBox = new QComboBox(area);
    m_form->nameServerComboBox->setObjectName(QStringLiteral("nameServerComboBox"));
    column->addWidget(m_form->nameServerComboBox);
    column->addItem(spacer());
    auto *infoLabel = new QLabel(area);
    infoLabel->setObjectName(QStringLiteral("infoLabel"));
    infoLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(infoLabel);
    column->addItem(spacer());
    const OkCancelRow row(area, column);

    setWindowTitle(tr("Dialog"));
    restoreLabel->setText(tr("Restoring NameServers to:"));
    infoLabel->setText(
        tr("The System NameServer will be changed.\nThis option will have permanent effect."));
    row.okButton()->setText(tr("Ok"));
    row.cancelButton()->setText(tr("Cancel"));
    // Matches slots such as on_okButton_clicked to child objects by object name, so it must run
    // after the children exist.
    QMetaObject::connectSlotsByName(this);
}

void SystemNameServerSettingDialog::on_okButton_clicked()
{
    const QVariant data = m_form->nameServerComboBox->currentData(Qt::UserRole);
    // An empty combo box yields an invalid QVariant; Ok then sends a default-constructed entry and
    // still closes the dialog.
    const DnsListEntry entry
        = data.canConvert<DnsListEntry>() ? data.value<DnsListEntry>() : DnsListEntry();
    m_vpnBackend->setSystemNameServers(entry);
    accept();
}

void SystemNameServerSettingDialog::on_cancelButton_clicked()
{
    reject();
}
