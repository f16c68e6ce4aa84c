/*
 * Checks how JSON text becomes records and records become text. Two sample records, Inner and
 * Outer, read their members through Reader and write them through Writer, and a failed decode is
 * judged by the path and problem of its DecodeError. Long lists can be split and decoded one
 * record at a time, so the same text is also decoded after a full parse and both outcomes must
 * agree. The last group cuts named lists out of an object's text and checks what is left and how
 * many elements each list had.
 */
#include "common/json.h"

#include <QTest>

#include <functional>
#include <variant>

using namespace tarnel::json;

namespace {

struct Inner {
    QString slug;
    // Held in 64 bits so that the tests can use whole numbers which a double cannot represent.
    qint64 count = 0;

    static Inner fromJson(const QJsonObject &o)
    {
        Reader r(o);
        // Braced initialisers are evaluated from left to right, so members are read in the order
        // written here and the first bad one decides the reported path.
        return {r.required<QString>("slug"), r.required<qint64>("count")};
    }
    Value toJson() const { return Writer().add("slug", slug).add("count", count); }
    // Comparing whole lists of records in piecewiseEqualsWhole depends on this operator.
    friend bool operator==(const Inner &, const Inner &) = default;
};

// Has one member for each kind of value the decoder tells apart: required and optional text, an
// optional nested record, a list of records, a 32-bit integer and a boolean.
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
        // The order of these calls is the order of the members in the text. Empty optionals are
        // passed in like the rest, and the encoding test expects them to be left out.
        return Writer()
            .add("id", id)
            .add("note", note)
            .add("inner", inner)
            .add("list", list)
            .add("small", small)
            .add("flag", flag);
    }
};

// "note" is left out on purpose, so the valid record also covers an absent optional.
const QByteArray kValid
    = R"({"id":"x","inner":{"slug":"a","count":1},"list":[{"slug":"b","count":2}],"small":3,"flag":true})";

// A list of `count` objects written by `element`, joined by `separator`: long enough to be decoded in pieces.
QByteArray listOf(const std::function<QByteArray(int)> &element, const QByteArray &separator = ",", int count = 3000)
{
    QByteArray text = "[";
    // The separator goes before every element but the first, so the text ends in the last element
    // and "]". Rows below rely on that when they use chopped(1) to take off just the closing
    // bracket.
    for (int i = 0; i < count; ++i)
        text += (i ? separator : QByteArray()) + element(i);
    return text + "]";
}

// Element 7 is {"slug":"s7","count":7}. With the index in both members, a record that is lost,
// repeated or out of place shows up in the comparison.
QByteArray plain(int i)
{
    return "{\"slug\":\"s" + QByteArray::number(i) + "\",\"count\":" + QByteArray::number(i) + "}";
}

// What a decode gave: the records, or the error's path and problem.
using Outcome = std::variant<QList<Inner>, std::pair<QString, QString>>;

