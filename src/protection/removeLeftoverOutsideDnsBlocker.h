#pragma once

#include "protection/IpTablesCommand.h"

#include <QStringList>

// Removes what outside-DNS guards of a run that ended abnormally left behind: every
// jump to their chains and the chains. Installs nothing. Does nothing while an
// outside-DNS guard lives in this process, whose rules are no leftovers. True when
// nothing is left (or nothing was due); false, with a warning, when a tool is
// missing or a removal failed. The candidates are for tests.
bool removeLeftoverOutsideDnsBlocker(
    const QStringList &iptablesCandidates = IpTablesCommand::iptablesCandidates(),
    const QStringList &ip6tablesCandidates = IpTablesCommand::ip6tablesCandidates());
