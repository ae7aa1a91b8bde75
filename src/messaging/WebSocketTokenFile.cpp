/*
 * Creates, stores, reads back and compares the token that both ends share through a file named
 * after the port. The server side constructs an object, which writes the file, and checks headers
 * with accepts(); the client side uses only the static readHeaderValue(). The file lives as long
 * as the object that wrote it.
 */
#include "messaging/WebSocketTokenFile.h"

#include "base/AtomicFileWriter.h"

#include <QDir>
#include <QFile>
#include <sodium.h>

namespace {

constexpr int tokenBytes = 32;
const QByteArray bearer("Bearer ");

bool isWellFormed(const QByteArray &token)
{
    // 32 bytes make 64 hex digits. Only lower case passes, which is what toHex() produces.
    if (token.size() != 2 * tokenBytes)
        return false;
    for (const char c : token) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

const QByteArray WebSocketTokenFile::headerName("Authorization");

WebSocketTokenFile::WebSocketTokenFile(const QString &directory, quint16 port)
    : m_path(path(directory, port))
{
    if (directory.isEmpty()) {
        m_error = QStringLiteral("no private directory for the token");
        return;
    }
    // A negative result alone is a failure; 1 means the library was initialised before.
    if (sodium_init() < 0) {
        m_error = QStringLiteral("no random source for the token");
        return;
    }
    QByteArray random(tokenBytes, '\0');
    randombytes_buf(random.data(), size_t(random.size()));
    m_token = random.toHex();
    // The raw bytes are wiped once the hex form exists; sodium_memzero is not optimised away as a
    // plain memset may be.
    sodium_memzero(random.data(), size_t(random.size()));

    AtomicFileWriter writer(m_path, 0600);
    const AtomicFileWriter::Result result = writer.write(m_token + '\n');
    m_written = result == AtomicFileWriter::Result::Written
        || result == AtomicFileWriter::Result::NotSynced;
    if (!m_written)
        m_error = writer.errorString();
}

WebSocketTokenFile::~WebSocketTokenFile()
{
    // Without a successful write, a file at this path belongs to someone else and stays.
    if (m_written)
        QFile::remove(m_path);
}

QString WebSocketTokenFile::path(const QString &directory, quint16 port)
{
    return directory + QDir::separator() + QStringLiteral("websocket-%1.token").arg(port);
}

void WebSocketTokenFile::removeLeftovers(const QString &directory)
{
    if (directory.isEmpty())
        return;
    // The pattern matches every port, so this must run before a server writes its token to the
    // directory. QDir::System includes broken symbolic links.
    const QStringList leftovers = QDir(directory).entryList(
        { QStringLiteral("websocket-*.token") }, QDir::Files | QDir::System | QDir::Hidden);
    for (const QString &name : leftovers)
        QFile::remove(directory + QDir::separator() + name);
}

bool WebSocketTokenFile::accepts(const QByteArray &headerValue) const
{
    // The length check keeps the comparison below in bounds: 7 characters of prefix and 64 of
    // token make 71.
    if (!m_written || headerValue.size() != bearer.size() + m_token.size()
        || !headerValue.startsWith(bearer))
        return false;
    return sodium_memcmp(
               headerValue.constData() + bearer.size(), m_token.constData(), size_t(m_token.size()))
        == 0;
}

QByteArray WebSocketTokenFile::readHeaderValue(
    const QString &directory, quint16 port, QString *error)
{
    QFile file(path(directory, port));
    if (directory.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + file.fileName() + QStringLiteral(": ")
            + (directory.isEmpty() ? QStringLiteral("no private directory") : file.errorString());
        return {};
    }
    // Reads at most 66 bytes: 64 digits, the newline and one more, so that an overlong token fails
    // the length check instead of being cut to fit. On failure error is written unchecked and must
    // not be null.
    const QByteArray token = file.read(2 * tokenBytes + 2).trimmed();
    if (!isWellFormed(token)) {
        *error = file.fileName() + QStringLiteral(" holds no token");
        return {};
    }
    return bearer + token;
}
