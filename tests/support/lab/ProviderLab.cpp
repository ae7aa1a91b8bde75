/*
 * Sets up a VPN provider on top of a NetworkLab: a web fake in the ISP's namespace, an API fake
 * and a wireguard-go server in the servers' namespace, and a configuration directory that makes
 * the client trust them. build() does this in order of dependence and stops at the first failing
 * step. The fakes are processes of their own, steered by numbered JSON lines on their input, and
 * they report requests as JSON lines on their output. The request and leak methods read that
 * output anew at each call, so nothing is cached here. The NetworkLab is held by reference and has
 * to outlive this object.
 */
#include "ProviderLab.h"

#include "ConfigDirectory.h"
#include "NamespaceSandbox.h"
#include "NetworkLab.h"
#include "PeerNamespace.h"
#include "TestTime.h"
#include "ToolRun.h"

#include "settings/Settings.h"
#include "web/ClientConstants.h"
#include "web/ServiceHosts.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>
#include <algorithm>
#include <optional>

namespace kelvoran::test {

namespace {

// A /26 from 128 ends at 191. The API fake is told to start its clients at 130 and to have 60 of
// them, 130 to 189 when counted on one by one, which stays inside the routed range.
const QString pool = QStringLiteral("203.0.113.128/26");

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A file that cannot be read gives the same empty result as an empty one, so callers cannot tell
// them apart.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Tells which of the two fakes serves a path: these belong to the API fake, other paths to the web
// fake.
bool isApiPath(const QString &path)
{
    return path.startsWith("/api/v1/");
}

// The WireGuard key a request of the setup API names, as sent.
QString publicKeyOf(const ProviderRequest &request)
{
    // The percent-encoding stays, so %2B is not turned into a plus sign. That does for comparing
    // keys with one another, but the result is not the plain base64 key.
    return QUrlQuery(request.query).queryItemValue("public-key", QUrl::FullyEncoded);
}

// A packet as LeakProbe names one that no probe sent:
// "other: packet FAMILY PROTO SRC SPORT DST DPORT", and what it knows of the
// destination and the sender in parentheses.
struct SeenPacket {
    QHostAddress source;
    int sourcePort = 0;
    QHostAddress target;
    int port = 0;

    // An item of another form gives nullopt, and the callers then keep it. The two numbers after
    // the addresses are the ports; the remark in parentheses may be missing.
    static std::optional<SeenPacket> parse(const QString &item)
    {
        static const QRegularExpression form(
            "^other: packet \\d+ \\S+ (\\S+) (\\d+) (\\S+) (\\d+)(?: \\(.*\\))?$");
        const QRegularExpressionMatch match = form.match(item);
        if (!match.hasMatch())
            return std::nullopt;
        return SeenPacket { QHostAddress(match.captured(1)), match.captured(2).toInt(),
            QHostAddress(match.captured(3)), match.captured(4).toInt() };
    }

    // IPv6 addresses get brackets, so that their own colons do not run into the one before the
    // port.
    QString destination() const
    {
        const QString address = target.protocol() == QAbstractSocket::IPv6Protocol
            ? '[' + target.toString() + ']'
            : target.toString();
        return address + ':' + QString::number(port);
    }

