#pragma once

// How many programs this process has started, whichever way: the count a
// connection's cost is judged by, since each start is a process the machine
// must make and schedule.
class ProgramStarts {
public:
    static void note();
    static int count();
};
