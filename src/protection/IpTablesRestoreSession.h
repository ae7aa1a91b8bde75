#pragma once

#include <QByteArray>
#include <QString>

// One restore tool per family that stays up while firewall guards live, so
// that the batches of a connection's guard steps cost no program start each:
// the tool applies a batch at its COMMIT and reads on. After each batch it
// lists OUTPUT, and the listing's policy line tells that the batch is in
// force. A refused batch ends the tool; the next batch starts it afresh.
class IpTablesRestoreSession {
public:
    // Keeps the tools up while any hold lives; the last one to go ends them.
    class Hold {
    public:
        Hold();
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
    };

    // Applies the batch (whole lines, each table ended by COMMIT) with
    // "<restorer> --noflush": all of it or, when the tool refuses it, none.
    // False, with a text naming the tool and what it said, when the tool
    // refused it, could not start or did not answer within the time.
    static bool apply(
        const QString &restorer, const QByteArray &batch, int timeoutMs, QString *failure);
};
