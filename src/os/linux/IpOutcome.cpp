#include "os/linux/IpOutcome.h"

#include <cerrno>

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
