#pragma once

#include <QMetaType>
#include <QString>

// The tray icon set (setting "showTrayTheme"): 1 classic, 2 modern. The
// settings dialog carries it as item data of its tray icon choice.
class GuiTrayPreference {
public:
    GuiTrayPreference() = default;
    explicit GuiTrayPreference(int value) : m_value(value) { }

    int value() const { return m_value; }
    // "Classic" for 1, "Modern" for anything else.
    QString toString() const;

private:
    int m_value = 2;
};

Q_DECLARE_METATYPE(GuiTrayPreference)
