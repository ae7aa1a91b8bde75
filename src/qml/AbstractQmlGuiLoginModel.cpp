/*
 * Holds what a login screen shows and reports changes to QML: a setter stores its value and emits
 * the signal even when the value is the same as before. Login requests from the screen go through
 * submitLogin too, which turns the busy indicator on before the credentials leave in the login
 * signal. The indicator then stays on until setShowIndicator(false) is called.
 */
#include "qml/AbstractQmlGuiLoginModel.h"

#include "qml/QmlGuiLoginModelHelper.h"

AbstractQmlGuiLoginModel::AbstractQmlGuiLoginModel(const QString &abortString, QObject *parent)
    : QObject(parent), m_helper(new QmlGuiLoginModelHelper(this)), m_abortString(abortString)
{
    m_helper->clearAuthFailed();
}

void AbstractQmlGuiLoginModel::clearAuthFailed()
{
    m_authFail = false;
    emit authFailedChanged();
}

void AbstractQmlGuiLoginModel::setAuthFailed()
{
    m_authFail = true;
    emit authFailedChanged();
}

void AbstractQmlGuiLoginModel::setFocusUserName()
{
    // The flag is not lowered again in this class, so a repeated request shows only as another
    // signal.
    m_focusUserName = true;
    emit focusUserNameChanged();
}

void AbstractQmlGuiLoginModel::setUsername(const QString &username)
{
    m_username = username;
    emit usernameChanged();
}

void AbstractQmlGuiLoginModel::setPassword(const QString &password)
{
    m_password = password;
    emit passwordChanged();
}

void AbstractQmlGuiLoginModel::clearUsername()
{
    setUsername(QString());
}

void AbstractQmlGuiLoginModel::clearPassword()
{
    setPassword(QString());
}

void AbstractQmlGuiLoginModel::setForgotPasswordLink(const QString &link)
{
    m_forgotPasswordLink = link;
    emit forgotPasswordLinkChanged();
}

void AbstractQmlGuiLoginModel::submitLogin(
    const QString &username, const QString &password, bool save)
{
    setShowIndicator(true);
    emit login(username, password, save);
}

void AbstractQmlGuiLoginModel::setShowIndicator(bool show)
{
    m_showIndicator = show;
    emit showIndicatorChanged();
}

void AbstractQmlGuiLoginModel::emitLogin()
{
    submitLogin(m_username, m_password, rememberCredentials());
}

void AbstractQmlGuiLoginModel::emitAbort()
{
    leave();
}
