#pragma once

#include <QDialog>
#include <memory>

class QPushButton;
class QTextBrowser;

// Shows the application's current log file, read-only (of a large one only
// its last 2 MB, with a notice), with buttons to copy it to the clipboard,
// read it again and close. Each dialog keeps its own copy of the text;
// "Refresh" reloads it.
class LogDialog : public QDialog {
    Q_OBJECT

public:
    explicit LogDialog(QWidget *parent = nullptr);
    ~LogDialog() override;

private slots:
    void on_copyToClipboardButton_clicked();
    void on_refreshLogButton_clicked();
    void on_closeButton_clicked();

private:
    struct Form {
        QTextBrowser *logViewer = nullptr;
        QPushButton *copyToClipboardButton = nullptr;
        QPushButton *refreshLogButton = nullptr;
        QPushButton *closeButton = nullptr;
    };

    void buildForm();
    void loadLog();

    std::unique_ptr<Form> m_form;
};
