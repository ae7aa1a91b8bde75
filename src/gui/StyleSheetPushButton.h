#pragma once

#include <QPushButton>

// A push button that style sheets can address by its own class name.
class StyleSheetPushButton : public QPushButton {
    Q_OBJECT

public:
    using QPushButton::QPushButton;
};
