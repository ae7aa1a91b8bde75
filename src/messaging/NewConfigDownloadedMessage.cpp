/*
 * Builds the message that carries the server lists and login state, and turns it into JSON and
 * back. The public constructors all end in the private one, which takes a finished base message
 * and a finished due date flag. That lets fromJson() keep the received id and flag, while the
 * public forms start from a new base message and settle the flag themselves.
 */
#include "messaging/NewConfigDownloadedMessage.h"

#include "messaging/MessageJson.h"
#include "settings/BackendSettings.h"

#include <QJsonArray>

namespace {

const QString allServersDetailsKey = QStringLiteral("all-servers-details");
const QString allStealthServersKey = QStringLiteral("all-stealth-servers");
const QString loginStatusKey = QStringLiteral("login-status");
const QString nextDueDateForthComingKey = QStringLiteral("next-due-date-forth-coming");
const QString loginStatusErrorKey = QStringLiteral("login-status-error");

// With a warning span of 7 days and today the 10th, the limit is the 17th: a date on the 16th
// counts, the 17th does not. The validity test has to stay, since a null QDate compares as earlier
// than a real date and would otherwise count as forthcoming.
bool isForthComing(const QDate &nextDueDate)
{
    return nextDueDate.isValid()
        && nextDueDate
        < QDate::currentDate().addDays(NewConfigDownloadedMessage::dueDateWarningDays);
}

} // namespace

NewConfigDownloadedMessage::NewConfigDownloadedMessage()
    : NewConfigDownloadedMessage(VpnFrontendMessage(QSharedPointer<ConnectionParameters>()),
        ServerSiteDetailsLists(), QList<StealthServerLocation>(), false, false, QString())
{
}

NewConfigDownloadedMessage::NewConfigDownloadedMessage(
    const QSharedPointer<ConnectionParameters> &parameters,
    const ServerSiteDetailsLists &allServersDetails,
    const QList<StealthServerLocation> &allStealthServers, bool loginStatus,
    const QDate &nextDueDate, const QString &loginStatusError)
    : NewConfigDownloadedMessage(VpnFrontendMessage(parameters), allServersDetails,
        allStealthServers, loginStatus, isForthComing(nextDueDate), loginStatusError)
{
}

// Reads the login state and the due date from the settings at the moment of construction; later
// changes there do not reach this message.
NewConfigDownloadedMessage::NewConfigDownloadedMessage(
    const QSharedPointer<ConnectionParameters> &parameters,
    const ServerSiteDetailsLists &allServersDetails,
    const QList<StealthServerLocation> &allStealthServers, BackendSettings &settings)
    : NewConfigDownloadedMessage(parameters, allServersDetails, allStealthServers,
        settings.isLoggedIn(), settings.nextDueDate(), QString())
{
}

NewConfigDownloadedMessage::NewConfigDownloadedMessage(
    const QSharedPointer<ConnectionParameters> &parameters,
    const ServerSiteDetailsLists &allServersDetails,
    const QList<StealthServerLocation> &allStealthServers, const QString &loginStatusError)
    : NewConfigDownloadedMessage(VpnFrontendMessage(parameters), allServersDetails,
        allStealthServers, false, false, loginStatusError)
{
}

// The copied base brings its id and parameters along, so no new id is drawn here.
NewConfigDownloadedMessage::NewConfigDownloadedMessage(const VpnFrontendMessage &base,
    const ServerSiteDetailsLists &allServersDetails,
    const QList<StealthServerLocation> &allStealthServers, bool loginStatus,
    bool nextDueDateForthComing, const QString &loginStatusError)
    : VpnFrontendMessage(base),
      m_allServersDetails(allServersDetails),
      m_allStealthServers(allStealthServers),
      m_loginStatus(loginStatus),
      m_nextDueDateForthComing(nextDueDateForthComing),
      m_loginStatusError(loginStatusError)
{
}

QJsonObject NewConfigDownloadedMessage::toJson() const
{
    QJsonObject object;
    writeJson(object);
    object.insert(allServersDetailsKey, m_allServersDetails.toJson());
    object.insert(allStealthServersKey, stealthServerLocationsToJson(m_allStealthServers));
    object.insert(loginStatusKey, m_loginStatus);
    // The raw flag is sent, not the getter's answer. A logged-out user with a due date tomorrow
    // sends true here, and isNextDueDateForthComing() still answers false on both sides because it
    // also asks for the login.
    object.insert(nextDueDateForthComingKey, m_nextDueDateForthComing);
    object.insert(loginStatusErrorKey, m_loginStatusError);
    return object;
}

NewConfigDownloadedMessage NewConfigDownloadedMessage::fromJson(
    FrontendMessageFactory &factory, const QJsonObject &object)
{
    // Needed before the reads below: value() gives an undefined value for a missing key, which
    // would quietly turn into an empty list, false or an empty text.
    MessageJson::requireKeys(object,
        baseKeys
            + QStringList { allServersDetailsKey, allStealthServersKey, loginStatusKey,
                nextDueDateForthComingKey, loginStatusErrorKey });
    const ServerSiteDetailsLists allServersDetails
        = ServerSiteDetailsLists::fromJson(object.value(allServersDetailsKey).toArray());
    const QList<StealthServerLocation> allStealthServers
        = stealthServerLocationsFromJson(object.value(allStealthServersKey).toArray());
    // A value that is present but not a boolean, such as the text "true", reads as false.
    const bool loginStatus = object.value(loginStatusKey).toBool(false);
    const bool nextDueDateForthComing = object.value(nextDueDateForthComingKey).toBool(false);
    const QString loginStatusError = object.value(loginStatusErrorKey).toString();
    return NewConfigDownloadedMessage(readJson(factory, object), allServersDetails,
        allStealthServers, loginStatus, nextDueDateForthComing, loginStatusError);
}
