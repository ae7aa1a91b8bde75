#pragma once

#include "messaging/VpnFrontendMessage.h"

#include <QString>

// The backend needs the user's credentials. Request type 0 asks for the
// first-page login, any other value for the ordinary login screen. The stored
// password is never sent to prefill the form: the frontend dispatcher keeps
// this message for every frontend that registers later. The "password" key of
// the JSON form stays, always empty.
class PasswordRequestMessage : public VpnFrontendMessage {
public:
    // A new id.
    PasswordRequestMessage(const QSharedPointer<ConnectionParameters> &parameters, int authRetry,
        const QString &username, bool remembersPassword, int requestType);
    PasswordRequestMessage(quint64 id, const QSharedPointer<ConnectionParameters> &parameters,
        int authRetry, const QString &username, bool remembersPassword, int requestType);

    // Non-zero when the credentials given before were refused.
    int authRetry() const { return m_authRetry; }
    QString username() const { return m_username; }
    // Always empty.
    QString password() const { return QString(); }
    bool remembersPassword() const { return m_remembersPassword; }
    int requestType() const { return m_requestType; }

    QJsonObject toJson() const;
    // A password sent by the peer is ignored.
    static PasswordRequestMessage fromJson(
        FrontendMessageFactory &factory, const QJsonObject &object);

private:
    int m_authRetry;
    QString m_username;
    bool m_remembersPassword;
    int m_requestType;
};
