#pragma once

#include <QString>

// The translation of a text of the settings form. Every page file of the
// form is compiled into a class of its own, but all their texts share the
// context "SettingsWidget", the one the translation catalogue files them under.
QString settingsWidgetText(const char *text, const char *disambiguation);
