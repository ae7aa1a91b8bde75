#pragma once

#include "gui/RunningProcessQuery.h"

#include <QStringList>

// The base names of the programs the query's user runs, once each, sorted
// without regard to case. The program is looked up in the system's tool
// directories when given by name alone and runs as the invoking user, never
// with raised ids. One that cannot start or outlives the time-out is killed
// and gives an empty list; lines that do not match are skipped.
QStringList listRunningProcesses(const RunningProcessQuery &query, int timeoutMs = 3000);
