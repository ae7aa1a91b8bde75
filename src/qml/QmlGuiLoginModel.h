#pragma once

#include "qml/VpnFrontendLoginModelInterface.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>

class QmlGuiLoginModelHelper;

// The login screen shown when a connection attempt needs credentials.
class QmlGuiLoginModel : public QObject, public VpnFrontendLoginModelInterface {
    Q_OBJECT
    Q_PROPERTY(bool authFail READ authFail NOTIFY authFailedChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(bool rememberCredentials READ rememberCredentials WRITE setRememberCredentials NOTIFY
            rememberCredentialsChanged)
    Q_PROPERTY(QString forgotPasswordLink READ forgotPasswordLink NOTIFY forgotPasswordLinkChanged)
    Q_PROPERTY(bool focusUserName READ focusUserName NOTIFY focusUserNameChanged)
    Q_PROPERTY(QString abortString READ abortString NOTIFY abortStringChanged)
    Q_PROPERTY(bool showIndicator READ showIndicator NOTIFY showIndicatorChanged)

public:
    QmlGuiLoginModel(const QString &changePasswordUrl, QObject *parent);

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
    void setRememberCredentials(bool remember) override;
    void setForgotPasswordLink(const QString &link) override;
    QString forgotPasswordLink() const override { return m_forgotPasswordLink; }
    QString username() const override { return m_username.trimmed(); }
    QString password() const override { return m_password; }
    bool rememberCredentials() const override { return m_rememberCredentials; }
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
    void rememberCredentialsChanged();
    void forgotPasswordLinkChanged();
    void login(QString username, QString password, bool savePasswordInSettings);
    void abort();
    void focusUserNameChanged();
    void abortStringChanged();
    void showIndicatorChanged();

private:
    void setAbortString(const QString &text);

    QSharedPointer<QmlGuiLoginModelHelper> m_helper;
    QString m_changePasswordUrl;
    bool m_authFail = false;
    bool m_focusUserName = false;
    QString m_username;
    QString m_password;
    bool m_rememberCredentials = false;
    QString m_forgotPasswordLink;
    QString m_abortString;
    bool m_showIndicator = false;
};
