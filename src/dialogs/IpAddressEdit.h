#pragma once

#include <QLineEdit>

// A one-line editor for an IPv4 address, exactly as wide as the widest
// address, with the validator that shapes and grades what is typed.
class IpAddressEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit IpAddressEdit(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    // Why the text is no address, for a label beside the edit; empty when the
    // text is acceptable or empty.
    QString problem() const;
};
