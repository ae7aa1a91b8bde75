/*
 * Checks a port text by pattern, then by value: "70000" fits the pattern but exceeds 65535.
 */
#include "settings/isValidProxyPort.h"

#include <QRegularExpression>

bool isValidProxyPort(const QString &port)
{
    static const QRegularExpression decimal(
        QRegularExpression::anchoredPattern(QStringLiteral("[1-9][0-9]{0,4}")));
    return decimal.match(port).hasMatch() && port.toInt() <= 65535;
}
