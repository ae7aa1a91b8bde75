#pragma once

#include <QRegExp>
#include <QString>
#include <QStringList>

// What listRunningProcesses runs and how it reads the listing: the pattern's
// first capture is the user column, which must equal userId; the second is
// the command, whose last "/" part is the program's name.
struct RunningProcessQuery {
    QString program;
    QStringList arguments;
    QString userId;
    QRegExp pattern;
};
