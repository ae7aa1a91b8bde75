/*
 * Wraps a DnsListWidget in a dialog with Ok and Cancel. The constructor passes the caller's lists
 * straight to the widget, which does all the editing, and the two button slots only end the run.
 * The result stays in the widget, so a caller reads entries() while the dialog object still
 * exists, and only after an accepted run, since the widget's list also holds edits made before a
 * Cancel.
 */
#include "dialogs/DnsListDialog.h"

#include "dialogs/DnsListWidget.h"
#include "dialogs/OkCancelRow.h"
#include "gui/StyleSheet.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

DnsListDialog::DnsListDialog(const QList<DnsListEntry> &entries,
    const QSet<DnsListEntry> &shownEntries, const QList<DnsListEntry> &entriesInUse,
    QWidget *parent)
    : QDialog(parent), m_form(std::make_unique<Form>())
{
    buildForm();
    // Set after buildForm, which gives the window the general title "Dialog" and would overwrite
    // this one.
    setWindowTitle(tr("Edit static DNS"));
    setStyleSheet(StyleSheet::forDialog(QStringLiteral(":/resources/DnsListDialog.qss")));
    m_form->dnsListWidget->setData(entries, shownEntries, entriesInUse);
}

DnsListDialog::~DnsListDialog() = default;

void DnsListDialog::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("DnsListDialog"));
    resize(400, 300);
    auto *column = new QVBoxLayout(this);
    column->setObjectName(QStringLiteral("verticalLayout"));
    auto *groupBox = new QGroupBox(this);
    groupBox->setObjectName(QStringLiteral("dnsListGroupBox"));
    auto *grid = new QGridLayout(groupBox);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto *label = new QLabel(groupBox);
    label->setObjectName(QStringLiteral("dnsListWidgetLabel"));
    grid->addWidget(label, 0, 0);
    m_form->dnsListWidget = new DnsListWidget(groupBox);
    m_form->dnsListWidget->setObjectName(QStringLiteral("dnsListWidget"));
    grid->addWidget(m_form->dnsListWidget, 1, 0);
    column->addWidget(groupBox);
    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    const OkCancelRow row(this, column);

    setWindowTitle(tr("Dialog"));
    groupBox->setTitle(tr("DNS List"));
    label->setText(tr("Insert here your custom DNS"));
    row.okButton()->setText(tr("Ok"));
    row.cancelButton()->setText(tr("Cancel"));
    // Finds child widgets by object name and links their signals to the matching slots, so it has
    // to run once the children exist and are named.
    QMetaObject::connectSlotsByName(this);
}

QList<DnsListEntry> DnsListDialog::entries() const
{
    return m_form->dnsListWidget->entries();
}

void DnsListDialog::on_okButton_clicked()
{
    accept();
}

void DnsListDialog::on_cancelButton_clicked()
{
    reject();
}
