/*
 * Names the icon set; the default 2 and unknown values such as 0 or 3 give "Modern", the opposite
 * fallback to GuiPreference.
 */
#include "gui/GuiTrayPreference.h"

QString GuiTrayPreference::toString() const
{
    return m_value == 1 ? QStringLiteral("Classic") : QStringLiteral("Modern");
}
