/*
 * Makes a filter bindable from QML: documents read its display name, while C++ code gets the
 * filter itself.
 */
#pragma once

#include "model/GuiServerFilter.h"

#include <QObject>
#include <QString>

// One entry of the server list's filter box.
class QmlGuiServerFilter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)

public:
    explicit QmlGuiServerFilter(const GuiServerFilter &filter);

    // The reference is valid only while this entry exists.
    const GuiServerFilter &filter() const { return m_filter; }
    QString displayName() const { return m_filter.displayName(); }

signals:
    void displayNameChanged();

private:
    GuiServerFilter m_filter;
};
