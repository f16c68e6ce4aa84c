/*
 * Builds ZIP archives in memory, byte by byte. One pass over the entries appends each local header
 * and its data to the archive and collects the matching directory record in a second buffer, which
 * follows the last entry, with the end record after it. Numeric fields go through two helpers that
 * write little-endian on any host.
 */
#include "support/workbookzip.h"

#include <QtEndian>

namespace tarnel::testing {

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        // The cast matters where char is signed: 0x80 would otherwise widen to 0xFFFFFF80 and
        // disturb the upper bits.
        crc ^= quint8(byte);
        // Low bit first: the subtraction gives an all-ones mask when that bit is set, else zero,
        // so the polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

namespace {

void put16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

QByteArray zipArchive(const QList<ZipEntry> &entries, const QByteArray &comment)
{
    QByteArray archive;
    QByteArray directory;
    for (const auto &[name, data] : entries) {
        const QByteArray path = name.toUtf8();
        // Taken before the header is appended, since the directory must point at its first byte; 0
        // for the first entry.
        const quint32 offset = quint32(archive.size());
        const quint32 crc = crc32(data);
        archive.append("PK\x03\x04", 4);
        put16(archive, 20); // version needed
        put16(archive, 0); // flags
        put16(archive, 0); // stored
        put16(archive, 0); // time
        // Day 1, month 1, year 1980: (0 << 9) | (1 << 5) | 1 = 0x21. Zero would mean month 0, day
        // 0.
        put16(archive, 0x21); // date
        put32(archive, crc);
        // Compressed, then uncompressed size: equal because the data is stored.
        put32(archive, quint32(data.size()));
        put32(archive, quint32(data.size()));
        put16(archive, quint16(path.size()));
        put16(archive, 0);
        archive.append(path);
        archive.append(data);

        directory.append("PK\x01\x02", 4);
        put16(directory, 20); // made by
        put16(directory, 20); // needed
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, quint32(data.size()));
        put32(directory, quint32(data.size()));
        put16(directory, quint16(path.size()));
        put16(directory, 0); // extra
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, 0); // external attributes
        put32(directory, offset);
        directory.append(path);
    }
    const quint32 directoryOffset = quint32(archive.size());
    archive.append(directory);
    archive.append("PK\x05\x06", 4);
    // This disk and the directory's disk, both 0; then the entry count for this disk and in total.
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, quint16(entries.size()));
    put16(archive, quint16(entries.size()));
    put32(archive, quint32(directory.size()));
    put32(archive, directoryOffset);
    put16(archive, quint16(comment.size()));
    archive.append(comment);
    return archive;
}

QByteArray workbookArchive()
{
    return zipArchive({
        {QStringLiteral("[Content_Types].xml"),
            QByteArrayLiteral("<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                              "content-types\"/>")},
        {QStringLiteral("_rels/.rels"), QByteArrayLiteral("<?xml version=\"1.0\"?><Relationships/>")},
        {QStringLiteral("xl/workbook.xml"), QByteArrayLiteral("<?xml version=\"1.0\"?><workbook/>")},
    });
}

} // namespace tarnel::testing