    // The requests the fakes read on the packet's connection.
    QList<ProviderRequest> requests(const QList<ProviderRequest> &read) const
    {
        QList<ProviderRequest> carried;
        for (const ProviderRequest &request : read) {
            // The last colon is the one before the port, whatever colons the address has. Both
            // ends of the connection must match, compared as addresses and not as text; a
            // connection that is kept open can carry several requests, hence a list.
            const int colon = request.listener.lastIndexOf(':');
            if (QHostAddress(request.source) == source && request.sourcePort == sourcePort
                && QHostAddress(request.listener.left(colon)) == target
                && request.listener.mid(colon + 1).toInt() == port)
                carried << request;
        }
        return carried;
    }
};

} // namespace

// HTTP header names ignore case. The first of several equal names wins, and a missing one gives an
// empty value.
QByteArray ProviderRequest::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

// Only what differs from the default is written, so a default fault becomes an empty object and
// the fake sees just the members that were set.
QJsonObject ProviderFault::toJson() const
{
    QJsonObject object;
    if (status != 0)
        object.insert("status", status);
    if (hang)
        object.insert("hang", true);
    if (dripMs > 0)
        object.insert("dripMs", dripMs);
    if (oversize > 0)
        object.insert("oversize", oversize);
    if (emptyBody)
        object.insert("emptyBody", true);
    if (!signature.isEmpty())
        object.insert("signature", signature);
    if (notJson)
        object.insert("notJson", true);
    if (!omit.isEmpty())
        object.insert("omit", QJsonArray::fromStringList(omit));
    // The test is for null and not for emptiness, so a body that is set but empty is still sent.
    if (!body.isNull())
        object.insert("body", body);
    if (!set.isEmpty())
        object.insert("set", set);
    if (delayMs > 0)
        object.insert("delayMs", delayMs);
    if (times > 0)
        object.insert("times", times);
    if (tls12Only)
        object.insert("tls12Only", true);
    if (!certificate.isEmpty())
        object.insert("certificate", certificate);
    if (refuse)
        object.insert("refuse", true);
    if (plain)
        object.insert("plain", true);
    if (keepAliveMs > 0)
        object.insert("keepAliveMs", keepAliveMs);
    return object;
}

// A failed build does not throw: the object exists all the same, and a test has to ask isUp()
// before using it.
ProviderLab::ProviderLab(NetworkLab &lab, const ProviderSettings &settings)
    : m_lab(lab), m_settings(settings)
{
    m_up = build();
    if (!m_up)
        qWarning() << "provider lab:" << m_failure;
}

ProviderLab::~ProviderLab()
{
    // Closing their input ends the fakes; the link goes with wireguard-go.
    for (LabProcess *process : { &m_web, &m_api, &m_wireGuard })
        process->stop();
    // This route lies in the NetworkLab's namespace and would stay behind. A later ProviderLab on
    // the same lab adds it again, and "ip route add" fails on a route that exists.
    m_lab.isp().run("ip", { "route", "del", pool });
}

bool ProviderLab::isUp() const
{
    return m_up;
}

QString ProviderLab::failure() const
{
    return m_failure;
}

// Passing ok through lets the steps be chained in conditions. Only the first failure is kept,
// since later ones often follow from it.
bool ProviderLab::step(bool ok, const QString &what)
{
    if (!ok && m_failure.isEmpty())
        m_failure = what;
    return ok;
}

QString ProviderLab::file(const QString &name) const
{
    return m_files.path() + "/" + name;
}

QString ProviderLab::url(const QString &path)
{
    return "https://" + NetworkLab::webHost() + path;
}

QString ProviderLab::apiUrl(const QString &server, const QString &path)
{
    return "https://" + server + ":" + QString::number(apiPort()) + path;
}

QString ProviderLab::webListener()
{
    return NetworkLab::webAddress() + ":" + QString::number(webPort());
}

// The form "address:port" is also one that setFault() takes as an endpoint, recognising the API
// fake by the port at its end.
QString ProviderLab::apiListener(const QString &server)
{
    return server + ":" + QString::number(apiPort());
}

const ProviderSettings &ProviderLab::settings() const
{
    return m_settings;
}

// The certificates are made partway through build(), so this must not be called on a lab that
// failed before that.
const ProviderCertificates &ProviderLab::certificates() const
{
    return *m_certificates;
}

QString ProviderLab::signingPublicKeyFile() const
{
    return file("signing-public.pem");
}

QString ProviderLab::wireGuardPublicKey() const
{
    return m_wireGuardPublicKey;
}

bool ProviderLab::build()
{
    if (!step(m_lab.isUp(), "the network lab is not up")
        || !step(m_files.isMounted(), "no directory for the provider lab's files")
        || !step(QDir().mkpath(file("tls")) && QDir().mkpath(file("served")),
            "cannot make the provider lab's directories"))
        return false;
    m_lab.leakProbe().nameDestination("tcp " + QString::number(apiPort()),
        "the VPN servers' API: the WireGuard setup, the public-IP endpoint");
    // The issuer writes into "tls" without making it, so the directories above have to come first.
    m_certificates
        = std::make_unique<ProviderCertificates>(file("tls"), m_lab.caCertificate(), m_lab.caKey());
    if (!step(m_certificates->isReady(), m_certificates->failure()))
        return false;

    // An Ed25519 SubjectPublicKeyInfo is a fixed prefix and the raw key.
    const QByteArray publicKey = ProviderBundle::publicKey(m_settings.signingSeed);
    // The 12 bytes of prefix and 32 of key make 44, which is 60 characters of base64 and fits on a
    // single PEM line.
    const QByteArray der = QByteArray::fromHex("302a300506032b6570032100") + publicKey;
    const QByteArray pem
        = "-----BEGIN PUBLIC KEY-----\n" + der.toBase64() + "\n-----END PUBLIC KEY-----\n";
    // A seed of the wrong size gives an empty key, caught by the size test before the keys are
    // compared. The order of the last steps matters too: trustTheLab() fills the configuration
    // directory, which bundle() then reads for the first publication.
    if (!step(publicKey.size() == 32 && writeFile(signingPublicKeyFile(), pem),
            "no usable signing seed")
        || !step(publicKey == ClientConstants::contentSignaturePublicKey(),
            "the client is built with another content-signature key than the lab signs with, "
            "so it would trust nothing of the lab's bundle: configure the test build with "
            "-DKELVORAN_CONTENT_SIGNATURE_KEY="
                + QString::fromLatin1(publicKey.toBase64())
                + " and the other keys of provider/ProviderTestKeys.h, as ./scripts/test does")
        || !step(writeFile(file("served/logo.png"), m_settings.logo), "cannot write the logo")
        || !startWireGuard() || !trustTheLab()
        || !step(publish(bundle(), 1), "cannot publish the first bundle"))
        return false;

    QJsonObject webCertificates;
    QJsonObject apiCertificates;
    for (const QString &kind : ProviderCertificates::kinds()) {
        using Host = ProviderCertificates::Host;
        // Every listener gets the chains and keys of all kinds, filed under the names from
        // kinds().
        webCertificates.insert(kind,
            QJsonObject { { "chain", m_certificates->chain(kind, Host::Web) },
                { "key", m_certificates->key(kind, Host::Web) } });
        apiCertificates.insert(kind,
            QJsonObject { { "chain", m_certificates->chain(kind, Host::Api) },
                { "key", m_certificates->key(kind, Host::Api) } });
    }
    QJsonArray apiListeners;
    // One API process listens on the addresses of all the VPN servers.
    for (const QString &server : NetworkLab::serverAddresses())
        apiListeners.append(QJsonObject {
            { "address", server }, { "port", apiPort() }, { "certificates", apiCertificates } });
    m_web = startFake("web",
        { QJsonObject { { "address", NetworkLab::webAddress() }, { "port", webPort() },
            { "certificates", webCertificates } } });
    // The fake's configuration carries the WireGuard public key, so startWireGuard() has to have
    // run by now.
    m_api = startFake("vpn", apiListeners);
    // Both fakes are started before either is waited for, so they come up side by side.
    return step(m_web.waitFor("{\"ready\":true}"),
               "the web fake does not start: " + m_web.whyNotReady())
        && step(m_api.waitFor("{\"ready\":true}"),
            "the API fake does not start: " + m_api.whyNotReady());
}

bool ProviderLab::startWireGuard()
{
    PeerNamespace &vpn = m_lab.vpn();
    const QString privateKey = toolOutput("wg", { "genkey" });
    // "wg pubkey" reads the private key from its input, so the key does not show up among the
    // arguments of a process.
    m_wireGuardPublicKey = toolOutput("wg", { "pubkey" }, privateKey.toLatin1() + "\n");
    QFile keyFile(file("wireguard.key"));
    if (!step(!m_wireGuardPublicKey.isEmpty() && keyFile.open(QIODevice::WriteOnly)
                && keyFile.write(privateKey.toLatin1()) > 0
                && keyFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner),
            "cannot make the WireGuard server key"))
        return false;
    // Closing flushes the key, which "wg set" below reads from the file by name.
    keyFile.close();
    // -f keeps wireguard-go in the foreground, where the LabProcess can stop it. The line waited
    // for is a verbose message, so without LOG_LEVEL it would not appear.
    m_wireGuard = LabProcess(
        vpn.start("/usr/bin/env", { "LOG_LEVEL=verbose", "wireguard-go", "-f", wireGuardLink() }));
    if (!step(m_wireGuard.waitFor("UAPI listener started"),
            "wireguard-go does not start: " + m_wireGuard.whyNotReady()))
        return false;
    // The order counts: the link needs its address and has to be up before a route can lead
    // through it. The address is a /32, which covers no client, so the pool needs a route of its
    // own here and another in the ISP's namespace, which sends it to the first VPN server.
    const QList<QPair<PeerNamespace *, QStringList>> commands {
        { &vpn,
            { "wg", "set", wireGuardLink(), "private-key", file("wireguard.key"), "listen-port",
                QString::number(NetworkLab::wireGuardPort()) } },
        { &vpn,
            { "ip", "addr", "add", NetworkLab::wireGuardGateway() + "/32", "dev",
                wireGuardLink() } },
        { &vpn, { "ip", "link", "set", wireGuardLink(), "up" } },
        { &vpn, { "ip", "route", "add", pool, "dev", wireGuardLink() } },
        { &m_lab.isp(), { "ip", "route", "add", pool, "via", NetworkLab::serverAddresses()[0] } },
    };
    for (const auto &command : commands) {
        QString output;
        if (!step(command.first->run(command.second[0], command.second.mid(1), &output) == 0,
                command.first->name() + ": " + command.second.join(' ') + ": " + output))
            return false;
    }
    return true;
}

