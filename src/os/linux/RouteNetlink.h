#pragma once

#include "os/linux/NetlinkRequest.h"

#include <QList>
#include <QString>
#include <functional>

struct nlmsghdr;

// One conversation with the kernel's routing over a NETLINK_ROUTE socket,
// in place of a run of the ip tool: the requests of a step go out in one send
// and each is answered on its own. Root is raised around the socket's open
// and the send of changes, and nothing else.
class RouteNetlink {
public:
    // What the kernel answered one request: 0 or an errno, with its text.
    struct Answer {
        int error = 0;
        QString text;
        bool succeeded() const { return error == 0; }
    };

    // How a wrapper has its requests answered: exchange() unless a test
    // stands between it and the kernel.
    using Exchange = std::function<QList<Answer>(const QList<NetlinkRequest> &)>;

    // Sends every request in one message and answers each, in order, whatever
    // the others came to. Each request must ask for an acknowledgement.
    static QList<Answer> exchange(const QList<NetlinkRequest> &requests);
    // Sends a read-only request (one object or a dump) as the user and hands
    // each message of the reply to the reader.
    static Answer query(
        const NetlinkRequest &request, const std::function<void(const nlmsghdr &)> &reader);
};
