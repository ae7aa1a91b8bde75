#pragma once

// How the start-up waits poll: every pollMilliseconds, and a wait that may
// warn does so once, after the poll numbered warningPoll (counted from 0),
// about 30 s in with the defaults. Tests shorten both.
struct StartupWaitTiming {
    int pollMilliseconds = 250;
    int warningPoll = 120;
};
