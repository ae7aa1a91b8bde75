/*
 * Records Qt log messages with type, category and time while a capture lives, and optionally
 * passes them on. Qt calls the static handler, which finds the innermost capture through the
 * atomic pointer and hands it the message. Captures may nest but must be destroyed in reverse
 * order, since each restores the handler and the pointer it found. A mutex guards the list, as
 * messages and queries can come from different threads.
 */
#include "LogCapture.h"

#include <algorithm>

namespace kelvoran::test {

namespace {

// Messages may come from any thread; the handler finds the active capture here.
QBasicAtomicPointer<LogCapture> active = Q_BASIC_ATOMIC_INITIALIZER(nullptr);

} // namespace

LogCapture::LogCapture(Forwarding forwarding) : m_forwarding(forwarding)
{
    // Set before the handler is installed, so the first message handled already finds this
    // capture.
    m_outer = active.fetchAndStoreOrdered(this);
    m_previous = qInstallMessageHandler(&LogCapture::handle);
    m_clock.start();
}

LogCapture::~LogCapture()
{
    // Undone in the opposite order to the constructor: the handler goes first, then the pointer
    // moves back to the outer capture.
    qInstallMessageHandler(m_previous);
    active.storeRelease(m_outer);
}

QStringList LogCapture::lines() const
{
    QMutexLocker locker(&m_mutex);
    QStringList result;
    for (const Message &message : m_messages)
        result.append(message.text);
    return result;
}

QStringList LogCapture::lines(QtMsgType type) const
{
    QMutexLocker locker(&m_mutex);
    QStringList result;
    for (const Message &message : m_messages) {
        if (message.type == type)
            result.append(message.text);
    }
    return result;
}

QStringList LogCapture::defaultLines(QtMsgType type) const
{
    QMutexLocker locker(&m_mutex);
    QStringList result;
    for (const Message &message : m_messages) {
        // "default" is the category Qt gives to messages logged without one.
        if (message.type == type && message.category == QLatin1String("default"))
            result.append(message.text);
    }
    return result;
}

QList<qint64> LogCapture::times(const QString &line) const
{
    QMutexLocker locker(&m_mutex);
    QList<qint64> result;
    for (const Message &message : m_messages) {
        // Needs the whole text to match; a line logged repeatedly yields one time per occurrence,
        // in the order recorded.
        if (message.text == line)
            result.append(message.milliseconds);
    }
    return result;
}

QString LogCapture::text() const
{
    QMutexLocker locker(&m_mutex);
    QString result;
    for (const Message &message : m_messages)
        result += message.text + QLatin1Char('\n');
    return result;
}

QString LogCapture::timeline(int maxChars) const
{
    static const QStringList noise { QStringLiteral("Route4Entry["), QStringLiteral(" === "),
        QStringLiteral(">BYTECOUNT:"), QStringLiteral(">UPDOWN:ENV,") };
    QMutexLocker locker(&m_mutex);
    QString result;
    // Walks from the newest message back and prepends, so the result reads in time order and keeps
    // the end of the log.
    for (auto message = m_messages.crbegin(); message != m_messages.crend(); ++message) {
        const bool skipped = std::any_of(noise.cbegin(), noise.cend(),
            [&](const QString &marker) { return message->text.contains(marker); });
        if (skipped)
            continue;
        // 1234 milliseconds are shown as "[   1.234] ".
        const QString line = QStringLiteral("[%1] ").arg(message->milliseconds / 1000.0, 8, 'f', 3)
            + message->text + QLatin1Char('\n');
        // Stops at the first line that does not fit instead of trying shorter, older ones. With a
        // limit of 100 and lines of 60, 30 and 20 characters, newest first, the first two remain.
        if (result.size() + line.size() > maxChars)
            break;
        result.prepend(line);
    }
    return result;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (LogCapture *capture = active.loadAcquire())
        capture->receive(type, context, text);
}

void LogCapture::receive(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        // Released before forwarding, so a handler further out that reads this capture or logs
        // again does not deadlock on the mutex.
        QMutexLocker locker(&m_mutex);
        m_messages.append({ type, QString::fromLatin1(context.category), text, m_clock.elapsed() });
    }
    if (m_forwarding == Forwarding::Off)
        return;
    // A capture inside another one forwards to the outer capture itself, as
    // the handler it replaced would only come back to this one.
    if (m_outer && m_previous == &LogCapture::handle)
        m_outer->receive(type, context, text);
    else if (m_previous)
        m_previous(type, context, text);
}

} // namespace kelvoran::test
