/*
 * Keeps two collections side by side: m_dnsList, the ordered list handed back by entries(), and
 * m_shownEntries, the set the list box displays, which may hold more, such as built-in entries.
 * Add, Edit and Remove work on both and then call refreshList, which rebuilds the box from the
 * set. Each item carries its entry as user data, so a selection leads back to the entry by value
 * and not by row. setData has to come before any editing, since it replaces all three collections.
 */
#include "dialogs/DnsListWidget.h"

#include "dialogs/DnsListEntryDialog.h"
#include "settings/PredefinedDnsListEntries.h"

#include <QGridLayout>
#include <QListWidget>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

DnsListEntry itemEntry(const QListWidgetItem *item)
{
    const QVariant data = item->data(Qt::UserRole);
    return data.canConvert<DnsListEntry>() ? data.value<DnsListEntry>() : DnsListEntry();
}

} // namespace

DnsListWidget::DnsListWidget(QWidget *parent) : QWidget(parent), m_form(std::make_unique<Form>())
{
    predefinedDnsListEntries(m_dnsList);
    buildForm();
    m_form->customDNSListEdit->setEnabled(false);
    m_form->customDNSListRemove->setEnabled(false);
}

DnsListWidget::~DnsListWidget() = default;

void DnsListWidget::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("DnsListWidget"));
    resize(457, 300);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    m_form->customDnsList = new QListWidget(this);
    m_form->customDnsList->setObjectName(QStringLiteral("customDnsList"));
    // Several items can be selected at once, and the selection handler then disables Edit and
    // Remove.
    m_form->customDnsList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->addWidget(m_form->customDnsList, 0, 0);
    auto *buttons = new QVBoxLayout();
    buttons->setObjectName(QStringLiteral("verticalLayout_2"));
    auto *addButton = new QPushButton(this);
    addButton->setObjectName(QStringLiteral("customDNSListAdd"));
    buttons->addWidget(addButton);
    m_form->customDNSListEdit = new QPushButton(this);
    m_form->customDNSListEdit->setObjectName(QStringLiteral("customDNSListEdit"));
    buttons->addWidget(m_form->customDNSListEdit);
    m_form->customDNSListRemove = new QPushButton(this);
    m_form->customDNSListRemove->setObjectName(QStringLiteral("customDNSListRemove"));
    buttons->addWidget(m_form->customDNSListRemove);
    buttons->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    grid->addLayout(buttons, 0, 1);

    setWindowTitle(tr("Form"));
    addButton->setText(tr("Add..."));
    m_form->customDNSListEdit->setText(tr("Edit..."));
    m_form->customDNSListRemove->setText(tr("Remove"));
    QMetaObject::connectSlotsByName(this);
}

void DnsListWidget::setData(const QList<DnsListEntry> &entries,
    const QSet<DnsListEntry> &shownEntries, const QList<DnsListEntry> &entriesInUse)
{
    m_dnsList = entries;
    m_shownEntries = shownEntries;
    m_entriesInUse = entriesInUse;
    refreshList();
}

QList<DnsListEntry> DnsListWidget::entries() const
{
    return m_dnsList;
}

void DnsListWidget::refreshList()
{
    m_form->customDnsList->clear();
    for (const DnsListEntry &entry : qAsConst(m_shownEntries)) {
        // The three-argument arg() fills all places in one pass, so a name that itself contains
        // "%2" is shown as typed. Passing the list box as parent also adds the item to it.
        auto *item = new QListWidgetItem(
            QStringLiteral("%1 : ( %2, %3 )")
                .arg(entry.name(), entry.dns1().toString(), entry.dns2().toString()),
            m_form->customDnsList);
        item->setData(Qt::UserRole, QVariant::fromValue(entry));
    }
    // A QSet has no stable order; sorting by the text, which starts with the name, gives the box
    // one.
    m_form->customDnsList->sortItems(Qt::AscendingOrder);
}

QStringList DnsListWidget::shownNames() const
{
    QStringList names;
    for (const DnsListEntry &entry : m_shownEntries)
        names << entry.name();
    return names;
}

void DnsListWidget::on_customDnsList_itemSelectionChanged()
{
    const QList<QListWidgetItem *> selected = m_form->customDnsList->selectedItems();
    bool changeable = false;
    if (selected.size() == 1) {
        const DnsListEntry entry = itemEntry(selected.first());
        changeable = entry.isEditable() && !m_entriesInUse.contains(entry);
    }
    m_form->customDNSListEdit->setEnabled(changeable);
    m_form->customDNSListRemove->setEnabled(changeable);
}

void DnsListWidget::on_customDNSListAdd_clicked()
{
    DnsListEntryDialog dialog(this);
    dialog.setData(shownNames(), DnsListEntry());
    if (dialog.exec() == QDialog::Accepted) {
        const DnsListEntry entry = dialog.entry();
        // Both collections need the entry: the set alone would show it but leave it out of
        // entries().
        m_dnsList.append(entry);
        m_shownEntries.insert(entry);
    }
    refreshList();
}

void DnsListWidget::on_customDNSListEdit_clicked()
{
    // The selected item, not the current one: after a Ctrl-click the current
    // item may be an unselected built-in while Edit was enabled for another.
    const QList<QListWidgetItem *> selected = m_form->customDnsList->selectedItems();
    if (selected.size() != 1)
        return;
    const DnsListEntry oldEntry = itemEntry(selected.first());
    QStringList usedNames = shownNames();
    // The entry's own name must not count as taken, or keeping it would be refused. With "Home"
    // and "Office" shown, editing "Office" leaves only "Home" in use.
    usedNames.removeOne(oldEntry.name());
    DnsListEntryDialog dialog(this);
    dialog.setData(usedNames, oldEntry);
    if (dialog.exec() == QDialog::Accepted) {
        const DnsListEntry newEntry = dialog.entry();
        // Replacing in place keeps the entry's position in entries(). An entry that is only in the
        // shown set has no position and changes just there.
        const int position = m_dnsList.indexOf(oldEntry);
        if (position >= 0)
            m_dnsList[position] = newEntry;
        // Removed before the new one is inserted: if the dialog was accepted without a change,
        // both are equal and the other order would drop the entry from the box.
        m_shownEntries.remove(oldEntry);
        m_shownEntries.insert(newEntry);
    }
    refreshList();
}

void DnsListWidget::on_customDNSListRemove_clicked()
{
    const QList<QListWidgetItem *> selected = m_form->customDnsList->selectedItems();
    if (selected.isEmpty())
        return;
    // Remove is enabled only for a single selected item, so the first is the only one.
    const DnsListEntry entry = itemEntry(selected.first());
    if (entry.isEditable())
        m_dnsList.removeOne(entry);
    m_shownEntries.remove(entry);
    refreshList();
}
