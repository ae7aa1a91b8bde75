/*
 * Holds a snapshot of the connection and carries it between processes as JSON. A changed snapshot
 * is made by copying the previous one and replacing one group of fields, with m_lastChange naming
 * that group. Times and the detected public address are set in place and leave m_lastChange alone.
 * Reading checks keys and enumeration texts before it builds the object.
 */
#include "messaging/ConnectedState.h"

#include "messaging/IsoDateTime.h"
#include "messaging/MessageJson.h"

namespace {

// Not a valid address on purpose of use: QHostAddress parses it to a null address, which
// isPublicIpRemoteIp() treats as unknown.
const QString notAvailable = QStringLiteral("n/a");

const QString networkGloballyProtectedKey = QStringLiteral("network-globally-protected");
const QString stateKey = QStringLiteral("state");
const QString causeKey = QStringLiteral("cause");
const QString localIpKey = QStringLiteral("local-ip");
const QString remoteIpKey = QStringLiteral("remote-ip");
const QString isPfsKey = QStringLiteral("is-pfs");
const QString tlsVersionKey = QStringLiteral("tls-version");
const QString cipherInfoKey = QStringLiteral("cipher-info");
const QString dtlsVersionKey = QStringLiteral("dtls-version");
const QString dtlsCipherInfoKey = QStringLiteral("dtls-cipher-info");
const QString dnsNameKey = QStringLiteral("dns-name");
const QString connectionCountKey = QStringLiteral("connection-count");
const QString startedAtKey = QStringLiteral("started-at");
const QString connectionTimeKey = QStringLiteral("connection-time");
const QString connectedAtKey = QStringLiteral("connected-at");
const QString detectedPublicIpKey = QStringLiteral("detected-public-ip-address");
const QString publicIpDetectionStateKey = QStringLiteral("public-ip-detection-state");
const QString detectionCycleKey = QStringLiteral("detection-cycle");
const QString lastChangeKey = QStringLiteral("last-change");

// Indexed by the enumeration values.
const char *const lastChangeTexts[] = { "LASTCHANGE_NO_CHANGE", "LASTCHANGE_STATE_UPDATE",
    "LASTCHANGE_TLS_CIPHER", "LASTCHANGE_DTLS_CIPHER" };
// These texts travel in the message, so both ends must agree on them. A new enumeration value
// needs its text at the matching position.
const char *const detectionStateTexts[]
    = { "PUBLIC_IP_DETECTION_STATE_NOT_APPLICABLE", "PUBLIC_IP_DETECTION_STATE_DETECTING",
          "PUBLIC_IP_DETECTION_STATE_DETECTED", "PUBLIC_IP_DETECTION_STATE_FAILED" };

// Of a pair of which one may be absent, the absent one is the empty text.
void requireOneOf(const QJsonObject &object, const QString &first, const QString &second)
{
    // Only the absence of both is an error; one that is missing later reads as empty text.
    if (!object.contains(first) && !object.contains(second))
        MessageJson::throwMalformed();
}

} // namespace

QString lastChangeToString(ConnectedState::LastChange lastChange)
{
    return MessageJson::textOf(lastChangeTexts, lastChange);
}

// The inverse of lastChangeToString(): the position in the table becomes the value, so
// "LASTCHANGE_TLS_CIPHER" at index 2 gives TLS_CIPHER.
ConnectedState::LastChange lastChangeFromString(const QString &text)
{
    return ConnectedState::LastChange(MessageJson::valueOf(lastChangeTexts, text));
}

QString publicIpDetectionStateToString(ConnectedState::PublicIpDetectionState state)
{
    return MessageJson::textOf(detectionStateTexts, state);
}

ConnectedState::PublicIpDetectionState publicIpDetectionStateFromString(const QString &text)
{
    return ConnectedState::PublicIpDetectionState(MessageJson::valueOf(detectionStateTexts, text));
}

ConnectedState::ConnectedState(
    const QSharedPointer<ConnectionParameters> &parameters, bool networkGloballyProtected)
    : VpnFrontendMessage(parameters),
      m_networkGloballyProtected(networkGloballyProtected),
      m_state(notAvailable),
      m_localIp(notAvailable),
      m_remoteIp(notAvailable)
{
}

