/*
 * Packs a set of files into a signed zip archive with a one-line announcement, and can spoil the
 * result in one chosen way. pack() lists and signs the files, runs zip over a staging directory,
 * edits the archive's bytes where the damage asks for it, and publishes the outcome. The edits
 * work on raw offsets of the ZIP records and come before the MD5 is taken, so the announcement
 * fits the damaged bytes. The signing functions derive the key pair from the seed at each call and
 * return nothing for a seed of the wrong size.
 */
#include "ProviderBundle.h"
#include "TestTime.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QtEndian>
#include <sodium.h>

namespace kelvoran::test {

namespace {

// ZIP fields are little-endian. Neither reader checks bounds: the whole field has to lie inside
// the data.
quint32 read32(const QByteArray &data, int offset)
{
    return qFromLittleEndian<quint32>(data.constData() + offset);
}

quint16 read16(const QByteArray &data, int offset)
{
    return qFromLittleEndian<quint16>(data.constData() + offset);
}

void write32(QByteArray &data, int offset, quint32 value)
{
    qToLittleEndian<quint32>(value, data.data() + offset);
}

// Offsets of the central directory headers and of the end record.
bool centralDirectory(const QByteArray &zip, QList<int> *headers, int *end)
{
    *end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    // The end record is 22 bytes long without an archive comment; its fields at 10 and 16 hold the
    // number of entries and the offset of the first central header.
    if (*end < 0 || *end + 22 > zip.size())
        return false;
    int offset = int(read32(zip, *end + 16));
    for (int i = 0; i < read16(zip, *end + 10); ++i) {
        if (offset + 46 > zip.size() || !zip.mid(offset, 4).startsWith("PK\x01\x02"))
            return false;
        headers->append(offset);
        // The name, extra field and comment follow the fixed 46 bytes: with an 8-byte name and
        // neither of the others, the next header lies 54 bytes on.
        offset
            += 46 + read16(zip, offset + 28) + read16(zip, offset + 30) + read16(zip, offset + 32);
    }
    // An archive without entries counts as a failure, so the callers may use headers[0].
    return !headers->isEmpty();
}

bool flipCrc(QByteArray &zip)
{
    QList<int> headers;
    int end = 0;
    if (!centralDirectory(zip, &headers, &end))
        return false;
    const int local = int(read32(zip, headers[0] + 42));
    // The XOR changes the byte whatever its value, and doing it to the central and the local copy
    // keeps the two in step: only the data disagrees with them.
    zip[headers[0] + 16] = char(zip[headers[0] + 16] ^ 0xff);
    zip[local + 14] = char(zip[local + 14] ^ 0xff);
    return true;
}

bool truncateLargestEntry(QByteArray &zip)
{
    QList<int> headers;
    int end = 0;
    if (!centralDirectory(zip, &headers, &end))
        return false;
    int largest = headers[0];
    for (int header : headers) {
        if (read32(zip, header + 20) > read32(zip, largest + 20))
            largest = header;
    }
    const quint32 local = read32(zip, largest + 42);
    const quint32 size = read32(zip, largest + 20);
    // 101 compressed bytes keep 50 and lose 51. A single byte is lost whole, so only an empty
    // entry leaves nothing to cut.
    const quint32 kept = size / 2;
    const quint32 cut = size - kept;
    if (cut == 0)
        return false;
    // The lengths come from the local header, whose extra field can differ in size from the
    // central one.
    const int data = int(local) + 30 + read16(zip, int(local) + 26) + read16(zip, int(local) + 28);
    // Only the compressed size is changed; the uncompressed size and the CRC-32 still describe the
    // whole entry.
    write32(zip, int(local) + 18, kept);
    write32(zip, largest + 20, kept);
    for (int header : headers) {
        // Entries stored behind the cut move forward by it, and so does the central directory
        // below.
        if (read32(zip, header + 42) > local)
            write32(zip, header + 42, read32(zip, header + 42) - cut);
    }
    write32(zip, end + 16, read32(zip, end + 16) - cut);
    // The bytes go last, because the offsets in headers and end hold only until the removal.
    zip.remove(data + int(kept), int(cut));
    return true;
}

bool save(const QString &path, const QByteArray &content)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size()
        && file.commit();
}

} // namespace

