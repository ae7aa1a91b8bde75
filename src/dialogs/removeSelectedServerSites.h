#pragma once

#include "dialogs/DefaultServerChange.h"

#include <QString>
#include <functional>

class QListWidget;
class QListWidgetItem;
class QWidget;

// Deletes the selected items of a custom-server list in the list's selection
// order. Before the item of the default server (defaultServerSiteId) it asks;
// Cancel stops there, so that item and every selected one after it stay.
// Answers the removal of the default when Ok took it, else no change.
DefaultServerChange removeSelectedServerSites(QListWidget *list, const QString &defaultServerSiteId,
    QWidget *parent, const std::function<QString(const QListWidgetItem *)> &serverSiteIdOf);
