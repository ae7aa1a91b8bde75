#pragma once

#include "settings/DnsListEntry.h"

#include <QList>

// Puts the six public resolvers that every DNS list offers in front of the
// given list, in their fixed order and not editable; the entries already in
// the list follow them unchanged.
void predefinedDnsListEntries(QList<DnsListEntry> &entries);
