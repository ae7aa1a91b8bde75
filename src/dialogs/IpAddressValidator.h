#pragma once

#include <QString>
#include <QValidator>

// Shapes an IPv4 address while it is typed and grades it. The third digit of
// one of the first three groups adds the dot after it, but only when the text
// grew since the previous call (so backspacing over a dot adds none); a text
// of only zeros and dots, "0.0.0.0" and "255.255.255.255" are refused. Only
// the full four-number form, without leading zeros, is acceptable.
class IpAddressValidator : public QValidator {
    Q_OBJECT

public:
    using QValidator::QValidator;

    State validate(QString &input, int &position) const override;

private:
    // The text of the previous call, also of a refused one.
    mutable QString previousText;
};
