#pragma once

#include "messaging/VpnBackendMessage.h"

#include <QSharedPointer>
#include <QString>

class BackendMessageFactory;
class ConnectionPreferences;

// The request to start a connection with the user's choice and credentials.
class StartVpnMessage : public VpnBackendMessage {
public:
    // A new id. A null pointer stands for no choice: the null preferences.
    // skipRoutingProgramCheck asks the backend to leave out the routing
    // program's self-test: the user chose to connect anyway after it failed.
    StartVpnMessage(const QSharedPointer<ConnectionPreferences> &preferences,
        const QString &username, const QString &password, bool savePassword,
        bool skipRoutingProgramCheck = false);
    StartVpnMessage(quint64 id, const QSharedPointer<ConnectionPreferences> &preferences,
        const QString &username, const QString &password, bool savePassword,
        bool skipRoutingProgramCheck = false);

    // Never null.
    QSharedPointer<ConnectionPreferences> preferences() const { return m_preferences; }
    QString username() const { return m_username; }
    QString password() const { return m_password; }
    bool savePassword() const { return m_savePassword; }
    bool skipRoutingProgramCheck() const { return m_skipRoutingProgramCheck; }

    QJsonObject toJson() const;
    // The preferences are read by the factory; "skip-routing-program-check"
    // is optional, and reads false when absent or not a bool. Throws JsonMessageException
    // "Json malformed" for a missing key, a bad id or bad preferences.
    static StartVpnMessage fromJson(BackendMessageFactory &factory, const QJsonObject &object);

private:
    QSharedPointer<ConnectionPreferences> m_preferences;
    QString m_username;
    QString m_password;
    bool m_savePassword;
    bool m_skipRoutingProgramCheck;
};
