#pragma once

#include "protection/WireGuardUtility.h"

#include <QString>

// WireGuardUtility over the wg program. Keys never travel on a command line
// and never reach the log: genKey reads the key from wg's output, pubKey
// hands it to wg on standard input.
class LinuxWireGuardImpl : public WireGuardUtility {
public:
    static constexpr int keyTimeoutMs = 30000;

    // Throws LinuxWireGuardNotFound when no file exists at wgPath; there is no
    // second place to look. The path is a parameter only for tests.
    explicit LinuxWireGuardImpl(const QString &wgPath = QStringLiteral("/usr/bin/wg"));
    virtual ~LinuxWireGuardImpl();

    QString genKey() override;
    QByteArray pubKey(const QString &privateKey) override;

private:
    QString m_wgPath;
};
