#pragma once

// Removes the log files of the logs folder: the numbered ones the file log
// handler writes, the dated ones of earlier versions and "log_.txt". Other
// files and folders stay. False when the folder cannot be used or a numbered
// file could not be removed.
bool deleteLogFiles();
