/*
 * Stores the given filter in the row and passes no parent.
 */
#include "qml/QmlGuiServerFilter.h"

QmlGuiServerFilter::QmlGuiServerFilter(const GuiServerFilter &filter) : m_filter(filter) { }
