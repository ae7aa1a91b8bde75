#pragma once

#include "messaging/VpnFrontendMessage.h"
#include "model/ServerSiteDetailsLists.h"
#include "model/StealthServerLocation.h"

#include <QDate>
#include <QList>
#include <QString>

class BackendSettings;

// The server catalogue or the login changed: the complete server lists, the
// login status, whether the account's next due date is near and the error of
// the last login or configuration download.
class NewConfigDownloadedMessage : public VpnFrontendMessage {
public:
    // How many days ahead a due date counts as forthcoming.
    static constexpr int dueDateWarningDays = 7;

    // A new id and the null parameters; empty lists, both flags false, no error.
    NewConfigDownloadedMessage();
    // A new id. The due date is forthcoming when it is valid and earlier than
    // today plus seven days; one in the past counts too.
    NewConfigDownloadedMessage(const QSharedPointer<ConnectionParameters> &parameters,
        const ServerSiteDetailsLists &allServersDetails,
        const QList<StealthServerLocation> &allStealthServers, bool loginStatus,
        const QDate &nextDueDate, const QString &loginStatusError);
    // The success form: the stored login state and due date, no error.
    NewConfigDownloadedMessage(const QSharedPointer<ConnectionParameters> &parameters,
        const ServerSiteDetailsLists &allServersDetails,
        const QList<StealthServerLocation> &allStealthServers, BackendSettings &settings);
    // The error form: not logged in, nothing forthcoming.
    NewConfigDownloadedMessage(const QSharedPointer<ConnectionParameters> &parameters,
        const ServerSiteDetailsLists &allServersDetails,
        const QList<StealthServerLocation> &allStealthServers, const QString &loginStatusError);

    bool loginStatus() const { return m_loginStatus; }
    bool hasLoginStatusError() const { return !m_loginStatusError.isEmpty(); }
    const QString &loginStatusError() const { return m_loginStatusError; }
    // Only a logged-in user is warned.
    bool isNextDueDateForthComing() const { return m_loginStatus && m_nextDueDateForthComing; }
    ServerSiteDetailsLists allServersDetails() const { return m_allServersDetails; }
    QList<StealthServerLocation> allStealthServers() const { return m_allStealthServers; }

    QJsonObject toJson() const;
    // The flag is taken as sent, never worked out again. A list value that is
    // not an array reads as the empty list. Throws JsonMessageException "Json
    // malformed" for a missing key or a bad id.
    static NewConfigDownloadedMessage fromJson(
        FrontendMessageFactory &factory, const QJsonObject &object);

private:
    NewConfigDownloadedMessage(const VpnFrontendMessage &base,
        const ServerSiteDetailsLists &allServersDetails,
        const QList<StealthServerLocation> &allStealthServers, bool loginStatus,
        bool nextDueDateForthComing, const QString &loginStatusError);

    ServerSiteDetailsLists m_allServersDetails;
    QList<StealthServerLocation> m_allStealthServers;
    bool m_loginStatus;
    bool m_nextDueDateForthComing;
    QString m_loginStatusError;
};
