#pragma once

#include <QStringList>

// What the engine's own sockets may reach while an attempt looks up its hosts,
// before the tunnel runs: the name servers on port 53 and, while a key is
// fetched, HTTPS. The sockets are told apart by their owner, which the OS
// layer sets, and the look-ups also by the UDP source ports that only the
// engine's resolver sends from, so that other programs of the user ask no
// name server in the clear. Every look-up of a start goes through that
// resolver, the key's HTTPS client's too.
struct LookUpAllowance {
    QStringList nameServers;
    bool https = false;
    uint owner = 0;
    int firstLookUpPort = 0;
    int lastLookUpPort = 0;

    bool isEmpty() const { return nameServers.isEmpty() && !https; }
};
