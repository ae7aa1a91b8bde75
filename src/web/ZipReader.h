#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <vector>

// An archive the reader refuses; it never leaves the installer.
class zip_exception : public std::exception { };

// One entry of the central directory.
struct ZipEntry {
    QString name; // Latin-1, at most 64 bytes, cut at the first NUL
    quint32 compressedSize = 0;
    quint32 uncompressedSize = 0;
    quint32 localHeaderOffset = 0;
    int method = 0; // 0 stored, 8 deflated
    quint32 crc32 = 0; // of the uncompressed bytes
};

// Reads a small ZIP archive held in memory: at most 1024 entries of at most
// 1 MiB each and 32 MiB in all, stored or deflated, each name once. Everything
// it reads must lie inside the bytes; anything else throws zip_exception.
class ZipReader {
public:
    static constexpr int maximumEntries = 1024;
    static constexpr int maximumNameLength = 64;
    static constexpr quint32 maximumEntrySize = 1048576;
    static constexpr quint64 maximumTotalSize = 32 * 1048576;

    explicit ZipReader(const QByteArray &archive);

    const std::vector<ZipEntry> &entries() const { return m_entries; }
    // The entry's bytes, exactly as many as it states and with its checksum.
    QByteArray extract(const ZipEntry &entry) const;

private:
    quint32 read16(qint64 at) const;
    quint32 read32(qint64 at) const;
    void require(qint64 at, qint64 length) const;

    QByteArray m_archive;
    std::vector<ZipEntry> m_entries;
};
