/*
 * Builds a log line piece by piece in a fixed buffer on the stack and hands it to the kernel with
 * a single write, so that the writing path needs neither the heap nor a lock. Both write overloads
 * go through writeLine, which puts the local time, the level and the text in order. The descriptor
 * and the zone are shared by the whole process; localZone does the Qt work beforehand, and its
 * result has to be passed to setZone before lines carry local time instead of UTC.
 */
#include "os/linux/SignalSafeLog.h"

#include <QDateTime>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <ctime>
#include <unistd.h>

namespace {

std::atomic<int> logDescriptor { STDERR_FILENO };
static_assert(std::atomic<int>::is_always_lock_free, "read in signal context");

// A change of daylight saving time after setZone shifts the handler's lines
// by an hour.
SignalSafeLog::Zone zone;

// A line assembled on the stack; what does not fit is cut off.
class LineBuffer {
public:
    void append(const char *text)
    {
        while (*text != '\0' && m_length < sizeof(m_text))
            m_text[m_length++] = *text++;
    }
    void append(char character)
    {
        if (m_length < sizeof(m_text))
            m_text[m_length++] = character;
    }
    // At least minimumDigits digits, zero-padded.
    void append(long long number, int minimumDigits = 1)
    {
        // A 64-bit number has at most 20 digits, so 24 places are enough as long as minimumDigits
        // is no more than 24.
        char digits[24];
        int count = 0;
        const bool negative = number < 0;
        // Negated as unsigned, since the smallest long long has no positive counterpart and
        // negating it directly would overflow.
        unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(number)
                                                : static_cast<unsigned long long>(number);
        // Digits come out lowest first and are appended in reverse: 7 with two digits is stored as
        // '7', '0' and written as "07". The loop runs once even for 0.
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        while (count < minimumDigits)
            digits[count++] = '0';
        if (negative)
            append('-');
        while (count > 0)
            append(digits[--count]);
    }
    // A cut-off line still ends where it should.
    void endLine()
    {
        // Gives up the last character of a full buffer, as append would otherwise drop the
        // newline.
        if (m_length == sizeof(m_text))
            --m_length;
        append('\n');
    }
    const char *data() const { return m_text; }
    size_t length() const { return m_length; }

private:
    char m_text[4608];
    size_t m_length = 0;
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(long long days, long long &year, int &month, int &day)
{
    // Counts from 0000-03-01 instead, so that a leap day is the last day of its year. Day 0
    // becomes 719468: era 4, year 369 of the era, day 306 of the year, shifted month 10, which
    // gives 1970-01-01.
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra
        = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

// "2024-05-01 9:03:07.125 CEST", as the log pattern writes the time.
void appendTime(LineBuffer &line)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long local = static_cast<long long>(now.tv_sec) + zone.offsetSeconds;
    long long days = local / 86400;
    long long secondOfDay = local % 86400;
    // Division rounds towards zero, so a time before 1970 leaves a negative rest: -1 becomes
    // second 86399 of day -1.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    long long year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    line.append(year, 4);
    line.append('-');
    line.append(month, 2);
    line.append('-');
    line.append(day, 2);
    line.append(' ');
    line.append(secondOfDay / 3600);
    line.append(':');
    line.append(secondOfDay / 60 % 60, 2);
    line.append(':');
    line.append(secondOfDay % 60, 2);
    line.append('.');
    line.append(now.tv_nsec / 1000000, 3);
    line.append(' ');
    line.append(zone.abbreviation);
}

} // namespace

void SignalSafeLog::setDescriptor(int descriptor)
{
    logDescriptor.store(descriptor);
}

int SignalSafeLog::descriptor()
{
    return logDescriptor.load();
}

SignalSafeLog::Zone SignalSafeLog::localZone()
{
    const QDateTime now = QDateTime::currentDateTime();
    Zone local;
    local.offsetSeconds = now.offsetFromUtc();
    const QByteArray abbreviation = now.timeZoneAbbreviation().toLatin1();
    // At most 15 characters are taken, which leaves room for the terminating zero.
    const size_t length = qMin(size_t(abbreviation.size()), sizeof(local.abbreviation) - 1);
    std::copy_n(abbreviation.constData(), length, local.abbreviation);
    local.abbreviation[length] = '\0';
    return local;
}

void SignalSafeLog::setZone(const Zone &local)
{
    zone = local;
}

void SignalSafeLog::write(char level, const char *text)
{
    writeLine(level, text, nullptr);
}

void SignalSafeLog::write(char level, const char *text, long long number)
{
    writeLine(level, text, &number);
}

// A null number means none was given, so that 0 can still be logged. Level 'W', text "Signal " and
// number 15 end the line with "W] Signal 15".
void SignalSafeLog::writeLine(char level, const char *text, const long long *number)
{
    LineBuffer line;
    line.append('[');
    appendTime(line);
    line.append(' ');
    line.append(level);
    line.append("] ");
    line.append(text);
    if (number)
        line.append(*number);
    line.endLine();
    // One write keeps the line whole beside the log file's own appends.
    const ssize_t written = ::write(logDescriptor.load(), line.data(), line.length());
    static_cast<void>(written);
}