// Turns a decode into a value that can be compared: alternative 0 holds the records, alternative 1
// the error. Only DecodeError is caught, so an exception of another type still escapes to the
// test.
Outcome outcomeOf(const std::function<QList<Inner>()> &decoding)
{
    try {
        return decoding();
    } catch (const DecodeError &e) {
        return std::pair(e.path(), e.problem());
    }
}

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
        // Nested members are joined by a dot and list entries are counted from zero, as in
        // "list[1].count". The path is empty when the text as a whole cannot be used, because no
        // member is to blame.
        QTest::addColumn<QString>("path");
        QTest::newRow("missing required") << QByteArray(R"({"list":[],"small":1,"flag":true})") << "id";
        // For a required member, null is treated like an absent one and reported at the same path.
        QTest::newRow("null required") << QByteArray(R"({"id":null,"list":[],"small":1,"flag":true})") << "id";
        QTest::newRow("wrong type") << QByteArray(R"({"id":5,"list":[],"small":1,"flag":true})") << "id";
        // Optional excuses a missing member, not one of the wrong type.
        QTest::newRow("optional of wrong type")
            << QByteArray(R"({"id":"x","note":5,"list":[],"small":1,"flag":true})") << "note";
        QTest::newRow("nested missing") << QByteArray(
            R"({"id":"x","inner":{"slug":"a"},"list":[],"small":1,"flag":true})")
                                        << "inner.count";
        QTest::newRow("list entry bad") << QByteArray(
            R"({"id":"x","list":[{"slug":"a","count":1},{"slug":"b"}],"small":1,"flag":true})")
                                        << "list[1].count";
        QTest::newRow("non-integral") << QByteArray(R"({"id":"x","list":[],"small":1.5,"flag":true})") << "small";
        // 2147483648 is one more than the largest 32-bit int, so it must be refused and not wrap
        // round to a negative number.
        QTest::newRow("int out of range")
            << QByteArray(R"({"id":"x","list":[],"small":2147483648,"flag":true})") << "small";
        // 1e19 is a whole number, but the largest qint64 is about 9.22e18, so the range check has
        // to refuse it.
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
        // The value counts, not the spelling: 5.0 and 1e3 are whole numbers and are accepted,
        // whereas 1.5 is refused in the table above.
        QTest::newRow("integral double") << QByteArray(R"({"slug":"a","count":5.0})") << qint64(5);
        QTest::newRow("exponent") << QByteArray(R"({"slug":"a","count":1e3})") << qint64(1000);
        QTest::newRow("negative") << QByteArray(R"({"slug":"a","count":-7})") << qint64(-7);
        // This is 2^53 + 1. A double would round it to 9007199254740992, so the row passes only if
        // the number is never taken through a double.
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

    // Long lists are decoded a record at a time; whatever the text holds, that gives exactly what decoding the whole
    // parsed text gives, records or error.
    void piecewiseEqualsWhole_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Says whether the text is split, not whether it decodes. A row can be true and still end
        // in an error, as with a missing field: the split succeeds and the record then fails.
        QTest::addColumn<bool>("inPieces");
        QTest::newRow("plain") << listOf(plain) << true;
        QTest::newRow("whitespace everywhere") << " \r\n\t"
                + listOf([](int i) { return "\n{ \"slug\" :\t\"a\" ,\r\"count\" : " + QByteArray::number(i) + " }\n"; },
                    " ,\t")
                + " \n" << true;
        // The slug contains an escaped quote, brackets and an escaped backslash just before its
        // closing quote. Splitting must skip all of it, or an element would seem to end inside the
        // text.
        QTest::newRow("quotes, backslashes and brackets in texts")
            << listOf([](int i) { return "{\"slug\":\"x\\\"}],[{\\\\\",\"count\":" + QByteArray::number(i) + "}"; })
            << true;
        // The slug is four backslashes, that is two escaped ones, so the quote after them does
        // close the text. Looking only at the character before the quote would get this wrong.
        QTest::newRow("backslash before the closing quote")
            << listOf([](int) { return QByteArray("{\"slug\":\"\\\\\\\\\",\"count\":1}"); }) << true;
        QTest::newRow("escaped key and characters") << listOf([](int) {
            return QByteArray("{\"sl\\u0075g\":\"\\u00f1\\ud83d\\ude00 Pe\\u00f1a\",\"count\":2}");
        }) << true;
        QTest::newRow("nested members ignored") << listOf([](int) {
            return QByteArray("{\"slug\":\"a\",\"count\":1,\"x\":{\"y\":[1,{\"z\":\"]}\"}],\"w\":null}}");
        }) << true;
        QTest::newRow("repeated key, the last wins")
            << listOf([](int i) { return "{\"slug\":\"a\",\"slug\":\"b\",\"count\":" + QByteArray::number(i) + "}"; })
            << true;
        // The spaces alone are as long as the threshold, so the text qualifies by length although
        // the list has no elements.
        QTest::newRow("empty list") << "[" + QByteArray(pieces::from, ' ') + "]" << true;
        // Left to the whole text.
        QTest::newRow("short list") << listOf(plain, ",", 10) << false;
        // The bad record is number 2345, and its path must carry the same index as when the whole
        // list is decoded.
        QTest::newRow("missing field far down the list")
            << listOf([](int i) { return i == 2345 ? QByteArray("{\"slug\":\"a\"}") : plain(i); }) << true;
        QTest::newRow("field of another type")
            << listOf([](int i) { return i == 17 ? QByteArray("{\"slug\":1,\"count\":1}") : plain(i); }) << true;
        // Only lists made up of objects are split; a single number or null among them leaves the
        // whole list to the ordinary parse.
        QTest::newRow("an element that is not an object")
            << listOf([](int i) { return i == 5 ? QByteArray("5") : plain(i); }) << false;
        QTest::newRow("null element") << listOf([](int i) { return i == 5 ? QByteArray("null") : plain(i); }) << false;
        QTest::newRow("trailing comma") << listOf(plain).chopped(1) + ",]" << false;
        QTest::newRow("missing comma") << listOf(plain, " ") << false;
        QTest::newRow("two commas") << listOf(plain, ",,") << false;
        QTest::newRow("garbage after the list") << listOf(plain) + " x" << false;
        QTest::newRow("a second list after it") << listOf(plain) + "[]" << false;
        QTest::newRow("unterminated") << listOf(plain).chopped(1) << false;
        QTest::newRow("byte-order mark first") << "\xEF\xBB\xBF" + listOf(plain) << false;
        QTest::newRow("an object at the top") << "{\"a\":" + listOf(plain) + "}" << false;
        // Splitting finds where elements end but does not check their contents. The invalid escape
        // therefore gets through the split, and the error must still match that of the full parse.
        QTest::newRow("bad text in an element")
            << listOf([](int i) { return i == 9 ? QByteArray("{\"slug\":\"a\\x\",\"count\":1}") : plain(i); }) << true;
        QTest::newRow("not UTF-8 in an element")
            << listOf([](int i) { return i == 9 ? QByteArray("{\"slug\":\"\xC0\xAF\",\"count\":1}") : plain(i); })
            << true;
        // "[1}]" closes its brackets in the wrong order but in the right number, so the element
        // still seems to end where it should. The next row leaves one bracket open, and there the
        // split gives up.
        QTest::newRow("mismatched brackets in an element")
            << listOf([](int i) { return i == 9 ? QByteArray("{\"slug\":\"a\",\"count\":1,\"x\":[1}]") : plain(i); })
            << true;
        QTest::newRow("unbalanced element")
            << listOf([](int i) { return i == 9 ? QByteArray("{\"slug\":\"a\",\"count\":1,\"x\":[1}") : plain(i); })
            << false;
        // 1020 arrays inside an object inside the list make 1022 levels, and the next row makes
        // 1032. An element decoded by itself is one level less deep than in its list, so close to
        // the limit the two ways could disagree; both rows are left to the full parse.
        QTest::newRow("nested as deep as the parser allows") << listOf([](int i) {
            return i == 9 ? "{\"slug\":\"a\",\"count\":1,\"x\":" + QByteArray(1020, '[') + QByteArray(1020, ']') + "}"
                          : plain(i);
        }) << false;
        QTest::newRow("nested deeper than the parser allows") << listOf([](int i) {
            return i == 9 ? "{\"slug\":\"a\",\"count\":1,\"x\":" + QByteArray(1030, '[') + QByteArray(1030, ']') + "}"
                          : plain(i);
        }) << false;
    }
    void piecewiseEqualsWhole()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, inPieces);
        // Both conditions count: the short list could be split but falls below the length
        // threshold, while the list with a trailing comma is long enough but cannot be split.
        QCOMPARE(json.size() >= pieces::from && pieces::objectElements(json).has_value(), inPieces);
        const Outcome piecewise = outcomeOf([&] { return decode<QList<Inner>>(json); });
        // Parsing first hands over a finished document, so this side never decodes in pieces and
        // serves as the reference.
        const Outcome whole = outcomeOf([&] { return decode<QList<Inner>>(parse(json)); });
        // Comes before the std::get calls below, which would throw if the two sides held different
        // alternatives.
        QCOMPARE(piecewise.index(), whole.index());
        if (piecewise.index() == 0)
            QCOMPARE(std::get<0>(piecewise), std::get<0>(whole));
        else
            QCOMPARE(std::get<1>(piecewise), std::get<1>(whole));
    }

    // A record may refuse a value with an error of its own; decoded in pieces, that refusal must not be reported
    // before what the whole text says (here: it is not JSON at all).
    void piecewiseLeavesOtherErrorsToTheWholeText()
    {
        struct Picky {
            static Picky fromJson(const QJsonObject &o)
            {
                // Throws something other than DecodeError, which the catch below does not handle,
                // so a refusal that gets out too early fails the test.
                if (Reader(o).required<QString>("slug") == QLatin1String("refused"))
                    throw std::runtime_error("refused");
                return {};
            }
        };
        // Record 3 is refused by its own type and record 2000 is not valid JSON. Going record by
        // record meets the refusal first, whereas a full parse fails before any record is made,
        // and that is the error expected.
        const QByteArray json = listOf([](int i) {
            return i == 3 ? QByteArray("{\"slug\":\"refused\"}") : i == 2000 ? QByteArray("{\"slug\":}") : plain(i);
        });
        // Makes sure the text really can be split; otherwise the test would pass without touching
        // the case it is about.
        QVERIFY(pieces::objectElements(json).has_value());
        try {
            decode<QList<Picky>>(json);
            QFAIL("decoded");
        } catch (const DecodeError &e) {
            QCOMPARE(e.problem(), QStringLiteral("no es JSON válido"));
        }
    }

    // Lists cut out of an object: only members at its top level, each named once and never with escapes.
    void cutOutLists_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QByteArray>("rest");
        // Sizes follow the order in which the names are asked for, "a" then "b", whatever their
        // order in the text.
        QTest::addColumn<QList<int>>("sizes");
        // The two objects of "a" are taken out and its brackets stay, and the "]" inside a text
        // does not end the list. "c" was not asked for, so it stays whole, nested "a" included.
        QTest::newRow("both") << QByteArray("{\"a\":[{},{\"x\":\"]\"}],\"n\":1,\"b\":[ ] ,\"c\":[{\"a\":[]}]}")
                              << QByteArray("{\"a\":[],\"n\":1,\"b\":[] ,\"c\":[{\"a\":[]}]}") << QList<int>{2, 0};
        // "b" comes first in the text with one object and "a" second with two, yet the sizes are
        // 2, 1. Spaces inside a cut list go; those around it stay.
        QTest::newRow("whitespace kept") << QByteArray(" {\n\"b\" : [{}] ,\"a\":[{} , {}]\t} ")
                                         << QByteArray(" {\n\"b\" : [] ,\"a\":[]\t} ") << QList<int>{2, 1};
        QTest::newRow("only nested") << QByteArray("{\"x\":{\"a\":[],\"b\":[]}}") << QByteArray() << QList<int>{};
        QTest::newRow("one missing") << QByteArray("{\"a\":[]}") << QByteArray() << QList<int>{};
        QTest::newRow("named twice") << QByteArray("{\"a\":[],\"b\":[],\"a\":[]}") << QByteArray() << QList<int>{};
        QTest::newRow("a key with an escape")
            << QByteArray("{\"a\":[],\"b\":[],\"\\u0061\":null}") << QByteArray() << QList<int>{};
        QTest::newRow("not a list") << QByteArray("{\"a\":null,\"b\":[]}") << QByteArray() << QList<int>{};
        QTest::newRow("a list of numbers") << QByteArray("{\"a\":[1],\"b\":[]}") << QByteArray() << QList<int>{};
        QTest::newRow("garbage after") << QByteArray("{\"a\":[],\"b\":[]}x") << QByteArray() << QList<int>{};
        QTest::newRow("missing comma") << QByteArray("{\"a\":[] \"b\":[]}") << QByteArray() << QList<int>{};
    }
    void cutOutLists()
    {
        QFETCH(QByteArray, json);
        QFETCH(QByteArray, rest);
        QFETCH(QList<int>, sizes);
        const auto cut = pieces::cutOutLists(json, {QByteArrayView("a"), QByteArrayView("b")});
        // An empty expected rest marks the rows where no cut may be made. It is all or nothing: if
        // one of the two lists is missing or unsuitable, neither is cut.
        QCOMPARE(cut.has_value(), !rest.isEmpty());
        if (!cut)
            return;
        QCOMPARE(cut->rest, rest);
        QCOMPARE(QList<int>({int(cut->lists[0].size()), int(cut->lists[1].size())}), sizes);
    }

    void unknownKeysIgnored()
    {
        QCOMPARE(decode<Inner>(QByteArray(R"({"slug":"a","count":1,"extra":[1,2]})")).slug, QStringLiteral("a"));
    }

    void encodesInDeclarationOrderWithoutAbsent()
    {
        // "note" and "inner" stay unset and must not appear in the text, while "flag" is written
        // although it still has its default: only empty optionals are left out.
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

// No window system is needed, so only a QCoreApplication is created and the test can run without a
// display.
QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
