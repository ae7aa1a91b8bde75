#pragma once

#include <QMetaType>
#include <QString>

// The window theme (setting "showTheme"): 1 classic, 2 modern. The settings
// dialog carries it as item data of its theme choice.
class GuiPreference {
public:
    GuiPreference() = default;
    explicit GuiPreference(int value) : m_value(value) { }

    int value() const { return m_value; }
    // "Modern" for 2, "Classic" for anything else.
    QString toString() const;

private:
    int m_value = 1;
};

Q_DECLARE_METATYPE(GuiPreference)
