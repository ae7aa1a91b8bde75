/*
 * Carries VPN options between BackendSettings and the widgets of a settings form. init must run
 * first, as load, save and the change handlers use the widget pointers it stores and the
 * validators it sets. load fills the widgets, and the handlers give feedback on the text; save
 * tests the text again, so what it stores does not depend on the handlers. A refused custom proxy
 * or custom MTU keeps its stored value and is reported, while the other options are still saved.
 */
#include "dialogs/VpnSettingsSection.h"

#include "gui/MessageBoxBuilder.h"
#include "gui/NullEventMessageCloser.h"
#include "messaging/VpnBackend.h"
#include "model/CountryCode.h"
#include "model/StealthServerLocation.h"
#include "settings/BackendSettings.h"
#include "settings/MtuPreference.h"
#include "settings/isValidProxyAddress.h"
#include "settings/isValidProxyPort.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace {

const QString blackText = QStringLiteral("color : black");
const QString redText = QStringLiteral("color : red");

QString translated(const char *text)
{
    return QCoreApplication::translate("SettingsWidget", text);
}

// Plain decimal digits only: a group separator would pass the check and then
// fail the conversion.
QIntValidator *rangeValidator(int bottom, int top, QObject *parent)
{
    auto *validator = new QIntValidator(bottom, top, parent);
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    validator->setLocale(locale);
    return validator;
}

// The settings store refuses what could reach the OpenVPN command line as
// more than an address or a port; empty values it keeps.
bool isStorableProxyAddress(const QString &address)
{
    return address.isEmpty() || isValidProxyAddress(address);
}

bool isStorableProxyPort(const QString &port)
{
    return port.isEmpty() || isValidProxyPort(port);
}

} // namespace

void VpnSettingsSection::init(QWidget *settingsWidget, QLabel *tlsMinimumVersionLabel,
    QComboBox *tlsMinimumVersionComboBox, QComboBox *mtuComboBox, QLineEdit *mtuLineEdit,
    QComboBox *windowsDriverOptionComboBox, QLabel *windowsDriverOption,
    QComboBox *stunnelVersionComboBox, QRadioButton *proxySettingsDirect,
    QRadioButton *proxySettingsStealth, QComboBox *stealthProxyServer,
    QRadioButton *proxySettingsCustom, QComboBox *proxyProtocol, QLineEdit *proxyAddress,
    QLineEdit *proxyPort, QLabel *proxyAddressCheck, QGroupBox *wireGuardGroupBox,
    QLineEdit *wireGuardMtuLineEdit)
{
    m_settingsWidget = settingsWidget;
    m_tlsMinimumVersionLabel = tlsMinimumVersionLabel;
    m_tlsMinimumVersionComboBox = tlsMinimumVersionComboBox;
    m_mtuComboBox = mtuComboBox;
    m_mtuLineEdit = mtuLineEdit;
    m_windowsDriverOptionComboBox = windowsDriverOptionComboBox;
    m_windowsDriverOption = windowsDriverOption;
    m_stunnelVersionComboBox = stunnelVersionComboBox;
    m_proxySettingsDirect = proxySettingsDirect;
    m_proxySettingsStealth = proxySettingsStealth;
    m_stealthProxyServer = stealthProxyServer;
    m_proxySettingsCustom = proxySettingsCustom;
    m_proxyProtocol = proxyProtocol;
    m_proxyAddress = proxyAddress;
    m_proxyPort = proxyPort;
    m_proxyAddressCheck = proxyAddressCheck;
    m_wireGuardGroupBox = wireGuardGroupBox;
    m_wireGuardMtuLineEdit = wireGuardMtuLineEdit;

    m_tlsMinimumVersionLabel->setToolTip(translated(
        "All Kelvoran servers support TLS 1.2, so choosing TLS 1.0 is not recommended."));
    m_windowsDriverOptionComboBox->hide();
    m_windowsDriverOption->hide();
    m_proxyProtocol->clear();
    // The item data is the protocol's number, which load looks up and save casts back.
    m_proxyProtocol->addItem(translated("HTTP"), int(BackendSettings::HTTP));
    m_proxyProtocol->addItem(translated("Socks5"), int(BackendSettings::SOCKS5));
    m_proxyPort->setValidator(rangeValidator(1, 65535, m_settingsWidget));
    // saveMtu and onMtuTextChanged rely on this validator: without one, hasAcceptableInput would
    // accept any text.
    m_mtuLineEdit->setValidator(
        rangeValidator(MtuPreference::lowValue, MtuPreference::highValue, m_settingsWidget));
    m_wireGuardMtuLineEdit->setValidator(
        rangeValidator(0, BackendSettings::maximumWireGuardMTUSize, m_settingsWidget));
    m_wireGuardGroupBox->show();
    fillStealthProxyServers();
}

