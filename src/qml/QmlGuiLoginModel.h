/*
 * Adds a changeable remember choice to the base login model and turns its leave step into the
 * abort signal.
 */
#pragma once

#include "qml/AbstractQmlGuiLoginModel.h"

// The login screen shown when a connection attempt needs credentials.
class QmlGuiLoginModel : public AbstractQmlGuiLoginModel {
    Q_OBJECT
    Q_PROPERTY(bool rememberCredentials READ rememberCredentials WRITE setRememberCredentials NOTIFY
            rememberCredentialsChanged)

public:
    QmlGuiLoginModel(const QString &changePasswordUrl, QObject *parent);

    void setRememberCredentials(bool remember) override;
    bool rememberCredentials() const override { return m_rememberCredentials; }

signals:
    void rememberCredentialsChanged();
    void abort();

protected:
    // Leaving changes no state here; the receiver of abort() has to end the attempt.
    void leave() override { emit abort(); }

private:
    // Off until setRememberCredentials is called.
    bool m_rememberCredentials = false;
};
