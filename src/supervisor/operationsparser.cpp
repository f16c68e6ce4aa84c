#include "supervisor/operationsparser.h"

#include "common/json.h"
#include "common/phoneerror.h"

#include <QStringDecoder>

#include <cstring>

namespace tarnel {

namespace {

constexpr char CR = 13;
constexpr char LF = 10;

bool continuation(
    const unsigned char *p, qsizetype at, qsizetype end, unsigned char low = 0x80, unsigned char high = 0xBF)
{
    return at < end && p[at] >= low && p[at] <= high;
}

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(const char *bytes, qsizetype n)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    qsizetype i = 0;
    while (i < n) {
        // Runs of ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            quint64 word;
            memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        if (i >= n)
            break;
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
        } else if (b >= 0xC2 && b <= 0xDF) {
            if (!continuation(p, i + 1, n))
                return false;
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            const unsigned char low = b == 0xE0 ? 0xA0 : 0x80;
            const unsigned char high = b == 0xED ? 0x9F : 0xBF;
            if (!continuation(p, i + 1, n, low, high) || !continuation(p, i + 2, n))
                return false;
            i += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            const unsigned char low = b == 0xF0 ? 0x90 : 0x80;
            const unsigned char high = b == 0xF4 ? 0x8F : 0xBF;
            if (!continuation(p, i + 1, n, low, high) || !continuation(p, i + 2, n) || !continuation(p, i + 3, n))
                return false;
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

// Bytes of the text in UTF-8, counted without converting it.
qint64 utf8Length(const QString &text)
{
    qint64 bytes = 0;
    const QChar *c = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = c[i].unicode();
        if (u < 0x80) {
            bytes += 1;
        } else if (u < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(c[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            // A lone surrogate cannot come from valid UTF-8; QString::toUtf8 would write U+FFFD (3 bytes).
            bytes += 3;
        }
    }
    return bytes;
}

} // namespace

std::optional<OperationsSnapshot> OperationsEventParser::append(const QString &input)
{
    QString text = input;
    if (text.endsWith(QLatin1Char('\r')))
        text.chop(1);

    if (text.isEmpty()) {
        if (event == QLatin1String("operations") && !data.isEmpty()) {
            const QByteArray json = data.join(QLatin1Char('\n')).toUtf8();
            // Clean before decoding, so that a bad event does not spoil the next one.
            reset();
            return json::decode<OperationsSnapshot>(json);
        }
        reset();
        return std::nullopt;
    }

    if (text.startsWith(QLatin1Char(':')))
        return std::nullopt;

    size += utf8Length(text);
    if (size > maxEventBytes)
        throw PhoneError(QStringLiteral("El evento de operación supera el tamaño permitido."));

    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const QStringView name = colon < 0 ? QStringView(text) : QStringView(text).left(colon);
    QStringView value = colon < 0 ? QStringView() : QStringView(text).mid(colon + 1);
    if (value.startsWith(QLatin1Char(' ')))
        value = value.mid(1);

    if (name == QLatin1String("event"))
        event = value.toString();
    else if (name == QLatin1String("data"))
        data.append(value.toString());
    return std::nullopt;
}

void OperationsEventParser::reset()
{
    event.clear();
    data.clear();
    size = 0;
}

void OperationsByteParser::lineTooLong()
{
    throw PhoneError(QStringLiteral("La línea del stream supera el tamaño permitido."));
}

std::optional<OperationsSnapshot> OperationsByteParser::append(const char *bytes, qsizetype size, qsizetype &consumed)
{
    consumed = 0;
    const char *const end = bytes + size;
    while (consumed < size) {
        // The bytes up to the next CR or LF continue the current line. The CR search stops at the next LF, so
        // a stream without CR is not searched again and again to its end.
        const char *start = bytes + consumed;
        const auto *lf = static_cast<const char *>(memchr(start, LF, size_t(end - start)));
        const char *limit = lf ? lf : end;
        const auto *cr = static_cast<const char *>(memchr(start, CR, size_t(limit - start)));
        const char *stop = cr ? cr : limit;
        if (stop > start) {
            afterCR = false;
            const auto run = size_t(stop - start);
            if (line.size() + run > std::size_t(maxLineBytes)) {
                // As byte by byte: the byte that makes the line too long is taken, and throws.
                const std::size_t taken = std::size_t(maxLineBytes) + 1 - line.size();
                line.append(start, taken);
                consumed += qsizetype(taken);
                lineTooLong();
            }
            line.append(start, run);
            consumed += qsizetype(run);
        }
        if (stop == end)
            break;
        ++consumed;
        if (std::optional<OperationsSnapshot> snapshot = lineEnd(quint8(*stop)))
            return snapshot;
    }
    return std::nullopt;
}

std::optional<OperationsSnapshot> OperationsByteParser::lineEnd(quint8 byte)
{
    const char b = char(byte);
    if (b == LF && afterCR) {
        afterCR = false;
        return std::nullopt;
    }

    afterCR = b == CR;
    if (!validUtf8(line.data(), qsizetype(line.size())))
        throw PhoneError(QStringLiteral("El stream no contiene texto UTF-8 válido."));
    // QString::fromUtf8 would drop a leading byte-order mark from every line; only the first line loses it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(QByteArrayView(line.data(), qsizetype(line.size())));
    line.clear();
    if (firstLine) {
        firstLine = false;
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
    }
    return events.append(text);
}

} // namespace tarnel
