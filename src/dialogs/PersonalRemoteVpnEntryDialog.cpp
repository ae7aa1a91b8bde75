#include "dialogs/PersonalRemoteVpnEntryDialog.h"

#include "dialogs/PersonalRemoteVpnEntryWidget.h"
#include "gui/StyleSheet.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

PersonalRemoteVpnEntryDialog::PersonalRemoteVpnEntryDialog(QWidget *parent) : QDialog(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("PersonalRemoteVpnEntryDialog"));
    auto *column = new QVBoxLayout(this);
    column->setObjectName(QStringLiteral("verticalLayout"));
    m_personalRemoteVpnEntryWidget = new PersonalRemoteVpnEntryWidget(this);
    m_personalRemoteVpnEntryWidget->setObjectName(QStringLiteral("personalRemoteVpnEntryWidget"));
    column->addWidget(m_personalRemoteVpnEntryWidget);
    auto *buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_okButton = new QPushButton(tr("Ok"), this);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    buttons->addWidget(m_okButton);
    auto *cancelButton = new QPushButton(tr("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(cancelButton);
    column->addLayout(buttons);
    QMetaObject::connectSlotsByName(this);

    setWindowTitle(tr("Add new Personal Remote Vpn"));
    setStyleSheet(
        StyleSheet::forDialog(QStringLiteral(":/resources/PersonalRemoteVpnEntryDialog.qss")));
    m_okButton->setEnabled(false);
    connect(m_personalRemoteVpnEntryWidget, &PersonalRemoteVpnEntryWidget::areInputsValid, this,
        &PersonalRemoteVpnEntryDialog::onInputsChecked);
}

WireGuardConfig PersonalRemoteVpnEntryDialog::entry() const
{
    return m_personalRemoteVpnEntryWidget->entry();
}

bool PersonalRemoteVpnEntryDialog::isSetAsDefault() const
{
    return m_personalRemoteVpnEntryWidget->isSetAsDefault();
}

void PersonalRemoteVpnEntryDialog::onInputsChecked(bool valid)
{
    m_okButton->setEnabled(valid);
}

void PersonalRemoteVpnEntryDialog::on_okButton_clicked()
{
    done(QDialog::Accepted);
}

void PersonalRemoteVpnEntryDialog::on_cancelButton_clicked()
{
    done(QDialog::Rejected);
}