bool ProviderLab::trustTheLab()
{
    using Host = ProviderCertificates::Host;
    // Only the "lab" leaves are pinned, for the web host and the API; the leaves of the other
    // kinds stay out of the list.
    const QByteArray pinned = readFile(m_certificates->leaf("lab", Host::Web))
        + readFile(m_certificates->leaf("lab", Host::Api));
    // One line of "name|fingerprint". The "other-ca" authority bears the same name, so the
    // fingerprint is what tells the two apart.
    const QByteArray caNames = "Kelvoran Lab CA|"
        + ProviderCertificates::fingerprint(m_certificates->caCertificate()).toLatin1() + "\n";
    // The directory reports a failed write by an exception, which becomes a failed step here like
    // the others.
    try {
        ConfigDirectory &directory = m_lab.configDirectory();
        directory.write("trusted-ca-certs.pem", readFile(m_certificates->caCertificate()));
        directory.write("trusted-ca-certs.csv", caNames);
        directory.write("trusted-tls-certs.pem", pinned);
        directory.write("trusted-openconnect-certs.txt", m_lab.openConnectPin().toUtf8() + "\n");
    } catch (const std::exception &error) {
        return step(false, QString::fromLocal8Bit(error.what()));
    }
    // This comes last because it also writes the signed checksum list, which has to cover the
    // files written above.
    return writeWireGuardSites();
}

