#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kelvoran::test {

// Records every message logged while it lives (type, category and text), so a
// test can compare the exact lines a run writes or prove that a text never
// reached the log. With forwarding on, the messages still reach the handler
// that was installed before, so they stay visible in the test output.
class LogCapture {
public:
    enum class Forwarding { Off, On };

    explicit LogCapture(Forwarding forwarding = Forwarding::Off);
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Every line, of any type and category.
    QStringList lines() const;
    // The lines of one type, of any category.
    QStringList lines(QtMsgType type) const;
    // The lines of one type logged without a category of their own.
    QStringList defaultLines(QtMsgType type) const;
    // When each line of exactly this text was logged, in milliseconds since
    // the capture began.
    QList<qint64> times(const QString &line) const;
    // Every line, each followed by a newline.
    QString text() const;
    // For a failure message: the last lines up to about `maxChars`, each
    // with the seconds since the capture began, without the route tables
    // and command output that would bury what happened when.
    QString timeline(int maxChars = 12000) const;

private:
    struct Message {
        QtMsgType type;
        QString category;
        QString text;
        qint64 milliseconds;
    };

    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);
    void receive(QtMsgType type, const QMessageLogContext &context, const QString &text);

    const Forwarding m_forwarding;
    QtMessageHandler m_previous = nullptr;
    // The capture that was active before this one, if any.
    LogCapture *m_outer = nullptr;
    QElapsedTimer m_clock;
    mutable QMutex m_mutex;
    QList<Message> m_messages;
};

} // namespace kelvoran::test
