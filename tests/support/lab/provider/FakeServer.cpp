/*
 * Runs an HTTPS server that answers like the provider, and misbehaves on command. A request passes
 * from readRequests() through record() and answer() to send(), and finish() then closes the
 * connection or turns to the next request. Commands arrive as JSON lines on stdin, and control()
 * stores faults by path or hands them to a listener; takeFault() and withFaults() apply the stored
 * ones to a reply. Events and acknowledgements leave as JSON lines on stdout. start() must succeed
 * first, since it derives the signing key and opens the listeners; the rest runs on the event
 * loop.
 */
#include "FakeServer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sodium.h>
#include <unistd.h>

namespace {

// One compact object per line. The flush matters because stdout is fully buffered on a pipe, and a
// reader waiting for the line would otherwise get it late.
void emitLine(const QJsonObject &object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    fwrite(line.constData(), 1, size_t(line.size()), stdout);
    fflush(stdout);
}

// Detached Ed25519 signature in Base64: 64 bytes become 88 characters.
QByteArray signature(const QByteArray &secretKey, const QByteArray &body)
{
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr,
        reinterpret_cast<const unsigned char *>(body.constData()),
        static_cast<unsigned long long>(body.size()),
        reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return QByteArray(reinterpret_cast<const char *>(signature), sizeof signature).toBase64();
}

QString protocolName(QSsl::SslProtocol protocol)
{
    switch (protocol) {
    case QSsl::TlsV1_3:
        return QStringLiteral("TLSv1.3");
    case QSsl::TlsV1_2:
        return QStringLiteral("TLSv1.2");
    case QSsl::UnknownProtocol:
        return QStringLiteral("none");
    default:
        return QStringLiteral("other");
    }
}

// The keys control() accepts in a path's fault. A switch read in answer(), withFaults() or
// takeFault() has to be listed here too, or the command that sets it is refused.
const QStringList pathSwitches { "status", "hang", "dripMs", "oversize", "signature", "notJson",
    "omit", "set", "delayMs", "emptyBody", "body", "times" };

// Bodies above this size are written as the client reads them, so that the
// fake can tell how much it had sent when a client gave up.
constexpr int streamedSize = 1 << 20;
// Upper mark for data waiting in the socket. stream() adds 64 KiB at a time while less than this
// is pending, so the backlog stays below about 320 KiB.
constexpr qint64 streamWindow = 256 * 1024;

} // namespace

FakeServer::FakeServer(const QJsonObject &config)
    : m_config(config), m_services(config), m_input(STDIN_FILENO, QSocketNotifier::Read)
{
    connect(&m_input, &QSocketNotifier::activated, this, [this] { readControl(); });
}

// On failure this returns false with the reason in error. The ready line goes out only after every
// listener is open, so whoever waits for it can connect at once.
bool FakeServer::start(QString *error)
{
    const QByteArray seed
        = QByteArray::fromBase64(m_config.value("signingSeed").toString().toLatin1());
    // sodium_init() returns 1 when the library is already set up, so only a negative result is a
    // failure.
    if (sodium_init() < 0 || seed.size() != crypto_sign_SEEDBYTES) {
        *error = "no signing seed of 32 bytes";
        return false;
    }
    // libsodium insists on writing the public key as well; only the secret key is kept, for
    // signature().
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
    m_secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_seed_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
        reinterpret_cast<unsigned char *>(m_secretKey.data()),
        reinterpret_cast<const unsigned char *>(seed.constData()));

    for (const QJsonValue &value : m_config.value("listeners").toArray()) {
        const QJsonObject listener = value.toObject();
        QMap<QString, TlsListener::Identity> identities;
        const QJsonObject certificates = listener.value("certificates").toObject();
        for (auto kind = certificates.begin(); kind != certificates.end(); ++kind) {
            const QJsonObject files = kind.value().toObject();
            QFile key(files.value("key").toString());
            TlsListener::Identity identity;
            identity.chain = QSslCertificate::fromPath(files.value("chain").toString());
            if (key.open(QIODevice::ReadOnly))
                identity.key = QSslKey(key.readAll(), QSsl::Ec);
            // Files that are missing or unreadable show up here, as an empty chain or a null key.
            // A key that is not an elliptic-curve one in PEM also ends up null.
            if (identity.chain.isEmpty() || identity.key.isNull()) {
                *error = "unusable certificate or key of kind " + kind.key();
                return false;
            }
            identities.insert(kind.key(), identity);
        }
        auto tls = std::make_unique<TlsListener>(QHostAddress(listener.value("address").toString()),
            quint16(listener.value("port").toInt()), identities,
            [this](QSslSocket *socket, int keepAliveMs) { accept(socket, keepAliveMs); });
        if (!tls->open()) {
            *error = "cannot listen on " + tls->name() + ": " + tls->errorString();
            return false;
        }
        m_listeners.push_back(std::move(tls));
    }
    emitLine({ { "ready", true } });
    return true;
}