// A QMap runs in key order, so the same files give the same bytes, which the signature depends on.
QByteArray ProviderBundle::checksums(const QMap<QString, QByteArray> &files)
{
    QByteArray list;
    for (auto file = files.begin(); file != files.end(); ++file)
        list += QCryptographicHash::hash(file.value(), QCryptographicHash::Sha256).toHex() + "  "
            + file.key().toUtf8() + "\n";
    return list;
}

QByteArray ProviderBundle::sign(const QByteArray &signingSeed, const QByteArray &data)
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    unsigned char signature[crypto_sign_BYTES];
    // sodium_init() returns 1 when it has run before, so only a negative result is a failure.
    if (sodium_init() < 0 || signingSeed.size() != crypto_sign_SEEDBYTES)
        return QByteArray();
    crypto_sign_seed_keypair(
        publicKey, secretKey, reinterpret_cast<const unsigned char *>(signingSeed.constData()));
    crypto_sign_detached(signature, nullptr,
        reinterpret_cast<const unsigned char *>(data.constData()),
        static_cast<unsigned long long>(data.size()), secretKey);
    sodium_memzero(secretKey, sizeof secretKey);
    return QByteArray(reinterpret_cast<const char *>(signature), sizeof signature).toBase64();
}

QByteArray ProviderBundle::publicKey(const QByteArray &signingSeed)
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    if (sodium_init() < 0 || signingSeed.size() != crypto_sign_SEEDBYTES)
        return QByteArray();
    crypto_sign_seed_keypair(
        publicKey, secretKey, reinterpret_cast<const unsigned char *>(signingSeed.constData()));
    sodium_memzero(secretKey, sizeof secretKey);
    return QByteArray(reinterpret_cast<const char *>(publicKey), sizeof publicKey);
}

bool ProviderBundle::pack(const QString &directory, int version, const QString &archiveUrl,
    const QByteArray &signingSeed, Damage damage, QString *failure) const
{
    QMap<QString, QByteArray> content = files;
    QByteArray list = checksums(files);
    content.insert("checksums.sha256", list);
    // content already holds the right list; this changes only the copy that gets signed. A leading
    // '3' becomes '2'.
    if (damage == Damage::WronglySignedList)
        list[0] = char(list[0] ^ 1);
    if (damage != Damage::UnsignedList)
        content.insert("checksums.sha256.signature", sign(signingSeed, list) + "\n");

    QDir staging(directory + "/bundle-contents");
    staging.removeRecursively();
    if (!QDir().mkpath(staging.path())) {
        *failure = "cannot make " + staging.path();
        return false;
    }
    for (auto file = content.begin(); file != content.end(); ++file) {
        if (!save(staging.filePath(file.key()), file.value())) {
            *failure = "cannot write " + file.key();
            return false;
        }
    }
    const QString packed = directory + "/bundle.zip";
    // zip would add to an archive it finds, keeping its old entries.
    QFile::remove(packed);
    QProcess zip;
    zip.setWorkingDirectory(staging.path());
    zip.setProcessChannelMode(QProcess::MergedChannels);
    // Run inside the staging directory, zip stores plain base names; -D leaves out directory
    // entries and -X extra file attributes.
    zip.start("zip", QStringList { "-q", "-X", "-D", packed } + content.keys());
    QFile archive(packed);
    if (!zip.waitForFinished(kelvoran::test::scaled(30000)) || zip.exitCode() != 0
        || !archive.open(QIODevice::ReadOnly)) {
        *failure = "zip: " + QString::fromUtf8(zip.readAll());
        return false;
    }
    QByteArray bytes = archive.readAll();
    if ((damage == Damage::FlippedCrc && !flipCrc(bytes))
        || (damage == Damage::TruncatedEntry && !truncateLargestEntry(bytes))) {
        *failure = "cannot damage the archive";
        return false;
    }
    const QByteArray md5 = QCryptographicHash::hash(
        damage == Damage::WrongMd5 ? bytes + "other" : bytes, QCryptographicHash::Md5)
                               .toHex();
    // When the archive cannot be saved, config.txt is not touched.
    if (!save(directory + "/config.zip", bytes)
        || !save(directory + "/config.txt",
            QByteArray::number(version) + "*" + md5 + "*" + archiveUrl.toUtf8() + "\n")) {
        *failure = "cannot publish the bundle";
        return false;
    }
    return true;
}

} // namespace kelvoran::test
