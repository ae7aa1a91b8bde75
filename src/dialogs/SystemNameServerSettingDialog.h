#pragma once

#include "settings/DnsListEntry.h"

#include <QDialog>
#include <QList>
#include <memory>

class QComboBox;
class VpnBackend;

// "Set System DNS": the user picks one entry of the DNS list and Ok asks the
// backend to make its addresses the machine's name servers for good. The
// request is sent and not waited for; Cancel sends nothing.
class SystemNameServerSettingDialog : public QDialog {
    Q_OBJECT

public:
    SystemNameServerSettingDialog(
        VpnBackend *vpnBackend, const QList<DnsListEntry> &entries, QWidget *parent = nullptr);
    ~SystemNameServerSettingDialog() override;

private slots:
    void on_okButton_clicked();
    void on_cancelButton_clicked();

private:
    struct Form {
        QComboBox *nameServerComboBox = nullptr;
    };

    void buildForm();

    std::unique_ptr<Form> m_form;
    VpnBackend *m_vpnBackend;
    QList<DnsListEntry> m_entries;
};