// Changes the configuration directory only. The bundle on offer keeps the old sites until
// publish() is called with a new bundle().
bool ProviderLab::addWireGuardSite(const QString &country, const QString &city)
{
    m_wireGuardSites.append({ country, city });
    return writeWireGuardSites();
}

// Writes the site list afresh from m_wireGuardSites, then renews the checksums and their
// signature, since any change to a listed file makes the old list wrong.
bool ProviderLab::writeWireGuardSites()
{
    QJsonObject countries;
    for (const auto &site : qAsConst(m_wireGuardSites)) {
        // value() returns a copy, so the country is taken out, extended and put back. Two cities
        // of one country end up in one object; the same city added twice leaves one entry.
        QJsonObject cities = countries.value(site.first).toObject();
        cities.insert(site.second,
            QJsonObject { { "servers", QJsonArray::fromStringList(NetworkLab::serverAddresses()) },
                { "ports", QJsonArray { apiPort() } } });
        countries.insert(site.first, cities);
    }
    try {
        ConfigDirectory &directory = m_lab.configDirectory();
        directory.write(
            "wireguard.json", QJsonDocument(QJsonObject { { "serverSites", countries } }).toJson());
        // bundle() reads the directory back, so wireguard.json has to be written before the list
        // is made. The list and its signature are not part of what it returns and so are not
        // listed.
        const QByteArray list = ProviderBundle::checksums(bundle().files);
        directory.write("checksums.sha256", list);
        directory.write("checksums.sha256.signature",
            ProviderBundle::sign(m_settings.signingSeed, list) + "\n");
    } catch (const std::exception &error) {
        return step(false, QString::fromLocal8Bit(error.what()));
    }
    return true;
}

