#pragma once

#include <QString>

// What the login helper changes on either login screen's model. No virtual
// destructor: the models are destroyed as QObjects.
class VpnFrontendLoginModelInterface {
public:
    virtual void clearAuthFailed() = 0;
    virtual void setAuthFailed() = 0;
    virtual void setFocusUserName() = 0;
    virtual void setUsername(const QString &username) = 0;
    virtual void setPassword(const QString &password) = 0;
    virtual void clearUsername() = 0;
    virtual void clearPassword() = 0;
    virtual void setRememberCredentials(bool remember) = 0;
    virtual void setForgotPasswordLink(const QString &link) = 0;
    virtual QString forgotPasswordLink() const = 0;
    // Without leading and trailing white space.
    virtual QString username() const = 0;
    virtual QString password() const = 0;
    virtual bool rememberCredentials() const = 0;
    // Shows the busy indicator and emits the model's signal login. Named apart
    // from that signal: both carry the same three values.
    virtual void submitLogin(const QString &username, const QString &password, bool save) = 0;
    // The busy indicator while a login is being answered.
    virtual void setShowIndicator(bool show) = 0;

protected:
    ~VpnFrontendLoginModelInterface() = default;
};
