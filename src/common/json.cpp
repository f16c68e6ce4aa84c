/*
 * Checks and converts JSON in both directions. The decoders throw a DecodeError with an empty
 * path, which their callers extend level by level through nested(). The pieces functions scan raw
 * text without parsing it and cut lists of objects into views; where the text is not plain enough
 * they give -1 or nothing, which travels up so that the caller can decode the whole text instead.
 * The views do not own their bytes, so the text must outlive them. Value is an ordered tree,
 * written recursively into one buffer or converted to and from Qt's JSON types.
 */
#include "common/json.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarnel::json {

// The base class is initialised before the members, so what() gets its text, "path: problem" or
// the bare problem, before both strings are moved from.
DecodeError::DecodeError(QString path, QString problem)
    : std::runtime_error((path.isEmpty() ? problem : QStringLiteral("%1: %2").arg(path, problem)).toStdString())
    , m_path(std::move(path))
    , m_problem(std::move(problem))
{
}

QString DecodeError::message() const
{
    if (m_path.isEmpty())
        return QStringLiteral("La respuesta del servidor no tiene el formato esperado (%1).").arg(m_problem);
    return QStringLiteral("La respuesta del servidor no tiene el formato esperado: el campo «%1» %2.")
        .arg(m_path, m_problem);
}

// Builds the path from the inside out as the error passes up: "name" seen from "[2]" becomes
// "[2].name", and that seen from "items" becomes "items[2].name".
DecodeError DecodeError::nested(const QString &outer) const
{
    // An empty path means the value itself was at fault, so the outer key is the whole path and no
    // separator is left dangling.
    if (m_path.isEmpty())
        return DecodeError(outer, m_problem);
    const QString sep = m_path.startsWith(QLatin1Char('[')) ? QString() : QStringLiteral(".");
    return DecodeError(outer + sep + m_path, m_problem);
}

// The words complete the sentence made by typeProblem, "debe ser … y es …", so each must read
// correctly after "es".
static const char *kindName(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null:
        return "nulo";
    case QJsonValue::Bool:
        return "un valor lógico";
    case QJsonValue::Double:
        return "un número";
    case QJsonValue::String:
        return "un texto";
    case QJsonValue::Array:
        return "una lista";
    case QJsonValue::Object:
        return "un objeto";
    case QJsonValue::Undefined:
        return "ausente";
    }
    return "desconocido";
}

QString typeProblem(const char *expected, const QJsonValue &found)
{
    return QStringLiteral("debe ser %1 y es %2").arg(QString::fromUtf8(expected), QString::fromUtf8(kindName(found)));
}

QString Codec<QString>::decode(const QJsonValue &v)
{
    // Qt's toString() gives an empty string for a value of another type, so without this check a
    // number would pass as an empty text. The decoders below check first for the same reason.
    if (!v.isString())
        throw DecodeError({}, typeProblem("un texto", v));
    return v.toString();
}

bool Codec<bool>::decode(const QJsonValue &v)
{
    if (!v.isBool())
        throw DecodeError({}, typeProblem("un valor lógico", v));
    return v.toBool();
}

double Codec<double>::decode(const QJsonValue &v)
{
    if (!v.isDouble())
        throw DecodeError({}, typeProblem("un número", v));
    return v.toDouble();
}

QJsonObject Codec<QJsonObject>::decode(const QJsonValue &v)
{
    if (!v.isObject())
        throw DecodeError({}, typeProblem("un objeto", v));
    return v.toObject();
}

// Takes one of two routes: values Qt holds as 64-bit integers are compared exactly, the others are
// checked as doubles before they are converted.
qint64 decodeInteger(const QJsonValue &v, qint64 min, qint64 max)
{
    if (!v.isDouble())
        throw DecodeError({}, typeProblem("un número entero", v));
    // Qt keeps integers that fit in 64 bits exactly; anything else arrives as a double.
    const QVariant variant = v.toVariant();
    if (variant.typeId() == QMetaType::LongLong) {
        const qint64 i = variant.toLongLong();
        if (i < min || i > max)
            throw DecodeError({}, QStringLiteral("está fuera de rango"));
        return i;
    }
    const double d = v.toDouble();
    // Rejects 5.5, whose truncation differs from it. The finite test is needed as well, because an
    // infinity equals its own truncation.
    if (!std::isfinite(d) || std::trunc(d) != d)
        throw DecodeError({}, QStringLiteral("debe ser un número entero"));
    // 2^63 itself is not representable in qint64; compare in double space with care.
    if (d < double(min) || d >= 9223372036854775808.0 || d > double(max))
        throw DecodeError({}, QStringLiteral("está fuera de rango"));
    const qint64 i = static_cast<qint64>(d);
    // Checked again as integers because double(min) and double(max) may have been rounded: near
    // 2^63 neighbouring doubles lie far more than 1 apart, so the comparison above can let a value
    // just outside the range through.
    if (i < min || i > max)
        throw DecodeError({}, QStringLiteral("está fuera de rango"));
    return i;
}

