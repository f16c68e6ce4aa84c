#pragma once

// Percent-encoders. Everything that comes from outside and goes into a URL path, a query or a
// keychain account name passes through one of these.

#include <QString>

#include <functional>

namespace tarnel::percent {

// Writes every character for which `keep` is false as its UTF-8 bytes, each "%XX" in upper case.
QString encode(const QString &text, const std::function<bool(char32_t)> &keep);

// Keeps the Unicode letter, mark and number categories.
QString encodeKeepingLettersAndNumbers(const QString &text);

// Keeps ASCII letters and digits only: an identifier in a path can never add a segment or a query.
QString encodePathSegment(const QString &text);

// A query value as RFC 3986 allows it: keeps only the unreserved ASCII characters (letters, digits,
// "-", ".", "_", "~"), so the value can never end the item ("&"), start another ("=") or the fragment.
QString encodeQueryValue(const QString &text);

} // namespace tarnel::percent
