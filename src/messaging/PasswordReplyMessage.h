#pragma once

#include "messaging/VpnBackendMessage.h"

#include <QString>

// The user's answer to a credentials request.
class PasswordReplyMessage : public VpnBackendMessage {
public:
    // A new id.
    PasswordReplyMessage(const QString &username, const QString &password, bool savePassword);
    PasswordReplyMessage(
        quint64 id, const QString &username, const QString &password, bool savePassword);

    QString username() const { return m_username; }
    QString password() const { return m_password; }
    bool savePassword() const { return m_savePassword; }

    QJsonObject toJson() const;
    // Throws JsonMessageException "Json malformed" for a missing key or a bad id.
    static PasswordReplyMessage fromJson(const QJsonObject &object);

private:
    QString m_username;
    QString m_password;
    bool m_savePassword;
};
