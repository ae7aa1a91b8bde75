#pragma once

#include "privileges/PrivateRuntimeDirectory.h"

#include <QCoreApplication>
#include <QString>

// The socket of the single-instance check: the application name followed by
// "-Service", in a directory that only this user can write. Empty when there
// is no such directory.
inline QString singleInstanceServerName()
{
    static const QString suffix = QStringLiteral("-Service");
    const QString directory = PrivateRuntimeDirectory::path();
    if (directory.isEmpty())
        return {};
    return directory + QLatin1Char('/') + QCoreApplication::applicationName() + suffix;
}
