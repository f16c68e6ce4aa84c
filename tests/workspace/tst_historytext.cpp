// The history's records as the platform sends them (strict decoding, the failing key named) and its Spanish
// labels and small texts.

#include "common/json.h"
#include "workspace/historyrecords.h"
#include "workspace/historytext.h"

#include <QJsonDocument>
#include <QTest>

using namespace tarnel;

namespace {

// Holds only the keys the decoding cases rely on. detailDecodes expects its id "c1", and the "call
// without createdAt" row writes its own call because this one has that key.
const char *callText = R"({"id":"c1","direction":"inbound","from":"300","to":"1001","state":"ended",
    "createdAt":"2024-03-10T15:00:00Z"})";

// Both arguments are spliced in as raw JSON, not quoted, so a row can pass "null" or "{}" to put a
// wrong type under a key.
QString detailText(const QString &events, const QString &attempts)
{
    // The three-argument arg() fills all the places in one pass, so a percent sign inside the
    // inserted JSON is not taken for another placeholder.
    return QStringLiteral(R"({"call":%1,"events":%2,"attempts":%3})")
        .arg(QString::fromUtf8(callText), events, attempts);
}

} // namespace

// Qt Test pairs each slot with the one of the same name plus _data, and runs it once per row.
// QFETCH finds a column by its name and type, so the two must change together. The fixture has no
// members, so no case depends on another having run.
class TestHistoryText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- Records ----
    void pageDecodes_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("calls");
        QTest::addColumn<QString>("next");
        QTest::newRow("empty") << R"({"calls":[]})" << 0 << "<none>";
        QTest::newRow("null next") << R"({"calls":[],"next":null})" << 0 << "<none>";
        // The leading space, the "%2F" and the "==" must all survive; trimming or percent-decoding
        // would change the cursor.
        QTest::newRow("opaque cursor kept as sent") << R"({"calls":[],"next":" a%2F b=="})" << 0 << " a%2F b==";
        QTest::newRow("unknown keys") << QStringLiteral(R"({"calls":[%1],"extra":{"x":1}})").arg(callText) << 1
                                      << "<none>";
    }
    void pageDecodes()
    {
        QFETCH(QString, json);
        QFETCH(int, calls);
        QFETCH(QString, next);
        const HistoryPage page = json::decode<HistoryPage>(json.toUtf8());
        QCOMPARE(page.calls.size(), calls);
        QCOMPARE(page.next.value_or(QStringLiteral("<none>")), next);
    }

    void detailDecodes()
    {
        // The first event's "at" is "x" and still decodes, so timestamps stay text at this stage
        // and are only parsed by the text functions. The extra key "more" is ignored.
        const HistoryDetail detail = json::decode<HistoryDetail>(detailText(
            R"([{"id":"e1","type":"call.created","at":"x","actor":"pbx","more":1},
                {"id":"e2","type":"call.ended","at":"2024-03-10T15:02:00Z","actor":"1001","reason":"hangup"}])",
            R"([{"extension":"1001","offeredAt":"2024-03-10T15:00:05Z","result":"ring_timeout"}])")
                                                                     .toUtf8());
        QCOMPARE(detail.call.id, QStringLiteral("c1"));
        QCOMPARE(detail.events.size(), 2);
        QVERIFY(!detail.events[0].reason.has_value());
        QCOMPARE(detail.events[1].reason, std::optional<QString>(QStringLiteral("hangup")));
        QCOMPARE(detail.attempts.size(), 1);
        const HistoryAttempt &attempt = detail.attempts[0];
        // The attempt's JSON has none of these three keys, and each must come out empty instead of
        // failing the decode.
        QVERIFY(!attempt.respondedAt && !attempt.answeredAt && !attempt.endedAt);
        QCOMPARE(attempt.result, QStringLiteral("ring_timeout"));
    }

    // A broken answer fails whole, and the error names the key.
    void detailRefused_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("path");
        // Written out by hand because detailText always emits an "attempts" key.
        QTest::newRow("attempts missing") << QStringLiteral(R"({"call":%1,"events":[]})").arg(callText) << "attempts";
        QTest::newRow("attempts null") << detailText("[]", "null") << "attempts";
        // Paths join object keys with dots and give array positions in brackets from zero, so the
        // first event's missing actor reads "events[0].actor".
        QTest::newRow("event without actor")
            << detailText(R"([{"id":"e1","type":"t","at":"a"}])", "[]") << "events[0].actor";
        // An empty object is not accepted as an empty list. The path stops at the key, since there
        // is no element to point to.
        QTest::newRow("events an object") << detailText("{}", "[]") << "events";
        QTest::newRow("numeric event id")
            << detailText(R"([{"id":1,"type":"t","at":"a","actor":"x"}])", "[]") << "events[0].id";
        // An event may omit its reason, as detailDecodes shows, but one that is present must still
        // be a string.
        QTest::newRow("reason of another type")
            << detailText(R"([{"id":"e","type":"t","at":"a","actor":"x","reason":5}])", "[]") << "events[0].reason";
        QTest::newRow("attempt without result")
            << detailText("[]", R"([{"extension":"1001","offeredAt":"x"}])") << "attempts[0].result";
        QTest::newRow("call without createdAt")
            << R"({"call":{"id":"c","direction":"inbound","from":"1","to":"2","state":"ended"},"events":[],"attempts":[]})"
            << "call.createdAt";
    }
    void detailRefused()
    {
        QFETCH(QString, json);
        QFETCH(QString, path);
        try {
            json::decode<HistoryDetail>(json.toUtf8());
            // Reached only when the decode did not throw; without it, a decoder that accepted the
            // row would pass unnoticed.
            QFAIL("decoded");
        } catch (const json::DecodeError &error) {
            QCOMPARE(error.path(), path);
        }
    }

    // ---- Labels ----
    void tables()
    {
        // The exact sizes pin the tables, so adding or removing an entry means changing the count
        // here as well.
        QCOMPARE(history::directions().size(), 3);
        QCOMPARE(history::reasons().size(), 28);
        QCOMPARE(history::eventLabels().size(), 12);
        QCOMPARE(
            history::eventLabels().value("call.contact_phone_updated"), QStringLiteral("Número telefónico confirmado"));
        QCOMPARE(history::directions().value("internal"), QStringLiteral("Interna"));
    }

    void reasonText_data()
    {
        QTest::addColumn<std::optional<QString>>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("absent") << std::optional<QString>() << QStringLiteral("\u2014");
        QTest::newRow("known") << std::optional<QString>("ring_timeout") << QStringLiteral("Agente no respondió");
        // A code without a label is shown as it came, so a new reason from the platform stays
        // visible.
        QTest::newRow("unknown") << std::optional<QString>("new_code") << QStringLiteral("new_code");
        // An empty code counts as present: it gives empty text, not the dash used for an absent
        // one.
        QTest::newRow("empty") << std::optional<QString>("") << QString();
        QTest::newRow("case matters") << std::optional<QString>("Hangup") << QStringLiteral("Hangup");
    }
    void reasonText()
    {
        QFETCH(std::optional<QString>, code);
        QFETCH(QString, text);
        QCOMPARE(history::reasonText(code), text);
    }

    void pretty_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Twelve digits here: the leading 57 is dropped and the other ten are grouped 3-3-4.
        QTest::newRow("country code") << "+57 300 123 4567"
                                      << "300 123 4567";
        QTest::newRow("ten digits") << "3001234567"
                                    << "300 123 4567";
        QTest::newRow("extension") << "101"
                                   << "101";
        // Below ten digits the text comes back untouched, its own spaces included.
        QTest::newRow("nine digits unchanged") << "300 123 456"
                                               << "300 123 456";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("sip address") << "sip:3001234567@pbx.test"
                                     << "300 123 4567";
        // Ten Arabic-Indic digits are grouped like ASCII ones and keep their script, so a digit
        // test limited to '0' to '9' would break this row.
        QTest::newRow("other script digits") << QStringLiteral("٣٠٠١٢٣٤٥٦٧") << QStringLiteral("٣٠٠ ١٢٣ ٤٥٦٧");
    }
    void pretty()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(history::pretty(text), shown);
    }

    void party_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("name") << "1001" << std::optional<QString>("Ana") << QStringLiteral("Ana \u00B7 Ext. 1001");
        // Beside a name the number is not grouped; without one, as in the next row, it gets the
        // same grouping as in pretty.
        QTest::newRow("name keeps the raw number")
            << "3001234567" << std::optional<QString>("Ana") << QStringLiteral("Ana \u00B7 Ext. 3001234567");
        QTest::newRow("empty name") << "3001234567" << std::optional<QString>("") << "300 123 4567";
        QTest::newRow("no name") << "101" << std::optional<QString>() << "101";
    }
    void party()
    {
        QFETCH(QString, number);
        QFETCH(std::optional<QString>, name);
        QFETCH(QString, shown);
        QCOMPARE(history::party(number, name), shown);
    }

    void destinationOf_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("to");
        QTest::addColumn<std::optional<QString>>("contact");
        QTest::addColumn<QString>("shown");
        // For an outbound call the contact phone wins over "to", so 999 is not shown.
        QTest::newRow("outbound contact") << "outbound"
                                          << "999" << std::optional<QString>("+57 3001234567") << "300 123 4567";
        QTest::newRow("outbound empty contact") << "outbound"
                                                << "3001234567" << std::optional<QString>("") << "300 123 4567";
        // An inbound call ignores the contact phone, and an empty "to" reads as the queue.
        QTest::newRow("inbound to the queue") << "inbound"
                                              << "" << std::optional<QString>("3001234567") << "Cola";
        QTest::newRow("inbound to an extension") << "inbound"
                                                 << "1001" << std::optional<QString>() << "1001";
    }
    void destinationOf()
    {
        QFETCH(QString, direction);
        QFETCH(QString, to);
        QFETCH(std::optional<QString>, contact);
        QFETCH(QString, shown);
        WorkspaceHistoryCall call;
        call.direction = direction;
        call.to = to;
        call.contactPhone = contact;
        QCOMPARE(history::destinationOf(call), shown);
    }

    void seconds_data()
    {
        QTest::addColumn<std::optional<QString>>("from");
        QTest::addColumn<std::optional<QString>>("to");
        QTest::addColumn<std::optional<qint64>>("result");
        const std::optional<QString> ten("2024-03-10T10:00:00Z");
        const std::optional<QString> later("2024-03-10T10:01:30.900Z");
        // The gap is 90.9 seconds and gives 90: cut, not rounded.
        QTest::newRow("fraction dropped") << ten << later << std::optional<qint64>(90);
        // The gap is negative here and is clamped to zero, while a missing or unparsable end gives
        // no value at all.
        QTest::newRow("swapped") << later << ten << std::optional<qint64>(0);
        QTest::newRow("absent") << ten << std::optional<QString>() << std::optional<qint64>();
        QTest::newRow("unparsable") << std::optional<QString>("ayer") << ten << std::optional<qint64>();
        // 05:00 at -05:00 is 10:00 UTC, so the gap is zero; ignoring the offset would give 18000.
        QTest::newRow("offsets") << std::optional<QString>("2024-03-10T05:00:00-05:00") << ten
                                 << std::optional<qint64>(0);
    }
    void seconds()
    {
        QFETCH(std::optional<QString>, from);
        QFETCH(std::optional<QString>, to);
        QFETCH(std::optional<qint64>, result);
        QCOMPARE(history::seconds(from, to), result);
    }

    void clock_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("5") << qint64(5) << "0:05";
        QTest::newRow("754") << qint64(754) << "12:34";
        // 62 * 60 + 5 = 3725: minutes run past 59, and only the seconds are padded to two digits.
        QTest::newRow("3725 has no hours") << qint64(3725) << "62:05";
    }
    void clock()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(history::clock(seconds), text);
    }

    // Bogota days: a few minutes after midnight UTC is still the day before.
    void days_data()
    {
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("time");
        // 00:10 UTC less five hours is 19:10 on the 10th, so the weekday and the date both move
        // back.
        QTest::newRow("after midnight UTC") << "2024-03-11T00:10:00Z" << QStringLiteral("dom 10 mar") << "19:10";
        QTest::newRow("afternoon") << "2024-03-04T20:00:00.250Z" << QStringLiteral("lun 4 mar") << "15:00";
        QTest::newRow("not a timestamp") << "ayer" << QString() << QString();
    }
    void days()
    {
        QFETCH(QString, iso);
        QFETCH(QString, day);
        QFETCH(QString, time);
        QCOMPARE(history::shortDay(iso), day);
        QVERIFY(!history::shortDay(iso).contains(u'.'));
        QCOMPARE(history::timeOf(iso), time);
    }
};

// The guiless main creates a QCoreApplication, so the functions tested here must not need a GUI
// application.
QTEST_GUILESS_MAIN(TestHistoryText)
#include "tst_historytext.moc"
