/*
 * Feeds JSON answers to the decoders of the supervisor report records and checks the values,
 * defaults and error paths that come back. The builder functions in the anonymous namespace return
 * a complete, valid object on each call, and the tests decode it as it is or after damaging a copy
 * in one place. Field-by-field checks go through a shared table: one slot lists the fields of each
 * record, and its partner pairs the record names with a decoder and a sample. The remaining slots
 * check two calculations on decoded data, the main pause of an agent and the number of registered
 * extensions.
 */
#include "models/supervisor/report.h"

#include "common/json.h"
#include "models/supervisor/fieldtable.h"
#include "models/supervisor/fixtures.h"

#include <QTest>
#include <QTimeZone>

using namespace tarnel;
using fieldtable::Extra;
using fieldtable::Kind;
using fixtures::object;

// The macro specialises a Qt template, so it stands at global scope with the full type name, ahead
// of the test column that holds a QList of this type.
Q_DECLARE_METATYPE(tarnel::PauseBreakdown)

namespace {

// The twenty indicators with every optional one present; `prefix` may hold more members (a bucket key).
QJsonObject metrics(const char *prefix = "")
{
    // The prefix is pasted straight after the opening brace, so it must be empty or end with a
    // comma. With "'key':'08:00'," the text starts "{'key':'08:00','calls':10" and the key becomes
    // a sibling of the indicators.
    QByteArray text = "{";
    text += prefix;
    text += "'calls':10,'answered':8,'unanswered':2,'inbound':7,'outbound':3,'averageTalk':95.5,'answerRate':80,"
            "'returned':1,'abandoned':1,'capacityRejected':0,'callbackRequests':2,'followupOutcomes':1,"
            "'averageWait':12.25,'recordingCoverage':97.5,'readyCoverage':90,'recordingUnknown':0,"
            "'recordingEligible':8,'averageRing':6.5,'maxRing':21,'ringAnswered':8}";
    return object(text.constData());
}

// Adds the indicator rows under the given record name, so a plain metrics object and a bucket
// share one list. The flag after the kind tells whether the field is required: the first seven
// are, the other thirteen may be missing. Extra::Number marks the fields that are not limited to
// whole numbers, such as averageTalk with its 95.5. A new indicator needs a row here and a value
// in metrics().
void addMetricFields(const QString &record)
{
    fieldtable::addFields(record,
        {{"calls", Kind::Integer, true}, {"answered", Kind::Integer, true}, {"unanswered", Kind::Integer, true},
            {"inbound", Kind::Integer, true}, {"outbound", Kind::Integer, true},
            {"averageTalk", Kind::Integer, true, Extra::Number}, {"answerRate", Kind::Integer, true, Extra::Number},
            {"returned", Kind::Integer, false}, {"abandoned", Kind::Integer, false},
            {"capacityRejected", Kind::Integer, false}, {"callbackRequests", Kind::Integer, false},
            {"followupOutcomes", Kind::Integer, false}, {"averageWait", Kind::Integer, false, Extra::Number},
            {"recordingCoverage", Kind::Integer, false, Extra::Number},
            {"readyCoverage", Kind::Integer, false, Extra::Number}, {"recordingUnknown", Kind::Integer, false},
            {"recordingEligible", Kind::Integer, false}, {"averageRing", Kind::Integer, false, Extra::Number},
            {"maxRing", Kind::Integer, false, Extra::Number}, {"ringAnswered", Kind::Integer, false}});
}

// The total and the three lists hold the same figures and differ only in the key, which lets a
// test compare a bucket's metrics with the total directly.
QJsonObject report()
{
    QJsonObject o = object("{'from':'2026-01-01','to':'2026-01-31'}");
    o.insert(QStringLiteral("total"), metrics());
    o.insert(QStringLiteral("series"), QJsonArray{metrics("'key':'2026-W01',")});
    o.insert(QStringLiteral("agents"), QJsonArray{metrics("'key':'Sin asignar',")});
    o.insert(QStringLiteral("hours"), QJsonArray{metrics("'key':'08:00',")});
    return o;
}

// The figures agree with each other: 1800.5 + 600 + 300 + 120 + 779.5 gives the 3600 online
// seconds, and the two reasons, 500 + 100, give the 600 paused ones. Two values are fractional, so
// a decoder that took whole seconds only would fail on this sample.
QJsonObject agentStateBucket()
{
    return object("{'extension':'1001','name':'Ana','onlineSeconds':3600,'availableSeconds':1800.5,"
                  "'pausedSeconds':600,'wrapupSeconds':300,'ringingSeconds':120,'activeSeconds':779.5,'pauses':2,"
                  "'calls':9,'reasons':[{'id':'lunch','label':'Almuerzo','seconds':500,'count':1},"
                  "{'id':'break','label':'Descanso','seconds':100,'count':1}]}");
}

// The total has the same shape as an entry of the agents list, extension and name included, so one
// builder serves both.
QJsonObject agentStates()
{
    QJsonObject o = object("{'from':'2026-01-01','to':'2026-01-31','interrupted':1}");
    o.insert(QStringLiteral("total"), agentStateBucket());
    o.insert(QStringLiteral("agents"), QJsonArray{agentStateBucket()});
    return o;
}

QJsonObject overflowRow()
{
    return object("{'callId':'c9','at':'2026-01-05T10:00:00Z','phone':'3001234567','waitSeconds':45.5,"
                  "'cause':'timeout','action':'extension','destination':'1005','result':'answered'}");
}

// The counters match the single row: one overflow in total, sent to an extension and answered,
// with no callback and no hangup.
QJsonObject overflows()
{
    QJsonObject o = object("{'from':'2026-01-01','to':'2026-01-31','timezone':'America/Bogota','total':1,"
                           "'callback':0,'extension':1,'hangup':0,'answered':1}");
    o.insert(QStringLiteral("rows"), QJsonArray{overflowRow()});
    return o;
}

// Uses the id as the label too and fixes the count at 1, so the rows of the pause test differ in
// nothing but id and seconds.
PauseBreakdown reason(const char *id, double seconds)
{
    return PauseBreakdown{QString::fromLatin1(id), QString::fromLatin1(id), seconds, 1};
}

} // namespace

