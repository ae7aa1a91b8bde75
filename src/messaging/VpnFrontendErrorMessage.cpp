/*
 * Builds the error messages shown by the frontends and converts them to and from JSON. The two
 * factories set the fatal flag themselves, so their callers pick a kind of error and not a
 * boolean. A message written by toJson and read by fromJson keeps its id, its flag and both texts.
 */
#include "messaging/VpnFrontendErrorMessage.h"

#include "messaging/MessageJson.h"
#include "serverlist/ConnectionParameters.h"

namespace {

const QString isVpnFatalKey = QStringLiteral("is-vpn-fatal");
const QString messageKey = QStringLiteral("message");
const QString informativeTextKey = QStringLiteral("informative-text");

} // namespace

VpnFrontendErrorMessage::VpnFrontendErrorMessage(
    const QSharedPointer<ConnectionParameters> &parameters, bool isVpnFatal, const QString &message,
    const QString &informativeText)
    : VpnFrontendMessage(parameters),
      m_isVpnFatal(isVpnFatal),
      m_message(message),
      m_informativeText(informativeText)
{
}

VpnFrontendErrorMessage::VpnFrontendErrorMessage(quint64 id,
    const QSharedPointer<ConnectionParameters> &parameters, bool isVpnFatal, const QString &message,
    const QString &informativeText)
    : VpnFrontendMessage(id, parameters),
      m_isVpnFatal(isVpnFatal),
      m_message(message),
      m_informativeText(informativeText)
{
}

VpnFrontendErrorMessage VpnFrontendErrorMessage::createError(
    const QSharedPointer<ConnectionParameters> &parameters, const QString &message,
    const QString &informativeText)
{
    return VpnFrontendErrorMessage(parameters, false, message, informativeText);
}

VpnFrontendErrorMessage VpnFrontendErrorMessage::createFatalError(
    const QSharedPointer<ConnectionParameters> &parameters, const QString &message)
{
    // The base is built first because it draws the id and replaces a null pointer with null
    // parameters, so toString can be called on base.parameters() even when the caller passed null.
    // Handing base.id() to the constructor that takes an id means the message uses up one id, not
    // two.
    const VpnFrontendMessage base(parameters);
    return VpnFrontendErrorMessage(
        base.id(), base.parameters(), true, message, base.parameters()->toString());
}

QJsonObject VpnFrontendErrorMessage::toJson() const
{
    QJsonObject object;
    writeJson(object);
    object.insert(isVpnFatalKey, m_isVpnFatal);
    object.insert(messageKey, m_message);
    object.insert(informativeTextKey, m_informativeText);
    return object;
}

VpnFrontendErrorMessage VpnFrontendErrorMessage::fromJson(
    FrontendMessageFactory &factory, const QJsonObject &object)
{
    // The base keys are checked together with the three own keys, so a missing key is reported
    // before a value is taken.
    MessageJson::requireKeys(
        object, baseKeys + QStringList { isVpnFatalKey, messageKey, informativeTextKey });
    // A value that is not a boolean counts as false, which makes the error a non-fatal one.
    const bool isVpnFatal = object.value(isVpnFatalKey).toBool(false);
    const QString message = object.value(messageKey).toString();
    const QString informativeText = object.value(informativeTextKey).toString();
    // The id comes from the object and is passed on below. A newly drawn id would not match a
    // later dismissal of this message.
    const VpnFrontendMessage base = readJson(factory, object);
    return VpnFrontendErrorMessage(
        base.id(), base.parameters(), isVpnFatal, message, informativeText);
}
