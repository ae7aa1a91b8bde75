#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects the messages of the default category while in scope, still passing
// them on, so a test can compare the exact lines a run writes or prove that a
// text never reached the log.
class LogCapture {
public:
    LogCapture()
    {
        debugLines().clear();
        warningLines().clear();
        previous() = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(previous()); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    static QStringList &debugLines()
    {
        static QStringList lines;
        return lines;
    }

    static QStringList &warningLines()
    {
        static QStringList lines;
        return lines;
    }

private:
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }

    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (qstrcmp(context.category, "default") == 0) {
            if (type == QtDebugMsg)
                debugLines().append(text);
            else if (type == QtWarningMsg)
                warningLines().append(text);
        }
        if (previous())
            previous()(type, context, text);
    }
};
