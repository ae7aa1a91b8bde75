#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// Holds what is logged before the log's destination is known (the privilege
// drop's identity lines, the notes of reading the log option) and hands it
// to that destination once it is in place: standard error carries these
// lines only when the log goes there. Lines never handed on end, at the
// latest with this object, on standard error when they are warnings or
// worse, so that a start that ends early still says why.
//
// One at a time, on the main thread, before Qt's own threads log.
class EarlyLogBuffer {
public:
    // Starts holding every line.
    EarlyLogBuffer();
    ~EarlyLogBuffer();
    EarlyLogBuffer(const EarlyLogBuffer &) = delete;
    EarlyLogBuffer &operator=(const EarlyLogBuffer &) = delete;

    // Puts the previous output back, for a log handler to chain to; the
    // lines held so far stay held.
    void stopHolding();
    // Passes the held lines to the output installed now, and forgets them.
    void deliver();

private:
    struct Line {
        QtMsgType type;
        QByteArray category;
        QString message;
    };

    static void hold(QtMsgType type, const QMessageLogContext &context, const QString &message);

    QtMessageHandler m_previous = nullptr;
    bool m_holding = false;
    QList<Line> m_lines;

    static EarlyLogBuffer *holder;
};
