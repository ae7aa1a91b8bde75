#include "dialogs/CustomServerEntryDialog.h"

#include "gui/StyleSheet.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

CustomServerEntryDialog::CustomServerEntryDialog(QWidget *parent) : QDialog(parent) { }

void CustomServerEntryDialog::setUpFrame(
    QWidget *form, const QString &title, const QString &classicStyleSheet)
{
    auto *column = new QVBoxLayout(this);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->addWidget(form);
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

    setWindowTitle(title);
    setStyleSheet(StyleSheet::forDialog(classicStyleSheet));
    m_okButton->setEnabled(false);
}

void CustomServerEntryDialog::onInputsChecked(bool valid)
{
    m_okButton->setEnabled(valid);
}

void CustomServerEntryDialog::on_okButton_clicked()
{
    done(QDialog::Accepted);
}

void CustomServerEntryDialog::on_cancelButton_clicked()
{
    done(QDialog::Rejected);
}
