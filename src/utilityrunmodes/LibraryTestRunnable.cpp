/*
 * Logs one line and returns 0; getting as far as run is the whole test.
 */
#include "utilityrunmodes/LibraryTestRunnable.h"

#include <QDebug>

LibraryTestRunnable::LibraryTestRunnable(const QString &applicationName)
    : m_applicationName(applicationName)
{
}

int LibraryTestRunnable::run()
{
    qDebug() << QString(QStringLiteral("Try to run ") + m_applicationName);
    return 0;
}
