/*
 * Passes login state to a screen's model through an interface, so different login screens can
 * share this code. Filling in credentials also renews the forgot-password link, which is built
 * from a rich-text template and the address of a local page. The model pointer is kept, not owned,
 * and must outlive the helper.
 */
#include "qml/QmlGuiLoginModelHelper.h"

#include "base/InstalledFiles.h"
#include "qml/VpnFrontendLoginModelInterface.h"
#include "settings/GuiSettings.h"

#include <QUrl>

namespace {

// FORGOT_PASSWORD_URL is a marker that setForgotPasswordLink replaces.
const QString forgotPasswordTemplate = QStringLiteral(
    "<html><head/><body><p><a href=\"FORGOT_PASSWORD_URL\"><span style=\" "
    "text-decoration: underline; color:#ffffff;\">Forgot Password</span></a></p></body></html>");

} // namespace

QmlGuiLoginModelHelper::QmlGuiLoginModelHelper(VpnFrontendLoginModelInterface *model)
    : m_model(model)
{
}

void QmlGuiLoginModelHelper::clearAuthFailed()
{
    m_model->clearAuthFailed();
}

void QmlGuiLoginModelHelper::setAuthFailed(bool failed)
{
    if (failed)
        m_model->setAuthFailed();
    else
        m_model->clearAuthFailed();
}

void QmlGuiLoginModelHelper::setFocusUserName()
{
    m_model->setFocusUserName();
}

void QmlGuiLoginModelHelper::setCredentials(
    const QString &username, const QString &, bool remembered)
{
    setForgotPasswordLink(offlineWarningUrl());
    if (remembered) {
        m_model->setUsername(username);
        // Empty: the backend fills in the stored password (see the placeholder).
        m_model->setPassword(QString());
        m_model->setRememberCredentials(true);
    } else {
        // Clears both fields, so nothing of an earlier request stays visible.
        m_model->clearUsername();
        m_model->clearPassword();
        m_model->setRememberCredentials(false);
    }
}

void QmlGuiLoginModelHelper::setForgotPasswordLink(const QString &url)
{
    // A copy, so the template keeps its marker for the next call.
    QString link = forgotPasswordTemplate;
    // The address goes into a quoted attribute as it is, so the caller has to encode it, as
    // offlineWarningUrl does.
    link.replace(QStringLiteral("FORGOT_PASSWORD_URL"), url);
    m_model->setForgotPasswordLink(link);
}

QString QmlGuiLoginModelHelper::offlineWarningUrl()
{
    // Encoded, so a blank or a quote in the application directory can not end
    // the link's attribute.
    const QUrl url(GuiSettings::docFileUrl(QLatin1String(InstalledFiles::offlineWarningPage)),
        QUrl::TolerantMode);
    return url.toString(QUrl::FullyEncoded);
}
