#pragma once

#include "gui/KelvoranMessageBox.h"

#include <QMessageBox>
#include <QSharedPointer>
#include <QString>
#include <functional>

class EventMessageCloser;
class QWidget;

// Builds every message box of the program with the installed style
// (MessageBoxFactory::instance()): the Roboto font, the theme's style sheet,
// title, window icon and type picture. Each box is registered with the given
// closer under its message id (0 when it belongs to no backend message) and is
// deleted on the event-loop turn after its last holder lets go.
//
// iconType: 1 information, 2 question, 3 warning, 4 critical, other: none.
// An empty title keeps the style's title; closeResult is the button reported
// when the box is closed without one.
class MessageBoxBuilder {
public:
    using Closer = QSharedPointer<EventMessageCloser>;

    static QSharedPointer<KelvoranMessageBox> createMessageBox(QWidget *parent, const QString &text,
        QMessageBox::StandardButtons buttons, int iconType, const QString &informativeText,
        const QString &title, int closeResult, quint64 messageId, const Closer &closer);

    // As createMessageBox, with a check box (e.g. "Don't ask me again") whose
    // state the caller reads after the run.
    static QSharedPointer<KelvoranMessageBox> createMessageBoxWithCheckBox(QWidget *parent,
        const QString &text, const QString &checkBoxText, QMessageBox::StandardButtons buttons,
        int iconType, const QString &informativeText, const QString &title, int closeResult,
        quint64 messageId, const Closer &closer);

    // Runs the box modally; returns the button that ended it, or closeResult.
    static int exec(QWidget *parent, const QString &text, QMessageBox::StandardButtons buttons,
        int iconType, const QString &informativeText, const QString &title, int closeResult,
        quint64 messageId, const Closer &closer);

    // A modal Yes/No question: Yes runs onYes, No runs onNo, any other ending
    // (a close with another closeResult) runs neither. Returns the button.
    static int askYesNo(QWidget *parent, const QString &text, const std::function<void()> &onYes,
        const std::function<void()> &onNo, int closeResult, int iconType,
        const QString &informativeText, const QString &title, quint64 messageId,
        const Closer &closer);

    // A non-modal critical box with Ok and, when asked, "Show debugging log".
    // onFinished gets the message id and whether the log was asked for; an
    // empty one throws std::bad_function_call here, before any box is made.
    // The box lives only as long as the closer keeps it.
    static void openErrorBox(QWidget *parent, const QString &text, const QString &informativeText,
        const QString &title, bool showLogButton, quint64 messageId,
        const std::function<void(quint64, bool)> &onFinished, const Closer &closer);
};
