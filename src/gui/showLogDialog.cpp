/*
 * Shows a heap-allocated log dialog that outlives the call.
 */
#include "gui/showLogDialog.h"

#include "gui/LogDialog.h"

void showLogDialog(QWidget *parent)
{
    auto *dialog = new LogDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}