// Registers the connection and, for a positive keepAliveMs, a timer that ends it when idle. The
// timer is a child of the socket and goes with it; the entry in m_connections is removed once the
// socket is destroyed.
void FakeServer::accept(QSslSocket *socket, int keepAliveMs)
{
    Connection connection;
    if (keepAliveMs > 0) {
        connection.idle = new QTimer(socket);
        connection.idle->setSingleShot(true);
        connection.idle->setInterval(keepAliveMs);
        connect(connection.idle, &QTimer::timeout, socket, [this, socket] {
            // A malformed request sets busy without stopping the timer, so this check keeps the
            // time-out from cutting off its reply.
            if (!m_connections.value(socket).busy)
                socket->disconnectFromHost();
        });
        connection.idle->start();
    }
    m_connections.insert(socket, connection);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { readRequests(socket); });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QObject::destroyed, this, [this, socket] { m_connections.remove(socket); });
}

// Handles one request at a time. Bytes that arrive while a reply is under way are only added to
// the buffer, and finish() calls back in here for them, so pipelined requests are answered in
// order.
void FakeServer::readRequests(QSslSocket *socket)
{
    Connection &connection = m_connections[socket];
    connection.buffer += socket->readAll();
    if (connection.busy)
        return;
    HttpRequest request;
    switch (http::takeRequest(connection.buffer, request)) {
    case http::Parse::Incomplete:
        return;
    case http::Parse::Malformed:
        connection.busy = true;
        send(socket, QString(), HttpReply::text(400, "malformed request\n"), true, 0);
        return;
    case http::Parse::Complete:
        connection.busy = true;
        if (connection.idle)
            connection.idle->stop();
        // Recorded before any fault applies, so a request that is left hanging is reported as
        // well.
        record(socket, request);
        answer(socket, request);
        return;
    }
}

void FakeServer::answer(QSslSocket *socket, const HttpRequest &request)
{
    const QJsonObject fault = takeFault(request.path);
    // Accepted and read, never answered: the client's time-out must end it.
    if (fault.value("hang").toBool())
        return;
    // The fault was taken before this, so a request that hangs also uses up one of its "times".
    const HttpReply reply = withFaults(
        m_services.answer(request, socket->peerAddress(), socket->localAddress()), fault);
    const bool close = request.wantsClose();
    const int dripMs = fault.value("dripMs").toInt();
    // The client may leave during the delay and the socket be deleted; the guarded pointer is then
    // null and nothing is sent. Even a delay of 0 goes through the event loop, so a run of
    // pipelined requests does not nest finish() and readRequests() ever deeper.
    const QPointer<QSslSocket> guarded(socket);
    QTimer::singleShot(fault.value("delayMs").toInt(), this, [=] {
        if (guarded)
            send(guarded, request.path, reply, close, dripMs);
    });
}

// Writes the head, then the body in one of three ways: dripped when dripMs is positive, streamed
// when it is above streamedSize, otherwise at once. Each way ends in finish().
void FakeServer::send(
    QSslSocket *socket, const QString &path, const HttpReply &reply, bool close, int dripMs)
{
    socket->write(reply.head(close));
    if (dripMs <= 0 && reply.body.size() > streamedSize) {
        stream(socket, path, reply.body, close);
        return;
    }
    if (dripMs <= 0) {
        socket->write(reply.body);
        finish(socket, close);
        return;
    }
    // One byte per interval, so that only a time-out on inactivity, not one
    // on the whole exchange, lets the reply finish.
    auto *timer = new QTimer(socket);
    // Shared because the lambda outlives this call. With a body of 3 bytes and dripMs 100, the
    // bytes go out at about 100, 200 and 300 ms, and the tick at 400 ms finishes the reply.
    auto sent = std::make_shared<int>(0);
    connect(timer, &QTimer::timeout, socket, [=] {
        if (*sent < reply.body.size()) {
            socket->write(reply.body.mid((*sent)++, 1));
            return;
        }
        timer->deleteLater();
        finish(socket, close);
    });
    timer->start(dripMs);
}