LabProcess ProviderLab::startFake(const QString &role, const QJsonArray &listeners)
{
    const QJsonObject config {
        { "role", role },
        { "host", NetworkLab::webHost() },
        { "listeners", listeners },
        { "signingSeed", QString::fromLatin1(m_settings.signingSeed.toBase64()) },
        { "checksumKey", m_settings.checksumKey },
        { "announcementKey", m_settings.announcementKey },
        { "accountSalt", m_settings.accountSalt },
        { "account",
            QJsonObject { { "user", m_settings.user }, { "password", m_settings.password },
                { "reply", m_settings.account } } },
        { "version", m_settings.version },
        { "location", m_settings.location },
        { "advertisement", m_settings.advertisement },
        { "files", file("served") },
        { "wireGuard",
            QJsonObject { { "link", wireGuardLink() }, { "publicKey", m_wireGuardPublicKey },
                { "port", NetworkLab::wireGuardPort() },
                { "gateway", NetworkLab::wireGuardGateway() }, { "firstClient", "203.0.113.130" },
                { "clients", 60 } } },
    };
    const QString path = file(role + ".json");
    QFile configFile(path);
    // The permissions are narrowed before anything is written, as the content holds the signing
    // seed and the account's password. A default LabProcess is returned when the file cannot be
    // made.
    if (!configFile.open(QIODevice::WriteOnly)
        || !configFile.setPermissions(QFile::ReadOwner | QFile::WriteOwner)
        || configFile.write(QJsonDocument(config).toJson()) <= 0)
        return LabProcess();
    configFile.close();
    // The web fake belongs on the ISP's side; the other role runs beside the WireGuard link it is
    // told about.
    PeerNamespace &peer = role == "web" ? m_lab.isp() : m_lab.vpn();
    return LabProcess(peer.start(QStringLiteral(KELVORAN_PROVIDER_FAKE), { path }));
}

bool ProviderLab::command(LabProcess &fake, QJsonObject command)
{
    // Both fakes share one counter, so the ids one of them sees rise but may have gaps.
    const int id = ++m_commands;
    command.insert("id", id);
    fake.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + "\n");
    const QByteArray ack = "{\"ack\":" + QByteArray::number(id);
    const auto answered = [&ack](const QByteArray &output) {
        // The character after the number has to be checked: the text for id 1 is also the
        // beginning of the one for id 12.
        return output.contains(ack + "}") || output.contains(ack + ",");
    };
    if (!fake.waitUntil(answered))
        return step(false, "a fake does not answer its control");
    const QByteArray output = fake.output();
    // No higher id has been sent yet, so the bare prefix can only find this command's answer.
    const int start = output.lastIndexOf(ack);
    const QJsonObject answer
        = QJsonDocument::fromJson(output.mid(start, output.indexOf('\n', start) - start)).object();
    // A refused command gives a warning and false but leaves m_failure alone; only a fake that
    // does not answer counts as a failure of the lab.
    if (answer.contains("error")) {
        qWarning() << "provider lab:" << answer.value("error").toString();
        return false;
    }
    return true;
}

bool ProviderLab::setFault(const QString &endpoint, const ProviderFault &fault)
{
    const QJsonObject order { { "endpoint", endpoint }, { "fault", fault.toJson() } };
    // The web fake is asked first, and when it refuses, the API fake does not get the fault.
    if (endpoint == "*")
        return command(m_web, order) && command(m_api, order);
    // An endpoint is a path or a listener: "/api/v1/setup" and an address with the API's port go
    // to the API fake, anything else to the web fake.
    const bool api = isApiPath(endpoint) || endpoint.endsWith(":" + QString::number(apiPort()));
    return command(api ? m_api : m_web, order);
}

bool ProviderLab::clearFaults()
{
    return command(m_web, { { "clear", true } }) && command(m_api, { { "clear", true } });
}

