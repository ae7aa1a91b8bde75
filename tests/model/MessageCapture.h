#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects the debug lines of the default category while in scope, so a test
// can tell that a lookup logged exactly its fallback line, or nothing.
class MessageCapture {
public:
    MessageCapture() { previous = qInstallMessageHandler(&MessageCapture::handle); }
    ~MessageCapture() { qInstallMessageHandler(previous); }

    static QStringList &lines()
    {
        static QStringList captured;
        return captured;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type == QtDebugMsg && qstrcmp(context.category, "default") == 0)
            lines().append(text);
    }

    QtMessageHandler previous;
};
