/*
 * Exercises how JSON answers turn into pages of calls and contacts, and how periods and workspace
 * pages behave as values. Two builders give a valid call and a valid contact; the decoding tests
 * alter them through fieldcases and name the path an error should carry. The origin and
 * destination tests instead overwrite members of a decoded call. The period tests expect midnights
 * at UTC-5 while the process runs in another zone, so they rely on initTestCase() having set that
 * zone first.
 */
#include "models/workspacecontact.h"
#include "models/workspacehistory.h"
#include "models/workspacepage.h"

#include "fieldcases.h"

#include <QJsonArray>
#include <QSet>
#include <QTest>

#include <time.h>

using namespace tarnel;
using fieldcases::Kind;

// Lets periodStart_data() keep a period in a test column. The macro specialises a template of Qt's
// own, so it has to stand at global scope, before the anonymous namespace opens.
Q_DECLARE_METATYPE(tarnel::WorkspacePeriod)

namespace {

using Text = std::optional<QString>;
// Typed as the column type on purpose: Qt Test compares the type of a streamed value with that of
// its column, and a bare std::nullopt has a type of its own.
const Text none = std::nullopt;

// A call with its optional keys filled in, so that a test can null or replace one key and leave
// the rest valid. pages() recognises a call by the "state" key.
QJsonObject historyCallJson()
{
    return QJsonObject{
        {"id", "h-1"},
        {"direction", "inbound"},
        {"from", "+573001234567"},
        {"to", "601"},
        {"fromName", "Ana"},
        {"toName", "Recepción"},
        {"contactPhone", "3001234567"},
        {"state", "ended"},
        {"createdAt", "2024-05-06T15:00:00Z"},
        {"answeredAt", "2024-05-06T15:00:05Z"},
        {"endedAt", "2024-05-06T15:04:00Z"},
        {"endReason", "hangup"},
        {"queueEnteredAt", "2024-05-06T15:00:01Z"},
    };
}

// Must not gain a "state" key, because pages() would then take the contact for a call.
QJsonObject contactJson()
{
    return QJsonObject{{"id", "k-1"}, {"phone", "3001234567"}, {"name", "Ana Gómez"}, {"company", "Brisolda"},
        {"email", "ana@example.test"}, {"version", 2}};
}

// Reads the offset in the text and converts: "2024-02-29T23:59:00-05:00" becomes 04:59 UTC on 1
// March. Text without an offset would be read in the local zone, here Tokyo, so the rows spell out
// "Z" or "-05:00". Unparsable text gives an invalid value, which periodStart() checks for.
QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row.
class TestWorkspaceHistory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before the other slots and their tables, so the zone is in place before a date is
    // parsed or converted.
    void initTestCase()
    {
        // Far from Bogota, so that a result taken in the computer's zone would differ.
        qputenv("TZ", "Asia/Tokyo");
        // Makes the C library read TZ again; without it, conversions to local time could go on
        // using the zone found earlier.
        tzset();
    }

    // Decodes one call with its optional fields set and one with them null, then compares the
    // whole page. The expected values are listed by position, so a new or moved member of
    // WorkspaceHistoryCall has to be matched here.
    void decodesHistoryPage()
    {
        QJsonObject bare = historyCallJson();
        // The keys stay in the object with a null value, and the decoded members must then be
        // nullopt, not empty strings.
        for (const char *key :
            {"fromName", "toName", "contactPhone", "answeredAt", "endedAt", "endReason", "queueEnteredAt"})
            bare.insert(key, QJsonValue::Null);
        const auto page = json::decode<WorkspaceHistoryPage>(
            QJsonValue(QJsonObject{{"calls", QJsonArray{historyCallJson(), bare}}, {"next", "cursor-2"}}));
        const WorkspaceHistoryCall full{"h-1", "inbound", "+573001234567", "601", QStringLiteral("Ana"),
            QStringLiteral("Recepción"), QStringLiteral("3001234567"), "ended", "2024-05-06T15:00:00Z",
            QStringLiteral("2024-05-06T15:00:05Z"), QStringLiteral("2024-05-06T15:04:00Z"), QStringLiteral("hangup"),
            QStringLiteral("2024-05-06T15:00:01Z")};
        const WorkspaceHistoryCall empty{"h-1", "inbound", "+573001234567", "601", none, none, none, "ended",
            "2024-05-06T15:00:00Z", none, none, none, none};
        QCOMPARE(page, (WorkspaceHistoryPage{{full, empty}, QStringLiteral("cursor-2")}));
    }