// Feeds the socket piece by piece as it drains. The count of sent bytes is what was handed to the
// socket, so in the "closed" line it may include data still waiting there when the client left.
void FakeServer::stream(QSslSocket *socket, const QString &path, const QByteArray &body, bool close)
{
    auto sent = std::make_shared<qint64>(0);
    // The lambda copies its captures before the two connections exist; the shared pointers let it
    // find them later and cut them.
    auto pump = std::make_shared<QMetaObject::Connection>();
    auto drained = std::make_shared<QMetaObject::Connection>();
    const auto more = [=] {
        while (*sent < body.size()
            && socket->bytesToWrite() + socket->encryptedBytesToWrite() < streamWindow) {
            const QByteArray chunk = body.mid(int(*sent), 64 * 1024);
            socket->write(chunk);
            *sent += chunk.size();
        }
        if (*sent == body.size() && socket->bytesToWrite() == 0) {
            // Cut before finish(), which may start on the next request: that reply's bytesWritten
            // signals would otherwise run this again and finish a second time.
            QObject::disconnect(*pump);
            QObject::disconnect(*drained);
            finish(socket, close);
        }
    };
    *pump = connect(socket, &QSslSocket::bytesWritten, this, more);
    *drained = connect(socket, &QSslSocket::encryptedBytesWritten, this, more);
    // The client left before the whole body was written.
    connect(socket, &QSslSocket::disconnected, this, [=] {
        // This handler stays connected after a full reply, but the count then equals the size and
        // nothing is reported.
        if (*sent < body.size())
            emitLine({ { "closed",
                QJsonObject {
                    { "time", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) },
                    { "path", path }, { "sent", double(*sent) }, { "size", body.size() } } } });
    });
    // Writes the first pieces; after that the two signals keep it going.
    more();
}

void FakeServer::finish(QSslSocket *socket, bool close)
{
    if (close) {
        socket->disconnectFromHost();
        return;
    }
    Connection &connection = m_connections[socket];
    connection.busy = false;
    if (connection.idle)
        connection.idle->start();
    // No further readyRead announces bytes that came in during the reply, so a request already
    // buffered would wait forever without this call.
    if (!connection.buffer.isEmpty() || socket->bytesAvailable() > 0)
        readRequests(socket);
}

// Applies the switches in a fixed order, each working on the result of the one before, and signs
// last. A changed body therefore still carries a valid signature unless the "signature" switch
// says otherwise.
HttpReply FakeServer::withFaults(HttpReply reply, const QJsonObject &fault) const
{
    const int status = fault.value("status").toInt();
    if (status != 0) {
        reply = HttpReply::text(status, "fault\n");
        // A redirect needs a target: status 302 points to /moved on the configured host.
        if (status >= 300 && status < 400)
            reply.headers.append(
                { "Location", "https://" + m_config.value("host").toString().toUtf8() + "/moved" });
    }
    if (fault.value("notJson").toBool())
        reply = HttpReply::text(reply.status, "<html><body>not JSON</body></html>\n");
    if (fault.contains("body"))
        reply.body = fault.value("body").toString().toUtf8();
    const QJsonArray omit = fault.value("omit").toArray();
    // Parsed after "status", "notJson" and "body" have had their turn. If the body is then no JSON
    // object, this is empty and "omit" and "set" do nothing.
    QJsonObject object = QJsonDocument::fromJson(reply.body).object();
    if (!omit.isEmpty() && !object.isEmpty()) {
        // "key" leaves out a member, "outer.key" a member of a member.
        for (const QJsonValue &path : omit) {
            const QString outer = path.toString().section('.', 0, 0);
            // Everything after the first dot: "a.b.c" gives "a" and "b.c", so only one level of
            // nesting is reached.
            const QString inner = path.toString().section('.', 1);
            if (inner.isEmpty()) {
                object.remove(outer);
            } else {
                QJsonObject member = object.value(outer).toObject();
                member.remove(inner);
                object.insert(outer, member);
            }
        }
        reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    }
    // Works on the object as "omit" left it, and so can put back a removed member. Keys are taken
    // whole here, with no splitting at dots.
    const QJsonObject set = fault.value("set").toObject();
    if (!set.isEmpty() && !object.isEmpty()) {
        for (auto member = set.begin(); member != set.end(); ++member)
            object.insert(member.key(), member.value());
        reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    }
    // Blanks keep a JSON body readable: only its size is wrong.
    if (fault.value("emptyBody").toBool())
        reply.body.clear();
    // The size to reach, not the amount to add: a body of 300 bytes with 1000 gets 700 blanks, and
    // one of 1000 or more is left alone.
    const int oversize = fault.value("oversize").toInt();
    if (oversize > reply.body.size())
        reply.body += QByteArray(oversize - reply.body.size(), ' ');

    const QString mode = fault.value("signature").toString();
    // From the 88 characters, "wrong-length" makes 87 and "too-long" 89. "invalid" keeps the
    // length but signs a different body, so only real verification can tell. An unknown mode
    // leaves the signature valid.
    QByteArray value = signature(m_secretKey, reply.body);
    if (mode == "missing")
        return reply;
    if (mode == "empty")
        value.clear();
    else if (mode == "wrong-length")
        value.chop(1);
    else if (mode == "too-long")
        value += 'A';
    else if (mode == "invalid")
        value = signature(m_secretKey, reply.body + '!');
    reply.headers.append({ "X-Content-Signature-2", value });
    return reply;
}

