/*
 * Answers a login by emitting configurationReceived() at once, so directly connected slots run
 * before login() returns.
 */
#include "web/LoginAndGetConfig.h"

LoginAndGetConfig::LoginAndGetConfig(KelvoranAPIClient *) { }

void LoginAndGetConfig::login(const QString &, const QString &)
{
    emit configurationReceived();
}