bool Reader::has(const char *key) const
{
    const auto found = m_object.constFind(QLatin1String(key));
    return found != m_object.constEnd() && !(*found).isNull();
}

QJsonValue parse(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodeError({}, QStringLiteral("no es JSON válido"));
    if (doc.isArray())
        return doc.array();
    if (doc.isObject())
        return doc.object();
    return QJsonValue(QJsonValue::Null);
}

namespace pieces {

namespace {

// Qt's parser refuses a document nested deeper than 1024 levels; a piece stands one or two levels below its
// document's top, so pieces nested anywhere near that are left to the whole text.
constexpr int deepest = 1000;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// May return text.size(), so callers test the bound before they read the character there.
qsizetype skipSpace(QByteArrayView text, qsizetype at)
{
    while (at < text.size() && isSpace(text[at]))
        ++at;
    return at;
}

// Just past the string whose opening quote is at `at`; -1 when it does not close.
qsizetype skipString(QByteArrayView text, qsizetype at)
{
    const char *const bytes = text.data();
    for (++at; at < text.size(); ++at) {
        const auto *quote = static_cast<const char *>(memchr(bytes + at, '"', size_t(text.size() - at)));
        if (!quote)
            return -1;
        at = quote - bytes;
        // The quote closes the string unless an odd number of backslashes stands right before it.
        qsizetype backslashes = 0;
        // Cannot run off the front: the string's opening quote is not a backslash and stops the
        // count. One backslash before the quote (\") leaves the string open, two (\\") are an
        // escaped backslash and the quote closes it.
        while (bytes[at - 1 - backslashes] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0)
            return at + 1;
    }
    return -1;
}

// Just past the object or array opening at `at` (strings and nesting followed, the kinds of brackets not
// matched: the piece's own parse checks them); -1 when it does not close or nests too deep.
qsizetype skipContainer(QByteArrayView text, qsizetype at)
{
    int depth = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            at = skipString(text, at);
            if (at < 0)
                return -1;
            // skipString already stands past the closing quote, so the step at the loop's end must
            // not be taken, or it would miss a bracket right after the string.
            continue;
        }
        if (c == '{' || c == '[') {
            // A thousand open levels pass and the next one gives up, which sends the text to the
            // whole decode rather than reporting an error here.
            if (++depth > deepest)
                return -1;
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return at + 1;
        }
        ++at;
    }
    return -1;
}

// Just past the value starting at `at`: a container or a string, or a bare word or number up to the next
// punctuation (the whole text's parse checks it).
qsizetype skipValue(QByteArrayView text, qsizetype at)
{
    if (at >= text.size())
        return -1;
    if (text[at] == '{' || text[at] == '[')
        return skipContainer(text, at);
    if (text[at] == '"')
        return skipString(text, at);
    const qsizetype start = at;
    while (at < text.size() && text[at] != ',' && text[at] != '}' && text[at] != ']' && !isSpace(text[at]))
        ++at;
    // No character consumed means there is no value, as after the colon in {"a":,}.
    return at > start ? at : -1;
}

// The object elements of the array running from `at` (its opening bracket); `end` becomes just past it.
std::optional<std::vector<QByteArrayView>> elementsAt(QByteArrayView text, qsizetype at, qsizetype &end)
{
    std::vector<QByteArrayView> elements;
    if (at >= text.size() || text[at] != '[')
        return std::nullopt;
    at = skipSpace(text, at + 1);
    if (at < text.size() && text[at] == ']') {
        end = at + 1;
        return elements;
    }
    for (;;) {
        // Also turns away a trailing comma: in [{},] the scan stands on the closing bracket here,
        // where an object must start.
        if (at >= text.size() || text[at] != '{')
            return std::nullopt;
        const qsizetype after = skipContainer(text, at);
        if (after < 0)
            return std::nullopt;
        elements.push_back(text.sliced(at, after - at));
        at = skipSpace(text, after);
        if (at >= text.size())
            return std::nullopt;
        if (text[at] == ']') {
            end = at + 1;
            return elements;
        }
        if (text[at] != ',')
            return std::nullopt;
        at = skipSpace(text, at + 1);
    }
}

} // namespace

