#pragma once

#include <QDialog>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

// A progress window with a description line and an "Abort" button. However
// it ends (Abort, the window frame, close() from the code) it emits
// closingDialog(); Abort emits abortButtonClicked() before that.
class ProgressBarDialog : public QDialog {
    Q_OBJECT

public:
    explicit ProgressBarDialog(QWidget *parent = nullptr);
    ~ProgressBarDialog() override;

    // Empty description, range 0-100, value 0.
    void reset();
    void setRange(int minimum, int maximum);
    void setTextVisible(bool visible);
    // A value outside the range leaves the bar as it is; the description
    // changes in any case.
    void setProgress(int value, const QString &description);

signals:
    void closingDialog();
    void abortButtonClicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_abort_clicked();

private:
    struct Form {
        QProgressBar *progressBar = nullptr;
        QLabel *progressDescripcion = nullptr;
        QPushButton *abort = nullptr;
    };

    void buildForm();

    std::unique_ptr<Form> m_form;
};
