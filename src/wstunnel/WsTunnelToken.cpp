/*
 * Writes and reads the tokens that carry a tunnel's destination: header, claims and signature,
 * each in Base64url, joined by dots. Encoding signs the text of the first two parts. Decoding
 * checks the signature over that same text before it parses any JSON, then tests the header and
 * the claims and returns nothing at the first mismatch. Both directions use the same signing
 * helper, so a change to it affects both.
 */
#include "wstunnel/WsTunnelToken.h"

#include <QByteArrayList>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace {

// Fixed by the protocol on both sides: a stock server accepts nothing else.
const QByteArray protocolKey = QByteArrayLiteral("champignonfrais");
// Kept as text because QJsonObject sorts its keys and would write alg before typ.
const QByteArray header = QByteArrayLiteral("{\"typ\":\"JWT\",\"alg\":\"HS256\"}");

QByteArray base64Url(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray jsonString(const QString &text)
{
    // A QJsonDocument holds an array or an object, not a bare string. The text is therefore
    // escaped inside an array, ["host"], and cutting the first and last byte leaves "host" with
    // its quotes.
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray signature(const QByteArray &signedPart)
{
    return QMessageAuthenticationCode::hash(signedPart, protocolKey, QCryptographicHash::Sha256);
}

} // namespace

WsTunnelToken::WsTunnelToken(
    const QString &id, Protocol protocol, const QString &host, int port, int udpTimeoutSeconds)
    : m_id(id),
      m_protocol(protocol),
      m_host(host),
      m_port(port),
      m_udpTimeoutSeconds(udpTimeoutSeconds)
{
}

QByteArray WsTunnelToken::claims() const
{
    QByteArray protocol = "\"Tcp\"";
    if (m_protocol == Protocol::Udp) {
        // 30 gives {"Udp":{"timeout":{"secs":30,"nanos":0}}}; zero or less gives a null timeout.
        protocol = m_udpTimeoutSeconds > 0 ? "{\"Udp\":{\"timeout\":{\"secs\":"
                + QByteArray::number(m_udpTimeoutSeconds) + ",\"nanos\":0}}}"
                                           : QByteArray("{\"Udp\":{\"timeout\":null}}");
    }
    return "{\"id\":" + jsonString(m_id) + ",\"p\":" + protocol + ",\"r\":" + jsonString(m_host)
        + ",\"rp\":" + QByteArray::number(m_port) + '}';
}

QByteArray WsTunnelToken::encode() const
{
    const QByteArray signedPart = base64Url(header) + '.' + base64Url(claims());
    return signedPart + '.' + base64Url(signature(signedPart));
}

std::optional<WsTunnelToken> WsTunnelToken::decode(const QByteArray &token, const QDateTime &now)
{
    const QByteArrayList parts = token.split('.');
    if (parts.size() != 3)
        return std::nullopt;
    // The signature covers the text as received, so the spacing and key order of a peer's JSON do
    // not matter.
    const QByteArray signedPart = parts[0] + '.' + parts[1];
    const auto options = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    if (QByteArray::fromBase64(parts[2], options) != signature(signedPart))
        return std::nullopt;
    // Text that is not valid JSON yields an empty object, whose missing alg fails the next test.
    const QJsonObject head
        = QJsonDocument::fromJson(QByteArray::fromBase64(parts[0], options)).object();
    if (head.value("alg").toString() != QLatin1String("HS256"))
        return std::nullopt;
    const QJsonObject body
        = QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], options)).object();
    if (body.contains("aud"))
        return std::nullopt;
    // The second named by exp is already too late: with exp 1000 the token passes at 999 and fails
    // at 1000. An exp that is not a number reads as 0 and counts as expired; without exp there is
    // no limit.
    if (body.contains("exp") && body.value("exp").toDouble() <= double(now.toSecsSinceEpoch()))
        return std::nullopt;
    const QJsonValue protocol = body.value("p");
    const QString host = body.value("r").toString();
    // A port that is missing, not a number or not whole becomes -1 and fails the range test; 0
    // passes.
    const int port = body.value("rp").toInt(-1);
    if (host.isEmpty() || port < 0 || port > 65535)
        return std::nullopt;
    // TCP is a plain string, UDP an object. toString() of an object is empty, so UDP falls through
    // to the next step.
    if (protocol.toString() == QLatin1String("Tcp"))
        return WsTunnelToken(body.value("id").toString(), Protocol::Tcp, host, port);
    const QJsonValue udp = protocol.toObject().value("Udp");
    if (!udp.isObject())
        return std::nullopt;
    const QJsonValue timeout = udp.toObject().value("timeout");
    // A null or missing timeout becomes 0, which means no idle time-out; nanos are ignored.
    return WsTunnelToken(body.value("id").toString(), Protocol::Udp, host, port,
        timeout.isObject() ? timeout.toObject().value("secs").toInt() : 0);
}

QString WsTunnelToken::newId(const QDateTime &time)
{
    QByteArray bytes(16, '\0');
    const quint64 milliseconds = quint64(time.toMSecsSinceEpoch());
    // The 48 low bits of the time go first, highest byte in front, so ids of different
    // milliseconds sort by time as text.
    for (int i = 0; i < 6; ++i)
        bytes[i] = char(milliseconds >> (8 * (5 - i)));
    for (int i = 6; i < 16; ++i)
        bytes[i] = char(QRandomGenerator::system()->generate());
    // The version and variant bits replace random ones: 0xab becomes 0x7b here, and 0xff becomes
    // 0xbf in byte 8.
    bytes[6] = char(0x70 | (bytes[6] & 0x0f));
    bytes[8] = char(0x80 | (bytes[8] & 0x3f));
    const QByteArray hex = bytes.toHex();
    return QString::fromLatin1(hex.left(8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-'
        + hex.mid(16, 4) + '-' + hex.mid(20));
}
