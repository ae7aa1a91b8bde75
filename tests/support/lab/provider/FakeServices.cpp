/*
 * Turns one parsed HTTP request into a complete reply, picking the handler by the configured role,
 * the method and the exact path. The web handlers recompute keys and digests from the
 * configuration and keep nothing between requests. The VPN handlers share m_peers, which setup
 * fills, reauth looks up and teardown shrinks; setup and teardown also run the wg tool, so that
 * the link follows the map. A key therefore has to pass through setup before reauth or teardown
 * knows it.
 */
#include "FakeServices.h"

#include "TestTime.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QUrlQuery>

namespace {

// Relies on the defaults of HttpReply for status 200 and the JSON content type.
HttpReply json(const QJsonObject &object)
{
    HttpReply reply;
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return reply;
}

// The failure is told in the body alone: the status stays 200, so a client has to look at "Error"
// to notice it.
HttpReply serverError(const QString &message)
{
    return json({ { "Error", true }, { "message", message } });
}

// Gives lower-case hex, the form in which the digests are compared and fed into further digests.
QByteArray md5(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// Standard form decoding: the client sends its values raw, which decodes to
// the same text as long as they hold no "%", "+", "&" or "=".
QMap<QString, QString> form(const QByteArray &body)
{
    QMap<QString, QString> fields;
    for (const QByteArray &pair : body.split('&')) {
        const int equals = pair.indexOf('=');
        const QByteArray name = equals < 0 ? pair : pair.left(equals);
        QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
        // Has to come before the percent decoding, or an encoded plus would turn into a blank as
        // well: "a%2Bb+c" becomes "a%2Bb c" here and then "a+b c".
        value.replace('+', ' ');
        // The first of several fields with one name wins. Names are taken as sent, without percent
        // decoding.
        if (!fields.contains(QString::fromUtf8(name)))
            fields.insert(
                QString::fromUtf8(name), QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return fields;
}

// 32 bytes make 44 base64 characters with the padding. The length test also turns away the
// unpadded form of 43 characters, which would decode to 32 bytes too; a character outside the
// alphabet leaves raw empty.
bool isWireGuardKey(const QString &key)
{
    const QByteArray raw
        = QByteArray::fromBase64(key.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return key.size() == 44 && raw.size() == 32;
}

} // namespace

FakeServices::FakeServices(const QJsonObject &config)
    : m_config(config), m_role(config.value("role").toString())
{
}

// Any role other than "vpn" is served the web paths. A known path asked for with the wrong method
// falls through to the 404 like an unknown one.
HttpReply FakeServices::answer(
    const HttpRequest &request, const QHostAddress &source, const QHostAddress &local)
{
    const QString path = request.path;
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    if (m_role == "vpn") {
        if (get && path == "/api/v1/whatismyip")
            return HttpReply::text(200, source.toString().toUtf8());
        if (get && path == "/api/v1/setup")
            return setup(request, local, false);
        if (get && path == "/api/v1/setup-dynamic")
            return setup(request, local, true);
        if (get && path == "/api/v1/reauth")
            return reauth(request);
        if (get && path == "/api/v1/teardown")
            return teardown(request);
    } else {
        if (get && path == "/lifecycle/versions/current/Linux")
            return version(request);
        if (get && (path == "/Config/default.txt" || path == "/test/Config/default.txt"))
            return file("config.txt", "text/plain");
        if (get && path == "/config.zip")
            return file("config.zip", "application/zip");
        if (post && path == "/queryuser.php")
            return account(request);
        if (get && path == "/logo.png")
            return file("logo.png", "image/png");
        if (get && path == "/cgi-bin/whatismyip.pl")
            return HttpReply::text(200, source.toString().toUtf8());
        if (get && path == "/cgi-bin/whatismylocation.pl")
            return json(m_config.value("location").toObject());
        if (post && path == "/announceapi.php")
            return announcements(request);
        if (post && path == "/wgapi.php")
            return wireGuardKey(request);
    }
    return HttpReply::text(404, "no such endpoint\n");
}

HttpReply FakeServices::version(const HttpRequest &request) const
{
    // The client must send the SHA-256 of "Linux" followed by the checksum key, in lower-case hex.
    // A request without the header fails the comparison as a wrong digest does.
    const QByteArray expected = QCryptographicHash::hash(
        "Linux" + m_config.value("checksumKey").toString().toUtf8(), QCryptographicHash::Sha256)
                                    .toHex();
    if (request.header("X-CHECKSUM") != expected)
        return HttpReply::text(401, "bad checksum\n");
    return json(m_config.value("version").toObject());
}

HttpReply FakeServices::file(const QString &name, const QByteArray &contentType) const
{
    // Opened anew for each request, so a file replaced or removed in the directory shows in the
    // next reply.
    QFile file(m_config.value("files").toString() + "/" + name);
    if (!file.open(QIODevice::ReadOnly))
        return HttpReply::text(404, "not published\n");
    HttpReply reply;
    reply.contentType = contentType;
    reply.body = file.readAll();
    return reply;
}

HttpReply FakeServices::account(const HttpRequest &request) const
{
    const QJsonObject account = m_config.value("account").toObject();
    const QMap<QString, QString> fields = form(request.body);
    const QByteArray user = fields.value("username").toUtf8();
    const QByteArray passwordDigest = fields.value("password").toUtf8();
    // Computed over the name and password digest just as they were sent, so this tests how the
    // client builds its key, whoever logs in. A wrong key gives 401, while a well-formed query
    // with the wrong login gives 200 and an "error" field.
    const QByteArray key
        = md5(user + m_config.value("accountSalt").toString().toUtf8() + passwordDigest);
    if (fields.value("key").toUtf8() != key)
        return HttpReply::text(401, "bad key\n");
    // The client sends the MD5 hex of the password, while the configuration holds the password
    // itself, which is hashed here to compare.
    if (user != account.value("user").toString().toUtf8()
        || passwordDigest != md5(account.value("password").toString().toUtf8()))
        return json({ { "error", "Invalid username or password" } });
    return json(account.value("reply").toObject());
}

HttpReply FakeServices::announcements(const HttpRequest &request) const
{
    if (form(request.body).value("key") != m_config.value("announcementKey").toString())
        return HttpReply::text(401, "bad key\n");
    return json(m_config.value("advertisement").toObject());
}

HttpReply FakeServices::wireGuardKey(const HttpRequest &request) const
{
    const QJsonObject account = m_config.value("account").toObject();
    const QMap<QString, QString> fields = form(request.body);
    const QString token = account.value("reply").toObject().value("security-token").toString();
    // An absent form field reads as an empty string and would equal an unset token, so an account
    // without a token is refused outright.
    if (fields.value("username") != account.value("user").toString() || token.isEmpty()
        || fields.value("token") != token)
        return HttpReply::text(401, "bad token\n");
    // A site that matches the address but carries no private key is passed over, and ends in the
    // same 404 as an unknown address.
    for (const QJsonValue &site : account.value("reply").toObject().value("ips").toArray()) {
        const QJsonObject object = site.toObject();
        if (object.value("Dedicated").toString() == fields.value("ip")
            && object.contains("wireguard-privatekey"))
            return json({ { "ip", fields.value("ip") },
                { "wireguard-privatekey", object.value("wireguard-privatekey") } });
    }
    return HttpReply::text(404, "no such dedicated IP\n");
}

bool FakeServices::authorized(const HttpRequest &request) const
{
    const QByteArray header = request.header("Authorization");
    if (!header.startsWith("Basic "))
        return false;
    const QJsonObject account = m_config.value("account").toObject();
    const QByteArray expected = account.value("user").toString().toUtf8() + ':'
        + account.value("password").toString().toUtf8();
    // Compares the decoded "user:password" as a whole, which spares splitting it and lets a
    // password contain a colon. The 6 skips "Basic " with its blank.
    return QByteArray::fromBase64(header.mid(6)) == expected;
}

QString FakeServices::freeAddress(const QString &excluded) const
{
    const QJsonObject wireGuard = m_config.value("wireGuard").toObject();
    const quint32 first = QHostAddress(wireGuard.value("firstClient").toString()).toIPv4Address();
    for (quint32 offset = 0; offset < quint32(wireGuard.value("clients").toInt()); ++offset) {
        const QString address = QHostAddress(first + offset).toString();
        if (address != excluded && !m_peers.values().contains(address))
            return address;
    }
    return QString();
}

// Blocks the caller until wg has ended or the scaled 10 seconds are over, so the link is already
// changed when a reply goes out. Failing to start, a timeout, a crash and a non-zero exit code all
// count as failure. error is written on failure only, with what wg printed on either channel.
bool FakeServices::wg(const QStringList &arguments, QString *error) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("wg", arguments);
    const bool ok = process.waitForFinished(kelvoran::test::scaled(10000))
        && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok)
        *error
            = "wg " + arguments.join(' ') + ": " + QString::fromUtf8(process.readAll()).trimmed();
    return ok;
}

HttpReply FakeServices::setup(const HttpRequest &request, const QHostAddress &local, bool dynamic)
{
    if (!authorized(request))
        return HttpReply::text(401, "bad credentials\n");
    // Base64 keys may hold "+", which QUrlQuery leaves alone, unlike the form decoding above;
    // "%2B" arrives as "+" as well.
    const QString key = QUrlQuery(request.query).queryItemValue("public-key", QUrl::FullyDecoded);
    if (!isWireGuardKey(key))
        return serverError("public-key is not a WireGuard key");
    const QJsonObject wireGuard = m_config.value("wireGuard").toObject();
    // A plain setup keeps a known peer's address; the dynamic one always
    // hands out another.
    QString address = m_peers.value(key);
    if (dynamic || address.isEmpty()) {
        // Remembered because the entry is removed next, after which freeAddress would take the old
        // address for free. In a pool of two, a key holding the first address gets the second from
        // a dynamic setup, and the first again from another. A new key has no previous address, so
        // nothing is excluded.
        const QString previous = address;
        m_peers.remove(key);
        address = freeAddress(previous);
        if (address.isEmpty())
            return serverError("address pool exhausted");
    }
    // Setting allowed-ips replaces the peer's former list, so after a dynamic setup the link no
    // longer accepts the old address from it.
    QString error;
    if (!wg({ "set", wireGuard.value("link").toString(), "peer", key, "allowed-ips",
                address + "/32" },
            &error))
        return serverError(error);
    // Entered once wg has accepted the peer, so a new key that wg refuses does not take up an
    // address.
    m_peers.insert(key, address);
    const QString gateway = wireGuard.value("gateway").toString();
    // The server address is the local one that took this request, which sends the client's tunnel
    // to the same address it called for the setup.
    return json(
        { { "server_public_key", wireGuard.value("publicKey") }, { "client_ipv4", address + "/24" },
            { "dns", QJsonArray { gateway } }, { "routes", "0.0.0.0/0" },
            { "server_ipv4", gateway + "/24" }, { "vpn_server_address", local.toString() },
            { "vpn_server_port", wireGuard.value("port") } });
}

// Confirms that the key is still registered; neither the link nor the address changes.
HttpReply FakeServices::reauth(const HttpRequest &request) const
{
    if (!authorized(request))
        return HttpReply::text(401, "bad credentials\n");
    const QString key = QUrlQuery(request.query).queryItemValue("public-key", QUrl::FullyDecoded);
    if (!m_peers.contains(key))
        return serverError("no such peer");
    return json({ { "status", "authorized" } });
}

// Takes the peer off the link first and out of m_peers after that, so a failing wg leaves the
// address held. On success the address returns to the pool, and a second teardown of the same key
// answers "no such peer".
HttpReply FakeServices::teardown(const HttpRequest &request)
{
    const QString key = QUrlQuery(request.query).queryItemValue("public-key", QUrl::FullyDecoded);
    if (!m_peers.contains(key))
        return serverError("no such peer");
    QString error;
    if (!wg({ "set", m_config.value("wireGuard").toObject().value("link").toString(), "peer", key,
                "remove" },
            &error))
        return serverError(error);
    m_peers.remove(key);
    return json({ { "status", "removed" } });
}
