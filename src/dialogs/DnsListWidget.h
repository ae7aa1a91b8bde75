#pragma once

#include "settings/DnsListEntry.h"

#include <QList>
#include <QSet>
#include <QWidget>
#include <memory>

class QListWidget;
class QPushButton;

// The static DNS list with Add, Edit and Remove. It works on its own copies:
// the caller's list changes only when it takes entries() after its dialog
// was accepted. Built-in entries, entries the caller only shows and entries
// chosen in the DNS action combos can be neither edited nor removed.
class DnsListWidget : public QWidget {
    Q_OBJECT

public:
    explicit DnsListWidget(QWidget *parent = nullptr);
    ~DnsListWidget() override;

    void setData(const QList<DnsListEntry> &entries, const QSet<DnsListEntry> &shownEntries,
        const QList<DnsListEntry> &entriesInUse);
    QList<DnsListEntry> entries() const;

private slots:
    void on_customDnsList_itemSelectionChanged();
    void on_customDNSListAdd_clicked();
    void on_customDNSListEdit_clicked();
    void on_customDNSListRemove_clicked();

private:
    struct Form {
        QListWidget *customDnsList = nullptr;
        QPushButton *customDNSListEdit = nullptr;
        QPushButton *customDNSListRemove = nullptr;
    };

    void buildForm();
    void refreshList();
    QStringList shownNames() const;

    std::unique_ptr<Form> m_form;
    QList<DnsListEntry> m_dnsList;
    QSet<DnsListEntry> m_shownEntries;
    QList<DnsListEntry> m_entriesInUse;
};
