/*
 * Loads a signed table of SHA-256 digests and checks the files of one directory against it.
 * Construction reads the list and its signature, verifies the signature and only then parses the
 * list into a map from name to digest. verify() looks names up in that map, and readVerifiedFile()
 * hands out content that passed. The map stays as it was at the last load, so a change on disk
 * goes unnoticed until load() or reloadIfChanged() is called.
 */
#include "web/SignedChecksums.h"

#include "settings/Settings.h"
#include "settings/SignatureCheck.h"
#include "web/ClientConstants.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <algorithm>

namespace {

const QString checksumFile = QStringLiteral("checksums.sha256");
const QString signatureFile = QStringLiteral("checksums.sha256.signature");
// Sizes in bytes that readFile() accepts for the list and its signature; a larger file reads as
// empty and so leaves the table empty.
constexpr qint64 checksumLimit = 256000;
constexpr qint64 signatureLimit = 512;

} // namespace

SignedChecksums::SignedChecksums() : SignedChecksums(Settings().configDir()) { }

SignedChecksums::SignedChecksums(const QDir &directory, const QByteArray &publicKey)
    : m_directory(directory), m_publicKey(publicKey)
{
    load(m_directory.filePath(checksumFile), m_directory.filePath(signatureFile));
}

QByteArray SignedChecksums::defaultPublicKey()
{
    return ClientConstants::contentSignaturePublicKey();
}

// The later of the two times, so replacing either file alone can count as a change.
QDateTime SignedChecksums::newestModification() const
{
    return std::max(QFileInfo(m_directory.filePath(signatureFile)).lastModified(),
        QFileInfo(m_directory.filePath(checksumFile)).lastModified());
}

void SignedChecksums::load(const QString &checksumPath, const QString &signaturePath)
{
    // Cleared before any check, so a load that fails does not keep entries of the previous list.
    m_checksums.clear();
    // Later lookups by name and later reloads use the directory of the list just loaded.
    m_directory = QFileInfo(checksumPath).absoluteDir();
    // Taken before the contents are read: a file replaced in between then has a later time than
    // the one kept, and the next reloadIfChanged() loads it.
    m_lastModification
        = std::max(QFileInfo(signaturePath).lastModified(), QFileInfo(checksumPath).lastModified());
    const QByteArray checksums = readFile(checksumPath, checksumLimit);
    const QByteArray signature = readFile(signaturePath, signatureLimit);
    if (checksums.isEmpty() || signature.isEmpty())
        return;
    // The signature covers the exact bytes of the buffer, and the same buffer is parsed, so
    // nothing is read from disk again after the check.
    if (verifySignature(m_publicKey, signature, checksums))
        parseChecksums(checksums);
    else
        qWarning("SignedChecksums: Checksums signature is invalid. Aborting!");
}

QByteArray SignedChecksums::readFile(const QString &path, qint64 maximumSize)
{
    QFile file(path);
    if (!file.exists()) {
        qWarning() << "File not found:" << path;
        return QByteArray();
    }
    if (file.size() > maximumSize) {
        qWarning().noquote() << "File is larger than " + QString::number(maximumSize) + "bytes:"
                             << path;
        return QByteArray();
    }
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "Can not open file:" << path;
        return QByteArray();
    }
    // The limit applies here again, in case the file has grown since its size was tested.
    return file.read(maximumSize);
}

QByteArray SignedChecksums::readVerifiedFile(const QString &name, qint64 maximumSize) const
{
    const QByteArray content = readFile(m_directory.filePath(name), maximumSize);
    // The digest is taken of the very bytes returned, not of a second read. An empty result does
    // not tell a failure from a listed file that is itself empty.
    return verify(name, content) ? content : QByteArray();
}

bool SignedChecksums::verify(const QString &name, const QByteArray &data) const
{
    const auto entry = m_checksums.constFind(name);
    if (entry == m_checksums.constEnd()) {
        qWarning() << "No valid checksum found for file" << name;
        return false;
    }
    const QString digest
        = QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    if (digest == *entry)
        return true;
    qWarning().noquote() << "Checksum invalid for file " + name << "expected" << *entry << "but got"
                         << digest << "instead";
    return false;
}

void SignedChecksums::parseChecksums(const QByteArray &text)
{
    static const QRegularExpression hexDigest(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-fA-F]{64}")));
    qDebug("Loading checksums from verified buffer");
    QTextStream stream(text);
    QString line;
    while (stream.readLineInto(&line)) {
        // A line holds the digest at 0 to 63, two spaces at 64 and 65, and the name from 66 on. A
        // line that breaks this form is skipped alone and the rest still load; a line that is too
        // short already fails the digest test.
        const QString digest = line.left(64);
        const QString name = line.mid(66);
        if (!hexDigest.match(digest).hasMatch()) {
            qWarning() << "Checksum contains illegal characters. Skipping! Line was:" << line;
        } else if (line.mid(64, 2) != QLatin1String("  ")) {
            qWarning() << "Delimiter must be exactly 2 spaces. Skipping! Line was:" << line;
        } else if (name != name.trimmed()) {
            qWarning() << "Filename is surrounded by white space. Skipping! Line was:" << line;
        } else {
            qDebug().noquote() << "Adding SHA256 hash " + digest << name;
            // A name listed twice keeps the later digest.
            m_checksums.insert(name, digest);
        }
    }
}

bool SignedChecksums::reloadIfChanged()
{
    if (m_lastModification >= newestModification())
        return false;
    // load() records the file times even when the signature is refused, so a bad list is not tried
    // again until the files change. The true returned below means that a load took place, not that
    // it filled the table.
    load(m_directory.filePath(checksumFile), m_directory.filePath(signatureFile));
    return true;
}
