/*
 * Empty bodies let the builder call its closer without a null check.
 */
#include "gui/NullEventMessageCloser.h"

void NullEventMessageCloser::registerMessageBox(quint64, const QSharedPointer<QMessageBox> &) { }

void NullEventMessageCloser::closeMessageBox(quint64) { }
