#pragma once

#include <QString>

class VpnFrontendLoginModelInterface;

// Fills a login screen's model from a credentials request.
class QmlGuiLoginModelHelper {
public:
    explicit QmlGuiLoginModelHelper(VpnFrontendLoginModelInterface *model);

    // True: the credentials given before were refused.
    void setAuthFailed(bool failed);
    void setCredentials(const QString &username, const QString &password, bool remembersPassword);
    void setFocusUserName();

private:
    VpnFrontendLoginModelInterface *m_model;
};
