#include "dialogs/ServerSiteEntryDialog.h"

#include "dialogs/ServerSiteEntryWidget.h"
#include "gui/StyleSheet.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

ServerSiteEntryDialog::ServerSiteEntryDialog(QWidget *parent) : QDialog(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ServerSiteEntryDialog"));
    resize(232, 60);
    auto *column = new QVBoxLayout(this);
    column->setObjectName(QStringLiteral("verticalLayout"));
    m_serverSiteEntryWidget = new ServerSiteEntryWidget(this);
    m_serverSiteEntryWidget->setObjectName(QStringLiteral("serverSiteEntryWidget"));
    m_serverSiteEntryWidget->setMinimumSize(0, 430);
    column->addWidget(m_serverSiteEntryWidget);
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

    setWindowTitle(tr("Add new dedicated Ip"));
    setStyleSheet(StyleSheet::forDialog(QStringLiteral(":/resources/ServerSiteEntryDialog.qss")));
    m_okButton->setEnabled(false);
    connect(m_serverSiteEntryWidget, &ServerSiteEntryWidget::areInputsValid, this,
        &ServerSiteEntryDialog::onInputsChecked);
}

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

void ServerSiteEntryDialog::onInputsChecked(bool valid)
{
    m_okButton->setEnabled(valid);
}

void ServerSiteEntryDialog::on_okButton_clicked()
{
    done(QDialog::Accepted);
}

void ServerSiteEntryDialog::on_cancelButton_clicked()
{
    done(QDialog::Rejected);
}
