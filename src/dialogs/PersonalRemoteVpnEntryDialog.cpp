/*
 * Places the entry form in the frame of the shared entry dialog, hands the results of its input
 * checks to that dialog, and answers questions about the entry from the form.
 */
#include "dialogs/PersonalRemoteVpnEntryDialog.h"

#include "dialogs/PersonalRemoteVpnEntryWidget.h"

PersonalRemoteVpnEntryDialog::PersonalRemoteVpnEntryDialog(QWidget *parent)
    : CustomServerEntryDialog(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("PersonalRemoteVpnEntryDialog"));
    m_personalRemoteVpnEntryWidget = new PersonalRemoteVpnEntryWidget(this);
    m_personalRemoteVpnEntryWidget->setObjectName(QStringLiteral("personalRemoteVpnEntryWidget"));
    setUpFrame(m_personalRemoteVpnEntryWidget, tr("Add new Personal Remote Vpn"),
        QStringLiteral(":/resources/PersonalRemoteVpnEntryDialog.qss"));
    // The form has already made its first check in its constructor, before this connection, so
    // only later checks arrive here.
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
