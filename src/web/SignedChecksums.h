#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QMap>
#include <QString>

// Which files of the configuration directory may be trusted: those whose
// SHA-256 equals their entry in "checksums.sha256", a list accepted only when
// "checksums.sha256.signature" is its Ed25519 signature under the content
// key. Every failure leaves an empty table, so nothing reads as trusted.
class SignedChecksums {
public:
    // The configuration directory of the settings.
    SignedChecksums();
    explicit SignedChecksums(
        const QDir &directory, const QByteArray &publicKey = defaultPublicKey());

    void load(const QString &checksumPath, const QString &signaturePath);
    // The whole file, or an empty array (with a warning) when it is missing,
    // larger than maximumSize or unreadable.
    static QByteArray readFile(const QString &path, qint64 maximumSize);
    // The file's content when its checksum matches the table, else empty.
    QByteArray readVerifiedFile(const QString &name, qint64 maximumSize) const;
    bool verify(const QString &name, const QByteArray &data) const;
    void parseChecksums(const QByteArray &text);
    // Loads again when the checksum files are newer than at the last load.
    bool reloadIfChanged();

private:
    static QByteArray defaultPublicKey();
    QDateTime newestModification() const;

    QDir m_directory;
    QDateTime m_lastModification;
    QMap<QString, QString> m_checksums;
    QByteArray m_publicKey;
};
