/*
 * Builds the shared frame of an entry dialog around a form given by a derived class. setUpFrame
 * has to run before onInputsChecked, because it creates the Ok button that the input check
 * switches on and off.
 */
#include "dialogs/CustomServerEntryDialog.h"

#include "dialogs/OkCancelRow.h"
#include "gui/StyleSheet.h"

#include <QPushButton>
#include <QVBoxLayout>

CustomServerEntryDialog::CustomServerEntryDialog(QWidget *parent) : QDialog(parent) { }

void CustomServerEntryDialog::setUpFrame(
    QWidget *form, const QString &title, const QString &classicStyleSheet)
{
    auto *column = new QVBoxLayout(this);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->addWidget(form);
    const OkCancelRow row(this, column);
    m_okButton = row.okButton();
    m_okButton->setText(tr("Ok"));
    row.cancelButton()->setText(tr("Cancel"));
    // Connects slots by the pattern on_<object name>_<signal>, so the buttons must exist and be
    // named okButton and cancelButton by this point.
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
