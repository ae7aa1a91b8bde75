#pragma once

#include <QString>
#include <QStringList>

// What one ip operation came to. Adding what is already there and deleting
// what is already gone reach the operation's aim, so they count as success;
// every other failure carries the kernel's own text.
class IpOutcome {
public:
    enum class Change { Add, Delete, Other };

    static IpOutcome done() { return IpOutcome(State::Done, QString()); }
    static IpOutcome failed(const QString &error) { return IpOutcome(State::Failed, error); }
    // Nothing to change, for a reason the caller knows.
    static IpOutcome alreadyDone(const QString &why) { return IpOutcome(State::AlreadyDone, why); }
    // The outcome of one request the kernel answered with 0 or an errno.
    static IpOutcome ofAnswer(Change change, int error, const QString &text);

    bool succeeded() const { return m_state != State::Failed; }
    // Succeeded without a change: the thing added was there, or the thing
    // deleted was gone.
    bool changedNothing() const { return m_state == State::AlreadyDone; }
    QString error() const { return m_error; }

    // The first failure of a series, else whether every step changed nothing.
    IpOutcome followedBy(const IpOutcome &next) const;

private:
    enum class State { Done, AlreadyDone, Failed };

    IpOutcome(State state, const QString &error) : m_state(state), m_error(error) { }

    State m_state;
    QString m_error;
};
