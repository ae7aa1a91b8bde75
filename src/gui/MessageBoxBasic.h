#pragma once

#include "gui/MessageBoxFactory.h"

// The fallback style used when none was installed: the title "MessageBox" and
// nothing else (no icon pictures, no style sheet).
class MessageBoxBasic : public MessageBoxFactory {
public:
    MessageBoxBasic();

    void decorate(const QSharedPointer<QMessageBox> &box) override;
    void setIcon(const QSharedPointer<QMessageBox> &box, int iconType) override;
};