void VpnSettingsSection::load(BackendSettings &backendSettings)
{
    // The stored version is used as an index, so the order here must follow its numbers: 1 shows
    // "1.2", and a number outside 0 to 2 falls back to "1.3".
    static const QStringList tlsTexts { QStringLiteral("1.0"), QStringLiteral("1.2"),
        QStringLiteral("1.3") };
    m_tlsMinimumVersionComboBox->setCurrentText(
        tlsTexts.value(backendSettings.tlsMinimumVersion(), QStringLiteral("1.3")));

    // The index changes run onMtuComboIndexChanged through the frame.
    m_mtuComboBox->clear();
    // Each item holds a pointer to the preference object itself, so saveMtu changes that object
    // and no copy.
    for (MtuPreference *preference : MtuPreference::availablePreferences())
        m_mtuComboBox->addItem(preference->displayName(), QVariant::fromValue(preference));
    const MtuPreference *stored = backendSettings.mtuPreference();
    m_mtuComboBox->setCurrentIndex(m_mtuComboBox->findText(stored->displayName()));
    // Must follow the index change, whose handler writes the selected item's value into the same
    // field; the stored value has the last word.
    m_mtuLineEdit->setText(QString::number(stored->value()));

    m_windowsDriverOptionComboBox->setCurrentText(
        backendSettings.windowsDriver() == BackendSettings::windowsDriverTap0901
            ? QStringLiteral("Tap")
            : QStringLiteral("WinTun"));

    m_stunnelVersionComboBox->clear();
    m_stunnelVersionComboBox->addItem(QStringLiteral("5.42"));
    m_stunnelVersionComboBox->addItem(QStringLiteral("5.57"));
    // The index follows the order of the two items added above; a version other than STunnel557
    // shows as 5.42.
    m_stunnelVersionComboBox->setCurrentIndex(
        backendSettings.stunnelVersion() == BackendSettings::STunnel557 ? 1 : 0);

    switch (backendSettings.proxySettings()) {
    case ProxySettings::STEALTH:
        m_proxySettingsStealth->setChecked(true);
        break;
    case ProxySettings::CUSTOM:
        m_proxySettingsCustom->setChecked(true);
        break;
    case ProxySettings::DIRECT:
        m_proxySettingsDirect->setChecked(true);
        break;
    }
    // Both boxes are set whichever mode is active, so switching the mode in the form shows the
    // stored choice.
    selectItemByData(m_stealthProxyServer, backendSettings.proxyStealthProxyId());
    selectItemByData(m_proxyProtocol, int(backendSettings.proxyCustomProtocol()));

    // The text changes run the address check and the port colour through the frame.
    m_proxyAddressCheck->hide();
    // Setting an empty text in an empty field emits no change, so the hide above is what settles
    // the label in that case.
    m_proxyAddress->setText(backendSettings.proxyCustomAddress());
    m_proxyPort->setText(backendSettings.proxyCustomPort());
    m_wireGuardMtuLineEdit->setText(QString::number(backendSettings.wireGuardMTUSize()));
}

