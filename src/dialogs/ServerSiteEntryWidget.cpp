/*
 * Builds the form of a dedicated-IP server, checks it on each relevant edit and turns its contents
 * into a KelvoranServerSite. The constructor creates the widgets, connects the slots by object
 * name, and then fills in defaults and the two combo boxes. Edits to the address, the ports and
 * the tunnel type checkboxes run slots that adjust visibility and end in checkInputs, which shows
 * the reasons and emits areInputsValid. To edit a stored site, call addUsedAddresses first and
 * loadServerSite after it, since loading removes the site's own address from the used ones.
 * serverSite reads the widgets as they stand and does no checking itself.
 */
#include "dialogs/ServerSiteEntryWidget.h"

#include "dialogs/IpAddressEdit.h"
#include "dialogs/ServerSiteInfoGroupBox.h"
#include "serverlist/OpenConnectServerList.h"
#include "serverlist/OpenVpnOptionsFile.h"
#include "serverlist/ServerSiteBuilders.h"
#include "serverlist/ServerSitePortFilter.h"
#include "serverlist/ServerSiteProtocolFilter.h"
#include "serverlist/defaultWireGuardPort.h"
#include "settings/GuiSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

// Plain pointers to the child widgets. Qt's parent ownership deletes the widgets, so destroying
// the Form frees none of them. The pointers are null until buildForm has run.
struct ServerSiteEntryWidget::Form {
    ServerSiteInfoGroupBox *info = nullptr;
    IpAddressEdit *serverSitesDedicatedIpAddress = nullptr;
    QLabel *serverSitesProtocolFilterLabel = nullptr;
    QComboBox *serverSitesProtocolFilter = nullptr;
    QCheckBox *serverSitesOpenVpnSupported = nullptr;
    QLabel *serverSitesPortFilterLabel = nullptr;
    QComboBox *serverSitesPortFilter = nullptr;
    QCheckBox *serverSitesOpenConnectSupported = nullptr;
    QLabel *serverSitesDedicatedOpenConnectPortLabel = nullptr;
    QLineEdit *serverSitesDedicatedOpenConnectPortNumber = nullptr;
    QCheckBox *serverSitesWireGuardSupported = nullptr;
    QLabel *serverSitesDedicatedWireGuardPortLabel = nullptr;
    QLineEdit *serverSitesDedicatedWireGuardPortNumber = nullptr;
    QCheckBox *serverSitesSetAsDefaultCheckbox = nullptr;
    QLabel *serverAlreadyInUse = nullptr;
    QLabel *selecteOneTunnelType = nullptr;
    QLabel *localhostSelected = nullptr;
    // Why Ok stays disabled, beside the field at fault.
    QLabel *addressReason = nullptr;
    // These two texts are fixed in buildForm and only shown or hidden later, whereas the address
    // reason gets new text at each check.
    QLabel *openConnectPortReason = nullptr;
    QLabel *wireGuardPortReason = nullptr;
};

