/*
 * Builds a row of a stretching spacer and two buttons without texts, and appends it below what the
 * given column already holds.
 */
#include "dialogs/OkCancelRow.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>

OkCancelRow::OkCancelRow(QWidget *parent, QBoxLayout *column)
{
    auto *buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_okButton = new QPushButton(parent);
    m_okButton->setObjectName(QStringLiteral("okButton"));
    buttons->addWidget(m_okButton);
    m_cancelButton = new QPushButton(parent);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(m_cancelButton);
    // The row was made without a parent; the column takes ownership of it here.
    column->addLayout(buttons);
}
