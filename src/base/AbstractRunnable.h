#pragma once

// One run mode of the program. main runs the one the command line chose and
// returns the result of run() as the process exit code.
class AbstractRunnable {
public:
    virtual ~AbstractRunnable() = default;
    virtual int run() = 0;
};
