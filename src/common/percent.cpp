/*
 * Percent-encodes text one code point at a time; the three named encoders differ only in the test
 * they hand to encode for what stays readable.
 */
#include "common/percent.h"

#include <QChar>
#include <QList>

namespace tarnel::percent {

QString encode(const QString &text, const std::function<bool(char32_t)> &keep)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size());
    // UCS-4 joins surrogate pairs, so a character beyond the BMP is tested and encoded whole.
    const QList<uint> codePoints = text.toUcs4();
    for (const uint cp : codePoints) {
        if (keep(cp)) {
            out.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&cp), 1));
            continue;
        }
        const QByteArray bytes = QString::fromUcs4(reinterpret_cast<const char32_t *>(&cp), 1).toUtf8();
        for (const char byte : bytes) {
            // Plain char may be signed; without the cast, byte 0xC3 could give a negative index
            // into hex. "é" is C3 A9 and becomes "%C3%A9".
            const auto b = static_cast<unsigned char>(byte);
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[b >> 4]));
            out.append(QLatin1Char(hex[b & 0xF]));
        }
    }
    return out;
}

QString encodeKeepingLettersAndNumbers(const QString &text)
{
    return encode(text, [](char32_t c) { return QChar::isLetter(c) || QChar::isMark(c) || QChar::isNumber(c); });
}

QString encodePathSegment(const QString &text)
{
    // Explicit ASCII ranges, since QChar::isLetter would also keep "é"; "a/b" becomes "a%2Fb".
    return encode(
        text, [](char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

QString encodeQueryValue(const QString &text)
{
    return encode(text, [](char32_t c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
            || c == '_' || c == '~';
    });
}

} // namespace tarnel::percent