// A fault for the exact path wins over the one for "*"; the two are not merged. With neither set,
// the result is an empty object, which changes nothing.
QJsonObject FakeServer::takeFault(const QString &path)
{
    const QString key = m_pathFaults.contains(path) ? path : QStringLiteral("*");
    const QJsonObject fault = m_pathFaults.value(key);
    // Switches for a number of requests clear themselves after the last.
    const int times = fault.value("times").toInt();
    // With "times" 2, the first request stores 1 and the second removes the entry. Without
    // "times", or with 0, the fault stays until a command changes it.
    if (times == 1)
        m_pathFaults.remove(key);
    else if (times > 1)
        m_pathFaults[key].insert("times", times - 1);
    return fault;
}

void FakeServer::record(QSslSocket *socket, const HttpRequest &request) const
{
    QJsonArray headers;
    // An array of pairs rather than an object, so that order and repeated names survive.
    for (const auto &header : request.sentHeaders)
        headers.append(
            QJsonArray { QString::fromLatin1(header.first), QString::fromLatin1(header.second) });
    emitLine({ { "request",
        QJsonObject { { "time", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) },
            { "source", socket->peerAddress().toString() },
            { "sourcePort", int(socket->peerPort()) },
            { "listener",
                socket->localAddress().toString() + ":" + QString::number(socket->localPort()) },
            { "tls", protocolName(socket->sessionProtocol()) },
            { "method", QString::fromLatin1(request.method) }, { "path", request.path },
            { "query", request.query }, { "headers", headers },
            { "body", QString::fromLatin1(request.body.toBase64()) } } } });
}

void FakeServer::readControl()
{
    char chunk[4096];
    // One read per activation is enough: the notifier fires again while input remains, and an
    // incomplete command waits in m_controlBuffer.
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    // The lab closed our input: it is going, and so are we.
    if (got <= 0) {
        // End of input keeps the descriptor readable, so the notifier would go on firing until the
        // loop ends.
        m_input.setEnabled(false);
        QCoreApplication::quit();
        return;
    }
    m_controlBuffer.append(chunk, int(got));
    int end;
    while ((end = m_controlBuffer.indexOf('\n')) >= 0) {
        const QJsonObject command = QJsonDocument::fromJson(m_controlBuffer.left(end)).object();
        m_controlBuffer.remove(0, end + 1);
        emitLine(control(command));
    }
}

// Carries out one command and returns its acknowledgement, with "error" added if something was
// refused. "clear" takes precedence over an endpoint in the same command.
QJsonObject FakeServer::control(const QJsonObject &command)
{
    QJsonObject ack { { "ack", command.value("id") } };
    QString error;
    if (command.value("clear").toBool()) {
        m_pathFaults.clear();
        for (const auto &listener : m_listeners) {
            if (!listener->apply({}, &error))
                ack.insert("error", error);
        }
        return ack;
    }
    // Nothing to change: the ack alone says every earlier line is written.
    if (!command.contains("endpoint"))
        return ack;
    const QString endpoint = command.value("endpoint").toString();
    const QJsonObject fault = command.value("fault").toObject();
    if (endpoint == "*" || endpoint.startsWith('/')) {
        // One unknown key rejects the whole fault and leaves the earlier one in force; the error
        // names the last such key.
        for (const QString &key : fault.keys()) {
            if (!pathSwitches.contains(key))
                error = key + " is not a switch of a path";
        }
        // An empty fault lifts the one that was set, and any other replaces it entirely, so
        // switches do not add up over several commands.
        if (error.isEmpty() && fault.isEmpty())
            m_pathFaults.remove(endpoint);
        else if (error.isEmpty())
            m_pathFaults.insert(endpoint, fault);
    } else {
        const auto listener = std::find_if(m_listeners.begin(), m_listeners.end(),
            [&endpoint](const auto &candidate) { return candidate->name() == endpoint; });
        if (listener == m_listeners.end())
            error = "no listener " + endpoint;
        else
            (*listener)->apply(fault, &error);
    }
    if (!error.isEmpty())
        ack.insert("error", error);
    return ack;
}
