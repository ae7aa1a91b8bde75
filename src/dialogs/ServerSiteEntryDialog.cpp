/*
 * Wraps a ServerSiteEntryWidget in the frame of CustomServerEntryDialog and forwards the calls to
 * it. The widget holds the data; its areInputsValid signal carries each check result to the
 * inherited onInputsChecked.
 */
#include "dialogs/ServerSiteEntryDialog.h"

#include "dialogs/ServerSiteEntryWidget.h"

ServerSiteEntryDialog::ServerSiteEntryDialog(QWidget *parent) : CustomServerEntryDialog(parent)
{
    // A name already set by the base constructor is kept.
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ServerSiteEntryDialog"));
    resize(232, 60);
    m_serverSiteEntryWidget = new ServerSiteEntryWidget(this);
    m_serverSiteEntryWidget->setObjectName(QStringLiteral("serverSiteEntryWidget"));
    m_serverSiteEntryWidget->setMinimumSize(0, 430);
    // The title stays when an entry is configured.
    setUpFrame(m_serverSiteEntryWidget, tr("Add new dedicated Ip"),
        QStringLiteral(":/resources/ServerSiteEntryDialog.qss"));
    connect(m_serverSiteEntryWidget, &ServerSiteEntryWidget::areInputsValid, this,
        &ServerSiteEntryDialog::onInputsChecked);
}

// Call this before loadServerSite, which takes the loaded site's own address out of the list
// again.
void ServerSiteEntryDialog::setUsedAddresses(const QStringList &addresses)
{
    m_serverSiteEntryWidget->addUsedAddresses(addresses);
}

void ServerSiteEntryDialog::loadServerSite(const KelvoranServerSite &site, Settings &settings)
{
    m_serverSiteEntryWidget->loadServerSite(site, settings);
}

KelvoranServerSite ServerSiteEntryDialog::serverSite() const
{
    return m_serverSiteEntryWidget->serverSite();
}

bool ServerSiteEntryDialog::isSetAsDefault() const
{
    return m_serverSiteEntryWidget->isSetAsDefault();
}