// An empty path selects all requests. Nothing is waited for, so a request that a fake is still
// reading may be missing; requestsSoFar() settles that.
QList<ProviderRequest> ProviderLab::requests(const QString &path)
{
    QList<ProviderRequest> requests;
    for (LabProcess *fake : { &m_web, &m_api }) {
        for (const QByteArray &line : fake->output().split('\n')) {
            if (!line.startsWith("{\"request\":"))
                continue;
            const QJsonObject record
                = QJsonDocument::fromJson(line).object().value("request").toObject();
            if (!path.isEmpty() && record.value("path").toString() != path)
                continue;
            ProviderRequest request;
            request.time
                = QDateTime::fromString(record.value("time").toString(), Qt::ISODateWithMs);
            request.source = record.value("source").toString();
            request.sourcePort = record.value("sourcePort").toInt();
            request.listener = record.value("listener").toString();
            request.tlsVersion = record.value("tls").toString();
            request.method = record.value("method").toString();
            request.path = record.value("path").toString();
            request.query = record.value("query").toString();
            for (const QJsonValue &header : record.value("headers").toArray())
                request.headers.append({ header.toArray()[0].toString().toLatin1(),
                    header.toArray()[1].toString().toLatin1() });
            // The record carries the body as base64, so bytes that are not text come through JSON
            // unchanged.
            request.body = QByteArray::fromBase64(record.value("body").toString().toLatin1());
            requests.append(request);
        }
    }
    // The API fake's records were added behind the web fake's, so they have to be merged by time.
    // The stable sort keeps each fake's own order for requests of the same millisecond.
    std::stable_sort(requests.begin(), requests.end(),
        [](const ProviderRequest &a, const ProviderRequest &b) { return a.time < b.time; });
    return requests;
}

// Not sorted by time: the web fake's records come first, then the API fake's, each in the order
// they were written.
QList<ProviderClose> ProviderLab::earlyCloses(const QString &path)
{
    QList<ProviderClose> closes;
    for (LabProcess *fake : { &m_web, &m_api }) {
        for (const QByteArray &line : fake->output().split('\n')) {
            if (!line.startsWith("{\"closed\":"))
                continue;
            const QJsonObject record
                = QJsonDocument::fromJson(line).object().value("closed").toObject();
            if (!path.isEmpty() && record.value("path").toString() != path)
                continue;
            // JSON numbers are read as doubles, which hold whole numbers exactly up to 2 to the
            // 53rd.
            closes.append(
                { QDateTime::fromString(record.value("time").toString(), Qt::ISODateWithMs),
                    record.value("path").toString(), qint64(record.value("sent").toDouble()),
                    qint64(record.value("size").toDouble()) });
        }
    }
    return closes;
}

bool ProviderLab::waitForRequests(const QString &path, int count, int milliseconds)
{
    // The requests come from this process's own clients, which make them
    // from its event loop: it turns meanwhile.
    LabProcess &fake = isApiPath(path) ? m_api : m_web;
    (void)QTest::qWaitFor([&] { return requests(path).size() >= count || !fake.isRunning(); },
        kelvoran::test::scaled(milliseconds));
    // Counted once more, because the wait also ends when the fake has died or the time is up.
    return requests(path).size() >= count;
}

ProviderBundle ProviderLab::bundle() const
{
    ProviderBundle bundle;
    const QDir directory(m_lab.configDirectory().path());
    for (const QString &name : directory.entryList(QDir::Files)) {
        // ProviderBundle::pack() makes both of these itself, and a list cannot contain its own
        // checksum.
        if (name != "checksums.sha256" && name != "checksums.sha256.signature")
            bundle.files.insert(name, readFile(directory.filePath(name)));
    }
    return bundle;
}

// Packs into the directory that the fakes are told to serve from, so a new version needs no
// restart. A failure is only warned about, which leaves isUp() as it was.
bool ProviderLab::publish(const ProviderBundle &bundle, int version, ProviderBundle::Damage damage)
{
    QString failure;
    if (bundle.pack(
            file("served"), version, url("/config.zip"), m_settings.signingSeed, damage, &failure))
        return true;
    qWarning() << "provider lab:" << failure;
    return false;
}

QList<ProviderRequest> ProviderLab::requestsSoFar()
{
    // Answered after every record of what came before.
    if (!command(m_web, {}) || !command(m_api, {}))
        qWarning() << "provider lab: a fake does not answer; its last records may be missing";
    return requests();
}

