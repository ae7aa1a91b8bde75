#pragma once

#include <QString>

// The loading screen's step colours and icons (FontAwesome code points as
// HTML character references).
namespace LoadingScreenLook {

inline QString grey()
{
    return QStringLiteral("#6e7275");
}
inline QString red()
{
    return QStringLiteral("#ff0000");
}
inline QString orange()
{
    return QStringLiteral("#ffa500");
}
inline QString green()
{
    return QStringLiteral("#008000");
}
inline QString spinnerIcon()
{
    return QStringLiteral("&#xf110;");
}
inline QString checkIcon()
{
    return QStringLiteral("&#xf058;");
}
inline QString exclamationIcon()
{
    return QStringLiteral("&#xf06a;");
}

} // namespace LoadingScreenLook
