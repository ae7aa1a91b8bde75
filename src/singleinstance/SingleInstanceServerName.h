#pragma once

#include "privileges/PrivateRuntimeDirectory.h"

#include <QCoreApplication>
#include <QString>

// The socket of the single-instance check: the application name followed by
// "-Service", in a directory that only this user can write. Empty when there
// is no such directory.
inline QString singleInstanceServerName(const QString &directory)
{
    static const QString suffix = QStringLiteral("-Service");
    if (directory.isEmpty())
        return {};
    return directory + QLatin1Char('/') + QCoreApplication::applicationName() + suffix;
}

// The same in the user's private directory, made when there is none yet.
inline QString singleInstanceServerName()
{
    return singleInstanceServerName(PrivateRuntimeDirectory::path());
}
