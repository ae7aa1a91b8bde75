/*
 * Logs that the DNS values stay as they are and ignores both arguments.
 */
#include "protection/NullDnsExecuter.h"

#include <QDebug>

void NullDnsExecuter::execute(QSharedPointer<VpnInterface>, const QStringList &)
{
    qDebug() << "DNS values will not be changed, this implementation is only for logging purpose!";
}
