#pragma once

#include <QString>
#include <QtGlobal>

// "1023 B", "1.500 KiB", "16.000 EiB": bytes up to 1023, above that three
// decimals of the largest binary unit the count reaches. The traffic counters
// and the settings dialog's log size show counts this one way.
QString formatByteCount(quint64 count);
