#pragma once

// One run mode of the program. main runs the one the command line chose and
// returns the result of run() as the process exit code.
class AbstractRunnable {
public:
    virtual ~AbstractRunnable() = default;
    virtual int run() = 0;
    // Whether run() only tells the person something (a refusal of a value,
    // a list of words) and needs nothing of the user's: the process entry
    // then reads and writes nothing in the home for it.
    virtual bool onlyPrints() const { return false; }
};
