#pragma once

#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QSharedPointer>
#include <QString>

// The look of every message box of the process: title, window icon, style
// sheet and one icon picture per box type (1 information, 2 question,
// 3 warning, 4 critical; any other type has none). One style is installed
// process-wide; the box builders of the GUI apply it to each box they make.
class MessageBoxFactory {
public:
    virtual ~MessageBoxFactory() = default;

    virtual void decorate(const QSharedPointer<QMessageBox> &box) = 0;
    virtual void setIcon(const QSharedPointer<QMessageBox> &box, int iconType) = 0;

    // The current theme's style sheet, written by the builders before each box.
    QString styleSheet() const;
    void setStyleSheet(const QString &styleSheet);

    // The installed style; without one, MessageBoxBasic is installed and used.
    static MessageBoxFactory *instance();
    static void setInstance(const QSharedPointer<MessageBoxFactory> &style);

protected:
    // The picture of a box type, null for a type without one.
    QPixmap picture(int iconType) const;

    QString m_title;
    QIcon m_windowIcon;
    QString m_styleSheet;
    QPixmap m_informationPicture;
    QPixmap m_questionPicture;
    QPixmap m_warningPicture;
    QPixmap m_criticalPicture;
};
