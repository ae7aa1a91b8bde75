#pragma once

#include "settings/DnsListEntry.h"

#include <QDialog>
#include <QList>
#include <QSet>
#include <memory>

class DnsListWidget;

// "Edit static DNS": the static DNS list with Ok and Cancel; the edited list
// is read with entries() after an accepted run.
class DnsListDialog : public QDialog {
    Q_OBJECT

public:
    DnsListDialog(const QList<DnsListEntry> &entries, const QSet<DnsListEntry> &shownEntries,
        const QList<DnsListEntry> &entriesInUse, QWidget *parent = nullptr);
    ~DnsListDialog() override;

    QList<DnsListEntry> entries() const;

private slots:
    void on_okButton_clicked();
    void on_cancelButton_clicked();

private:
    struct Form {
        DnsListWidget *dnsListWidget = nullptr;
    };

    void buildForm();

    std::unique_ptr<Form> m_form;
};
