#pragma once

#include <QStringList>

// What the engine's own sockets may reach while an attempt looks up its hosts,
// before the tunnel runs: the name servers on port 53 and, while a key is
// fetched, HTTPS. The sockets are told apart by their owner.
struct LookUpAllowance {
    uint owner = 0;
    QStringList nameServers;
    bool https = false;

    bool isEmpty() const { return nameServers.isEmpty() && !https; }
};
