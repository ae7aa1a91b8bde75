#pragma once

#include "protection/IpTablesCommand.h"
#include "protection/IpTablesLanBlocker.h"

#include <QSharedPointer>

// A new kill switch, its rules installed, owned by the caller; null (and a
// warning) when iptables or ip6tables is missing. The candidates are for tests.
QSharedPointer<IpTablesLanBlocker> createIpTablesLanBlocker(const QString &interfaceName,
    const QString &remoteServer,
    const QStringList &iptablesCandidates = IpTablesCommand::iptablesCandidates(),
    const QStringList &ip6tablesCandidates = IpTablesCommand::ip6tablesCandidates());
