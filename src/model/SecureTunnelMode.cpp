/*
 * Translates tunnel modes to text and back by scanning one table in both directions, so a new mode
 * needs just one new row.
 */
#include "model/SecureTunnelMode.h"

#include "model/UnexpectedSwitchValueException.h"

namespace {

struct ModeText {
    SecureTunnelMode mode;
    const char *text;
};

// Matching is exact and case-sensitive. Changing a text here makes values saved under the old one
// throw when they are read.
const ModeText modeTexts[] = {
    { SecureTunnelNone, "securetunnel-none" },
    { SecureTunnelShadowSocks, "securetunnel-shadowsocks" },
    { SecureTunnelSTunnel, "securetunnel-stunnel" },
    { SecureTunnelWsTunnel, "securetunnel-wsstunnel" },
};

} // namespace

QString secureTunnelModeToString(SecureTunnelMode mode)
{
    for (const ModeText &entry : modeTexts) {
        if (entry.mode == mode)
            return QString::fromLatin1(entry.text);
    }
    throw UnexpectedSwitchValueException();
}

SecureTunnelMode secureTunnelModeFromString(const QString &text)
{
    for (const ModeText &entry : modeTexts) {
        if (text == QLatin1String(entry.text))
            return entry.mode;
    }
    throw UnexpectedSwitchValueException();
}