// Each option is handled by itself: a box whose text matches none of the known names leaves the
// stored value alone, and a refusal in saveMtu or saveCustomProxy does not stop the steps after
// it.
void VpnSettingsSection::save(BackendSettings &backendSettings, VpnBackend *vpnBackend)
{
    const QString tls = m_tlsMinimumVersionComboBox->currentText();
    if (tls == QLatin1String("1.3"))
        backendSettings.setTlsMinimumVersion(BackendSettings::tls13);
    else if (tls == QLatin1String("1.2"))
        backendSettings.setTlsMinimumVersion(BackendSettings::tls12);
    else if (tls == QLatin1String("1.0"))
        backendSettings.setTlsMinimumVersion(BackendSettings::tls10);

    saveMtu(backendSettings);

    const QString driver = m_windowsDriverOptionComboBox->currentText();
    if (driver == QLatin1String("Tap"))
        backendSettings.setWindowsDriver(BackendSettings::windowsDriverTap0901);
    else if (driver == QLatin1String("WinTun"))
        backendSettings.setWindowsDriver(BackendSettings::windowsDriverWintun);

    // Called on each save, changed or not, and only after the driver has been stored, so the
    // backend is told when the new value is in place.
    vpnBackend->tapTunChanged();

    const QString stunnel = m_stunnelVersionComboBox->currentText();
    if (stunnel == QLatin1String("5.42"))
        backendSettings.setStunnelVersion(BackendSettings::STunnel542);
    else if (stunnel == QLatin1String("5.57"))
        backendSettings.setStunnelVersion(BackendSettings::STunnel557);

    // Writes only the fields of the chosen mode: with direct, no setter for the stealth location
    // or the custom address is called.
    if (m_proxySettingsDirect->isChecked()) {
        backendSettings.setProxySettings(ProxySettings::DIRECT);
    } else if (m_proxySettingsStealth->isChecked()) {
        backendSettings.setProxySettings(ProxySettings::STEALTH);
        backendSettings.setProxyStealthProxyId(m_stealthProxyServer->currentData().toString());
    } else if (m_proxySettingsCustom->isChecked()) {
        saveCustomProxy(backendSettings);
    }

    // Empty or out-of-range text is skipped without a message, and the stored size stays.
    if (m_wireGuardMtuLineEdit->hasAcceptableInput())
        backendSettings.setWireGuardMTUSize(m_wireGuardMtuLineEdit->text().toInt());
}

void VpnSettingsSection::saveCustomProxy(BackendSettings &backendSettings)
{
    const QString address = m_proxyAddress->text();
    const QString port = m_proxyPort->text();
    QStringList reasons;
    if (!isStorableProxyAddress(address))
        reasons << translated("The address must be an IPv4 or IPv6 address or a host name.");
    if (!isStorableProxyPort(port))
        reasons << translated("The port must be a number from 1 to 65535.");
    // The address and port reach the OpenVPN command line, which runs as root:
    // a refused value keeps the whole stored proxy choice.
    if (!reasons.isEmpty()) {
        MessageBoxBuilder::exec(m_settingsWidget,
            translated("The custom proxy server was not saved."), QMessageBox::Ok, 3,
            reasons.join(QLatin1Char('\n')), translated("Warning"), QMessageBox::Ok, 0,
            QSharedPointer<NullEventMessageCloser>::create());
        return;
    }
    // Reached only with both values accepted, so mode, protocol, address and port are written
    // together. Empty ones pass too.
    backendSettings.setProxySettings(ProxySettings::CUSTOM);
    backendSettings.setProxyCustomProtocol(
        BackendSettings::ProxyProtocol(m_proxyProtocol->currentData().toInt()));
    backendSettings.setProxyCustomAddress(address);
    backendSettings.setProxyCustomPort(port);
}

