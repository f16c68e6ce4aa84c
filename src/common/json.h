#pragma once

// Strict decoding and ordered encoding of the platform's JSON records.
//
// A required field that is missing, null or of another type fails the whole decode with a
// DecodeError naming the key; an optional field that is missing or null is absent; integers
// must be integral and in range; unknown keys are ignored. Encoding keeps the order in which
// a record writes its fields and leaves absent optionals out (QJsonObject would sort them).

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <concepts>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarnel::json {

class DecodeError : public std::runtime_error {
public:
    // `path` names the offending key ("company.mode", "[2].name"); `problem` says what is wrong.
    DecodeError(QString path, QString problem);

    const QString &path() const { return m_path; }
    const QString &problem() const { return m_problem; }
    // The Spanish sentence shown to the user.
    QString message() const;
    // The same error seen from one level up: `outer` is a key or an "[index]".
    DecodeError nested(const QString &outer) const;

private:
    QString m_path;
    QString m_problem;
};

// An encoded JSON value whose objects keep their members in insertion order.
class Value {
public:
    enum class Kind { Null, Bool, Integer, Double, String, Array, Object };

    Value() = default;
    Value(std::nullptr_t) { }
    Value(bool b)
        : m_kind(Kind::Bool)
        , m_bool(b)
    {
    }
    Value(int i)
        : m_kind(Kind::Integer)
        , m_int(i)
    {
    }
    Value(qint64 i)
        : m_kind(Kind::Integer)
        , m_int(i)
    {
    }
    Value(double d)
        : m_kind(Kind::Double)
        , m_double(d)
    {
    }
    Value(const QString &s)
        : m_kind(Kind::String)
        , m_string(s)
    {
    }
    Value(const char *s)
        : m_kind(Kind::String)
        , m_string(QString::fromUtf8(s))
    {
    }

    static Value array(std::vector<Value> items = {});
    static Value object();

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::Null; }

    // Object members; inserting a key that is already present replaces its value in place.
    Value &insert(const QString &key, Value value);
    // For members whose keys are known to differ (those of a map or of a parsed object): appended without
    // looking for the key, so that a large object is not built in quadratic time.
    Value &appendMember(const QString &key, Value value);
    const std::vector<std::pair<QString, Value>> &members() const { return m_members; }
    const Value *find(const QString &key) const;
    // Array items.
    void append(Value value);
    const std::vector<Value> &items() const { return m_items; }

    bool toBool() const { return m_bool; }
    qint64 toInteger() const { return m_int; }
    double toDouble() const { return m_kind == Kind::Integer ? double(m_int) : m_double; }
    const QString &toString() const { return m_string; }

    // Compact JSON text in member order.
    QByteArray serialize() const;
    // For Qt APIs that take QJsonValue; member order is lost there.
    QJsonValue toQJsonValue() const;
    QJsonObject toQJsonObject() const;
    static Value fromQJsonValue(const QJsonValue &value);

    friend bool operator==(const Value &, const Value &) = default;

private:
    Kind m_kind = Kind::Null;
    bool m_bool = false;
    qint64 m_int = 0;
    double m_double = 0;
    QString m_string;
    std::vector<Value> m_items;
    std::vector<std::pair<QString, Value>> m_members;
};

template <typename T>
concept Record = requires(const QJsonObject &o, const T &t)
{
    {
        T::fromJson(o)
        } -> std::same_as<T>;
};

template <typename T>
concept EncodableRecord = requires(const T &t)
{
    {
        t.toJson()
        } -> std::convertible_to<Value>;
};

// Codec<T>::decode(const QJsonValue&) throws DecodeError with an empty path;
// Codec<T>::encode(const T&) returns a Value.
template <typename T, typename = void> struct Codec;

QString typeProblem(const char *expected, const QJsonValue &found);

template <> struct Codec<QString> {
    static QString decode(const QJsonValue &v);
    static Value encode(const QString &s) { return Value(s); }
};