std::optional<std::vector<QByteArrayView>> objectElements(QByteArrayView text)
{
    qsizetype end = 0;
    std::optional<std::vector<QByteArrayView>> elements = elementsAt(text, skipSpace(text, 0), end);
    if (!elements || skipSpace(text, end) != text.size())
        return std::nullopt;
    return elements;
}

// Walks the top-level members once, cutting the wanted lists and skipping other values. For the
// key "items", {"n":1,"items":[{},{}]} gives the rest {"n":1,"items":[]} and one list of two
// views. `keys` must name at least one member, since front() is read below.
std::optional<ListsCutOut> cutOutLists(QByteArrayView text, std::initializer_list<QByteArrayView> keys)
{
    ListsCutOut out;
    out.lists.resize(keys.size());
    // Where each list's value lies, to be replaced by "[]"; -1 while not seen.
    std::vector<std::pair<qsizetype, qsizetype>> ranges(keys.size(), {-1, -1});

    qsizetype at = skipSpace(text, 0);
    if (at >= text.size() || text[at] != '{')
        return std::nullopt;
    at = skipSpace(text, at + 1);
    bool empty = at < text.size() && text[at] == '}';
    if (empty)
        ++at;
    while (!empty) {
        if (at >= text.size() || text[at] != '"')
            return std::nullopt;
        const qsizetype keyEnd = skipString(text, at);
        if (keyEnd < 0)
            return std::nullopt;
        // keyEnd is just past the closing quote, so both quotes come off: for {"abc":1} at is 1
        // and keyEnd 6, which gives 3 characters from position 2.
        const QByteArrayView key = text.sliced(at + 1, keyEnd - at - 2);
        if (key.contains('\\'))
            return std::nullopt;
        at = skipSpace(text, keyEnd);
        if (at >= text.size() || text[at] != ':')
            return std::nullopt;
        at = skipSpace(text, at + 1);
        qsizetype valueEnd = -1;
        const auto wanted = std::find(keys.begin(), keys.end(), key);
        if (wanted != keys.end()) {
            const auto index = std::size_t(wanted - keys.begin());
            // A second list under the same key would overwrite the first, so a repeated key is
            // left to the whole text.
            if (ranges[index].first >= 0)
                return std::nullopt;
            std::optional<std::vector<QByteArrayView>> elements = elementsAt(text, at, valueEnd);
            if (!elements)
                return std::nullopt;
            // Stored by the key's place in `keys`, so callers find their lists in the order they
            // asked for, whatever the order in the text.
            out.lists[index] = std::move(*elements);
            ranges[index] = {at, valueEnd};
        } else {
            valueEnd = skipValue(text, at);
            if (valueEnd < 0)
                return std::nullopt;
        }
        at = skipSpace(text, valueEnd);
        if (at >= text.size())
            return std::nullopt;
        if (text[at] == '}') {
            ++at;
            break;
        }
        if (text[at] != ',')
            return std::nullopt;
        at = skipSpace(text, at + 1);
    }
    if (skipSpace(text, at) != text.size())
        return std::nullopt;

    // The copy below needs the ranges in text order. Sorting also brings any key not seen, still
    // at -1, to the front, so one test covers them all. The lists are already filed by index and
    // are not affected.
    std::sort(ranges.begin(), ranges.end());
    if (ranges.front().first < 0)
        return std::nullopt;
    qsizetype copied = 0;
    out.rest.reserve(text.size());
    // For {"a":[{}],"b":1} the range is 5 to 9: the first five bytes are copied, then "[]", and
    // the tail from 9 on follows after the loop.
    for (const auto &[start, end] : ranges) {
        out.rest.append(text.sliced(copied, start - copied));
        out.rest.append("[]");
        copied = end;
    }
    out.rest.append(text.sliced(copied));
    return out;
}

QJsonValue parseObject(QByteArrayView piece)
{
    QJsonParseError error{};
    // fromRawData wraps the bytes without copying them, so the piece must stay valid throughout
    // the parse.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromRawData(piece.data(), piece.size()), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw DecodeError({}, QStringLiteral("no es JSON válido"));
    return doc.object();
}

} // namespace pieces

Value Value::array(std::vector<Value> items)
{
    Value v;
    v.m_kind = Kind::Array;
    v.m_items = std::move(items);
    return v;
}

Value Value::object()
{
    Value v;
    v.m_kind = Kind::Object;
    return v;
}

