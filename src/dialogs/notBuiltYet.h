#pragma once

// Logs that a settings operation has no body yet, so a reader of the log
// sees why its settings were neither shown nor written.
void notBuiltYet(const char *operation);
