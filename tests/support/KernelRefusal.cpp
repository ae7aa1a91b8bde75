/*
 * Makes the kernel refuse selected network changes by sending them from a thread that lacks
 * CAP_NET_ADMIN. refusingChanges() returns an exchange that splits a batch by pattern, sends both
 * parts and merges the answers.
 */
#include "KernelRefusal.h"

#include <QRegularExpression>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace kelvoran::test {

void withoutNetAdmin(const std::function<void()> &work)
{
    // join() keeps the caller waiting, so capturing by reference is sound. An exception that
    // escapes work would end the process.
    std::thread([&] {
        // Capabilities are each thread's own: dropping the right from this
        // thread's permitted set keeps a later raise to root from regaining it.
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        // Version 3 of the interface uses two 32-bit halves; CAP_NET_ADMIN lies in the first.
        __user_cap_data_struct data[2] {};
        syscall(SYS_capget, &header, data);
        data[0].permitted &= ~(1u << CAP_NET_ADMIN);
        data[0].effective &= ~(1u << CAP_NET_ADMIN);
        syscall(SYS_capset, &header, data);
        work();
    }).join();
}

RouteNetlink::Exchange refusingChanges(const QString &pattern)
{
    // escape() turns "*" into "\*", which then becomes ".*"; anchoring demands that the whole
    // description matches.
    const QRegularExpression refused(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(pattern).replace(QLatin1String("\\*"), QLatin1String(".*"))));
    return [refused](const QList<NetlinkRequest> &requests) {
        QList<NetlinkRequest> sent;
        QList<NetlinkRequest> withoutRight;
        for (const NetlinkRequest &request : requests)
            (refused.match(request.description()).hasMatch() ? withoutRight : sent).append(request);
        // All permitted requests go out before the refused ones, whatever their order in the
        // batch.
        const QList<RouteNetlink::Answer> sentAnswers = RouteNetlink::exchange(sent);
        QList<RouteNetlink::Answer> refusedAnswers;
        withoutNetAdmin([&] { refusedAnswers = RouteNetlink::exchange(withoutRight); });
        QList<RouteNetlink::Answer> answers;
        int next = 0;
        int nextRefused = 0;
        // Restores the caller's order: for permitted A, refused R, permitted B the answers are
        // sent 0, refused 0, sent 1.
        for (const NetlinkRequest &request : requests)
            answers.append(refused.match(request.description()).hasMatch()
                    ? refusedAnswers.value(nextRefused++)
                    : sentAnswers.value(next++));
        return answers;
    };
}

} // namespace kelvoran::test
