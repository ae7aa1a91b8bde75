#pragma once

#include "gui/MessageBoxFactory.h"

// The product's box style: title "Kelvoran", the product icon and 30 x 30
// pictures for the four box types.
class MessageBoxKelvoran : public MessageBoxFactory {
public:
    static constexpr int pictureSize = 30;

    MessageBoxKelvoran();

    void decorate(const QSharedPointer<QMessageBox> &box) override;
    void setIcon(const QSharedPointer<QMessageBox> &box, int iconType) override;
};
