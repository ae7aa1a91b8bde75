#pragma once

#include "model/WireGuardConfig.h"

#include <QWidget>
#include <functional>
#include <memory>

// The form of one personal remote VPN: country, name and the WireGuard
// configuration file. Every change of the path reads and checks the file;
// the text of the last file that passed is what entry() turns into the
// entry, so a file changed after the check cannot slip through.
class PersonalRemoteVpnEntryWidget : public QWidget {
    Q_OBJECT

public:
    // Asks for a file: the parent, the caption, the directory or file to
    // start at and the name filters; the path chosen, empty when none was.
    using FileChooser = std::function<QString(
        QWidget *parent, const QString &caption, const QString &start, const QString &filter)>;

    explicit PersonalRemoteVpnEntryWidget(QWidget *parent = nullptr);
    ~PersonalRemoteVpnEntryWidget() override;

    void checkInputs();
    // The checked configuration with the chosen country and name; the
    // record of no server while no file has passed the check.
    WireGuardConfig entry() const;
    bool isSetAsDefault() const;
    // The file dialog's modal run by default.
    void setFileChooser(FileChooser chooser);

signals:
    void areInputsValid(bool validInputs);

private slots:
    void on_serverSitesPersonalRemoteVpnConfigFilePath_textChanged(const QString &text);
    void on_serverSitesPersonalRemoteVpnConfigFileSelect_clicked();

private:
    struct Form;

    void buildForm();

    std::unique_ptr<Form> m_form;
    // The text of the file at the last check that passed; empty otherwise.
    QString m_checkedText;
    FileChooser m_chooseFile;
};
