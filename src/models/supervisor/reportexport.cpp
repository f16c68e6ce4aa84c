/*
 * Holds the fixed texts of each export kind and checks that a body is a complete workbook package.
 * The kinds are plain switches over one enum value, and parsing a raw value searches through those
 * same switches instead of a second table. The archive check knows nothing of the kinds. It finds
 * the end record from the back of the body, takes the directory's place from it or from its 64-bit
 * counterpart, then walks the directory entry by entry. It reads headers only: no entry is
 * unpacked and no checksum is compared.
 */
#include "models/supervisor/reportexport.h"

#include <QtEndian>

#include <cstring>

namespace tarnel {

// Inverts rawValue() by trying each kind, so a new kind is found here only once allCases() lists
// it and rawValue() names it.
std::optional<ReportExport> ReportExport::fromRawValue(const QString &rawValue)
{
    for (const ReportExport kind : allCases()) {
        if (kind.rawValue() == rawValue)
            return kind;
    }
    return std::nullopt;
}

QList<ReportExport> ReportExport::allCases()
{
    return {detail, summary, states, changes, overflows};
}

// Without a default label, a compiler that warns about unhandled enumerators points here when a
// kind is added. The return after the switch serves only values outside the enum.
QString ReportExport::rawValue() const
{
    switch (m_value) {
    case detail:
        return QStringLiteral("detail");
    case summary:
        return QStringLiteral("summary");
    case states:
        return QStringLiteral("states");
    case changes:
        return QStringLiteral("changes");
    case overflows:
        return QStringLiteral("overflows");
    }
    return {};
}

QString ReportExport::title() const
{
    switch (m_value) {
    case detail:
        return QStringLiteral("Llamadas · detalle");
    case summary:
        return QStringLiteral("Llamadas · resumen");
    case states:
        return QStringLiteral("Estados · resumen");
    case changes:
        return QStringLiteral("Cambios de estado");
    case overflows:
        return QStringLiteral("Desbordes");
    }
    return {};
}

// Two pairs of kinds share an endpoint and differ only by suffix(), so change both methods
// together.
QString ReportExport::path() const
{
    switch (m_value) {
    case detail:
    case summary:
        return QStringLiteral("/reports/export");
    case states:
    case changes:
        return QStringLiteral("/reports/agent-states/export");
    case overflows:
        return QStringLiteral("/reports/overflows/export");
    }
    return {};
}

// The leading "&" relies on query parameters coming before it: changes ends as
// "...&group=day&detail=1".
QString ReportExport::suffix() const
{
    switch (m_value) {
    case summary:
        return QStringLiteral("&summary=1");
    case changes:
        return QStringLiteral("&detail=1");
    case detail:
    case states:
    case overflows:
        return {};
    }
    return {};
}

QString ReportExport::filenamePrefix() const
{
    switch (m_value) {
    case detail:
        return QStringLiteral("reporte-detalle");
    case summary:
        return QStringLiteral("reporte-resumen");
    case states:
        return QStringLiteral("estados-resumen");
    case changes:
        return QStringLiteral("estados-cambios");
    case overflows:
        return QStringLiteral("desbordes");
    }
    return {};
}

namespace {

// Little-endian fields of the archive, read only inside the body.
struct ZipReader {
    const QByteArray &bytes;

