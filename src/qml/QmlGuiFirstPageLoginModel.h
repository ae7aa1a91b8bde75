#pragma once

#include "qml/VpnFrontendLoginModelInterface.h"

#include <QObject>
#include <QSharedPointer>
#include <QString>

class QmlGuiLoginModelHelper;

// The login screen shown when no credentials are stored, or the account login failed.
class QmlGuiFirstPageLoginModel : public QObject, public VpnFrontendLoginModelInterface {
    Q_OBJECT
    Q_PROPERTY(bool authFail READ authFail NOTIFY authFailedChanged)
    Q_PROPERTY(bool focusUserName READ focusUserName NOTIFY focusUserNameChanged)
    Q_PROPERTY(bool showIndicator READ showIndicator NOTIFY showIndicatorChanged)

public:
    QmlGuiFirstPageLoginModel(const QString &changePasswordUrl, QObject *parent);

    bool authFail() const { return m_authFail; }
    bool focusUserName() const { return m_focusUserName; }
    bool showIndicator() const { return m_showIndicator; }

    void clearAuthFailed() override;
    void setAuthFailed() override;
    void setFocusUserName() override;
    void setShowIndicator(bool show) override;

    QSharedPointer<QmlGuiLoginModelHelper> helper() const { return m_helper; }

signals:
    void authFailedChanged();
    void login(const QString &username, const QString &password, bool savePasswordInSettings);
    void cancel();
    void focusUserNameChanged();
    void showIndicatorChanged();

private:
    QSharedPointer<QmlGuiLoginModelHelper> m_helper;
    QString m_changePasswordUrl;
    bool m_authFail = false;
    bool m_focusUserName = false;
    bool m_showIndicator = false;
};
