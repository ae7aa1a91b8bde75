#pragma once

#include "qml/AbstractQmlGuiLoginModel.h"

// The login screen shown when no credentials are stored, or the account
// login failed. It always saves the credentials it sends.
class QmlGuiFirstPageLoginModel : public AbstractQmlGuiLoginModel {
    Q_OBJECT

public:
    QmlGuiFirstPageLoginModel(const QString &changePasswordUrl, QObject *parent);

    void setRememberCredentials(bool) override { }
    bool rememberCredentials() const override { return true; }

signals:
    void cancel();

protected:
    void leave() override { emit cancel(); }
};
