#pragma once

#include <QMessageBox>

// A message box that reports a fixed result when it is closed without a
// button: from the window frame, or by the closer of its backend message.
class KelvoranMessageBox : public QMessageBox {
    Q_OBJECT

public:
    KelvoranMessageBox(QWidget *parent, int closeResult);

    int closeResult() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    int m_closeResult;
};
