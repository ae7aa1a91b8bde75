/*
 * Names the theme value; the default 1 and unknown values such as 0 or 3 give "Classic".
 */
#include "gui/GuiPreference.h"

QString GuiPreference::toString() const
{
    return m_value == 2 ? QStringLiteral("Modern") : QStringLiteral("Classic");
}
