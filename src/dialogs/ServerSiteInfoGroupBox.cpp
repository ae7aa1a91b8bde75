/*
 * Shows a country list and a short name field for a server entry. Each country row keeps its
 * three-letter code as item data, and countryCode and selectCountry work through that code, so the
 * displayed name and the sort order can change without affecting them.
 */
#include "dialogs/ServerSiteInfoGroupBox.h"

#include "model/CountryCode.h"

#include <QComboBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>

ServerSiteInfoGroupBox::ServerSiteInfoGroupBox(QWidget *parent) : QGroupBox(parent)
{
    setObjectName(QStringLiteral("groupBox_Info"));
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout_3"));
    auto *countryLabel = new QLabel(tr("Country :"), this);
    countryLabel->setObjectName(QStringLiteral("serverSitesDedicatedIpCountryCodeLabel"));
    m_countryCode = new QComboBox(this);
    m_countryCode->setObjectName(QStringLiteral("serverSitesDedicatedIpCountryCode"));
    m_countryCode->setAccessibleName(tr("Select Country"));
    m_countryCode->setAccessibleDescription(tr("Select Country"));
    auto *commentLabel = new QLabel(tr("Name :"), this);
    commentLabel->setObjectName(QStringLiteral("serverSitesDedicatedIpCommentLabel"));
    m_comment = new QLineEdit(this);
    m_comment->setObjectName(QStringLiteral("serverSitesDedicatedIpComment"));
    // The limit also applies to text set by code: a longer name loaded into the field is cut to 20
    // characters.
    m_comment->setMaxLength(20);
    m_comment->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_comment->setPlaceholderText(tr("Comment"));
    m_comment->setAccessibleName(tr("Enter a name"));
    m_comment->setAccessibleDescription(tr("Enter a name"));
    grid->addWidget(countryLabel, 1, 0);
    grid->addWidget(m_countryCode, 1, 1);
    grid->addWidget(commentLabel, 2, 0);
    grid->addWidget(m_comment, 2, 1);
    setTitle(tr("Info"));

    // The code goes in as user data, the role that currentData and findData read.
    for (const CountryCode *country : CountryCode::allSortedByName())
        m_countryCode->addItem(
            QIcon(country->flagPngPath()), country->name(), country->alpha3Code());
    m_countryCode->setCurrentIndex(0);
}

// Gives an empty string when no row is selected.
QString ServerSiteInfoGroupBox::countryCode() const
{
    return m_countryCode->currentData().toString();
}

void ServerSiteInfoGroupBox::selectCountry(const QString &countryCode)
{
    const int index = m_countryCode->findData(
        countryCode, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // findData returns -1 for an unknown code, and the current selection then stays.
    if (index >= 0)
        m_countryCode->setCurrentIndex(index);
}
