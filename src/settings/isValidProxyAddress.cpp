#include "settings/isValidProxyAddress.h"

#include "base/isDottedQuad.h"

#include <QHostAddress>
#include <QRegularExpression>

bool isValidProxyAddress(const QString &address)
{
    static const QRegularExpression hostName(QRegularExpression::anchoredPattern(
        QStringLiteral("(?=.{1,253}\\z)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*")));
    // Digits and dots, or a hexadecimal number, also read as a name; the
    // resolver takes every number form of IPv4 ("10.1", "010.0.0.1",
    // "3232235777"), each another address than the one meant.
    const QHostAddress ipv4(address);
    if (ipv4.protocol() == QAbstractSocket::IPv4Protocol)
        return isDottedQuad(address);
    if (hostName.match(address).hasMatch())
        return true;
    // QHostAddress forgives surrounding blanks and takes scope ids; neither
    // belongs in a proxy address.
    static const QRegularExpression addressCharacters(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f:.]+")));
    return addressCharacters.match(address).hasMatch() && !QHostAddress(address).isNull();
}
