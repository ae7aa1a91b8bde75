#pragma once

#include <QObject>
#include <QString>

// One start-up step on the loading screen: its text, status icon and tool tip.
class QmlGuiLoadingMessage : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(QString iconColor READ iconColor WRITE setIconColor NOTIFY iconColorChanged)
    Q_PROPERTY(QString toolTip READ toolTip WRITE setToolTip NOTIFY toolTipChanged)
    Q_PROPERTY(bool showToolTip READ showToolTip WRITE setShowToolTip NOTIFY showToolTipChanged)

public:
    QmlGuiLoadingMessage(const QString &label, const QString &icon);

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    QString icon() const { return m_icon; }
    void setIcon(const QString &icon);
    QString iconColor() const { return m_iconColor; }
    void setIconColor(const QString &color);
    QString toolTip() const { return m_toolTip; }
    // Also turns the tool tip on.
    void setToolTip(const QString &toolTip);
    bool showToolTip() const { return m_showToolTip; }
    // Stores only: the model announces the whole list after each row change.
    void setShowToolTip(bool show);

signals:
    void labelChanged();
    void iconChanged();
    void iconColorChanged();
    void toolTipChanged();
    void showToolTipChanged();

private:
    QString m_label;
    QString m_icon;
    QString m_iconColor;
    QString m_toolTip;
    bool m_showToolTip = false;
};
