#pragma once

#include "settings/DnsListEntry.h"

#include <QStringList>
#include <QWidget>
#include <memory>

class IpAddressEdit;
class QLabel;
class QLineEdit;

// The editor of one static DNS entry: a name and one or two IPv4 name
// servers. The name may not be one the list already shows, nor one of the
// fixed choices of the action combos, so that no entry can be mistaken for
// another or for a fixed choice.
class DnsListEntryWidget : public QWidget {
    Q_OBJECT

public:
    explicit DnsListEntryWidget(QWidget *parent = nullptr);
    ~DnsListEntryWidget() override;

    void setData(const QStringList &usedNames, const DnsListEntry &entry);
    // The entry as typed, always editable.
    DnsListEntry entry();

signals:
    void areInputsValid(bool validInputs);

private slots:
    void on_nameNS_textChanged(const QString &text);
    void on_dns1Address_textChanged(const QString &text);
    void on_dns2Address_textChanged(const QString &text);

private:
    struct Form {
        QLineEdit *nameNS = nullptr;
        IpAddressEdit *dns1Address = nullptr;
        IpAddressEdit *dns2Address = nullptr;
        QLabel *dns1Reason = nullptr;
        QLabel *dns2Reason = nullptr;
        QLabel *dnsNameAlreadyInUse = nullptr;
    };

    void buildForm();
    void checkInputs();

    std::unique_ptr<Form> m_form;
    DnsListEntry m_currentEntry;
    QStringList m_usedNames;
};
