#pragma once

#include <QString>

// What the utility run modes tell the person at the terminal. The log may be
// switched off, so answers and usage errors go to the terminal directly.
void printToStandardOutput(const QString &line);
void printToStandardError(const QString &line);