// Stores the selected preference, with the typed number only if it is acceptable. Bad text stops a
// custom choice but not a preset, which is then stored without touching its value.
void VpnSettingsSection::saveMtu(BackendSettings &backendSettings)
{
    auto *preference = m_mtuComboBox->currentData().value<MtuPreference *>();
    if (!preference)
        return;
    const bool acceptable = m_mtuLineEdit->hasAcceptableInput();
    if (preference->isCustom() && !acceptable) {
        // Stored, the custom choice would take a value nobody typed: the
        // stored choice stays, and the user learns why.
        MessageBoxBuilder::exec(m_settingsWidget, translated("The custom MTU was not saved."),
            QMessageBox::Ok, 3,
            translated("The MTU must be a number from %1 to %2.")
                .arg(MtuPreference::lowValue)
                .arg(MtuPreference::highValue),
            translated("Warning"), QMessageBox::Ok, 0,
            QSharedPointer<NullEventMessageCloser>::create());
        return;
    }
    // Only the custom choice keeps the value.
    if (acceptable)
        preference->setValue(m_mtuLineEdit->text().toInt());
    // Comes after setValue, so the preference already holds the new number when it is handed over.
    backendSettings.setMtuPreference(preference);
}

void VpnSettingsSection::onProxyAddressTextChanged(const QString &text)
{
    // The text as typed, as Save stores it: surrounding blanks are refused there too.
    m_proxyAddressCheck->setVisible(!isStorableProxyAddress(text));
}

void VpnSettingsSection::onProxyPortTextChanged()
{
    m_proxyPort->setStyleSheet(isValidProxyPort(m_proxyPort->text()) ? blackText : redText);
}

void VpnSettingsSection::onMtuComboIndexChanged(int index)
{
    // clear() in load reports index -1, for which there is no item to read.
    if (index < 0)
        return;
    const MtuPreference *preference = m_mtuComboBox->itemData(index).value<MtuPreference *>();
    if (!preference)
        return;
    // Replaces whatever was typed: going back to custom shows the value held by that preference
    // object, not the earlier text.
    m_mtuLineEdit->setText(QString::number(preference->value()));
    m_mtuLineEdit->setEnabled(preference->isCustom());
}

void VpnSettingsSection::onMtuTextChanged()
{
    // The choice matters as well as the text: an empty field is refused under custom but not under
    // a preset, whose field is disabled.
    const MtuPreference *preference = m_mtuComboBox->currentData().value<MtuPreference *>();
    const bool refused
        = preference && preference->isCustom() && !m_mtuLineEdit->hasAcceptableInput();
    m_mtuLineEdit->setStyleSheet(refused ? redText : blackText);
}

void VpnSettingsSection::onWireGuardMtuTextChanged()
{
    m_wireGuardMtuLineEdit->setStyleSheet(
        m_wireGuardMtuLineEdit->hasAcceptableInput() ? blackText : redText);
}

void VpnSettingsSection::fillStealthProxyServers()
{
    m_stealthProxyServer->clear();
    for (const StealthServerLocation &location : globalStealthServerLocations()) {
        const CountryCode *country = CountryCode::lookup(location.countryCode());
        // The data string is the id save stores, so its form must stay the same or load no longer
        // finds a stored one. Code "NL" with city "Amsterdam" gives "NL-Amsterdam", while the
        // visible text starts with the country's name.
        m_stealthProxyServer->addItem(QIcon(country->flagPngPath()),
            country->name() + QStringLiteral(" - ") + location.city(),
            location.countryCode() + QLatin1Char('-') + location.city());
    }
    // A single location leaves nothing to choose.
    m_stealthProxyServer->setEnabled(m_stealthProxyServer->count() > 1);
}

void VpnSettingsSection::selectItemByData(QComboBox *comboBox, const QVariant &value)
{
    if (comboBox->count() == 0)
        return;
    const int index = comboBox->findData(value, Qt::UserRole, Qt::MatchExactly);
    // findData gives -1 for an unknown value, and passing that on would leave the box with no
    // selection; for the proxy boxes save would then read empty data.
    comboBox->setCurrentIndex(index >= 0 ? index : 0);
}
