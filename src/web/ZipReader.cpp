/*
 * Parses a ZIP archive from its end: the constructor finds the end record, follows it to the
 * central directory and turns that into the entry list, checking limits on the way. Extraction
 * then goes from an entry to its local header, on to the data, and compares size and checksum with
 * what the directory stated. Reads of header fields pass through one bounds check, so a truncated
 * or lying archive ends in an exception.
 */
#include "web/ZipReader.h"

#include <QSet>

#include <zlib.h>

namespace {

const char endSignature[] = "PK\x05\x06";
const char centralSignature[] = "PK\x01\x02";
const char localSignature[] = "PK\x03\x04";

} // namespace

ZipReader::ZipReader(const QByteArray &archive) : m_archive(archive)
{
    const qint64 length = m_archive.size();
    qint64 end = -1;
    // Searches backwards, so the last signature wins. The end record is 22 bytes long plus an
    // archive comment; looking at the last 128 bytes leaves room for a comment of up to 106.
    for (qint64 at = length - 5; at >= length - 128 && at >= 0; --at) {
        if (m_archive.mid(int(at), 4) == QByteArray(endSignature, 4)) {
            end = at;
            break;
        }
    }
    if (end < 0)
        throw zip_exception();
    const quint32 count = read16(end + 10);
    const quint32 directory = read32(end + 16);
    if (count > quint32(maximumEntries) || directory > quint64(length))
        throw zip_exception();
    qint64 at = directory;
    quint64 total = 0;
    QSet<QString> names;
    for (quint32 i = 0; i < count; ++i) {
        require(at, 46);
        if (m_archive.mid(int(at), 4) != QByteArray(centralSignature, 4))
            throw zip_exception();
        ZipEntry entry;
        entry.method = int(read16(at + 10));
        entry.crc32 = read32(at + 16);
        entry.compressedSize = read32(at + 20);
        entry.uncompressedSize = read32(at + 24);
        const quint32 nameLength = read16(at + 28);
        const quint32 extraLength = read16(at + 30);
        const quint32 commentLength = read16(at + 32);
        entry.localHeaderOffset = read32(at + 42);
        if ((entry.method != 0 && entry.method != 8) || entry.uncompressedSize > maximumEntrySize
            || nameLength > quint32(maximumNameLength) || entry.localHeaderOffset > quint64(length))
            throw zip_exception();
        // mid() would quietly return a shorter name at the end of the archive, so the range is
        // checked first.
        require(at + 46, nameLength);
        QByteArray name = m_archive.mid(int(at + 46), int(nameLength));
        // The cut comes before the duplicate test: names "a\0b" and "a\0c" both become "a", and
        // the second is refused.
        const int nul = name.indexOf('\0');
        if (nul >= 0)
            name.truncate(nul);
        entry.name = QString::fromLatin1(name);
        // A name twice would let the later entry silently win; a small
        // archive of highly compressed entries could fill the disk.
        total += entry.uncompressedSize;
        // With full-size entries of 1 MiB the 33rd takes the total past 32 MiB and is refused.
        if (names.contains(entry.name) || total > maximumTotalSize)
            throw zip_exception();
        names.insert(entry.name);
        m_entries.push_back(entry);
        // Steps over the fixed 46 bytes and the three variable fields: a 10-byte name with no
        // extra field or comment moves on by 56.
        at += 46 + qint64(nameLength) + extraLength + commentLength;
    }
}

QByteArray ZipReader::extract(const ZipEntry &entry) const
{
    const qint64 header = entry.localHeaderOffset;
    require(header, 30);
    if (m_archive.mid(int(header), 4) != QByteArray(localSignature, 4))
        throw zip_exception();
    // The name and extra lengths are read again from the local header, since its extra field may
    // differ in length from the one in the central directory.
    const qint64 data = header + 30 + read16(header + 26) + read16(header + 28);
    require(data, entry.compressedSize);
    const auto *input = reinterpret_cast<const Bytef *>(m_archive.constData() + data);
    QByteArray result(int(entry.uncompressedSize), '\0');
    if (entry.method == 8) {
        z_stream stream {};
        // Negative window bits select raw deflate: ZIP data carries no zlib header or trailer.
        if (inflateInit2(&stream, -15) != Z_OK)
            throw zip_exception();
        stream.next_in = const_cast<Bytef *>(input);
        stream.avail_in = entry.compressedSize;
        stream.next_out = reinterpret_cast<Bytef *>(result.data());
        stream.avail_out = entry.uncompressedSize;
        // The output buffer has exactly the stated size, so one call must finish the stream; data
        // that would expand further does not reach Z_STREAM_END.
        const int status = inflate(&stream, Z_FINISH);
        const uLong produced = stream.total_out;
        // Released before the test below, whose exception would otherwise leak the inflate state.
        inflateEnd(&stream);
        // A stream that ends short of its stated size is a damaged entry,
        // not one to fill up with zeros.
        if (status != Z_STREAM_END || produced != entry.uncompressedSize)
            throw zip_exception();
    } else {
        if (entry.compressedSize != entry.uncompressedSize)
            throw zip_exception();
        result = QByteArray(reinterpret_cast<const char *>(input), int(entry.compressedSize));
    }
    const uLong sum = crc32(crc32(0L, Z_NULL, 0),
        reinterpret_cast<const Bytef *>(result.constData()), uInt(result.size()));
    if (sum != entry.crc32)
        throw zip_exception();
    return result;
}

quint32 ZipReader::read16(qint64 at) const
{
    require(at, 2);
    const auto *p = reinterpret_cast<const uchar *>(m_archive.constData() + at);
    // ZIP numbers are little-endian whatever the host: the bytes 2E 00 give 46.
    return quint32(p[0]) | quint32(p[1]) << 8;
}

quint32 ZipReader::read32(qint64 at) const
{
    require(at, 4);
    const auto *p = reinterpret_cast<const uchar *>(m_archive.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

void ZipReader::require(qint64 at, qint64 length) const
{
    // The sum is formed in 64 bits, so a 32-bit length from the archive cannot wrap it round to a
    // small value.
    if (at < 0 || length < 0 || at + length > m_archive.size())
        throw zip_exception();
}
