/*
 * Holds the display state of one step and announces changes to bound documents. The members are
 * assigned before the signals go out, so readers never see a half-updated tool tip.
 */
#include "qml/QmlGuiLoadingMessage.h"

#include "qml/LoadingScreenLook.h"

// No parent is passed on, so whoever creates a message has to delete it.
QmlGuiLoadingMessage::QmlGuiLoadingMessage(const QString &label, const QString &icon)
    : m_label(label), m_icon(icon), m_iconColor(LoadingScreenLook::grey())
{
}

void QmlGuiLoadingMessage::setLabel(const QString &label)
{
    m_label = label;
    emit labelChanged();
}

void QmlGuiLoadingMessage::setIcon(const QString &icon)
{
    m_icon = icon;
    emit iconChanged();
}

void QmlGuiLoadingMessage::setIconColor(const QString &color)
{
    m_iconColor = color;
    emit iconColorChanged();
}

// Any text, even an empty one, switches the tool tip on.
void QmlGuiLoadingMessage::setToolTip(const QString &toolTip)
{
    m_toolTip = toolTip;
    m_showToolTip = true;
    emit toolTipChanged();
    emit showToolTipChanged();
}

void QmlGuiLoadingMessage::setShowToolTip(bool show)
{
    m_showToolTip = show;
}
