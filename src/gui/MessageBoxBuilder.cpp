/*
 * Assembles message boxes in a fixed sequence and offers ways to run them. createMessageBox does
 * the work: construct, register with the closer, style, then fill in text and buttons. The
 * check-box variant, exec and openErrorBox build on it, and askYesNo builds on exec. The style
 * object is shared by the process, so its sheet is rewritten right before it is applied to a box.
 */
#include "gui/MessageBoxBuilder.h"

#include "gui/EventMessageCloser.h"
#include "gui/MessageBoxFactory.h"
#include "gui/RobotoFont.h"
#include "gui/StyleSheet.h"
#include "settings/GuiSettings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QPointer>

namespace {

// The classic theme styles boxes of a window like the window's dialogs and
// free-standing boxes like the main window.
QString themeStyleSheet(bool hasParent)
{
    QString name = QStringLiteral(":/resources/modernMessageBox.qss");
    // The setting is read anew for each box, so a changed theme shows from the next box on. Any
    // value but 1 gives the modern sheet, parent or not.
    if (GuiSettings().showTheme() == 1)
        name = hasParent ? QStringLiteral(":/resources/messagebox.qss")
                         : QStringLiteral(":/resources/mainwindow.qss");
    return StyleSheet::read(name);
}

} // namespace

QSharedPointer<KelvoranMessageBox> MessageBoxBuilder::createMessageBox(QWidget *parent,
    const QString &text, QMessageBox::StandardButtons buttons, int iconType,
    const QString &informativeText, const QString &title, int closeResult, quint64 messageId,
    const Closer &closer)
{
    auto *created = new KelvoranMessageBox(parent, closeResult);
    // A parent may delete the box before its last holder lets go.
    const QPointer<KelvoranMessageBox> alive(created);
    // The deleter ignores its argument and asks the guarded pointer, which turns null once a
    // parent has deleted the box. deleteLater lets the last holder go even inside one of the box's
    // own signals.
    QSharedPointer<KelvoranMessageBox> box(created, [alive](KelvoranMessageBox *) {
        if (alive)
            alive->deleteLater();
    });
    // Registered before it can be shown, so the closer knows the box while exec() is still
    // blocking. The closer must not be null.
    closer->registerMessageBox(messageId, box);

    RobotoFont::apply();
    MessageBoxFactory *style = MessageBoxFactory::instance();
    style->setStyleSheet(themeStyleSheet(parent != nullptr));
    // Needs the sheet stored just before: a style may copy it to the box here, and a later change
    // would not reach this box.
    style->decorate(box);
    style->setIcon(box, iconType);
    // Must follow decorate, which would overwrite the caller's title with the style's.
    if (!title.isEmpty())
        box->setWindowTitle(title);
    box->setText(text);
    if (!informativeText.isEmpty())
        box->setInformativeText(informativeText);
    box->setStandardButtons(buttons);
    return box;
}

QSharedPointer<KelvoranMessageBox> MessageBoxBuilder::createMessageBoxWithCheckBox(QWidget *parent,
    const QString &text, const QString &checkBoxText, QMessageBox::StandardButtons buttons,
    int iconType, const QString &informativeText, const QString &title, int closeResult,
    quint64 messageId, const Closer &closer)
{
    QSharedPointer<KelvoranMessageBox> box = createMessageBox(
        parent, text, buttons, iconType, informativeText, title, closeResult, messageId, closer);
    // The box takes ownership of the check box, so its state can be read only while the box is
    // held.
    box->setCheckBox(new QCheckBox(checkBoxText));
    return box;
}

int MessageBoxBuilder::exec(QWidget *parent, const QString &text,
    QMessageBox::StandardButtons buttons, int iconType, const QString &informativeText,
    const QString &title, int closeResult, quint64 messageId, const Closer &closer)
{
    const QSharedPointer<KelvoranMessageBox> box = createMessageBox(
        parent, text, buttons, iconType, informativeText, title, closeResult, messageId, closer);
    // The local pointer keeps the box alive through the nested event loop; its deletion is posted
    // on return.
    return box->exec();
}

int MessageBoxBuilder::askYesNo(QWidget *parent, const QString &text,
    const std::function<void()> &onYes, const std::function<void()> &onNo, int closeResult,
    int iconType, const QString &informativeText, const QString &title, quint64 messageId,
    const Closer &closer)
{
    const int result = exec(parent, text, QMessageBox::Yes | QMessageBox::No, iconType,
        informativeText, title, closeResult, messageId, closer);
    // With closeResult No, closing the window runs onNo just as the button does; with Cancel,
    // neither callback runs and Cancel is returned. The callback that matches the result must not
    // be empty.
    if (result == QMessageBox::Yes)
        onYes();
    else if (result == QMessageBox::No)
        onNo();
    return result;
}

void MessageBoxBuilder::openErrorBox(QWidget *parent, const QString &text,
    const QString &informativeText, const QString &title, bool showLogButton, quint64 messageId,
    const std::function<void(quint64, bool)> &onFinished, const Closer &closer)
{
    // Called later from the event loop, where an exception must not arrive:
    // a missing callback is the caller's fault, reported to the caller now.
    if (!onFinished)
        throw std::bad_function_call();
    // Passing Ok as closeResult makes closing the window count as Ok, so it never asks for the
    // log.
    const QSharedPointer<KelvoranMessageBox> box = createMessageBox(parent, text, QMessageBox::Ok,
        4, informativeText, title, QMessageBox::Ok, messageId, closer);
    // The only added button ends the box with result 0, Ok with its own value.
    if (showLogButton)
        box->addButton(QCoreApplication::translate("MessageBoxBuilder", "Show debugging log"),
            QMessageBox::AcceptRole);
    // For message 7 the log button gives onFinished(7, true) and Ok gives onFinished(7, false).
    // The values are captured by copy because this function has returned by then.
    QObject::connect(box.data(), &QDialog::finished, box.data(),
        [onFinished, messageId](int result) { onFinished(messageId, result == 0); });
    // Returns at once, and the local pointer ends with the function; a closer that keeps nothing,
    // such as NullEventMessageCloser, would not hold the box open.
    box->open();
}
