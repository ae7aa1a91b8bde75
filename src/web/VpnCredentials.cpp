/*
 * Keeps one user name and password in memory for the whole process; readers get a copy, which
 * later changes do not affect.
 */
#include "web/VpnCredentials.h"

namespace {

VpnCredentials &store()
{
    static VpnCredentials credentials;
    return credentials;
}

} // namespace

void storeVpnCredentials(const QString &username, const QString &password)
{
    store() = VpnCredentials { username, password };
}

void clearVpnCredentials()
{
    store() = VpnCredentials();
}

VpnCredentials storedVpnCredentials()
{
    return store();
}