// Adds to each leaked packet who made it. A request that a fake read on the same connection is the
// better evidence; the client's log is searched only when there is none.
QStringList ProviderLab::nameLeaks(const QStringList &seen, const QString &clientLog)
{
    const QList<ProviderRequest> read = requestsSoFar();
    QStringList named;
    for (const QString &item : seen) {
        const std::optional<SeenPacket> packet = SeenPacket::parse(item);
        if (!packet) {
            // An item that is no plain packet is passed on unchanged, so the result has as many
            // entries as the input.
            named << item;
            continue;
        }
        const QString destination = packet->destination();
        QStringList makers;
        for (const ProviderRequest &request : packet->requests(read))
            makers << request.method + ' ' + request.path + " (read by the fake at "
                    + request.time.toString("hh:mm:ss.zzz") + ')';
        if (makers.isEmpty()) {
            // No digit may follow, or a destination ending in port 44 would also match lines about
            // port 443.
            const QRegularExpression naming(QRegularExpression::escape(destination) + "(?!\\d)");
            for (const QString &line : clientLog.split('\n')) {
                if (line.contains(naming))
                    makers << "the client logged: " + line.trimmed().left(300);
            }
            // The last three lines are kept: of five, mid(2) leaves the third to the fifth. qMax
            // keeps the start from going below zero when there are fewer.
            makers = makers.mid(qMax(0, makers.size() - 3));
        }
        named << item + " (to " + destination + ", made by: "
                + (makers.isEmpty() ? QStringLiteral("nothing a fake read or the client logged")
                                    : makers.join("; "))
                + ')';
    }
    return named;
}

// Drops the packets whose connection carried nothing but the current tunnel's own API requests,
// and returns the others in their order. Whatever cannot be tied to the tunnel stays in the list.
QStringList ProviderLab::withoutTunnelApi(const QStringList &seen, const QDateTime &attemptStart)
{
    static const QStringList setupPaths { "/api/v1/setup", "/api/v1/setup-dynamic" };
    static const QStringList tunnelPaths
        = setupPaths + QStringList { "/api/v1/reauth", "/api/v1/teardown" };
    const QList<ProviderRequest> read = requestsSoFar();
    // A WireGuard attempt makes a key of its own, which it sets up first.
    QStringList keys;
    for (const ProviderRequest &request : read) {
        // Only setups from the attempt's start on name its keys, so a teardown of an earlier
        // tunnel is not excused, even when it arrives during this attempt.
        if (request.time >= attemptStart && setupPaths.contains(request.path))
            keys << publicKeyOf(request);
    }
    const auto isTunnelsOwn = [&keys](const ProviderRequest &request) {
        return tunnelPaths.contains(request.path) && keys.contains(publicKeyOf(request));
    };
    QStringList kept;
    for (const QString &item : seen) {
        const std::optional<SeenPacket> packet = SeenPacket::parse(item);
        const QList<ProviderRequest> carried
            = packet ? packet->requests(read) : QList<ProviderRequest>();
        // The test for an empty list is needed because all_of() is true for an empty range, which
        // would drop packets no fake could account for. One foreign request on the connection is
        // enough to keep the packet.
        const bool tunnelsOwn = packet
            && NetworkLab::serverAddresses().contains(packet->target.toString())
            && packet->port == apiPort() && !carried.isEmpty()
            && std::all_of(carried.begin(), carried.end(), isTunnelsOwn);
        if (!tunnelsOwn)
            kept << item;
    }
    return kept;
}

QStringList ProviderLab::wireGuardPeers()
{
    QString output;
    m_lab.vpn().run("wg", { "show", wireGuardLink(), "allowed-ips" }, &output);
    QStringList peers;
    for (const QString &line : output.split('\n', Qt::SkipEmptyParts))
        peers << line.simplified();
    return peers;
}

// Writes straight into the client's settings file, under the keys ServiceHosts uses, so that each
// of these services is looked for at the lab's web host.
void ProviderLab::aimServiceHosts()
{
    QSettings store(Settings().fileName(), QSettings::IniFormat);
    for (WebService service :
        { WebService::AccountApi, WebService::Update, WebService::Version, WebService::PublicIp,
            WebService::Geolocation, WebService::Announcement, WebService::KeyService })
        store.setValue(QStringLiteral("preferences/") + ServiceHosts::settingsKey(service),
            NetworkLab::webHost());
    // Puts the values on disk now, so that other settings objects and processes can read them.
    store.sync();
}

} // namespace kelvoran::test
