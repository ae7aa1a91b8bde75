#pragma once

#include <QString>

class VpnFrontendLoginModelInterface;

// Fills a login screen's model from a credentials request.
class QmlGuiLoginModelHelper {
public:
    explicit QmlGuiLoginModelHelper(VpnFrontendLoginModelInterface *model);

    void clearAuthFailed();
    // True: the credentials given before were refused.
    void setAuthFailed(bool failed);
    void setFocusUserName();
    // The password is never prefilled: a remembered one stays with the
    // backend, which uses it when the field is left empty.
    void setCredentials(const QString &username, const QString &password, bool remembered);
    // The link text around the address of the local offline document.
    void setForgotPasswordLink(const QString &url);
    static QString offlineWarningUrl();

private:
    VpnFrontendLoginModelInterface *m_model;
};
