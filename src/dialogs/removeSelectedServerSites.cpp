/*
 * Deletes the selected items one by one and asks first when an item's id is the default server's;
 * its answer records whether that item went.
 */
#include "dialogs/removeSelectedServerSites.h"

#include "gui/MessageBoxBuilder.h"
#include "gui/NullEventMessageCloser.h"

#include <QCoreApplication>
#include <QListWidget>

DefaultServerChange removeSelectedServerSites(QListWidget *list, const QString &defaultServerSiteId,
    QWidget *parent, const std::function<QString(const QListWidgetItem *)> &serverSiteIdOf)
{
    DefaultServerChange change;
    // selectedItems returns a list of its own, so deleting items does not disturb the loop.
    const QList<QListWidgetItem *> selected = list->selectedItems();
    for (QListWidgetItem *item : selected) {
        if (serverSiteIdOf(item) == defaultServerSiteId) {
            const int answer = MessageBoxBuilder::exec(parent,
                QCoreApplication::translate(
                    "SettingsWidget", "You are removing your default server!"),
                QMessageBox::Ok | QMessageBox::Cancel, 3,
                QCoreApplication::translate("SettingsWidget", "Are you sure?"),
                QCoreApplication::translate("SettingsWidget", "Warning"), QMessageBox::Cancel, 0,
                QSharedPointer<NullEventMessageCloser>::create());
            // Items deleted before this point stay deleted.
            if (answer != QMessageBox::Ok)
                break;
            change = DefaultServerChange::removeDefault();
        }
        // The destructor of a QListWidgetItem also takes it out of its list.
        delete item;
    }
    return change;
}
