#pragma once

#include <QString>

// What a failed OpenConnect run tells the user. The program closes every
// failed chain with lines that name no cause ("Failed to open HTTPS
// connection to ...", "Failed to complete authentication"); the first report
// that names one (the connect's refusal, a name not found, a TLS or HTTP
// error, a certificate refused) is kept over them. A run whose failure the
// user was told already ends without another.
class OpenConnectFailure {
public:
    // Whether the progress report is an error report; an error is kept as
    // the run's failure unless a cause is kept already.
    bool take(const QString &report);
    // A cause the driver found itself.
    void setCause(const QString &text);
    // The user has been told why the run fails.
    void setTold();
    // Forgets everything: a new run, or a tunnel that came up after it.
    void clear();
    // Empty when there is nothing (more) to tell.
    QString text() const;
    // The address of a server the run found no way to, from the text to
    // tell; empty for every other failure.
    QString unreachableServer() const;

private:
    static bool isError(const QString &report);
    static bool namesCause(const QString &report);

    QString m_text;
    bool m_isCause = false;
    bool m_told = false;
};
