/*
 * Puts one settings widget into a modal dialog and prepares it in a fixed order: build it, hand
 * over the OS, backend and kill switch values, connect the buttons, then load. The result queries
 * ask that widget, so they can be read after the dialog has closed but not after it is deleted.
 */
#include "dialogs/SettingsDialog.h"

#include "dialogs/SettingsWidget.h"
#include "gui/StyleSheet.h"

#include <QHBoxLayout>

SettingsDialog::SettingsDialog(QWidget *parent, OsAbstraction *osAbstraction,
    VpnBackend *vpnBackend, bool killSwitchActive, bool showAutoLogin)
    : QDialog(parent), m_form(std::make_unique<Form>())
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("SettingsDialog"));
    resize(1200, 500);
    setMinimumSize(400, 200);
    setStyleSheet(QString());
    setModal(true);
    auto *layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_form->settingsWidget = new SettingsWidget(this);
    m_form->settingsWidget->setObjectName(QStringLiteral("settingsWidget"));
    layout->addWidget(m_form->settingsWidget);
    setWindowTitle(tr("Settings"));
    QMetaObject::connectSlotsByName(this);

    setStyleSheet(StyleSheet::byTheme(QStringLiteral(":/resources/SettingsDialog.qss"),
        QStringLiteral(":/resources/ModernSettingsDialog.qss")));

    SettingsWidget *widget = m_form->settingsWidget;
    // The setters come before load(), which passes the OS abstraction and the kill switch state on
    // to the sections.
    widget->setOsAbstraction(osAbstraction);
    widget->setVpnBackend(vpnBackend);
    widget->setKillSwitchActive(killSwitchActive);
    widget->connectDialogButtons(this);
    widget->load();
    if (!showAutoLogin)
        widget->hideAutoLogin();
}

SettingsDialog::~SettingsDialog() = default;

bool SettingsDialog::isDefaultServerChanged() const
{
    return m_form->settingsWidget->isDefaultServerChanged();
}

bool SettingsDialog::isGuiThemeChanged() const
{
    return m_form->settingsWidget->isGuiThemeChanged();
}

void SettingsDialog::reject()
{
    // The widget's cancel work runs first, because the base call ends exec() and gives control
    // back to the caller.
    m_form->settingsWidget->onDialogCancel();
    QDialog::reject();
}
