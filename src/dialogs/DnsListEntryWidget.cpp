/*
 * Edits the name and addresses of one DNS entry and reports after a change whether they can be
 * accepted. setData stores the names already taken and fills the fields; from then on a text
 * change leads to checkInputs, which updates the hints on the form and emits areInputsValid.
 * entry() builds its result from the fields without checking them, so it is meaningful only while
 * the last signal said true.
 */
#include "dialogs/DnsListEntryWidget.h"

#include "dialogs/IpAddressEdit.h"
#include "settings/DnsPreferenceAction.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// The fixed choices of the action combos: an entry under one of these names
// could not be told apart from them.
QStringList reservedNames()
{
    QStringList names { DnsPreferenceAction::none().displayName(),
        DnsPreferenceAction::pushedDns().displayName() };
    for (const DnsPreferenceAction &action : DnsPreferenceAction::builtInActions())
        names << action.displayName();
    return names;
}

} // namespace

DnsListEntryWidget::DnsListEntryWidget(QWidget *parent)
    : QWidget(parent), m_form(std::make_unique<Form>())
{
    buildForm();
    m_form->nameNS->clear();
    m_form->dns1Address->clear();
    m_form->dns2Address->clear();
    // Clearing an already empty line edit emits no textChanged, so the hints and the name warning
    // get their first state from this call.
    checkInputs();
}

DnsListEntryWidget::~DnsListEntryWidget() = default;

void DnsListEntryWidget::buildForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("DnsListEntryWidget"));
    resize(457, 300);
    auto *column = new QVBoxLayout(this);
    column->setObjectName(QStringLiteral("verticalLayout"));
    auto *groupBox = new QGroupBox(this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto *grid = new QGridLayout(groupBox);
    grid->setObjectName(QStringLiteral("gridLayout"));
    const auto label = [groupBox](const char *name) {
        auto *created = new QLabel(groupBox);
        created->setObjectName(QLatin1String(name));
        return created;
    };
    QLabel *addEditLabel = label("addEditNSLabel");
    grid->addWidget(addEditLabel, 0, 0, 1, 2);
    QLabel *nameLabel = label("nameNSLabel");
    grid->addWidget(nameLabel, 1, 0);
    m_form->nameNS = new QLineEdit(groupBox);
    m_form->nameNS->setObjectName(QStringLiteral("nameNS"));
    grid->addWidget(m_form->nameNS, 1, 1);
    QLabel *dns1Label = label("dns1Label");
    grid->addWidget(dns1Label, 2, 0);
    m_form->dns1Address = new IpAddressEdit(groupBox);
    m_form->dns1Address->setObjectName(QStringLiteral("dns1Address"));
    grid->addWidget(m_form->dns1Address, 2, 1);
    m_form->dns1Reason = label("dns1Reason");
    grid->addWidget(m_form->dns1Reason, 3, 1);
    QLabel *dns2Label = label("dns2Label");
    grid->addWidget(dns2Label, 5, 0);
    m_form->dns2Address = new IpAddressEdit(groupBox);
    m_form->dns2Address->setObjectName(QStringLiteral("dns2Address"));
    grid->addWidget(m_form->dns2Address, 5, 1);
    m_form->dns2Reason = label("dns2Reason");
    grid->addWidget(m_form->dns2Reason, 6, 1);
    for (QLabel *reason : { m_form->dns1Reason, m_form->dns2Reason })
        reason->setWordWrap(true);
    column->addWidget(groupBox);
    m_form->dnsNameAlreadyInUse = new QLabel(this);
    m_form->dnsNameAlreadyInUse->setObjectName(QStringLiteral("dnsNameAlreadyInUse"));
    m_form->dnsNameAlreadyInUse->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    column->addWidget(m_form->dnsNameAlreadyInUse);
    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    setTabOrder(m_form->nameNS, m_form->dns1Address);
    setTabOrder(m_form->dns1Address, m_form->dns2Address);

    setWindowTitle(tr("Form"));
    groupBox->setTitle(tr("Static DNS"));
    addEditLabel->setText(tr("Add / Edit static DNS"));
    nameLabel->setText(tr("Name :"));
    m_form->nameNS->setPlaceholderText(tr("Comment"));
    dns1Label->setText(tr("DNS 1 :"));
    m_form->dns1Address->setPlaceholderText(tr("IP Address"));
    dns2Label->setText(tr("DNS 2 :"));
    m_form->dns2Address->setPlaceholderText(tr("IP Address"));
    m_form->dnsNameAlreadyInUse->setText(tr("The DNS name is already in use"));
    QMetaObject::connectSlotsByName(this);
}

void DnsListEntryWidget::setData(const QStringList &usedNames, const DnsListEntry &entry)
{
    // Stored before the fields are filled, because setText emits textChanged and so runs
    // checkInputs, which would otherwise compare against the names of the previous call.
    m_usedNames = usedNames;
    m_currentEntry = entry;
    // An entry without a name or first server counts as a new one and gets a blank form, even if
    // its other fields hold something.
    if (entry.name().isEmpty() || entry.dns1().isNull()) {
        m_form->nameNS->clear();
        m_form->dns1Address->clear();
        m_form->dns2Address->clear();
    } else {
        m_form->nameNS->setText(entry.name());
        m_form->dns1Address->setText(entry.dns1().toString());
        // A null QHostAddress turns into an empty string, so an entry with one server shows an
        // empty second field, which checkInputs accepts.
        m_form->dns2Address->setText(entry.dns2().toString());
    }
    // Needed when the texts did not change: no textChanged is emitted then, yet the used names may
    // differ.
    checkInputs();
}

DnsListEntry DnsListEntryWidget::entry()
{
    // The texts are trimmed as the name is in checkInputs, so the name stored is the name that was
    // checked. Text that is no address, including an empty second field, gives a null
    // QHostAddress.
    m_currentEntry = DnsListEntry(m_form->nameNS->text().trimmed(),
        QHostAddress(m_form->dns1Address->text().trimmed()),
        QHostAddress(m_form->dns2Address->text().trimmed()), true);
    return m_currentEntry;
}

void DnsListEntryWidget::on_nameNS_textChanged(const QString &)
{
    checkInputs();
}

void DnsListEntryWidget::on_dns1Address_textChanged(const QString &)
{
    checkInputs();
}

void DnsListEntryWidget::on_dns2Address_textChanged(const QString &)
{
    checkInputs();
}

void DnsListEntryWidget::checkInputs()
{
    // Ok stays disabled while an address is wrong; the reason shows beside it.
    for (const auto &[edit, reason] : { std::pair { m_form->dns1Address, m_form->dns1Reason },
             std::pair { m_form->dns2Address, m_form->dns2Reason } }) {
        reason->setText(edit->problem());
        reason->setVisible(!reason->text().isEmpty());
    }
    // The comparison is exact after trimming: with "Office" in use, " Office " is refused and
    // "office" is not. A clash reports false at once, whatever the addresses hold.
    const QString name = m_form->nameNS->text().trimmed();
    if (m_usedNames.contains(name) || reservedNames().contains(name)) {
        m_form->dnsNameAlreadyInUse->show();
        emit areInputsValid(false);
        return;
    }
    m_form->dnsNameAlreadyInUse->hide();
    // Only the second address may be left out. With a free name and an acceptable first address,
    // an empty second field gives true, while one that holds unacceptable text gives false.
    const bool dns2Valid
        = m_form->dns2Address->text().isEmpty() || m_form->dns2Address->hasAcceptableInput();
    emit areInputsValid(!name.isEmpty() && m_form->dns1Address->hasAcceptableInput() && dns2Valid);
}
