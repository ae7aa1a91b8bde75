#pragma once

#include "protection/IpTablesCommand.h"
#include "protection/IpTablesLanBlocker.h"

#include <QSharedPointer>

// A new kill switch, its rules installed, owned by the caller. Null, with a
// warning and the reason in the failure text, when iptables or ip6tables is
// missing or one of its commands fails. The allowed hosts are addresses the
// tunnel's packets go to besides the server (proxies); the look-ups, what the
// engine's own sockets may reach while an attempt starts. The candidates are
// for tests.
QSharedPointer<IpTablesLanBlocker> createIpTablesLanBlocker(const QString &interfaceName,
    const QString &remoteServer, const QStringList &allowedHosts = {}, QString *failure = nullptr,
    const QStringList &iptablesCandidates = IpTablesCommand::iptablesCandidates(),
    const QStringList &ip6tablesCandidates = IpTablesCommand::ip6tablesCandidates(),
    const LookUpAllowance &lookUps = {});