// A replaced member keeps its place: inserting a, b and a again leaves the order a, b. The kind is
// not changed here, so start from object(); otherwise the members are not written out.
Value &Value::insert(const QString &key, Value value)
{
    for (auto &member : m_members) {
        if (member.first == key) {
            member.second = std::move(value);
            return *this;
        }
    }
    m_members.emplace_back(key, std::move(value));
    return *this;
}

Value &Value::appendMember(const QString &key, Value value)
{
    m_members.emplace_back(key, std::move(value));
    return *this;
}

// The pointer leads into the member vector, so a later insertion may invalidate it.
const Value *Value::find(const QString &key) const
{
    for (const auto &member : m_members)
        if (member.first == key)
            return &member.second;
    return nullptr;
}

// Leaves the kind as it is: only a value made by array() has its items written out.
void Value::append(Value value)
{
    m_items.push_back(std::move(value));
}

static void writeString(QByteArray &out, const QString &s)
{
    // QJsonDocument escapes exactly as JSON requires; reuse it for one string.
    const QByteArray wrapped = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    // Drops the array's own brackets: ["a"] becomes "a" with its quotes kept.
    out.append(wrapped.constData() + 1, wrapped.size() - 2);
}

static void writeValue(QByteArray &out, const Value &v)
{
    switch (v.kind()) {
    case Value::Kind::Null:
        out.append("null");
        break;
    case Value::Kind::Bool:
        out.append(v.toBool() ? "true" : "false");
        break;
    case Value::Kind::Integer:
        // Written from the integer itself, not through a double, so digits beyond 2^53 stay exact.
        out.append(QByteArray::number(v.toInteger()));
        break;
    case Value::Kind::Double: {
        const QByteArray wrapped = QJsonDocument(QJsonArray{v.toDouble()}).toJson(QJsonDocument::Compact);
        out.append(wrapped.constData() + 1, wrapped.size() - 2);
        break;
    }
    case Value::Kind::String:
        writeString(out, v.toString());
        break;
    case Value::Kind::Array: {
        out.append('[');
        bool first = true;
        for (const Value &item : v.items()) {
            if (!first)
                out.append(',');
            first = false;
            writeValue(out, item);
        }
        out.append(']');
        break;
    }
    case Value::Kind::Object: {
        out.append('{');
        bool first = true;
        for (const auto &[key, member] : v.members()) {
            if (!first)
                out.append(',');
            first = false;
            writeString(out, key);
            out.append(':');
            writeValue(out, member);
        }
        out.append('}');
        break;
    }
    }
}

QByteArray Value::serialize() const
{
    QByteArray out;
    writeValue(out, *this);
    return out;
}

QJsonValue Value::toQJsonValue() const
{
    switch (m_kind) {
    case Kind::Null:
        return QJsonValue(QJsonValue::Null);
    case Kind::Bool:
        return m_bool;
    case Kind::Integer:
        return m_int;
    case Kind::Double:
        return m_double;
    case Kind::String:
        return m_string;
    case Kind::Array: {
        QJsonArray array;
        for (const Value &item : m_items)
            array.append(item.toQJsonValue());
        return array;
    }
    case Kind::Object:
        return toQJsonObject();
    }
    return {};
}

QJsonObject Value::toQJsonObject() const
{
    QJsonObject object;
    // Should a key occur twice, the later value replaces the earlier one here, whereas serialize()
    // writes both; this is why appendMember needs distinct keys.
    for (const auto &[key, member] : m_members)
        object.insert(key, member.toQJsonValue());
    return object;
}

Value Value::fromQJsonValue(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return Value(value.toBool());
    case QJsonValue::Double: {
        // Keeps whole numbers in the Integer kind, so 5 is written back from m_int while 0.5 stays
        // a Double. The kind also counts when two Values are compared.
        const QVariant variant = value.toVariant();
        if (variant.typeId() == QMetaType::LongLong)
            return Value(variant.toLongLong());
        return Value(value.toDouble());
    }
    case QJsonValue::String:
        return Value(value.toString());
    case QJsonValue::Array: {
        Value out = Value::array();
        for (const QJsonValue &item : value.toArray())
            out.append(fromQJsonValue(item));
        return out;
    }
    case QJsonValue::Object: {
        Value out = Value::object();
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            out.appendMember(it.key(), fromQJsonValue(it.value()));
        return out;
    }
    // Undefined has no kind of its own in Value and becomes Null.
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return Value();
}

} // namespace tarnel::json
