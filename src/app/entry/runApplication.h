#pragma once

#include "app/AbstractRunnable.h"

#include <functional>
#include <memory>

// Chooses the run mode once Qt and the log are ready.
using RunModeChooser = std::function<std::unique_ptr<AbstractRunnable>(int argc, char *argv[])>;

// The whole life of the process: drops root to the invoking user, prepares Qt
// and the log, runs the chosen run mode and returns its result as the exit
// code. A QuitApplicationException ends it with its own code and no window;
// any other exception is shown in a critical box and ends it with 1.
int runApplication(int argc, char *argv[], const RunModeChooser &chooseRunMode);
