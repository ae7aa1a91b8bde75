#pragma once

#include "settings/DnsListEntry.h"

#include <QDialog>
#include <QStringList>
#include <memory>

class DnsListEntryWidget;
class QPushButton;

// "Edit static DNS entry": one entry editor with Ok, which is enabled only
// while the input is valid, and Cancel.
class DnsListEntryDialog : public QDialog {
    Q_OBJECT

public:
    explicit DnsListEntryDialog(QWidget *parent = nullptr);
    ~DnsListEntryDialog() override;

    void setData(const QStringList &usedNames, const DnsListEntry &entry);
    DnsListEntry entry();

private slots:
    void onInputsChecked(bool validInputs);
    void on_okButton_clicked();
    void on_cancelButton_clicked();

private:
    struct Form {
        DnsListEntryWidget *dnsListEntryWidget = nullptr;
        QPushButton *okButton = nullptr;
    };

    void buildForm();

    std::unique_ptr<Form> m_form;
};
