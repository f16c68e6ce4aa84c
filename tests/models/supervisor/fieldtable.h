#pragma once

// Field tables for the supervisor records: every required field missing, null or of another type
// must fail naming its path; every optional field missing or null must decode. Rows carry the record
// they belong to, so that one table covers a record and its nested parts.

#include "models/fieldcases.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QTest>

#include <functional>

namespace fieldtable {

using fieldcases::Kind;

// fieldcases lacks real numbers and text maps; they are added here.
enum class Extra { None, Number, TextMap };

struct Field {
    const char *key;
    Kind kind;
    bool required;
    Extra extra = Extra::None;
};

inline void addColumns()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("ok");
    // Where a failure is reported: the key itself, or an item inside it.
    QTest::addColumn<QString>("path");
}

inline void row(const QString &record, const QString &key, const char *what, const QJsonValue &value, bool ok,
    const QString &inside = QString())
{
    QTest::addRow("%s.%s %s", qPrintable(record), qPrintable(key), what)
        << record << key << value << ok << key + inside;
}

inline void addFields(const QString &record, std::initializer_list<Field> fields)
{
    for (const Field &f : fields) {
        const QString key = QString::fromLatin1(f.key);
        row(record, key, "missing", QJsonValue(QJsonValue::Undefined), !f.required);
        row(record, key, "null", QJsonValue(QJsonValue::Null), !f.required);
        switch (f.extra) {
        case Extra::Number:
            row(record, key, "as text", QJsonValue(QStringLiteral("5")), false);
            row(record, key, "as bool", QJsonValue(false), false);
            row(record, key, "as list", QJsonArray(), false);
            row(record, key, "integral", QJsonValue(7), true);
            row(record, key, "fraction", QJsonValue(-2.25), true);
            break;
        case Extra::TextMap:
            row(record, key, "as list", QJsonArray(), false);
            row(record, key, "as text", QJsonValue(QStringLiteral("{}")), false);
            row(record, key, "empty", QJsonObject(), true);
            row(record, key, "holding a number", QJsonObject{{QStringLiteral("c9"), 3}}, false, QStringLiteral(".c9"));
            break;
        case Extra::None: {
            // The wrong types of fieldcases, plus the edges of lists.
            switch (f.kind) {
            case Kind::Text:
                row(record, key, "as number", QJsonValue(5), false);
                row(record, key, "as bool", QJsonValue(true), false);
                row(record, key, "as object", QJsonObject(), false);
                break;
            case Kind::Bool:
                row(record, key, "as text", QJsonValue(QStringLiteral("true")), false);
                row(record, key, "as number", QJsonValue(1), false);
                break;
            case Kind::Integer:
                row(record, key, "as text", QJsonValue(QStringLiteral("5")), false);
                row(record, key, "as bool", QJsonValue(true), false);
                row(record, key, "non-integral", QJsonValue(1.5), false);
                row(record, key, "above int64", QJsonValue(1e19), false);
                row(record, key, "negative", QJsonValue(-3), true);
                row(record, key, "integral written as double", QJsonValue(7.0), true);
                break;
            case Kind::TextList:
                row(record, key, "as object", QJsonObject(), false);
                row(record, key, "as text", QJsonValue(QStringLiteral("[]")), false);
                row(record, key, "holding a number", QJsonArray{1}, false, QStringLiteral("[0]"));
                row(record, key, "empty", QJsonArray(), true);
                break;
            case Kind::ObjectList:
                row(record, key, "as object", QJsonObject(), false);
                row(record, key, "as text", QJsonValue(QStringLiteral("[]")), false);
                row(record, key, "holding a text", QJsonArray{QStringLiteral("x")}, false, QStringLiteral("[0]"));
                row(record, key, "empty", QJsonArray(), true);
                break;
            case Kind::Object:
                row(record, key, "as list", QJsonArray(), false);
                row(record, key, "as text", QJsonValue(QStringLiteral("{}")), false);
                break;
            }
            break;
        }
        }
    }
}

// The base object and the decoder of each record named in the table.
struct Record {
    QJsonObject base;
    std::function<void(const QJsonObject &, bool, const QString &)> check;
};

template <typename T> Record record(const QJsonObject &base)
{
    return Record{base, [](const QJsonObject &o, bool ok, const QString &path) { fieldcases::check<T>(o, ok, path); }};
}

inline void run(const QMap<QString, Record> &records)
{
    QFETCH(QString, record);
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(bool, ok);
    QFETCH(QString, path);
    QVERIFY2(records.contains(record), qPrintable(record));
    const Record &r = records[record];
    QVERIFY2(r.base.contains(key), "the base object must hold every field of the table");
    r.check(fieldcases::changed(r.base, key, value), ok, path);
}

} // namespace fieldtable