    void historyCallFields_data()
    {
        fieldcases::addColumns();
        for (const char *key : {"id", "direction", "from", "to", "state", "createdAt"})
            fieldcases::addRequired(key, Kind::Text);
        // An empty "to" is valid input, unlike a missing one: originAndDestination() expects
        // "Cola" as the destination of such a call.
        fieldcases::row("to", "empty", QJsonValue(QString()), true);
        for (const char *key :
            {"fromName", "toName", "contactPhone", "answeredAt", "endedAt", "endReason", "queueEnteredAt"})
            fieldcases::addOptional(key, Kind::Text);
    }

    // The altered call comes second, after a valid one, so the expected path has index 1, as in
    // "calls[1].state". A decoder that reported index 0 whatever the element would be noticed.
    void historyCallFields()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        const QJsonObject page{
            {"calls", QJsonArray{historyCallJson(), fieldcases::changed(historyCallJson(), key, value)}}};
        fieldcases::check<WorkspaceHistoryPage>(page, ok, QStringLiteral("calls[1].") + key);
    }

    // Six cases for each of the two lists, twelve rows in all, about the page around the elements:
    // the list itself and the "next" cursor.
    void pages_data()
    {
        QTest::addColumn<QString>("listKey");
        QTest::addColumn<QJsonObject>("element");
        QTest::addColumn<QJsonValue>("next");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<Text>("cursor");
        for (const auto &[listKey, element] : {std::pair{QStringLiteral("calls"), historyCallJson()},
                 std::pair{QStringLiteral("contacts"), contactJson()}}) {
            const QByteArray name = listKey.toLatin1();
            QTest::addRow("%s, no next", name.constData())
                << listKey << element << QJsonValue(QJsonValue::Undefined) << true << none;
            QTest::addRow("%s, next null", name.constData())
                << listKey << element << QJsonValue(QJsonValue::Null) << true << none;
            QTest::addRow("%s, next", name.constData()) << listKey << element << QJsonValue("c2") << true << Text("c2");
            // An empty cursor is kept as an empty string; it is not turned into nullopt like a
            // null or missing one.
            QTest::addRow("%s, next empty", name.constData())
                << listKey << element << QJsonValue("") << true << Text("");
            QTest::addRow("%s, next a number", name.constData())
                << listKey << element << QJsonValue(2) << false << none;
            // The empty list key tells pages() to leave the list out. The element is still passed,
            // since it decides which page type is decoded.
            QTest::addRow("%s, list missing", name.constData())
                << QString() << element << QJsonValue(QJsonValue::Undefined) << false << none;
        }
    }

    // Builds the answer from the row, checks acceptance and error path, and for accepted rows
    // decodes again to look at the contents.
    void pages()
    {
        QFETCH(QString, listKey);
        QFETCH(QJsonObject, element);
        QFETCH(QJsonValue, next);
        QFETCH(bool, ok);
        QFETCH(Text, cursor);
        QJsonObject answer;
        if (!listKey.isEmpty())
            answer.insert(listKey, QJsonArray{element});
        answer = fieldcases::changed(answer, QStringLiteral("next"), next);
        // The element, not listKey, selects the type, because listKey is empty in the rows without
        // a list.
        const bool history = element.contains("state");
        // A missing list is reported under the name of the list, "calls" or "contacts"; the other
        // rejected row has a number as cursor and is reported under "next".
        const QString errorPath = listKey.isEmpty() ? (history ? "calls" : "contacts") : "next";
        if (history)
            fieldcases::check<WorkspaceHistoryPage>(answer, ok, errorPath);
        else
            fieldcases::check<WorkspaceContactPage>(answer, ok, errorPath);
        // The decoding below expects a valid answer, so rejected rows end here.
        if (!ok)
            return;
        if (history) {
            const auto page = json::decode<WorkspaceHistoryPage>(QJsonValue(answer));
            QCOMPARE(page.calls.size(), 1);
            QCOMPARE(page.next, cursor);
        } else {
            const auto page = json::decode<WorkspaceContactPage>(QJsonValue(answer));
            QCOMPARE(page.contacts.size(), 1);
            QCOMPARE(page.next, cursor);
        }
    }

    // The second comparison differs in the version alone, 2 against 3, which shows that equality
    // takes the version into account.
    void decodesContact()
    {
        const auto contact = json::decode<WorkspaceContact>(QJsonValue(contactJson()));
        QCOMPARE(contact, (WorkspaceContact{"k-1", "3001234567", "Ana Gómez", "Brisolda", "ana@example.test", 2}));
        QVERIFY(contact != (WorkspaceContact{"k-1", "3001234567", "Ana Gómez", "Brisolda", "ana@example.test", 3}));
    }

    // All six contact fields are required, unlike those of a call; "version" is the one that must
    // be an integer.
    void contactFields_data()
    {
        fieldcases::addColumns();
        for (const char *key : {"id", "phone", "name", "company", "email"})
            fieldcases::addRequired(key, Kind::Text);
        fieldcases::addRequired("version", Kind::Integer);
    }

    void contactFields()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        // The page holds a single contact, hence index 0 in the expected path.
        const QJsonObject page{{"contacts", QJsonArray{fieldcases::changed(contactJson(), key, value)}}};
        fieldcases::check<WorkspaceContactPage>(page, ok, QStringLiteral("contacts[0].") + key);
    }

    // The rows state the rule: a non-empty contact phone replaces the outside party, which is the
    // origin of an inbound call and the destination of an outbound one. Otherwise "from" and "to"
    // are shown, and an empty destination reads "Cola". So outbound to 3101112233 with contact
    // phone 3109876543 gives 3109876543 as the destination.
    void originAndDestination_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("to");
        QTest::addColumn<Text>("contactPhone");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("destination");
        QTest::newRow("inbound with contact phone") << "inbound"
                                                    << "601" << Text("3109876543") << "3109876543"
                                                    << "601";
        QTest::newRow("inbound, empty contact phone") << "inbound"
                                                      << "601" << Text("") << "+573001234567"
                                                      << "601";
        QTest::newRow("inbound, no contact phone") << "inbound"
                                                   << "601" << none << "+573001234567"
                                                   << "601";
        QTest::newRow("inbound to a queue") << "inbound"
                                            << "" << none << "+573001234567"
                                            << "Cola";
        QTest::newRow("inbound to a queue with contact phone") << "inbound"
                                                               << "" << Text("3109876543") << "3109876543"
                                                               << "Cola";
        QTest::newRow("outbound with contact phone") << "outbound"
                                                     << "3101112233" << Text("3109876543") << "+573001234567"
                                                     << "3109876543";
        QTest::newRow("outbound, empty contact phone") << "outbound"
                                                       << "3101112233" << Text("") << "+573001234567"
                                                       << "3101112233";
        QTest::newRow("outbound, nothing called") << "outbound"
                                                  << "" << none << "+573001234567"
                                                  << "Cola";
        QTest::newRow("internal") << "internal"
                                  << "102" << Text("3109876543") << "+573001234567"
                                  << "102";
        // The direction is compared with case: "Inbound" is not "inbound", so the contact phone is
        // ignored and the origin stays the "from" number.
        QTest::newRow("direction in capitals") << "Inbound"
                                               << "" << Text("3109876543") << "+573001234567"
                                               << "Cola";
        // Only an empty "to" becomes "Cola"; a space is returned unchanged.
        QTest::newRow("blank to is not empty") << "internal"
                                               << " " << none << "+573001234567"
                                               << " ";
    }

    void originAndDestination()
    {
        QFETCH(QString, direction);
        QFETCH(QString, to);
        QFETCH(Text, contactPhone);
        QFETCH(QString, origin);
        QFETCH(QString, destination);
        // Starts from a valid call and overwrites three members. "from" is left alone, which is
        // why +573001234567 appears as an origin in the table.
        WorkspaceHistoryCall call = json::decode<WorkspaceHistoryCall>(QJsonValue(historyCallJson()));
        call.direction = direction;
        call.to = to;
        call.contactPhone = contactPhone;
        QCOMPARE(call.origin(), origin);
        QCOMPARE(call.destination(), destination);
    }

    // Fixes the names and their order, and that converting to a raw value and back gives the same
    // page. The sizes are compared first: a failed QCOMPARE leaves the function, so the loop can't
    // index past the end of names.
    void workspacePages()
    {
        const QStringList names{"attentions", "callbacks", "appointments", "history", "contacts"};
        const QList<AgentWorkspacePage> all = AgentWorkspacePage::allCases();
        QCOMPARE(all.size(), names.size());
        // Uses hash and equality together: if two pages counted as equal, the set would end up
        // smaller than the list.
        QSet<AgentWorkspacePage> seen;
        for (qsizetype i = 0; i < all.size(); ++i) {
            QCOMPARE(all[i].rawValue(), names[i]);
            QCOMPARE(AgentWorkspacePage::fromRawValue(names[i]), std::optional(all[i]));
            seen.insert(all[i]);
        }
        QCOMPARE(seen.size(), all.size());
        QCOMPARE(all.first(), AgentWorkspacePage(AgentWorkspacePage::attentions));
        QVERIFY(all.first() != AgentWorkspacePage::callbacks);
        // Raw values must match exactly; other case, surrounding spaces, an empty text and an
        // unknown name all give nullopt.
        for (const char *text : {"Attentions", "ATTENTIONS", " attentions", "attentions ", "", "agenda"})
            QVERIFY2(!AgentWorkspacePage::fromRawValue(QString::fromLatin1(text)), text);
    }

    // The raw value of a period is its Spanish title and also its id, so changing a title changes
    // what fromRawValue() accepts.
    void periods()
    {
        const QStringList titles{"Hoy", "Esta semana", "Este mes"};
        const QList<WorkspacePeriod> all = WorkspacePeriod::allCases();
        // Also settles that there are three periods, which keeps titles[i] within range below.
        QCOMPARE(all, (QList<WorkspacePeriod>{WorkspacePeriod::today, WorkspacePeriod::week, WorkspacePeriod::month}));
        for (qsizetype i = 0; i < all.size(); ++i) {
            QCOMPARE(all[i].rawValue(), titles[i]);
            QCOMPARE(all[i].id(), titles[i]);
            QCOMPARE(WorkspacePeriod::fromRawValue(titles[i]), std::optional(all[i]));
        }
        QCOMPARE((QSet<WorkspacePeriod>(all.cbegin(), all.cend()).size()), 3);
        // "today" is the name of the enumerator, not a raw value, so it is refused like the
        // wrongly cased titles.
        for (const char *text : {"hoy", "HOY", "Esta Semana", "Este mes ", "today", ""})
            QVERIFY2(!WorkspacePeriod::fromRawValue(QString::fromLatin1(text)), text);
    }

    // Starts are midnights at UTC-5, hence 05:00 UTC, and weeks begin on Monday. For
    // 2024-05-07T03:00Z the clock in Bogota shows 22:00 on 6 May, so "today" starts at
    // 2024-05-06T05:00Z, although UTC and Tokyo are already on the 7th.
    void periodStart_data()
    {
        QTest::addColumn<WorkspacePeriod>("period");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("start");
        const WorkspacePeriod today = WorkspacePeriod::today;
        const WorkspacePeriod week = WorkspacePeriod::week;
        const WorkspacePeriod month = WorkspacePeriod::month;
        QTest::newRow("today, leap day late evening")
            << today << utc("2024-02-29T23:59:00-05:00") << utc("2024-02-29T05:00:00Z");
        QTest::newRow("today at midnight") << today << utc("2024-05-06T05:00:00Z") << utc("2024-05-06T05:00:00Z");
        // One millisecond before the next local midnight, so the day is still 6 May.
        QTest::newRow("today just before midnight")
            << today << utc("2024-05-07T04:59:59.999Z") << utc("2024-05-06T05:00:00Z");
        QTest::newRow("today, next day already in Tokyo and UTC")
            << today << utc("2024-05-07T03:00:00Z") << utc("2024-05-06T05:00:00Z");
        QTest::newRow("week, Sunday late evening")
            << week << utc("2024-05-12T23:30:00-05:00") << utc("2024-05-06T05:00:00Z");
        // Monday at midnight opens its own week; going back to the previous Monday, 6 May, would
        // be wrong.
        QTest::newRow("week, Monday midnight")
            << week << utc("2024-05-13T00:00:00-05:00") << utc("2024-05-13T05:00:00Z");
        QTest::newRow("week, Monday in UTC, Sunday in Bogota")
            << week << utc("2024-05-13T03:00:00Z") << utc("2024-05-06T05:00:00Z");
        QTest::newRow("week, Saturday") << week << utc("2024-05-11T12:00:00-05:00") << utc("2024-05-06T05:00:00Z");
        // 1 May 2024 is a Wednesday, so the week goes back two days into April. The next row does
        // the same across New Year.
        QTest::newRow("week across months") << week << utc("2024-05-01T08:00:00-05:00") << utc("2024-04-29T05:00:00Z");
        QTest::newRow("week across years") << week << utc("2025-01-01T08:00:00-05:00") << utc("2024-12-30T05:00:00Z");
        QTest::newRow("month, first day at midnight")
            << month << utc("2024-03-01T05:00:00Z") << utc("2024-03-01T05:00:00Z");
        QTest::newRow("month, last minute of March")
            << month << utc("2024-03-31T23:59:00-05:00") << utc("2024-03-01T05:00:00Z");
        // 04:00 UTC is 23:00 on 31 March in Bogota, so the month is still March.
        QTest::newRow("month, April in UTC, March in Bogota")
            << month << utc("2024-04-01T04:00:00Z") << utc("2024-03-01T05:00:00Z");
        QTest::newRow("month, January") << month << utc("2024-01-15T12:00:00Z") << utc("2024-01-01T05:00:00Z");
    }

    void periodStart()
    {
        QFETCH(WorkspacePeriod, period);
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, start);
        // Guards the table: Qt treats two invalid date-times as equal, so a mistyped row could
        // otherwise pass the comparison.
        QVERIFY(now.isValid() && start.isValid());
        const QDateTime result = period.start(now);
        QCOMPARE(result.toUTC(), start);
        // The same instant whatever zone `now` is written in.
        QCOMPARE(period.start(now.toLocalTime()).toUTC(), start);
    }

    // Without a fixed instant the exact start can't be listed, so the result is held between
    // bounds and its time of day is checked.
    void periodStartNow()
    {
        for (const WorkspacePeriod period : WorkspacePeriod::allCases()) {
            const QDateTime result = period.start();
            QVERIFY(result.isValid());
            QVERIFY(result <= QDateTime::currentDateTimeUtc());
            // The first of the month is less than 31 days back, even late on the 31st, so 32 days
            // leave a margin.
            QVERIFY(result > QDateTime::currentDateTimeUtc().addDays(-32));
            QCOMPARE(result.toOffsetFromUtc(-5 * 3600).time(), QTime(0, 0));
        }
    }

    // An invalid instant has to give an invalid start, not the start for the current time.
    void periodStartOfInvalidInstant()
    {
        for (const WorkspacePeriod period : WorkspacePeriod::allCases())
            QVERIFY(!period.start(QDateTime()).isValid());
    }
};

// Runs with a plain QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestWorkspaceHistory)
#include "tst_workspacehistory.moc"
