/*
 * Puts one DnsListEntryWidget above Ok and Cancel and lets that widget decide when Ok is usable.
 * Each check of the input travels as the areInputsValid signal to onInputsChecked, which switches
 * the button. A caller fills the editor with setData before running the dialog and takes entry()
 * after it was accepted.
 */
#include "dialogs/DnsListEntryDialog.h"

#include "dialogs/DnsListEntryWidget.h"
#include "dialogs/OkCancelRow.h"
#include "gui/StyleSheet.h"

#include <QPushButton>
#include <QVBoxLayout>

DnsListEntryDialog::DnsListEntryDialog(QWidget *parent)
    : QDialog(parent), m_form(std::make_unique<Form>())
{
    buildForm();
    setWindowTitle(tr("Edit static DNS entry"));
    setStyleSheet(StyleSheet::forDialog(QStringLiteral(":/resources/DnsListEntryDialog.qss")));
    // The editor ran its first check in its own constructor, before the connection below existed,
    // so that result was not received. Ok starts disabled, and setData, which checks again, brings
    // it up to date.
    m_form->okButton->setEnabled(false);
    connect(m_form->dnsListEntryWidget, &DnsListEntryWidget::areInputsValid, this,
        &DnsListEntryDialog::onInputsChecked);
}

DnsListEntryDialog::~DnsListEntryDialog() = default;

void DnsListEntryDialog::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("DnsListEntryDialog"));
    resize(400, 300);
    auto *column = new QVBoxLayout(this);
    column->setObjectName(QStringLiteral("verticalLayout"));
    m_form->dnsListEntryWidget = new DnsListEntryWidget(this);
    m_form->dnsListEntryWidget->setObjectName(QStringLiteral("dnsListEntryWidget"));
    column->addWidget(m_form->dnsListEntryWidget);
    const OkCancelRow row(this, column);
    m_form->okButton = row.okButton();

    setWindowTitle(tr("Dialog"));
    m_form->okButton->setText(tr("Ok"));
    row.cancelButton()->setText(tr("Cancel"));
    QMetaObject::connectSlotsByName(this);
}

void DnsListEntryDialog::setData(const QStringList &usedNames, const DnsListEntry &entry)
{
    m_form->dnsListEntryWidget->setData(usedNames, entry);
}

DnsListEntry DnsListEntryDialog::entry()
{
    return m_form->dnsListEntryWidget->entry();
}

void DnsListEntryDialog::onInputsChecked(bool validInputs)
{
    m_form->okButton->setEnabled(validInputs);
}

void DnsListEntryDialog::on_okButton_clicked()
{
    accept();
}

void DnsListEntryDialog::on_cancelButton_clicked()
{
    reject();
}