// Qt Test runs the private slots as tests, and calls a slot whose name ends in _data first to fill
// the rows for the slot of the same name without that ending. Renaming one of a pair means
// renaming the other.
class TestReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodesReport()
    {
        const Report r = json::decode<Report>(QJsonValue(report()));
        QCOMPARE(r.from, QStringLiteral("2026-01-01"));
        QCOMPARE(r.total.calls, 10);
        QCOMPARE(r.total.averageTalk, 95.5);
        QCOMPARE(r.total.answerRate, 80.0);
        // Comparing with a filled optional checks presence and value at once: an indicator that
        // was dropped in decoding would be empty and differ from 12.25.
        QCOMPARE(r.total.averageWait, std::optional<double>(12.25));
        QCOMPARE(r.total.ringAnswered, std::optional<qint64>(8));
        // The lists are optionals, and the arrow reads them without a check. That holds here
        // because report() fills all three with one bucket.
        QCOMPARE(r.series->first().key, QStringLiteral("2026-W01"));
        QCOMPARE(r.agents->first().id(), QStringLiteral("Sin asignar"));
        // The hour bucket carries the indicators beside its key, not nested.
        QCOMPARE(r.hours->first().key, QStringLiteral("08:00"));
        QCOMPARE(r.hours->first().metrics, r.total);
    }

    // The Undefined row stands for a key that is not there, the Null row for one sent with an
    // explicit null. Both must decode to the same result.
    void absentListsStayAbsent_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null);
    }
    void absentListsStayAbsent()
    {
        QFETCH(QJsonValue, value);
        QJsonObject o = report();
        // Each pass works on the result of the one before, so after the loop all three lists are
        // changed in the same object and are decoded together.
        for (const char *key : {"series", "agents", "hours"})
            o = fieldcases::changed(o, QString::fromLatin1(key), value);
        const Report r = json::decode<Report>(QJsonValue(o));
        QVERIFY(!r.series);
        QVERIFY(!r.agents);
        QVERIFY(!r.hours);
        // An empty list is not an absent one.
        o.insert(QStringLiteral("hours"), QJsonArray());
        // The expected value is an optional that contains an empty list. Written as a bare empty
        // optional it would mean the opposite, an absent list.
        QCOMPARE(json::decode<Report>(QJsonValue(o)).hours, std::optional<QList<ReportBucket>>(QList<ReportBucket>()));
    }

    // Sends the seven required indicators as zero, one optional as null, and leaves the other
    // optionals out. The result must equal a default-constructed Metrics, so an optional that
    // turned into 0 instead of staying empty would show up as a difference.
    void absentIndicatorsStayAbsent()
    {
        const Report::Metrics m = json::decode<Report::Metrics>(
            QJsonValue(object("{'calls':0,'answered':0,'unanswered':0,'inbound':0,'outbound':0,'averageTalk':0,"
                              "'answerRate':0,'returned':null}")));
        QCOMPARE(m, Report::Metrics{});
        QVERIFY(!m.returned && !m.averageWait && !m.recordingCoverage && !m.maxRing);
    }

    // Lists the fields of each record for the table test. The columns have to be added before the
    // first row, because Qt Test needs them when a row is created. The record name in a row is the
    // key by which fields() finds the decoder, so the spelling must match there.
    void fields_data()
    {
        fieldtable::addColumns();
        fieldtable::addFields(QStringLiteral("report"),
            {{"from", Kind::Text, true}, {"to", Kind::Text, true}, {"total", Kind::Object, true},
                {"series", Kind::ObjectList, false}, {"agents", Kind::ObjectList, false},
                {"hours", Kind::ObjectList, false}});
        // A bucket gets the indicator rows a second time beside its own key, because its JSON is
        // flat: a fault in calls must be caught there just as in a separate metrics object.
        addMetricFields(QStringLiteral("metrics"));
        fieldtable::addFields(QStringLiteral("bucket"), {{"key", Kind::Text, true}});
        addMetricFields(QStringLiteral("bucket"));
        fieldtable::addFields(
            QStringLiteral("reportAgent"), {{"extension", Kind::Text, true}, {"name", Kind::Text, true}});
        fieldtable::addFields(QStringLiteral("pause"),
            {{"id", Kind::Text, true}, {"label", Kind::Text, true}, {"seconds", Kind::Integer, true, Extra::Number},
                {"count", Kind::Integer, true}});
        fieldtable::addFields(QStringLiteral("stateBucket"),
            {{"extension", Kind::Text, true}, {"name", Kind::Text, true},
                {"onlineSeconds", Kind::Integer, true, Extra::Number},
                {"availableSeconds", Kind::Integer, true, Extra::Number},
                {"pausedSeconds", Kind::Integer, true, Extra::Number},
                {"wrapupSeconds", Kind::Integer, true, Extra::Number},
                {"ringingSeconds", Kind::Integer, true, Extra::Number},
                {"activeSeconds", Kind::Integer, true, Extra::Number}, {"pauses", Kind::Integer, true},
                {"calls", Kind::Integer, true}, {"reasons", Kind::ObjectList, false}});
        // Here the agents list is required, unlike the agents of the report above, where a missing
        // list is a legal answer.
        fieldtable::addFields(QStringLiteral("agentStates"),
            {{"from", Kind::Text, true}, {"to", Kind::Text, true}, {"total", Kind::Object, true},
                {"agents", Kind::ObjectList, true}, {"interrupted", Kind::Integer, true}});
        fieldtable::addFields(QStringLiteral("overflowRow"),
            {{"callId", Kind::Text, true}, {"at", Kind::Text, true}, {"phone", Kind::Text, true},
                {"waitSeconds", Kind::Integer, true, Extra::Number}, {"cause", Kind::Text, true},
                {"action", Kind::Text, true}, {"destination", Kind::Text, false}, {"result", Kind::Text, true}});
        fieldtable::addFields(QStringLiteral("overflows"),
            {{"from", Kind::Text, true}, {"to", Kind::Text, true}, {"timezone", Kind::Text, true},
                {"total", Kind::Integer, true}, {"callback", Kind::Integer, true}, {"extension", Kind::Integer, true},
                {"hangup", Kind::Integer, true}, {"answered", Kind::Integer, true}, {"rows", Kind::ObjectList, true}});
        // The directory is checked at its three levels separately: the list itself is required,
        // the binding of an entry may be missing, but a binding that is present must have its
        // expiry.
        fieldtable::addFields(QStringLiteral("directory"), {{"extensions", Kind::ObjectList, true}});
        fieldtable::addFields(QStringLiteral("entry"), {{"binding", Kind::Object, false}});
        fieldtable::addFields(QStringLiteral("binding"), {{"expiresAt", Kind::Text, true}});
    }
    void fields()
    {
        // Pairs each record name from the data slot with the type to decode and a valid sample. A
        // sample has to contain the fields listed for it, the optional ones included. The entry
        // sample also has a uri that has no row in the table.
        fieldtable::run({
            {QStringLiteral("report"), fieldtable::record<Report>(report())},
            {QStringLiteral("metrics"), fieldtable::record<Report::Metrics>(metrics())},
            {QStringLiteral("bucket"), fieldtable::record<ReportBucket>(metrics("'key':'08:00',"))},
            {QStringLiteral("reportAgent"),
                fieldtable::record<ReportAgent>(object("{'extension':'1001','name':'Ana'}"))},
            {QStringLiteral("pause"),
                fieldtable::record<PauseBreakdown>(object("{'id':'p','label':'Pausa','seconds':1,'count':1}"))},
            {QStringLiteral("stateBucket"), fieldtable::record<AgentStateBucket>(agentStateBucket())},
            {QStringLiteral("agentStates"), fieldtable::record<AgentStatesReport>(agentStates())},
            {QStringLiteral("overflowRow"), fieldtable::record<OverflowRow>(overflowRow())},
            {QStringLiteral("overflows"), fieldtable::record<OverflowReport>(overflows())},
            {QStringLiteral("directory"),
                fieldtable::record<SIPDirectorySummary>(object("{'extensions':[{'binding':{'expiresAt':'x'}}]}"))},
            {QStringLiteral("entry"),
                fieldtable::record<SIPDirectorySummary::Entry>(object("{'binding':{'expiresAt':'x'},'uri':'s'}"))},
            {QStringLiteral("binding"), fieldtable::record<SIPDirectorySummary::Binding>(object("{'expiresAt':'x'}"))},
        });
    }

    // Faults inside nested records fail the whole answer and are named by their full path.
    void nestedFaults_data()
    {
        // The record column selects the type to decode and the path column holds the exact
        // location the error must report. The rows start from a valid answer and damage one spot,
        // so no other fault can be reported first.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QString>("path");
        QJsonObject noCalls = report();
        // A QJsonObject hands out nested objects by value. The inner object is therefore built and
        // changed on its own, then inserted over the old one.
        QJsonObject total = metrics();
        total.remove(QStringLiteral("calls"));
        noCalls.insert(QStringLiteral("total"), total);
        QTest::newRow("total lacks calls") << "report" << noCalls << "total.calls";
        QJsonObject hourText = report();
        hourText.insert(QStringLiteral("hours"), QJsonArray{metrics("'key':8,")});
        QTest::newRow("hour key a number") << "report" << hourText << "hours[0].key";
        QJsonObject badReason = agentStates();
        QJsonObject bucket = agentStateBucket();
        bucket.insert(QStringLiteral("reasons"), QJsonArray{object("{'id':'x','label':'y','seconds':'1','count':1}")});
        // A good agent is placed before the bad one, so the expected path agents[1] proves that
        // the index is counted from zero and follows the position in the list.
        badReason.insert(QStringLiteral("agents"), QJsonArray{agentStateBucket(), bucket});
        QTest::newRow("reason seconds text") << "agentStates" << badReason << "agents[1].reasons[0].seconds";
        QJsonObject noResult = overflows();
        QJsonObject row = overflowRow();
        row.remove(QStringLiteral("result"));
        noResult.insert(QStringLiteral("rows"), QJsonArray{row});
        QTest::newRow("row lacks result") << "overflows" << noResult << "rows[0].result";
        // The first entry has no binding, which is allowed, so decoding must pass it and stop at
        // the second, whose binding is there but empty.
        QTest::newRow("binding lacks expiresAt")
            << "directory" << object("{'extensions':[{},{'binding':{}}]}") << "extensions[1].binding.expiresAt";
    }
    void nestedFaults()
    {
        QFETCH(QString, record);
        QFETCH(QJsonObject, json);
        QFETCH(QString, path);
        try {
            // The type is a template argument and must be picked in code. The last branch takes
            // any other name as a directory, so a row for a further record needs its own branch
            // here.
            if (record == QLatin1String("report"))
                json::decode<Report>(QJsonValue(json));
            else if (record == QLatin1String("agentStates"))
                json::decode<AgentStatesReport>(QJsonValue(json));
            else if (record == QLatin1String("overflows"))
                json::decode<OverflowReport>(QJsonValue(json));
            else
                json::decode<SIPDirectorySummary>(QJsonValue(json));
            // Reached only when decoding accepted the damaged answer. The failure ends the slot; a
            // DecodeError thrown earlier skips this line and goes to the path check below.
            QFAIL("decoded");
        } catch (const json::DecodeError &e) {
            QCOMPARE(e.path(), path);
        }
    }

    // The answer is a bare array with no object around it. The unknown member x must be ignored,
    // the id of an agent is its extension, and an object in place of the array must throw.
    void agentsAnswerIsAList()
    {
        const QList<ReportAgent> agents
            = json::decode<QList<ReportAgent>>(fixtures::js("[{'extension':'1001','name':'Ana','x':1},"
                                                            "{'extension':'1002','name':'Luis'}]"));
        QCOMPARE(agents.size(), 2);
        QCOMPARE(agents[1].id(), QStringLiteral("1002"));
        QVERIFY_THROWS_EXCEPTION(json::DecodeError, json::decode<QList<ReportAgent>>(fixtures::js("{}")));
    }

    // Unlike the lists of the report, reasons make no difference between absent and empty:
    // missing, null and [] all end as an empty list.
    void reasonsDefaultToEmpty_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null);
        QTest::newRow("empty") << QJsonValue(QJsonArray());
    }
    void reasonsDefaultToEmpty()
    {
        QFETCH(QJsonValue, value);
        const AgentStateBucket b = json::decode<AgentStateBucket>(
            QJsonValue(fieldcases::changed(agentStateBucket(), QStringLiteral("reasons"), value)));
        QVERIFY(b.reasons.isEmpty());
        // With no reasons there is no main pause, and the answer is an empty optional rather than
        // a made-up entry.
        QCOMPARE(b.primaryPause(), std::nullopt);
    }

    // The largest number of seconds wins and a tie goes to the earlier entry: among 120, 300 and
    // 300 the result is b, not c. The 2 against 2.5 row fails if seconds are cut to whole numbers.
    void primaryPause_data()
    {
        QTest::addColumn<QList<PauseBreakdown>>("reasons");
        QTest::addColumn<QString>("primary");
        QTest::newRow("one") << QList<PauseBreakdown>{reason("a", 0)} << "a";
        QTest::newRow("120, 300, 300: the first of the largest")
            << QList<PauseBreakdown>{reason("a", 120), reason("b", 300), reason("c", 300)} << "b";
        QTest::newRow("largest last") << QList<PauseBreakdown>{reason("a", 1), reason("b", 2), reason("c", 2.5)} << "c";
        QTest::newRow("all equal") << QList<PauseBreakdown>{reason("a", 5), reason("b", 5)} << "a";
        // A search that starts from a maximum of zero would find nothing here. The larger of -5
        // and -1 is -1, so b is expected.
        QTest::newRow("negative seconds") << QList<PauseBreakdown>{reason("a", -5), reason("b", -1)} << "b";
    }
    void primaryPause()
    {
        QFETCH(QList<PauseBreakdown>, reasons);
        QFETCH(QString, primary);
        AgentStateBucket b;
        b.reasons = reasons;
        // Stops the slot when there is no result, so that the next line does not read an empty
        // optional.
        QVERIFY(b.primaryPause());
        QCOMPARE(b.primaryPause()->id, primary);
    }

    // A binding counts while its expiry lies strictly after now. In the first row 11:00 counts,
    // 09:59 has passed, and a null or missing binding adds nothing, which leaves 1.
    void registered_data()
    {
        QTest::addColumn<QJsonObject>("directory");
        QTest::addColumn<qint64>("count");
        // now is 2026-01-05T10:00:00Z.
        QTest::newRow("in an hour, a minute ago, no binding")
            << object("{'extensions':[{'binding':{'expiresAt':'2026-01-05T11:00:00Z'}},"
                      "{'binding':{'expiresAt':'2026-01-05T09:59:00Z'}},{'binding':null},{}]}")
            << qint64(1);
        // 05:00 at offset -05:00 is 10:00 UTC, the very instant of now, so the offset has to be
        // applied and equality does not count.
        QTest::newRow("expiring exactly now")
            << object("{'extensions':[{'binding':{'expiresAt':'2026-01-05T05:00:00-05:00'}}]}") << qint64(0);
        // Differs from now by 0.001 s, so the fraction of the second must be read and kept in the
        // comparison.
        QTest::newRow("a millisecond later")
            << object("{'extensions':[{'binding':{'expiresAt':'2026-01-05T10:00:00.001Z'}}]}") << qint64(1);
        // The first text is no date at all. The second is a day ahead but names no zone, so it
        // fixes no instant and is not counted either; neither makes decoding fail.
        QTest::newRow("unreadable expiries") << object(
            "{'extensions':[{'binding':{'expiresAt':'mañana'}},{'binding':{'expiresAt':'2026-01-06T10:00:00'}}]}")
                                             << qint64(0);
        QTest::newRow("empty directory") << object("{'extensions':[]}") << qint64(0);
    }
    void registered()
    {
        QFETCH(QJsonObject, directory);
        QFETCH(qint64, count);
        const SIPDirectorySummary s = json::decode<SIPDirectorySummary>(QJsonValue(directory));
        // The current time is passed in and built in UTC, which keeps the counts independent of
        // the clock and zone of the machine.
        QCOMPARE(s.registered(QDateTime(QDate(2026, 1, 5), QTime(10, 0), QTimeZone::utc())), count);
    }
};

// Creates a main function with a core application and no GUI. The moc include after it is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestReport)
#include "tst_report.moc"