// Replaces the state group and keeps the rest of the previous snapshot, such as the cipher details
// and times. A delegating constructor cannot initialise members itself, so they are assigned in
// the body.
ConnectedState::ConnectedState(const ConnectedState &previous, const QString &state,
    const QString &cause, const QString &localIp, const QString &remoteIp, const QString &dnsName)
    : ConnectedState(previous)
{
    m_state = state;
    m_cause = cause;
    m_localIp = localIp;
    m_remoteIp = remoteIp;
    m_dnsName = dnsName;
    m_lastChange = STATE_UPDATE;
}

// Replaces only the TLS group; state, addresses and DTLS details carry over from the previous
// snapshot.
ConnectedState::ConnectedState(const ConnectedState &previous, bool isPfs,
    const QString &tlsVersion, const QString &cipherInfo)
    : ConnectedState(previous)
{
    m_isPfs = isPfs;
    m_tlsVersion = tlsVersion;
    m_cipherInfo = cipherInfo;
    m_lastChange = TLS_CIPHER;
}

// The DTLS counterpart, which leaves m_isPfs and the TLS texts as they were.
ConnectedState::ConnectedState(
    const ConnectedState &previous, const QString &dtlsVersion, const QString &dtlsCipherInfo)
    : ConnectedState(previous)
{
    m_dtlsVersion = dtlsVersion;
    m_dtlsCipherInfo = dtlsCipherInfo;
    m_lastChange = DTLS_CIPHER;
}

// Used by fromJson(), which fills the fields afterwards; this constructor sets none of the "n/a"
// texts.
ConnectedState::ConnectedState(const VpnFrontendMessage &base) : VpnFrontendMessage(base) { }

// Works on the same object instead of making a copy. m_connectionCount, m_startedAt and
// m_connectionTime survive, while m_connectedAt becomes a null QDateTime.
void ConnectedState::reset()
{
    m_state = notAvailable;
    m_localIp = notAvailable;
    m_remoteIp = notAvailable;
    m_cause.clear();
    m_tlsVersion.clear();
    m_cipherInfo.clear();
    m_dnsName.clear();
    m_isPfs = false;
    m_connectedAt = QDateTime();
    clearDetectedPublicIp();
    m_lastChange = NO_CHANGE;
}

void ConnectedState::setConnectionTimes(int connectionCount, const QDateTime &startedAt,
    qint64 connectionTime, const QDateTime &connectedAt)
{
    m_connectionCount = connectionCount;
    m_startedAt = startedAt;
    m_connectionTime = connectionTime;
    m_connectedAt = connectedAt;
}

// Stores the address whatever the state is; the rule that it counts only when DETECTED is applied
// by the readers.
void ConnectedState::setDetectedPublicIp(
    PublicIpDetectionState state, const QHostAddress &address, int detectionCycle)
{
    m_publicIpDetectionState = state;
    m_detectedPublicIp = address;
    m_detectionCycle = detectionCycle;
}

void ConnectedState::clearDetectedPublicIp()
{
    setDetectedPublicIp(NOT_APPLICABLE, QHostAddress(), 0);
}

QHostAddress ConnectedState::detectedPublicIpAddress() const
{
    // An address stored in another state is hidden, so callers get a null address until detection
    // has succeeded.
    return m_publicIpDetectionState == DETECTED ? m_detectedPublicIp : QHostAddress();
}

bool ConnectedState::isPublicIpRemoteIp() const
{
    // Two unknown addresses are not the same address.
    const QHostAddress remote(m_remoteIp);
    // The null test is needed because two null addresses compare equal. With m_remoteIp still
    // "n/a" the result is false.
    return m_publicIpDetectionState == DETECTED && !remote.isNull() && m_detectedPublicIp == remote;
}

