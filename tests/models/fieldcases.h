#pragma once

// Table rows that change one field of an otherwise valid JSON record: a required field missing,
// null or of another type must fail; an optional field missing or null must decode.

#include "common/json.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QTest>

#include <optional>

namespace fieldcases {

enum class Kind { Text, Bool, Integer, TextList, ObjectList, Object };

// Columns: key (QString), value (QJsonValue; Undefined removes the key), ok (bool).
inline void addColumns()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("ok");
}

inline void row(const QString &key, const char *what, const QJsonValue &value, bool ok)
{
    QTest::addRow("%s %s", qPrintable(key), what) << key << value << ok;
}

// Values of another JSON type than the field's, plus numbers that are not 64-bit integers.
inline void addWrongTypes(const QString &key, Kind kind)
{
    switch (kind) {
    case Kind::Text:
        row(key, "as number", QJsonValue(5), false);
        row(key, "as bool", QJsonValue(true), false);
        row(key, "as object", QJsonObject(), false);
        break;
    case Kind::Bool:
        row(key, "as text", QJsonValue(QStringLiteral("true")), false);
        row(key, "as number", QJsonValue(1), false);
        break;
    case Kind::Integer:
        row(key, "as text", QJsonValue(QStringLiteral("5")), false);
        row(key, "as bool", QJsonValue(true), false);
        row(key, "non-integral", QJsonValue(1.5), false);
        row(key, "above int64", QJsonValue(1e19), false);
        row(key, "below int64", QJsonValue(-1e19), false);
        row(key, "negative", QJsonValue(-3), true);
        row(key, "integral written as double", QJsonValue(7.0), true);
        break;
    case Kind::TextList:
    case Kind::ObjectList:
        row(key, "as object", QJsonObject(), false);
        row(key, "as text", QJsonValue(QStringLiteral("[]")), false);
        break;
    case Kind::Object:
        row(key, "as list", QJsonArray(), false);
        row(key, "as text", QJsonValue(QStringLiteral("{}")), false);
        break;
    }
}

inline void addRequired(const QString &key, Kind kind)
{
    row(key, "missing", QJsonValue(QJsonValue::Undefined), false);
    row(key, "null", QJsonValue(QJsonValue::Null), false);
    addWrongTypes(key, kind);
}

inline void addOptional(const QString &key, Kind kind)
{
    row(key, "missing", QJsonValue(QJsonValue::Undefined), true);
    row(key, "null", QJsonValue(QJsonValue::Null), true);
    addWrongTypes(key, kind);
}

inline QJsonObject changed(QJsonObject object, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

inline QJsonObject without(QJsonObject object, const QString &key)
{
    object.remove(key);
    return object;
}

// Decodes T from `object` and checks the outcome; on failure the error must name `path`.
template <typename T> void check(const QJsonObject &object, bool ok, const QString &path)
{
    std::optional<tarnel::json::DecodeError> error;
    try {
        tarnel::json::decode<T>(QJsonValue(object));
    } catch (const tarnel::json::DecodeError &e) {
        error = e;
    }
    if (ok) {
        QVERIFY2(!error, error ? qPrintable(error->path() + QStringLiteral(": ") + error->problem()) : "");
    } else {
        QVERIFY2(error, "decoded although it must fail");
        QCOMPARE(error->path(), path);
    }
}

} // namespace fieldcases
