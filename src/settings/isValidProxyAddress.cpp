#include "settings/isValidProxyAddress.h"

#include <QHostAddress>
#include <QRegularExpression>

bool isValidProxyAddress(const QString &address)
{
    static const QRegularExpression hostName(QRegularExpression::anchoredPattern(
        QStringLiteral("(?=.{1,253}\\z)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*")));
    if (hostName.match(address).hasMatch())
        return true;
    // QHostAddress forgives surrounding blanks and takes scope ids; neither
    // belongs in a proxy address.
    static const QRegularExpression addressCharacters(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f:.]+")));
    return addressCharacters.match(address).hasMatch() && !QHostAddress(address).isNull();
}