    // Subtracts instead of adding, so that a huge offset cannot overflow the sum. In a body of 100
    // bytes, offset 90 with length 20 fails because 20 is more than the 10 left.
    bool has(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset <= bytes.size() && length <= bytes.size() - offset;
    }
    bool signature(qint64 offset, const char (&magic)[5]) const
    {
        return has(offset, 4) && std::memcmp(bytes.constData() + offset, magic, 4) == 0;
    }
    // These three reads check no bounds: call has() or signature() for the range first, or derive
    // the offset from a record already known to fit.
    quint64 u16(qint64 offset) const { return qFromLittleEndian<quint16>(bytes.constData() + offset); }
    quint64 u32(qint64 offset) const { return qFromLittleEndian<quint32>(bytes.constData() + offset); }
    quint64 u64(qint64 offset) const { return qFromLittleEndian<quint64>(bytes.constData() + offset); }
};

constexpr char kLocal[5] = "PK\x03\x04";
constexpr char kCentral[5] = "PK\x01\x02";
constexpr char kEnd[5] = "PK\x05\x06";
constexpr char kEnd64[5] = "PK\x06\x06";
constexpr char kLocator64[5] = "PK\x06\x07";
constexpr qint64 kEndSize = 22;

} // namespace

bool isWorkbookArchive(const QByteArray &body)
{
    const ZipReader zip{body};
    if (!zip.signature(0, kLocal) || body.size() < kEndSize)
        return false;
    // The end record sits at the very end, after a comment of at most 65535 bytes that it announces itself.
    qint64 end = -1;
    // A match must also announce a comment that reaches the body's last byte, so a chance
    // signature or trailing bytes do not pass. In a body of 1000 bytes, a record at 968 must
    // announce 10: 968 + 22 + 10 = 1000.
    for (qint64 at = body.size() - kEndSize; at >= 0 && at >= body.size() - kEndSize - 0xFFFF; --at) {
        if (zip.signature(at, kEnd) && at + kEndSize + qint64(zip.u16(at + 20)) == body.size()) {
            end = at;
            break;
        }
    }
    if (end < 0)
        return false;
    quint64 entries = zip.u16(end + 10);
    quint64 directorySize = zip.u32(end + 12);
    quint64 directoryOffset = zip.u32(end + 16);
    qint64 directoryLimit = end;
    // One field with all bits set is enough to take all three figures from the 64-bit record.
    if (entries == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
        // Large archives keep the true figures in a second end record that a locator points at.
        const qint64 locator = end - 20;
        if (!zip.signature(locator, kLocator64))
            return false;
        const quint64 record = zip.u64(locator + 8);
        // The offset is compared as unsigned before any cast, so a value too large for qint64 is
        // refused here and never turns negative.
        if (record > quint64(locator) || !zip.has(qint64(record), 56) || !zip.signature(qint64(record), kEnd64))
            return false;
        entries = zip.u64(qint64(record) + 32);
        directorySize = zip.u64(qint64(record) + 40);
        directoryOffset = zip.u64(qint64(record) + 48);
        directoryLimit = qint64(record);
    }
    // The directory must fill the space up to the limit exactly: with a limit of 900 and an offset
    // of 700, only a size of 200 passes. Checking the offset first keeps the subtraction from
    // wrapping.
    if (entries == 0 || directoryOffset > quint64(directoryLimit)
        || directorySize != quint64(directoryLimit) - directoryOffset)
        return false;

    bool contentTypes = false;
    qint64 at = qint64(directoryOffset);
    // The announced count may be enormous, but each pass needs 46 more bytes of body, so the walk
    // ends early when the entries run out.
    for (quint64 entry = 0; entry < entries; ++entry) {
        if (!zip.has(at, 46) || !zip.signature(at, kCentral))
            return false;
        const qint64 nameLength = qint64(zip.u16(at + 28));
        const qint64 length = 46 + nameLength + qint64(zip.u16(at + 30)) + qint64(zip.u16(at + 32));
        const quint64 local = zip.u32(at + 42);
        // The length test must come before the name is read below, as it keeps the name inside the
        // directory. An offset of 0xFFFFFFFF means that the real one is in the extra field, which
        // is not read here.
        if (at + length > directoryLimit
            || (local != 0xFFFFFFFF && (local >= directoryOffset || !zip.signature(qint64(local), kLocal))))
            return false;
        if (QByteArrayView(body.constData() + at + 46, nameLength) == "[Content_Types].xml")
            contentTypes = true;
        at += length;
    }
    // Ending short of the limit means that the directory holds more than the announced entries.
    return at == directoryLimit && contentTypes;
}

} // namespace tarnel
