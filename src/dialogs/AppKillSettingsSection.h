#pragma once

#include <QString>
#include <QStringList>

class BackendSettings;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QWidget;

// The settings section of the programs ended when the VPN disconnects: borrows its widgets from the
// form in init, fills them in load and writes them back in save.
class AppKillSettingsSection {
public:
    void init(QCheckBox *armKillswitch, QCheckBox *doTerminateProcessesOnDisconnect,
        QListWidget *processesToKillByNameList, QLineEdit *nameOfProcessToAdd,
        QPushButton *addProcessToKillList, QPushButton *removeSelectedProcessFromKillList,
        QPushButton *testKillAll);
    void load(BackendSettings &backendSettings);
    void save(BackendSettings &backendSettings, QWidget *parent);

    // Operations of the widgets this section owns, reached from the frame.
    void addProcess();
    void removeSelectedProcesses();
    void onProcessNameTextChanged(const QString &text);
    void onProcessSelectionChanged();
    void killSelectedProcesses();
    void selectProcess();
    // The names of the list, in list order.
    QStringList processNames() const;

private:
    // Appends the name, or makes its item current when listed (false), and
    // ticks the terminate box either way.
    bool addOrSelect(const QString &name);
    // The first item with exactly that text, or none.
    QListWidgetItem *firstItemNamed(const QString &name) const;

    QCheckBox *m_armKillswitch = nullptr;
    QCheckBox *m_doTerminateProcessesOnDisconnect = nullptr;
    QListWidget *m_processesToKillByNameList = nullptr;
    QLineEdit *m_nameOfProcessToAdd = nullptr;
    QPushButton *m_addProcessToKillList = nullptr;
    QPushButton *m_removeSelectedProcessFromKillList = nullptr;
    QPushButton *m_testKillAll = nullptr;
};