namespace {

// Creates a child widget with an object name. The name matters beyond lookup: connectSlotsByName
// matches it against the on_<name>_<signal> slots, so renaming a widget here without renaming its
// slot silently drops the connection at compile time and leaves only a runtime warning.
template<typename T> T *named(QWidget *parent, const char *name)
{
    auto *widget = new T(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Sets what assistive tools such as screen readers announce for the widget.
void describe(QWidget *widget, const QString &name, const QString &description)
{
    widget->setAccessibleName(name);
    widget->setAccessibleDescription(description);
}

// Gives 0 for text that is not a number. That can happen for a tunnel type that is switched off,
// because checkInputs ignores its port: with OpenConnect unticked and its field emptied, the entry
// can still be accepted and the port is read as 0.
int portOf(const QLineEdit *edit)
{
    bool ok = false;
    const int port = edit->text().toInt(&ok);
    return ok ? port : 0;
}

} // namespace

ServerSiteEntryWidget::ServerSiteEntryWidget(QWidget *parent)
    : QWidget(parent), m_form(std::make_unique<Form>())
{
    // Has to come first, as it fills the pointers used below. It also connects the slots, so later
    // changes in this constructor may already run checkInputs.
    buildForm();
    Form &f = *m_form;
    f.serverAlreadyInUse->hide();
    f.selecteOneTunnelType->hide();
    f.localhostSelected->hide();
    f.serverSitesDedicatedIpAddress->clear();
    f.serverSitesProtocolFilter->clear();
    f.serverSitesPortFilter->clear();
    // The OpenVPN and OpenConnect checkboxes start unticked and emit no toggled signal for that,
    // so their dependent rows are hidden by hand.
    f.serverSitesPortFilterLabel->hide();
    f.serverSitesPortFilter->hide();
    f.serverSitesDedicatedOpenConnectPortLabel->hide();
    f.serverSitesDedicatedOpenConnectPortNumber->hide();

    GuiSettings settings;
    // Without a configuration directory no file is read and the default port is looked up in an
    // empty object.
    const QJsonObject openConnectList
        = settings.hasConfigDir() ? readOpenConnectJson(settings.configDir()) : QJsonObject();
    // setValidator does not take ownership, so the validator gets this widget as its parent.
    // Without a validator hasAcceptableInput would accept any text, even an empty port.
    f.serverSitesDedicatedOpenConnectPortNumber->setValidator(new QIntValidator(1, 65535, this));
    f.serverSitesDedicatedOpenConnectPortNumber->setText(
        QString::number(openConnectDefaultPort(openConnectList)));
    f.serverSitesWireGuardSupported->setChecked(true);
    f.serverSitesDedicatedWireGuardPortLabel->show();
    f.serverSitesDedicatedWireGuardPortNumber->show();
    f.serverSitesDedicatedWireGuardPortNumber->setValidator(new QIntValidator(1, 65535, this));
    f.serverSitesDedicatedWireGuardPortNumber->setText(QString::number(defaultWireGuardPort()));
    // Only WireGuard is ticked at this point, so this hides the protocol row.
    updateProtocolVisibility();

    // Both combo boxes are filled from the same cipher options. Each row carries its filter object
    // as item data, which loadServerSite searches and serverSite reads back; the visible text is
    // never parsed.
    const QList<OpenVpnConfigCipher> options = defaultCipherOptions(readConfig5Json(settings));
    for (const ServerSiteProtocolFilter &filter : availableProtocols(options))
        f.serverSitesProtocolFilter->addItem(protocolOrAny(filter), QVariant::fromValue(filter));
    for (const ServerSitePortFilter &filter : availablePortFilters(options))
        f.serverSitesPortFilter->addItem(portToString(filter), QVariant::fromValue(filter));
    // The signals above ran checks on a half-filled form; this one settles the labels on the final
    // defaults.
    checkInputs();
}

// Defined here because the unique_ptr needs the complete Form type to delete it, and the header
// only declares that type.
ServerSiteEntryWidget::~ServerSiteEntryWidget() = default;

// Creates the widgets, lays them out, sets the texts and finally connects the slots. It leaves
// values, validators and combo box rows to the constructor.
void ServerSiteEntryWidget::buildForm()
{
    Form &f = *m_form;
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ServerSiteEntryWidget"));
    resize(345, 510);
    auto *column = new QVBoxLayout(this);
    column->setObjectName(QStringLiteral("verticalLayout"));

    f.info = new ServerSiteInfoGroupBox(this);
    column->addWidget(f.info);

    auto *dedicated = named<QGroupBox>(this, "groupBox_DedicatedIp");
    auto *grid = new QGridLayout(dedicated);
    grid->setObjectName(QStringLiteral("gridLayout"));
    auto *addressLabel = named<QLabel>(dedicated, "serverSitesDedicatedIpAddressLabel");
    f.serverSitesDedicatedIpAddress
        = named<IpAddressEdit>(dedicated, "serverSitesDedicatedIpAddress");
    f.serverSitesProtocolFilterLabel = named<QLabel>(dedicated, "serverSitesProtocolFilterLabel");
    f.serverSitesProtocolFilter = named<QComboBox>(dedicated, "serverSitesProtocolFilter");
    f.serverSitesOpenVpnSupported = named<QCheckBox>(dedicated, "serverSitesOpenVpnSupported");
    f.serverSitesPortFilterLabel = named<QLabel>(dedicated, "serverSitesPortFilterLabel");
    f.serverSitesPortFilter = named<QComboBox>(dedicated, "serverSitesPortFilter");
    f.serverSitesOpenConnectSupported
        = named<QCheckBox>(dedicated, "serverSitesOpenConnectSupported");
    f.serverSitesDedicatedOpenConnectPortLabel
        = named<QLabel>(dedicated, "serverSitesDedicatedOpenConnectPortLabel");
    f.serverSitesDedicatedOpenConnectPortNumber
        = named<QLineEdit>(dedicated, "serverSitesDedicatedOpenConnectPortNumber");
    f.serverSitesWireGuardSupported = named<QCheckBox>(dedicated, "serverSitesWireGuardSupported");
    f.serverSitesDedicatedWireGuardPortLabel
        = named<QLabel>(dedicated, "serverSitesDedicatedWireGuardPortLabel");
    f.serverSitesDedicatedWireGuardPortNumber
        = named<QLineEdit>(dedicated, "serverSitesDedicatedWireGuardPortNumber");
    f.serverSitesSetAsDefaultCheckbox
        = named<QCheckBox>(dedicated, "serverSitesSetAsDefaultCheckbox");
    // The row numbers decide the order on screen, not the order of these calls. Each reason label
    // goes in the row directly below its field: the address is in row 5 and its reason in row 6,
    // the ports are in rows 15 and 18 and their reasons in 16 and 19.
    grid->addWidget(addressLabel, 5, 0);
    grid->addWidget(f.serverSitesDedicatedIpAddress, 5, 1, 1, 2);
    grid->addWidget(f.serverSitesProtocolFilterLabel, 11, 0);
    grid->addWidget(f.serverSitesProtocolFilter, 11, 1, 1, 2);
    grid->addWidget(f.serverSitesOpenVpnSupported, 12, 0);
    grid->addWidget(f.serverSitesPortFilterLabel, 13, 0);
    grid->addWidget(f.serverSitesPortFilter, 13, 1, 1, 2);
    grid->addWidget(f.serverSitesOpenConnectSupported, 14, 0);
    grid->addWidget(f.serverSitesDedicatedOpenConnectPortLabel, 15, 0);
    grid->addWidget(f.serverSitesDedicatedOpenConnectPortNumber, 15, 1, 1, 2);
    grid->addWidget(f.serverSitesWireGuardSupported, 17, 0, 1, 2);
    grid->addWidget(f.serverSitesDedicatedWireGuardPortLabel, 18, 0);
    grid->addWidget(f.serverSitesDedicatedWireGuardPortNumber, 18, 1, 1, 2);
    grid->addWidget(f.serverSitesSetAsDefaultCheckbox, 22, 0, 1, 3);
    f.addressReason = named<QLabel>(dedicated, "addressReason");
    f.openConnectPortReason = named<QLabel>(dedicated, "openConnectPortReason");
    f.wireGuardPortReason = named<QLabel>(dedicated, "wireGuardPortReason");
    grid->addWidget(f.addressReason, 6, 1, 1, 2);
    grid->addWidget(f.openConnectPortReason, 16, 1, 1, 2);
    grid->addWidget(f.wireGuardPortReason, 19, 1, 1, 2);
    for (QLabel *reason : { f.addressReason, f.openConnectPortReason, f.wireGuardPortReason })
        reason->setWordWrap(true);
    column->addWidget(dedicated);

    f.serverAlreadyInUse = named<QLabel>(this, "serverAlreadyInUse");
    f.selecteOneTunnelType = named<QLabel>(this, "selecteOneTunnelType");
    f.localhostSelected = named<QLabel>(this, "localhostSelected");
    for (QLabel *warning : { f.serverAlreadyInUse, f.selecteOneTunnelType, f.localhostSelected }) {
        warning->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        column->addWidget(warning);
    }
    // The expanding spacer takes up spare height, which keeps the groups and warnings together at
    // the top. The layout owns it.
    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // Each call places its second widget after its first, so the chain has to be set from front to
    // back.
    setTabOrder(f.serverSitesDedicatedIpAddress, f.serverSitesProtocolFilter);
    setTabOrder(f.serverSitesProtocolFilter, f.serverSitesPortFilter);
    setTabOrder(f.serverSitesPortFilter, f.serverSitesWireGuardSupported);
    setTabOrder(f.serverSitesWireGuardSupported, f.serverSitesDedicatedWireGuardPortNumber);
    setTabOrder(f.serverSitesDedicatedWireGuardPortNumber, f.serverSitesSetAsDefaultCheckbox);

    dedicated->setTitle(tr("Dedicated Ip"));
    addressLabel->setText(tr("Address :"));
    f.serverSitesDedicatedIpAddress->setPlaceholderText(tr("IP Address"));
    describe(f.serverSitesDedicatedIpAddress, tr("Enter the Dedicated IP address"),
        tr("Enter the Dedicated IP address"));
    f.serverSitesProtocolFilterLabel->setText(tr("Protocol :"));
    describe(f.serverSitesProtocolFilter, tr("Select Protocol"), tr("Select Protocol"));
    f.serverSitesOpenVpnSupported->setText(tr("OpenVpn Supported"));
    f.serverSitesPortFilterLabel->setText(tr("Port :"));
    describe(f.serverSitesPortFilter, tr("Select Port"), tr("Select Port"));
    f.serverSitesOpenConnectSupported->setText(tr("OpenConnect Supported"));
    f.serverSitesDedicatedOpenConnectPortLabel->setText(tr("OpenConnect Port:"));
    f.serverSitesDedicatedOpenConnectPortNumber->setPlaceholderText(tr("OpenConnect Port Number"));
    describe(f.serverSitesDedicatedOpenConnectPortNumber, tr("Enter OpenConnect Port Number"),
        tr("OpenConnect Port Number"));
    f.serverSitesWireGuardSupported->setText(tr("WireGuard Supported"));
    describe(f.serverSitesWireGuardSupported, tr("Select if WireGuard is supported"),
        tr("Select if WireGuard is supported"));
    f.serverSitesDedicatedWireGuardPortLabel->setText(tr("WireGuard Port:"));
    f.serverSitesDedicatedWireGuardPortNumber->setPlaceholderText(tr("WireGuard Port Number"));
    describe(f.serverSitesDedicatedWireGuardPortNumber, tr("Enter WireGuard Port Number"),
        tr("WireGuard Port Number"));
    f.serverSitesSetAsDefaultCheckbox->setText(tr("Set as default"));
    describe(f.serverSitesSetAsDefaultCheckbox, tr("Set as default"), tr("Set as default"));
    f.serverAlreadyInUse->setText(tr("The ip address is already used"));
    f.selecteOneTunnelType->setText(tr("Please select a TunnelType(s)"));
    f.localhostSelected->setText(tr("Using localhost as ip could cause network issues"));
    f.openConnectPortReason->setText(tr("The port must be a number from 1 to 65535."));
    f.wireGuardPortReason->setText(tr("The port must be a number from 1 to 65535."));
    // Must stay at the end: it finds only children that exist and are named by now, and the slots
    // it connects use the Form pointers without checking them.
    QMetaObject::connectSlotsByName(this);
}

// Appends to the list, so repeated calls add up.
void ServerSiteEntryWidget::addUsedAddresses(const QStringList &addresses)
{
    m_usedAddresses.append(addresses);
}

// Relies on the combo boxes already being filled by the constructor. Setting the widgets fires
// their slots, so several passing check results may be emitted before the last one.
void ServerSiteEntryWidget::loadServerSite(const KelvoranServerSite &site, Settings &settings)
{
    Form &f = *m_form;
    f.info->selectCountry(site.countryCode());
    f.info->comment()->setText(site.city());
    f.serverSitesDedicatedIpAddress->setText(site.dedicatedIp());
    // The address is fixed while configuring, so the user cannot change it into that of another
    // server.
    f.serverSitesDedicatedIpAddress->setEnabled(false);
    // The site's own address would otherwise count as already used and block the entry. removeOne
    // drops a single copy.
    m_usedAddresses.removeOne(site.dedicatedIp());

    // Selects the first row with the site's protocol. If none matches, the current row stays
    // selected.
    for (int row = 0; row < f.serverSitesProtocolFilter->count(); ++row) {
        if (f.serverSitesProtocolFilter->itemData(row).value<ServerSiteProtocolFilter>().protocol()
            == site.dedicatedOpenVpnProtocol()) {
            f.serverSitesProtocolFilter->setCurrentIndex(row);
            break;
        }
    }
    f.serverSitesOpenVpnSupported->setChecked(site.isOpenVpnSupported());
    for (int row = 0; row < f.serverSitesPortFilter->count(); ++row) {
        // The filter's port is cast to int to compare it with the stored number. As above, a port
        // that is not offered leaves the selection alone.
        if (static_cast<int>(
                f.serverSitesPortFilter->itemData(row).value<ServerSitePortFilter>().port())
            == site.dedicatedOpenVpnPort()) {
            f.serverSitesPortFilter->setCurrentIndex(row);
            break;
        }
    }
    f.serverSitesOpenConnectSupported->setChecked(site.isOpenConnectSupported());
    f.serverSitesDedicatedOpenConnectPortNumber->setText(QString::number(site.openConnectPort()));
    f.serverSitesWireGuardSupported->setChecked(site.isWireGuardSupported());
    f.serverSitesDedicatedWireGuardPortNumber->setText(QString::number(site.wireGuardPort()));
    // Ticked when the site's id equals the default server id in the settings.
    f.serverSitesSetAsDefaultCheckbox->setChecked(site.serverSiteId() == settings.serverSiteId());
    // Needed even though the setters trigger checks: removing the address from the list emits no
    // signal, and a setter that changes nothing emits none either.
    checkInputs();
}

// Hidden fields are passed on too, so a port typed for an unticked tunnel type is still handed
// over beside its false flag. Spaces around the address are dropped.
KelvoranServerSite ServerSiteEntryWidget::serverSite() const
{
    const Form &f = *m_form;
    const ServerSitePortFilter port
        = f.serverSitesPortFilter->currentData().value<ServerSitePortFilter>();
    return makeUserDedicatedIpSite(f.info->countryCode(), f.info->comment()->text(),
        f.serverSitesDedicatedIpAddress->text().trimmed(), QDir(QString()),
        f.serverSitesProtocolFilter->currentData().value<ServerSiteProtocolFilter>().protocol(),
        static_cast<int>(port.port()), f.serverSitesWireGuardSupported->isChecked(),
        portOf(f.serverSitesDedicatedWireGuardPortNumber),
        f.serverSitesOpenConnectSupported->isChecked(),
        portOf(f.serverSitesDedicatedOpenConnectPortNumber),
        f.serverSitesOpenVpnSupported->isChecked(), QByteArray());
}

bool ServerSiteEntryWidget::isSetAsDefault() const
{
    return m_form->serverSitesSetAsDefaultCheckbox->isChecked();
}

// The protocol row serves OpenVPN and OpenConnect alike, so it shows when at least one is ticked.
// WireGuard has no say in it.
void ServerSiteEntryWidget::updateProtocolVisibility()
{
    const bool visible = m_form->serverSitesOpenVpnSupported->isChecked()
        || m_form->serverSitesOpenConnectSupported->isChecked();
    m_form->serverSitesProtocolFilterLabel->setVisible(visible);
    m_form->serverSitesProtocolFilter->setVisible(visible);
}

// Works out all conditions first, then updates the labels and emits one result, even if it is the
// same as before. For example, with only WireGuard ticked and its port field empty,
// wireGuardPortAcceptable is false, the port reason appears and false is emitted. Country and name
// are not part of the check.
void ServerSiteEntryWidget::checkInputs()
{
    const Form &f = *m_form;
    const QString address = f.serverSitesDedicatedIpAddress->text();
    // An exact text comparison with the collected addresses.
    const bool alreadyUsed = m_usedAddresses.contains(address);
    const bool addressAcceptable = f.serverSitesDedicatedIpAddress->hasAcceptableInput();
    // A port counts only while its tunnel type is ticked, so a hidden field cannot block the
    // entry.
    const bool openConnectPortAcceptable = !f.serverSitesOpenConnectSupported->isChecked()
        || f.serverSitesDedicatedOpenConnectPortNumber->hasAcceptableInput();
    const bool wireGuardPortAcceptable = !f.serverSitesWireGuardSupported->isChecked()
        || f.serverSitesDedicatedWireGuardPortNumber->hasAcceptableInput();
    const bool someTunnelType = f.serverSitesWireGuardSupported->isChecked()
        || f.serverSitesOpenConnectSupported->isChecked()
        || f.serverSitesOpenVpnSupported->isChecked();
    // Localhost only brings up a warning. It is left out of the emitted result and does not block
    // the entry by itself.
    const bool localhost = address == QLatin1String("127.0.0.1");

    f.selecteOneTunnelType->setVisible(!someTunnelType);
    f.serverAlreadyInUse->setVisible(alreadyUsed);
    f.localhostSelected->setVisible(localhost);
    // An empty problem text hides the label.
    f.addressReason->setText(f.serverSitesDedicatedIpAddress->problem());
    f.addressReason->setVisible(!f.addressReason->text().isEmpty());
    f.openConnectPortReason->setVisible(!openConnectPortAcceptable);
    f.wireGuardPortReason->setVisible(!wireGuardPortAcceptable);
    emit areInputsValid(addressAcceptable && !alreadyUsed && openConnectPortAcceptable
        && wireGuardPortAcceptable && someTunnelType);
}

void ServerSiteEntryWidget::on_serverSitesDedicatedIpAddress_textChanged(const QString &)
{
    checkInputs();
}

// The port list belongs to OpenVPN alone and follows this checkbox directly, while the shared
// protocol row also depends on OpenConnect.
void ServerSiteEntryWidget::on_serverSitesOpenVpnSupported_toggled(bool checked)
{
    m_form->serverSitesPortFilterLabel->setVisible(checked);
    m_form->serverSitesPortFilter->setVisible(checked);
    updateProtocolVisibility();
    checkInputs();
}

void ServerSiteEntryWidget::on_serverSitesDedicatedOpenConnectPortNumber_textChanged(
    const QString &)
{
    checkInputs();
}

// Hiding the port field keeps its text, so ticking the box again brings the earlier port back. The
// check must run here because the port starts or stops counting.
void ServerSiteEntryWidget::on_serverSitesOpenConnectSupported_toggled(bool checked)
{
    m_form->serverSitesDedicatedOpenConnectPortLabel->setVisible(checked);
    m_form->serverSitesDedicatedOpenConnectPortNumber->setVisible(checked);
    updateProtocolVisibility();
    checkInputs();
}

void ServerSiteEntryWidget::on_serverSitesDedicatedWireGuardPortNumber_textChanged(const QString &)
{
    checkInputs();
}

// Unticking this while the other two are off leaves no tunnel type, so checkInputs shows that
// warning and emits false.
void ServerSiteEntryWidget::on_serverSitesWireGuardSupported_toggled(bool checked)
{
    m_form->serverSitesDedicatedWireGuardPortLabel->setVisible(checked);
    m_form->serverSitesDedicatedWireGuardPortNumber->setVisible(checked);
    updateProtocolVisibility();
    checkInputs();
}
