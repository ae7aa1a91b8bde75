/*
 * Passes on the title alone, so a box keeps the application's look whatever sheet the builder
 * stores.
 */
#include "gui/MessageBoxBasic.h"

MessageBoxBasic::MessageBoxBasic()
{
    m_title = QStringLiteral("MessageBox");
}

void MessageBoxBasic::decorate(const QSharedPointer<QMessageBox> &box)
{
    box->setWindowTitle(m_title);
}

void MessageBoxBasic::setIcon(const QSharedPointer<QMessageBox> &, int) { }
