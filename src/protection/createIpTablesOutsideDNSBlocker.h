#pragma once

#include "protection/IpTablesCommand.h"
#include "protection/IpTablesOutsideDNSBlocker.h"

#include <QSharedPointer>

// A new outside-DNS guard, its rules installed, owned by the caller; null (and
// a warning) when iptables or ip6tables is missing. Made and dropped at once
// with empty arguments, it removes what earlier guards left behind. The
// candidates are for tests.
QSharedPointer<IpTablesOutsideDNSBlocker> createIpTablesOutsideDNSBlocker(
    const QString &interfaceName, const QString &remoteServer,
    const QStringList &iptablesCandidates = IpTablesCommand::iptablesCandidates(),
    const QStringList &ip6tablesCandidates = IpTablesCommand::ip6tablesCandidates());
