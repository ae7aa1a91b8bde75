#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace kelvoran::test {

// The configuration bundle the update service hands out: the files of the
// configuration directory, packed with `zip` as "config.zip" and announced by
// "config.txt" ("<version>*<MD5 of config.zip>*<archive URL>").
//
// pack() adds "checksums.sha256" (every file in the sha256sum form) and
// "checksums.sha256.signature" (88 base64 characters and a line feed) itself,
// and damages the result on request.
class ProviderBundle {
public:
    enum class Damage {
        None,
        WrongMd5, // config.txt names the MD5 of other bytes
        UnsignedList, // no signature file
        WronglySignedList, // a signature of a list one byte off
        FlippedCrc, // the first entry's CRC-32 is wrong in both its headers
        TruncatedEntry, // the largest entry's data is cut to half, the headers fixed up
    };

    // Name (a plain base name) -> content.
    QMap<QString, QByteArray> files;

    // Writes config.zip and config.txt into directory, each replaced in one
    // step, so that a fake reading them meanwhile sees old or new whole.
    bool pack(const QString &directory, int version, const QString &archiveUrl,
        const QByteArray &signingSeed, Damage damage, QString *failure) const;

    static QByteArray checksums(const QMap<QString, QByteArray> &files);
    // Standard base64 of the Ed25519 signature of data, as the provider signs
    // bodies and the checksum list.
    static QByteArray sign(const QByteArray &signingSeed, const QByteArray &data);
    // The raw 32-byte public key of a seed, empty for a seed of another size.
    static QByteArray publicKey(const QByteArray &signingSeed);
};

} // namespace kelvoran::test
