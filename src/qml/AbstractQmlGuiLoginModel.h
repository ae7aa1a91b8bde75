#pragma once

#include "qml/VpnFrontendLoginModelInterface.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>

class QmlGuiLoginModelHelper;

// What the two login screens share: the fields, the failure and busy marks,
// the forgot-password link and the login request. They differ in whether the
// user chooses to keep the credentials and in how the screen is left.
class AbstractQmlGuiLoginModel : public QObject, public VpnFrontendLoginModelInterface {
    Q_OBJECT
    Q_PROPERTY(bool authFail READ authFail NOTIFY authFailedChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString forgotPasswordLink READ forgotPasswordLink NOTIFY forgotPasswordLinkChanged)
    Q_PROPERTY(bool focusUserName READ focusUserName NOTIFY focusUserNameChanged)
    Q_PROPERTY(QString abortString READ abortString NOTIFY abortStringChanged)
    Q_PROPERTY(bool showIndicator READ showIndicator NOTIFY showIndicatorChanged)

public:
    bool authFail() const { return m_authFail; }
    bool focusUserName() const { return m_focusUserName; }
    QString abortString() const { return m_abortString; }
    bool showIndicator() const { return m_showIndicator; }

    void clearAuthFailed() override;
    void setAuthFailed() override;
    void setFocusUserName() override;
    void setUsername(const QString &username) override;
    void setPassword(const QString &password) override;
    void clearUsername() override;
    void clearPassword() override;
    void setForgotPasswordLink(const QString &link) override;
    QString forgotPasswordLink() const override { return m_forgotPasswordLink; }
    QString username() const override { return m_username.trimmed(); }
    QString password() const override { return m_password; }
    void submitLogin(const QString &username, const QString &password, bool save) override;
    void setShowIndicator(bool show) override;

    QSharedPointer<QmlGuiLoginModelHelper> helper() const { return m_helper; }

    // The user name as typed, not trimmed.
    Q_INVOKABLE void emitLogin();
    Q_INVOKABLE void emitAbort();

signals:
    void authFailedChanged();
    void usernameChanged();
    void passwordChanged();
    void forgotPasswordLinkChanged();
    void login(QString username, QString password, bool savePasswordInSettings);
    void focusUserNameChanged();
    void abortStringChanged();
    void showIndicatorChanged();

protected:
    // abortString: the text of the button that leaves the screen.
    AbstractQmlGuiLoginModel(const QString &abortString, QObject *parent);
    // The screen's own signal for leaving it.
    virtual void leave() = 0;

private:
    QSharedPointer<QmlGuiLoginModelHelper> m_helper;
    bool m_authFail = false;
    bool m_focusUserName = false;
    QString m_username;
    QString m_password;
    QString m_forgotPasswordLink;
    QString m_abortString;
    bool m_showIndicator = false;
};
