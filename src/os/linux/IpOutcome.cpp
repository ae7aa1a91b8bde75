#include "os/linux/IpOutcome.h"

#include <cerrno>

IpOutcome IpOutcome::ofRun(Change change, bool succeeded, int exitCode, const QString &error)
{
    if (succeeded)
        return done();
    const QString text = error.trimmed();
    // ip's texts for an address or route that exists, and a route that does not.
    if (change == Change::Add
        && (text.endsWith(QLatin1String("File exists"))
            || text.endsWith(QLatin1String("Address already assigned."))))
        return IpOutcome(State::AlreadyDone, text);
    if (change == Change::Delete && text.endsWith(QLatin1String("No such process")))
        return IpOutcome(State::AlreadyDone, text);
    if (text.isEmpty())
        return failed(QStringLiteral("ip failed with exit code %1").arg(exitCode));
    return failed(text);
}

IpOutcome IpOutcome::ofAnswer(Change change, int error, const QString &text)
{
    if (error == 0)
        return done();
    // What exists on add, and a route or link that is gone on delete.
    if ((change == Change::Add && error == EEXIST) || (change == Change::Delete && error == ESRCH))
        return IpOutcome(State::AlreadyDone, text);
    return failed(text);
}

IpOutcome IpOutcome::followedBy(const IpOutcome &next) const
{
    if (!succeeded())
        return *this;
    if (!next.succeeded())
        return next;
    return changedNothing() ? next : *this;
}
