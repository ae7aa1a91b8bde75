#pragma once

#include <QDialog>

class QPushButton;

// The frame of the custom-server entry dialogs: the entry form above an Ok
// and a Cancel button. Ok follows the form's input check.
class CustomServerEntryDialog : public QDialog {
    Q_OBJECT

public:
    explicit CustomServerEntryDialog(QWidget *parent = nullptr);

protected:
    // Puts the form in, with the title and the classic theme's sheet; Ok
    // starts disabled.
    void setUpFrame(QWidget *form, const QString &title, const QString &classicStyleSheet);

protected slots:
    void onInputsChecked(bool valid);

private slots:
    void on_okButton_clicked();
    void on_cancelButton_clicked();

private:
    QPushButton *m_okButton = nullptr;
};
