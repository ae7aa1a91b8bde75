#pragma once

#include <QString>

// The tunnel's user name and password as the user gave them, kept for the
// process so that the account query can use them too.
struct VpnCredentials {
    QString username;
    QString password;
};

// Replaces what was stored before.
void storeVpnCredentials(const QString &username, const QString &password);
void clearVpnCredentials();
VpnCredentials storedVpnCredentials();
