#pragma once

#include <QStringList>

// What the engine's own sockets may reach while an attempt looks up its hosts,
// before the tunnel runs: the name servers on port 53 and, while a key is
// fetched, HTTPS. The sockets are told apart by their owner, which the OS
// layer sets.
struct LookUpAllowance {
    QStringList nameServers;
    bool https = false;
    uint owner = 0;

    bool isEmpty() const { return nameServers.isEmpty() && !https; }
};
