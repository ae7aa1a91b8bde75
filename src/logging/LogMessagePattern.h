#pragma once

#include <QString>

// The form of every log line of the process, whatever handler writes it:
// "[2024-05-01 9:03:07.125 CEST W] category: text", the category only when it
// is not "default". The log viewer parses file 0 in this form.
inline QString logMessagePattern()
{
    return QStringLiteral("[") + QStringLiteral("%{time yyyy-MM-dd h:mm:ss.zzz t} ")
        + QStringLiteral("%{if-debug}D%{endif}") + QStringLiteral("%{if-info}I%{endif}")
        + QStringLiteral("%{if-warning}W%{endif}") + QStringLiteral("%{if-critical}C%{endif}")
        + QStringLiteral("%{if-fatal}F%{endif}") + QStringLiteral("] ")
        + QStringLiteral("%{if-category}%{category}: %{endif}") + QStringLiteral("%{message}");
}
