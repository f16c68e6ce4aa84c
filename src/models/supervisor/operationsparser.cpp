#include "models/supervisor/operationsparser.h"

#include "common/json.h"
#include "common/phoneerror.h"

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
        // Runs of ASCII, sixteen bytes at a time.
        while (i + 16 <= n) {
            quint64 words[2];
            memcpy(words, p + i, 16);
            if ((words[0] | words[1]) & 0x8080808080808080ULL)
                break;
            i += 16;
        }
        while (i < n && p[i] < 0x80)
            ++i;
        if (i >= n)
            break;
        const unsigned char b = p[i];
        if (b >= 0xC2 && b <= 0xDF) {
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

void requireUtf8(const char *bytes, qsizetype n)
{
    if (!validUtf8(bytes, n))
        throw PhoneError(QStringLiteral("El stream no contiene texto UTF-8 válido."));
}

// The first CR or LF in [from, end), or `end`. The CR search stops at the next LF, so a stream without CR is
// not searched again and again to its end.
const char *nextLineEnd(const char *from, const char *end)
{
    const auto *lf = static_cast<const char *>(memchr(from, LF, size_t(end - from)));
    const char *limit = lf ? lf : end;
    const auto *cr = static_cast<const char *>(memchr(from, CR, size_t(limit - from)));
    return cr ? cr : limit;
}

} // namespace

std::optional<OperationsSnapshot> OperationsEventParser::append(const QString &line)
{
    // A lone surrogate, which no valid stream can carry, becomes U+FFFD here as it would in the joined data.
    const QByteArray text = line.toUtf8();
    if (std::optional<QByteArray> data = appendFramed(text))
        return decode(*data);
    return std::nullopt;
}

std::optional<QByteArray> OperationsEventParser::appendFramed(QByteArrayView text)
{
    if (text.endsWith('\r'))
        text.chop(1);

    if (text.isEmpty()) {
        std::optional<QByteArray> completed;
        if (dataLines > 0 && event == QByteArrayView("operations"))
            completed = std::exchange(data, QByteArray());
        // Clean before decoding, so that a bad event does not spoil the next one.
        reset();
        return completed;
    }

    if (text.front() == ':')
        return std::nullopt;

    size += text.size();
    if (size > maxEventBytes)
        throw PhoneError(QStringLiteral("El evento de operación supera el tamaño permitido."));

    const qsizetype colon = text.indexOf(':');
    const QByteArrayView name = colon < 0 ? text : text.first(colon);
    QByteArrayView value = colon < 0 ? QByteArrayView() : text.sliced(colon + 1);
    if (value.startsWith(' '))
        value = value.sliced(1);

    if (name == QByteArrayView("event")) {
        event = value.toByteArray();
    } else if (name == QByteArrayView("data")) {
        if (dataLines++ > 0)
            data.append('\n');
        data.append(value);
    }
    return std::nullopt;
}

OperationsSnapshot OperationsEventParser::decode(const QByteArray &data)
{
    // A large tenant's calls and agents, nearly all of the text, are decoded a record at a time (json::pieces);
    // anything unusual, and every failure, is decoded whole as before.
    if (data.size() >= json::pieces::from) {
        if (const auto cut = json::pieces::cutOutLists(data, {QByteArrayView("calls"), QByteArrayView("agents")})) {
            try {
                OperationsSnapshot snapshot = json::decode<OperationsSnapshot>(cut->rest);
                snapshot.calls = json::pieces::decodeElements<LiveCall>(cut->lists[0]);
                snapshot.agents = json::pieces::decodeElements<LiveAgent>(cut->lists[1]);
                return snapshot;
            } catch (...) {
                // Decoded whole below, which reports the fault as it always has.
            }
        }
    }
    return json::decode<OperationsSnapshot>(data);
}

void OperationsEventParser::reset()
{
    event.clear();
    data.clear();
    dataLines = 0;
    size = 0;
}

void OperationsByteParser::lineTooLong()
{
    throw PhoneError(QStringLiteral("La línea del stream supera el tamaño permitido."));
}

std::optional<OperationsSnapshot> OperationsByteParser::append(const char *bytes, qsizetype size, qsizetype &consumed)
{
    if (std::optional<QByteArray> data = frame(bytes, size, consumed))
        return OperationsEventParser::decode(*data);
    return std::nullopt;
}

std::optional<QByteArray> OperationsByteParser::frame(const char *bytes, qsizetype size, qsizetype &consumed)
{
    consumed = 0;
    const char *const end = bytes + size;
    while (consumed < size) {
        const char *start = bytes + consumed;
        const char *stop = nextLineEnd(start, end);
        const auto run = qsizetype(stop - start);
        // A line that begins and ends in this run is read where it lies; any other goes through the buffer.
        const bool inPlace = run > 0 && stop != end && line.empty() && run <= maxLineBytes;
        if (run > 0) {
            afterCR = false;
            if (!inPlace) {
                if (line.size() + std::size_t(run) > std::size_t(maxLineBytes)) {
                    // As byte by byte: the byte that makes the line too long is taken, and throws.
                    const std::size_t taken = std::size_t(maxLineBytes) + 1 - line.size();
                    line.append(start, taken);
                    consumed += qsizetype(taken);
                    lineTooLong();
                }
                line.append(start, std::size_t(run));
                consumed += run;
            }
        }
        if (stop == end)
            break;
        const quint8 terminator = quint8(*stop);
        if (!inPlace) {
            ++consumed;
            if (std::optional<QByteArray> data = lineEnd(terminator))
                return data;
            continue;
        }
        consumed += run + 1;
        afterCR = terminator == CR;
        requireUtf8(start, run);
        if (std::optional<QByteArray> data = completeLine(QByteArrayView(start, run)))
            return data;
    }
    return std::nullopt;
}

std::optional<QByteArray> OperationsByteParser::lineEnd(quint8 byte)
{
    const char b = char(byte);
    if (b == LF && afterCR) {
        afterCR = false;
        return std::nullopt;
    }

    afterCR = b == CR;
    requireUtf8(line.data(), qsizetype(line.size()));
    // The line is taken out of the buffer before its event is looked at; both keep their capacity.
    ended.swap(line);
    line.clear();
    return completeLine(QByteArrayView(ended.data(), qsizetype(ended.size())));
}

std::optional<QByteArray> OperationsByteParser::completeLine(QByteArrayView text)
{
    if (firstLine) {
        firstLine = false;
        if (text.startsWith("\xEF\xBB\xBF"))
            text = text.sliced(3);
    }
    return events.appendFramed(text);
}

} // namespace tarnel