// Writes both the TLS and the DTLS keys, empty or not, though fromJson() is content with one of
// each pair.
QJsonObject ConnectedState::toJson() const
{
    QJsonObject object;
    writeJson(object);
    object.insert(networkGloballyProtectedKey, m_networkGloballyProtected);
    object.insert(stateKey, m_state);
    object.insert(causeKey, m_cause);
    object.insert(localIpKey, m_localIp);
    object.insert(remoteIpKey, m_remoteIp);
    object.insert(isPfsKey, m_isPfs);
    object.insert(tlsVersionKey, m_tlsVersion);
    object.insert(cipherInfoKey, m_cipherInfo);
    object.insert(dtlsVersionKey, m_dtlsVersion);
    object.insert(dtlsCipherInfoKey, m_dtlsCipherInfo);
    object.insert(dnsNameKey, m_dnsName);
    object.insert(connectionCountKey, m_connectionCount);
    object.insert(startedAtKey, dateTimeToIsoUtcString(m_startedAt));
    // A 64-bit value goes as text, whereas the int counters fit a JSON number exactly.
    object.insert(connectionTimeKey, MessageJson::signedToJson(m_connectionTime));
    object.insert(connectedAtKey, dateTimeToIsoUtcString(m_connectedAt));
    // The stored address goes out unfiltered, with its state beside it, so the receiver can apply
    // the same DETECTED rule. A null address becomes empty text.
    object.insert(detectedPublicIpKey, m_detectedPublicIp.toString());
    object.insert(
        publicIpDetectionStateKey, publicIpDetectionStateToString(m_publicIpDetectionState));
    object.insert(detectionCycleKey, m_detectionCycle);
    object.insert(lastChangeKey, lastChangeToString(m_lastChange));
    return object;
}

// Missing keys are errors, but most values of the wrong type fall back to a default.
ConnectedState ConnectedState::fromJson(FrontendMessageFactory &factory, const QJsonObject &object)
{
    // Without this check an absent key would pass silently as empty text, false or 0.
    MessageJson::requireKeys(object,
        { networkGloballyProtectedKey, stateKey, causeKey, localIpKey, remoteIpKey, isPfsKey,
            connectionCountKey, startedAtKey, connectionTimeKey, connectedAtKey,
            detectedPublicIpKey, publicIpDetectionStateKey, detectionCycleKey, lastChangeKey,
            dnsNameKey });
    // A message with only "tls-version" and "cipher-info" is accepted, and its DTLS fields are
    // then empty.
    requireOneOf(object, tlsVersionKey, dtlsVersionKey);
    requireOneOf(object, cipherInfoKey, dtlsCipherInfoKey);
    MessageJson::requireKeys(object, baseKeys);

    // Both enumeration texts are converted before the base message and its parameters are rebuilt.
    const LastChange lastChange = lastChangeFromString(object.value(lastChangeKey).toString());
    const PublicIpDetectionState detectionState
        = publicIpDetectionStateFromString(object.value(publicIpDetectionStateKey).toString());

    // The base part supplies the id and the parameters, which the factory helps to rebuild.
    ConnectedState decoded(readJson(factory, object));
    decoded.m_networkGloballyProtected = object.value(networkGloballyProtectedKey).toBool(false);
    decoded.m_state = object.value(stateKey).toString();
    decoded.m_cause = object.value(causeKey).toString();
    decoded.m_localIp = object.value(localIpKey).toString();
    decoded.m_remoteIp = object.value(remoteIpKey).toString();
    decoded.m_isPfs = object.value(isPfsKey).toBool(false);
    decoded.m_tlsVersion = object.value(tlsVersionKey).toString();
    decoded.m_cipherInfo = object.value(cipherInfoKey).toString();
    decoded.m_dtlsVersion = object.value(dtlsVersionKey).toString();
    decoded.m_dtlsCipherInfo = object.value(dtlsCipherInfoKey).toString();
    decoded.m_dnsName = object.value(dnsNameKey).toString();
    // A value that is not a number gives 0, so "3" sent as text is read as 0 and not as 3.
    decoded.m_connectionCount = object.value(connectionCountKey).toInt(0);
    decoded.m_startedAt = dateTimeFromIsoString(object.value(startedAtKey).toString());
    // An unreadable time is no reason to drop the connection.
    decoded.m_connectionTime = object.value(connectionTimeKey).toString().toLongLong();
    decoded.m_connectedAt = dateTimeFromIsoString(object.value(connectedAtKey).toString());
    // Empty text parses to a null address, so an unset address survives the round trip.
    decoded.m_detectedPublicIp = QHostAddress(object.value(detectedPublicIpKey).toString());
    decoded.m_publicIpDetectionState = detectionState;
    decoded.m_detectionCycle = object.value(detectionCycleKey).toInt(0);
    // Copied from the message, so the receiver sees which group the sender changed.
    decoded.m_lastChange = lastChange;
    return decoded;
}
