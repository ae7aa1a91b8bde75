/*
 * Sets up a fixed-size line edit for an IPv4 address, leaves the shaping and grading to its
 * validator, and words the problem of an unfinished text.
 */
#include "dialogs/IpAddressEdit.h"

#include "dialogs/IpAddressValidator.h"

#include <QFontMetrics>

IpAddressEdit::IpAddressEdit(QWidget *parent) : QLineEdit(parent)
{
    setPlaceholderText(tr("IP Address"));
    setValidator(new IpAddressValidator(this));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Four groups of three digits and three dots make 15 characters.
    setMaxLength(15);
}

QSize IpAddressEdit::sizeHint() const
{
    // A figure space each side keeps the widest address clear of the frame.
    const QString widest = QStringLiteral("\u2007255.255.255.255\u2007");
    return { fontMetrics().boundingRect(widest).width(), QLineEdit::sizeHint().height() };
}

QString IpAddressEdit::problem() const
{
    if (text().isEmpty() || hasAcceptableInput())
        return QString();
    return tr("Enter four numbers from 0 to 255 separated by dots, without leading zeros.");
}
