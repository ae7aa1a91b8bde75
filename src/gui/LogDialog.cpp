/*
 * Shows the end of the current log file in a text view. The constructor builds the form, applies
 * the style sheet and then loads the log; loadLog() writes into the view that buildForm() creates,
 * so it cannot run earlier. Refreshing runs loadLog() again and replaces the text. Copying takes
 * the text from the view, not from the file, so the clipboard gets what is shown, including the
 * notice about a shortened log.
 */
#include "gui/LogDialog.h"

#include "gui/StyleSheet.h"
#include "logging/FileMessageHandler.h"
#include "logging/FileMessageHandlerException.h"
#include "logging/privateLogDirectory.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// An empty result stands for a failed look-up; loadLog() tests for it and shows its "No log found"
// text, so the exception does not leave the dialog's constructor.
QString currentLogFile()
{
    try {
        return privateLogDirectory().filePath(FileMessageHandler::logFileName(0));
    } catch (const FileMessageHandlerException &exception) {
        qWarning().noquote() << QStringLiteral("FileMessageHandler error, log can not be found: ")
                + exception.message();
        return {};
    }
}

// The view lays out every line it holds: a log that grew large would keep
// the dialog from opening for a long time. Its end is what is wanted.
constexpr qint64 shownBytes = 2 * 1024 * 1024;

// The parent owns the button. Its object name is more than a label: connectSlotsByName() uses it
// to find the matching slot.
QPushButton *addButton(QWidget *parent, QLayout *layout, const char *name)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    layout->addWidget(button);
    return button;
}

} // namespace

LogDialog::LogDialog(QWidget *parent) : QDialog(parent), m_form(std::make_unique<Form>())
{
    buildForm();
    setStyleSheet(StyleSheet::forDialog(QStringLiteral(":/resources/LogDialog.qss")));
    loadLog();
}

// Frees only the struct of pointers; the widgets are children of the dialog and are deleted with
// it.
LogDialog::~LogDialog() = default;

void LogDialog::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("LogDialog"));
    resize(506, 522);
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    m_form->logViewer = new QTextBrowser(this);
    m_form->logViewer->setObjectName(QStringLiteral("logViewer"));
    verticalLayout->addWidget(m_form->logViewer);
    auto *horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout->addItem(
        new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_form->copyToClipboardButton = addButton(this, horizontalLayout, "copyToClipboardButton");
    m_form->refreshLogButton = addButton(this, horizontalLayout, "refreshLogButton");
    m_form->closeButton = addButton(this, horizontalLayout, "closeButton");
    verticalLayout->addLayout(horizontalLayout);

    setWindowTitle(tr("Debug Log"));
    m_form->copyToClipboardButton->setText(tr("Copy to Clipboard"));
    m_form->refreshLogButton->setText(tr("Refresh"));
    m_form->closeButton->setText(tr("Close"));
    // Has to follow the creation and naming of the buttons, because it searches the existing
    // children: "closeButton" is tied to on_closeButton_clicked(). Renaming one without the other
    // leaves the button without effect.
    QMetaObject::connectSlotsByName(this);
}

void LogDialog::loadLog()
{
    QFile file(currentLogFile());
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly)) {
        m_form->logViewer->setPlainText(tr("No log found, or log file can not be opened."));
        return;
    }
    // Also marks that reading started inside the file: only when it is set is the first, probably
    // partial, line cut off. If the part read has no line break, indexOf() gives -1 and zero bytes
    // are removed.
    QString notice;
    // Zero or negative for a file of up to 2 MB, which is then read from its beginning; a file of
    // 5 MB is read from 3 MB on.
    const qint64 start = file.size() - shownBytes;
    if (start > 0 && file.seek(start)) {
        notice = tr("The log is larger than %1 MB: only its last lines are shown.")
                     .arg(shownBytes / (1024 * 1024))
            + "\n\n";
    }
    // The limit holds even if the log has grown since its size was taken.
    QByteArray bytes = file.read(shownBytes);
    // From the first whole line on, never from within a character.
    if (!notice.isEmpty())
        bytes.remove(0, bytes.indexOf('\n') + 1);
    // The shown text stops before the first zero byte; -1 means there is none and all bytes are
    // used.
    const int end = bytes.indexOf('\0');
    // Plain text: the log holds what servers sent, which must never be taken
    // as markup (an image reference would be fetched).
    m_form->logViewer->setPlainText(notice + QString::fromUtf8(end < 0 ? bytes : bytes.left(end)));
}

void LogDialog::on_copyToClipboardButton_clicked()
{
    QApplication::clipboard()->setText(m_form->logViewer->toPlainText(), QClipboard::Clipboard);
}

void LogDialog::on_refreshLogButton_clicked()
{
    loadLog();
}

void LogDialog::on_closeButton_clicked()
{
    close();
}
