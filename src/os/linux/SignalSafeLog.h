#pragma once

// Log lines written from a signal handler, where Qt's log (it allocates and
// takes the log handler's lock) could deadlock: one write(2) per line from a
// stack buffer, in the form of the process's other lines, to the descriptor
// of the open log file or to standard error while no log file is open.
class SignalSafeLog {
public:
    // The log file's descriptor; standard error (2) when the log file closes.
    static void setDescriptor(int descriptor);
    static int descriptor();

    // The time zone's offset and abbreviation, which need the C library's
    // time-zone code: taken beforehand, and set where no line is being
    // written (a plain copy).
    struct Zone {
        long offsetSeconds = 0;
        char abbreviation[16] = "UTC";
    };
    static Zone localZone();
    static void setZone(const Zone &zone);

    // level is the letter of the log line: 'D' debug, 'W' warning. The text
    // is followed by the decimal number when one is given.
    static void write(char level, const char *text);
    static void write(char level, const char *text, long long number);

private:
    static void writeLine(char level, const char *text, const long long *number);
};
