#include "gui/KelvoranMessageBox.h"

#include <QCloseEvent>
#include <QDebug>

KelvoranMessageBox::KelvoranMessageBox(QWidget *parent, int closeResult)
    : QMessageBox(parent), m_closeResult(closeResult)
{
}

int KelvoranMessageBox::closeResult() const
{
    return m_closeResult;
}

void KelvoranMessageBox::closeEvent(QCloseEvent *event)
{
    // QMessageBox refuses a close without an escape button; this box always
    // closes and finishes once, with its close result.
    setResult(m_closeResult);
    qDebug().nospace() << "KelvoranMessageBox CloseEvent. Result set to: "
                       << QMessageBox::StandardButtons(m_closeResult);
    emit finished(m_closeResult);
    event->accept();
}