template <> struct Codec<bool> {
    static bool decode(const QJsonValue &v);
    static Value encode(bool b) { return Value(b); }
};

template <> struct Codec<double> {
    static double decode(const QJsonValue &v);
    static Value encode(double d) { return Value(d); }
};

// Integral and within [min, max], whether the text was written "5", "5.0" or "5e0".
qint64 decodeInteger(const QJsonValue &v, qint64 min, qint64 max);

template <typename I>
requires(std::integral<I> && !std::same_as<I, bool>) struct Codec<I> {
    static I decode(const QJsonValue &v)
    {
        return static_cast<I>(decodeInteger(v, std::numeric_limits<I>::min(), std::numeric_limits<I>::max()));
    }
    static Value encode(I i) { return Value(qint64(i)); }
};

template <> struct Codec<QJsonObject> {
    static QJsonObject decode(const QJsonValue &v);
    static Value encode(const QJsonObject &o) { return Value::fromQJsonValue(o); }
};

template <> struct Codec<QJsonValue> {
    // Any value, null included; kept as it came.
    static QJsonValue decode(const QJsonValue &v) { return v; }
    static Value encode(const QJsonValue &v) { return Value::fromQJsonValue(v); }
};

template <Record T> struct Codec<T> {
    static T decode(const QJsonValue &v)
    {
        if (!v.isObject())
            throw DecodeError({}, typeProblem("un objeto", v));
        return T::fromJson(v.toObject());
    }
    static Value encode(const T &t) requires EncodableRecord<T> { return t.toJson(); }
};

template <typename T> struct Codec<QList<T>> {
    static QList<T> decode(const QJsonValue &v)
    {
        if (!v.isArray())
            throw DecodeError({}, typeProblem("una lista", v));
        const QJsonArray array = v.toArray();
        QList<T> out;
        out.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            try {
                out.append(Codec<T>::decode(array.at(i)));
            } catch (const DecodeError &e) {
                throw e.nested(QStringLiteral("[%1]").arg(i));
            }
        }
        return out;
    }
    static Value encode(const QList<T> &list)
    {
        Value out = Value::array();
        for (const T &item : list)
            out.append(Codec<T>::encode(item));
        return out;
    }
};

// A JSON object used as a map from its keys to values of one type; every value must decode.
template <typename T> struct Codec<QMap<QString, T>> {
    static QMap<QString, T> decode(const QJsonValue &v)
    {
        if (!v.isObject())
            throw DecodeError({}, typeProblem("un objeto", v));
        const QJsonObject object = v.toObject();
        QMap<QString, T> out;
        for (auto it = object.begin(); it != object.end(); ++it) {
            try {
                out.insert(it.key(), Codec<T>::decode(it.value()));
            } catch (const DecodeError &e) {
                throw e.nested(it.key());
            }
        }
        return out;
    }
    static Value encode(const QMap<QString, T> &map)
    {
        Value out = Value::object();
        for (auto it = map.begin(); it != map.end(); ++it)
            out.appendMember(it.key(), Codec<T>::encode(it.value()));
        return out;
    }
};

// Reads the fields of one JSON object. Each field is looked up once and read where it lies (no QJsonValue
// copy of it is made unless its codec needs one).
class Reader {
public:
    explicit Reader(const QJsonObject &object)
        : m_object(object)
    {
    }

    const QJsonObject &object() const { return m_object; }
    bool has(const char *key) const;

    template <typename T> T required(const char *key) const
    {
        const auto found = m_object.constFind(QLatin1String(key));
        if (found == m_object.constEnd())
            throw DecodeError(QString::fromLatin1(key), QStringLiteral("falta"));
        const QJsonValueConstRef v = *found;
        if (v.isNull())
            throw DecodeError(QString::fromLatin1(key), QStringLiteral("es nulo"));
        return decodeAt<T>(key, v);
    }

