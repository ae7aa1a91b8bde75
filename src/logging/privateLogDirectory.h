#pragma once

#include <QDir>

// The "logs" directory of the user's application data location, made 0700 on
// first use and tightened to 0700 when it exists: the log records connection
// history and addresses. Throws FileMessageHandlerException when the location
// is unknown or the directory cannot be made or entered.
QDir privateLogDirectory();
