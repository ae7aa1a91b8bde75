#include "qml/QmlGuiFirstPageLoginModel.h"

#include "qml/QmlGuiLoginModelHelper.h"

QmlGuiFirstPageLoginModel::QmlGuiFirstPageLoginModel(
    const QString &changePasswordUrl, QObject *parent)
    : QObject(parent),
      m_helper(new QmlGuiLoginModelHelper(this)),
      m_changePasswordUrl(changePasswordUrl)
{
    setAbortString(QStringLiteral("Cancel"));
    m_helper->clearAuthFailed();
}

void QmlGuiFirstPageLoginModel::clearAuthFailed()
{
    m_authFail = false;
    emit authFailedChanged();
}

void QmlGuiFirstPageLoginModel::setAuthFailed()
{
    m_authFail = true;
    emit authFailedChanged();
}

void QmlGuiFirstPageLoginModel::setFocusUserName()
{
    m_focusUserName = true;
    emit focusUserNameChanged();
}

void QmlGuiFirstPageLoginModel::setUsername(const QString &username)
{
    m_username = username;
    emit usernameChanged();
}

void QmlGuiFirstPageLoginModel::setPassword(const QString &password)
{
    m_password = password;
    emit passwordChanged();
}

void QmlGuiFirstPageLoginModel::clearUsername()
{
    setUsername(QString());
}

void QmlGuiFirstPageLoginModel::clearPassword()
{
    setPassword(QString());
}

// The first-page login always saves the credentials.
void QmlGuiFirstPageLoginModel::setRememberCredentials(bool) { }

void QmlGuiFirstPageLoginModel::setForgotPasswordLink(const QString &link)
{
    m_forgotPasswordLink = link;
    emit forgotPasswordLinkChanged();
}

void QmlGuiFirstPageLoginModel::submitLogin(
    const QString &username, const QString &password, bool save)
{
    setShowIndicator(true);
    emit login(username, password, save);
}

void QmlGuiFirstPageLoginModel::setShowIndicator(bool show)
{
    m_showIndicator = show;
    emit showIndicatorChanged();
}

void QmlGuiFirstPageLoginModel::emitLogin()
{
    submitLogin(m_username, m_password, true);
}

void QmlGuiFirstPageLoginModel::emitAbort()
{
    emit cancel();
}

void QmlGuiFirstPageLoginModel::setAbortString(const QString &text)
{
    m_abortString = text;
    emit abortStringChanged();
}
