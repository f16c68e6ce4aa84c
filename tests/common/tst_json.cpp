#include "common/json.h"

#include <QTest>

using namespace tarnel::json;

namespace {

struct Inner {
    QString slug;
    qint64 count = 0;

    static Inner fromJson(const QJsonObject &o)
    {
        Reader r(o);
        return {r.required<QString>("slug"), r.required<qint64>("count")};
    }
    Value toJson() const { return Writer().add("slug", slug).add("count", count); }
};

struct Outer {
    QString id;
    std::optional<QString> note;
    std::optional<Inner> inner;
    QList<Inner> list;
    int small = 0;
    bool flag = false;

    static Outer fromJson(const QJsonObject &o)
    {
        Reader r(o);
        return {r.required<QString>("id"), r.optional<QString>("note"), r.optional<Inner>("inner"),
            r.required<QList<Inner>>("list"), r.required<int>("small"), r.required<bool>("flag")};
    }
    Value toJson() const
    {
        return Writer()
            .add("id", id)
            .add("note", note)
            .add("inner", inner)
            .add("list", list)
            .add("small", small)
            .add("flag", flag);
    }
};

const QByteArray kValid
    = R"({"id":"x","inner":{"slug":"a","count":1},"list":[{"slug":"b","count":2}],"small":3,"flag":true})";

} // namespace

class TestJson : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodesValidRecord()
    {
        const Outer o = decode<Outer>(kValid);
        QCOMPARE(o.id, QStringLiteral("x"));
        QVERIFY(!o.note);
        QCOMPARE(o.inner->count, 1);
        QCOMPARE(o.list.size(), 1);
        QCOMPARE(o.list[0].slug, QStringLiteral("b"));
    }

    void rejects_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        QTest::newRow("missing required") << QByteArray(R"({"list":[],"small":1,"flag":true})") << "id";
        QTest::newRow("null required") << QByteArray(R"({"id":null,"list":[],"small":1,"flag":true})") << "id";
        QTest::newRow("wrong type") << QByteArray(R"({"id":5,"list":[],"small":1,"flag":true})") << "id";
        QTest::newRow("optional of wrong type")
            << QByteArray(R"({"id":"x","note":5,"list":[],"small":1,"flag":true})") << "note";
        QTest::newRow("nested missing") << QByteArray(
            R"({"id":"x","inner":{"slug":"a"},"list":[],"small":1,"flag":true})")
                                        << "inner.count";
        QTest::newRow("list entry bad") << QByteArray(
            R"({"id":"x","list":[{"slug":"a","count":1},{"slug":"b"}],"small":1,"flag":true})")
                                        << "list[1].count";
        QTest::newRow("non-integral") << QByteArray(R"({"id":"x","list":[],"small":1.5,"flag":true})") << "small";
        QTest::newRow("int out of range")
            << QByteArray(R"({"id":"x","list":[],"small":2147483648,"flag":true})") << "small";
        QTest::newRow("int64 out of range")
            << QByteArray(R"({"id":"x","inner":{"slug":"a","count":1e19},"list":[],"small":1,"flag":true})")
            << "inner.count";
        QTest::newRow("bool as number") << QByteArray(R"({"id":"x","list":[],"small":1,"flag":1})") << "flag";
        QTest::newRow("number as string") << QByteArray(R"({"id":"x","list":[],"small":"1","flag":true})") << "small";
        QTest::newRow("not json") << QByteArray("{id:") << "";
        QTest::newRow("array at top") << QByteArray("[]") << "";
    }
    void rejects()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        try {
            decode<Outer>(json);
            QFAIL("decoded");
        } catch (const DecodeError &e) {
            QCOMPARE(e.path(), path);
            QVERIFY(!e.message().isEmpty());
        }
    }

    void integersAccepted_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("value");
        QTest::newRow("plain") << QByteArray(R"({"slug":"a","count":42})") << qint64(42);
        QTest::newRow("integral double") << QByteArray(R"({"slug":"a","count":5.0})") << qint64(5);
        QTest::newRow("exponent") << QByteArray(R"({"slug":"a","count":1e3})") << qint64(1000);
        QTest::newRow("negative") << QByteArray(R"({"slug":"a","count":-7})") << qint64(-7);
        QTest::newRow("beyond double precision")
            << QByteArray(R"({"slug":"a","count":9007199254740993})") << qint64(9007199254740993LL);
        QTest::newRow("int64 max") << QByteArray(R"({"slug":"a","count":9223372036854775807})")
                                   << std::numeric_limits<qint64>::max();
    }
    void integersAccepted()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, value);
        QCOMPARE(decode<Inner>(json).count, value);
    }

    void unknownKeysIgnored()
    {
        QCOMPARE(decode<Inner>(QByteArray(R"({"slug":"a","count":1,"extra":[1,2]})")).slug, QStringLiteral("a"));
    }

    void encodesInDeclarationOrderWithoutAbsent()
    {
        Outer o;
        o.id = QStringLiteral("z\"q");
        o.list = {Inner{QStringLiteral("b"), 2}};
        o.small = 3;
        QCOMPARE(o.toJson().serialize(),
            QByteArray("{\"id\":\"z\\\"q\",\"list\":[{\"slug\":\"b\",\"count\":2}],\"small\":3,\"flag\":false}"));
        // Round trip through the decoder.
        const Outer back = decode<Outer>(o.toJson().serialize());
        QCOMPARE(back.id, o.id);
        QVERIFY(!back.inner);
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
