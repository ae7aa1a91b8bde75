#pragma once

class QBoxLayout;
class QPushButton;
class QWidget;

// The Ok and Cancel buttons at the foot of a dialog, pushed to the right. They
// are named "okButton" and "cancelButton" so that the dialog's slots connect
// by name; the dialog gives them their texts in its own translation context.
class OkCancelRow {
public:
    // Adds the row to column; the buttons are children of parent.
    OkCancelRow(QWidget *parent, QBoxLayout *column);

    QPushButton *okButton() const { return m_okButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

private:
    QPushButton *m_okButton;
    QPushButton *m_cancelButton;
};
