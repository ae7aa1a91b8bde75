#pragma once

#include <QList>
#include <QString>

// The tunnel technology of a connection. Each kind is one process-wide object;
// holders keep plain pointers and store or send only the name.
class TunnelType {
public:
    TunnelType(const TunnelType &) = delete;
    TunnelType &operator=(const TunnelType &) = delete;

    virtual QString name() const = 0;

    bool operator==(const TunnelType &other) const { return name() == other.name(); }

    static const TunnelType *openVpn();
    static const TunnelType *openConnect();
    static const TunnelType *wireGuard();
    static const TunnelType *ipSec();

    // Unknown or wrong-case names fall back to OpenVPN, with a debug line.
    static const TunnelType *fromName(const QString &name);

protected:
    TunnelType() = default;
    // The kinds live until the process ends and are never deleted through this type.
    ~TunnelType() = default;
};

// In the order the connect screen offers them.
QList<const TunnelType *> allTunnelTypes();