    template <typename T> std::optional<T> optional(const char *key) const
    {
        const auto found = m_object.constFind(QLatin1String(key));
        if (found == m_object.constEnd())
            return std::nullopt;
        const QJsonValueConstRef v = *found;
        if (v.isNull())
            return std::nullopt;
        return decodeAt<T>(key, v);
    }

private:
    template <typename T> static T decodeAt(const char *key, QJsonValueConstRef v)
    {
        // Texts, most fields of most records, are read straight from the document.
        if constexpr (std::is_same_v<T, QString>) {
            if (v.isString())
                return v.toString();
        }
        try {
            return Codec<T>::decode(QJsonValue(v));
        } catch (const DecodeError &e) {
            throw e.nested(QString::fromLatin1(key));
        }
    }

    QJsonObject m_object;
};

// Writes the fields of one JSON object in the order they are added.
class Writer {
public:
    Writer()
        : m_value(Value::object())
    {
    }

    template <typename T> Writer &add(const char *key, const T &value)
    {
        m_value.insert(QString::fromLatin1(key), Codec<T>::encode(value));
        return *this;
    }

    template <typename T> Writer &add(const char *key, const std::optional<T> &value)
    {
        if (value)
            m_value.insert(QString::fromLatin1(key), Codec<T>::encode(*value));
        return *this;
    }

    Writer &add(const char *key, const char *value) { return add(key, QString::fromUtf8(value)); }

    Value value() const { return m_value; }
    operator Value() const { return m_value; }

private:
    Value m_value;
};

// Parses JSON text; text that is not JSON fails with a DecodeError.
QJsonValue parse(const QByteArray &bytes);

// Large texts are decoded a piece at a time: the objects of a long list are parsed and decoded one by one, each
// while it is still in the processor's caches, instead of as one document of many megabytes that no longer fits
// there and whose building, walking and freeing then cost more per record the larger it grows. The pieces are
// cut only where the text's own punctuation is plain; whatever else the text holds, and every failure, is left
// to the whole-text decoding, so a piecewise decode gives exactly what the whole text gives.
namespace pieces {

// Texts from this size on are cut into pieces.
inline constexpr qsizetype from = 64 * 1024;

// The elements of the JSON array that `text` holds, when each is an object and the array itself has only
// brackets, commas and whitespace (and only whitespace after it); nothing otherwise.
std::optional<std::vector<QByteArrayView>> objectElements(QByteArrayView text);

// The text of a JSON object with the values of the members `keys` replaced by empty lists (`rest`), and those
// values cut into their elements, when each key names one array of objects at the object's top level (once, and
// no key there is written with escapes, which could spell it otherwise); nothing otherwise.
struct ListsCutOut {
    QByteArray rest;
    std::vector<std::vector<QByteArrayView>> lists;
};
std::optional<ListsCutOut> cutOutLists(QByteArrayView text, std::initializer_list<QByteArrayView> keys);

// One piece, which must be a JSON object.
QJsonValue parseObject(QByteArrayView piece);

template <typename T> QList<T> decodeElements(const std::vector<QByteArrayView> &elements)
{
    QList<T> out;
    out.reserve(qsizetype(elements.size()));
    for (const QByteArrayView element : elements)
        out.append(Codec<T>::decode(parseObject(element)));
    return out;
}

template <typename T> struct ListOf {
};
template <typename T> struct ListOf<QList<T>> {
    using Element = T;
};

} // namespace pieces

template <typename T> T decode(const QJsonValue &value)
{
    return Codec<T>::decode(value);
}

template <typename T> T decode(const QByteArray &bytes)
{
    if constexpr (requires { typename pieces::ListOf<T>::Element; }) {
        if (bytes.size() >= pieces::from) {
            if (const auto elements = pieces::objectElements(bytes)) {
                try {
                    return pieces::decodeElements<typename pieces::ListOf<T>::Element>(*elements);
                } catch (...) {
                    // Decoded whole below, which reports the fault as it always has.
                }
            }
        }
    }
    return Codec<T>::decode(parse(bytes));
}

template <typename T> Value encode(const T &value)
{
    return Codec<T>::encode(value);
}

} // namespace tarnel::json
