/*
 * Checks how a JSON operations snapshot decodes into OperationsSnapshot and what that type,
 * LiveCall and LiveAgent derive from the decoded members. The decoding tests start from one
 * complete fixture and change or cut pieces out of it, so its keys and values are shared by the
 * expectations. The tests of derived values skip JSON: they fill the structs by hand and compare
 * counts, display texts and durations. Times are measured against a fixed instant passed in by the
 * test, so no result depends on the clock.
 */
#include "models/supervisor/operationssnapshot.h"

#include "common/json.h"
#include "models/supervisor/fieldtable.h"
#include "models/supervisor/fixtures.h"

#include <QTest>

#include <limits>

using namespace tarnel;
using fieldtable::Extra;
using fieldtable::Kind;

// QTest tables hold their cells by meta-type, so these optional types are declared for the
// addColumn and QFETCH calls in displaySides and times. The macro has to stand at global scope,
// outside the anonymous namespace, and before those uses.
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

OperationsSnapshot decode(const QJsonObject &o)
{
    // Wrapping the object in a QJsonValue decodes JSON that is already parsed;
    // nestedFaultsNamePath passes raw bytes instead.
    return json::decode<OperationsSnapshot>(QJsonValue(o));
}

QJsonObject part(const QJsonObject &o, const char *key)
{
    // A missing key, or one that holds something else, gives an empty object here rather than an
    // error, so the key must match the fixture exactly.
    return o.value(QLatin1String(key)).toObject();
}

QJsonObject first(const QJsonObject &o, const char *key)
{
    // On a QJsonArray, first() is the same as at(0), so an empty or missing list also ends as an
    // empty object.
    return o.value(QLatin1String(key)).toArray().first().toObject();
}

QDateTime utc(const char *text)
{
    // The trailing Z in the text makes the result UTC. Without it the text would be read as local
    // time and the expected seconds would shift with the machine's zone.
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

LiveAgent agentIn(const QString &state)
{
    LiveAgent a;
    a.id = state;
    a.state = state;
    return a;
}

} // namespace

// Qt Test runs the private slots as tests and pairs each one with the slot of the same name plus
// _data, which supplies its rows. Renaming one of a pair without the other breaks that link.
class TestOperationsSnapshot : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodesEveryMember()
    {
        const OperationsSnapshot s = decode(fixtures::fullSnapshot());
        QCOMPARE(s.at, QStringLiteral("2026-01-05T10:00:00Z"));
        QCOMPARE(s.inbound, 2);
        QCOMPARE(s.outbound, 1);
        // The outer parentheses keep the commas inside the braces from being read as extra macro
        // arguments; the list and map comparisons below need them too.
        QCOMPARE(s.limits, (OperationsSnapshot::Limits{10, 5}));
        QCOMPARE(s.configuredAgents, 4);
        // A failed QCOMPARE returns from the test, so this size check guards the first() call
        // after it.
        QCOMPARE(s.calls.size(), 1);
        const LiveCall &c = s.calls.first();
        QCOMPARE(c.id, QStringLiteral("c1"));
        QCOMPARE(c.direction, QStringLiteral("inbound"));
        // The timestamp is compared as text, milliseconds and Z included: decoding keeps the
        // string as received, and parsing is left to the duration methods.
        QCOMPARE(c.answeredAt, std::optional<QString>(QStringLiteral("2026-01-05T09:59:10.250Z")));
        QCOMPARE(c.queue, std::optional<QString>(QStringLiteral("ventas")));
        QCOMPARE(c.contactPhone, std::optional<QString>(QStringLiteral("+573001234567")));
        QCOMPARE(s.agents.first().name, QStringLiteral("José Peña"));
        QCOMPARE(s.agents.first().pauseReason, std::optional<QString>(QStringLiteral("almuerzo")));
        // Must precede the queue-> comparisons, because a failed QVERIFY leaves the test before an
        // empty optional is dereferenced.
        QVERIFY(s.queue);
        QCOMPARE(s.queue->settings.members, (QList<QString>{QStringLiteral("1001"), QStringLiteral("1002")}));
        QCOMPARE(s.queue->settings.maxWaiting, std::optional<qint64>(5));
        QCOMPARE(s.queue->settings.overflow, std::optional<QString>(QStringLiteral("callback")));
        QCOMPARE(s.monitors,
            (std::optional<QMap<QString, QString>>({{QStringLiteral("c1"), QStringLiteral("1005:whisper")}})));
        QCOMPARE(s.recordingStorage->error, std::optional<QString>(QStringLiteral("disco lleno")));
        QCOMPARE(s.history->lastSync, std::optional<QString>(QStringLiteral("2026-01-05T09:58:00Z")));
        QCOMPARE(s.history->error, std::optional<QString>(QStringLiteral("sin conexión")));
    }

    void optionalPartsAbsent_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null);
    }
    void optionalPartsAbsent()
    {
        QFETCH(QJsonValue, value);
        QJsonObject o = fixtures::fullSnapshot();
        // The four optional parts are replaced together, so one decode shows that a snapshot
        // stands without any of them.
        for (const char *key : {"queue", "monitors", "recordingStorage", "history"})
            o = fieldcases::changed(o, QString::fromLatin1(key), value);
        const OperationsSnapshot s = decode(o);
        QVERIFY(!s.queue);
        QVERIFY(!s.monitors);
        QVERIFY(!s.recordingStorage);
        QVERIFY(!s.history);
        // Without a queue the total is empty, not 0; zero is reserved for a queue that exists but
        // holds nobody, as in the "empty queue" row of queued_data.
        QCOMPARE(s.queued(), std::nullopt);
    }

    // Each entry gives a member's JSON key, the kind of value it takes and whether it is required.
    // The group names must be the same strings as the keys of the map in fields(), which ties each
    // group to a C++ type and a sample object. A new decoded member needs an entry here.
    void fields_data()
    {
        fieldtable::addColumns();
        fieldtable::addFields(QStringLiteral("snapshot"),
            {{"at", Kind::Text, true}, {"inbound", Kind::Integer, true}, {"outbound", Kind::Integer, true},
                {"limits", Kind::Object, true}, {"configuredAgents", Kind::Integer, true},
                {"calls", Kind::ObjectList, true}, {"agents", Kind::ObjectList, true}, {"queue", Kind::Object, false},
                {"monitors", Kind::Object, false, Extra::TextMap}, {"recordingStorage", Kind::Object, false},
                {"history", Kind::Object, false}});
        fieldtable::addFields(
            QStringLiteral("limits"), {{"inbound", Kind::Integer, true}, {"outbound", Kind::Integer, true}});
        fieldtable::addFields(QStringLiteral("queue"),
            {{"settings", Kind::Object, true}, {"waiting", Kind::Integer, true}, {"ringing", Kind::Integer, true}});
        fieldtable::addFields(QStringLiteral("settings"),
            {{"enabled", Kind::Bool, true}, {"members", Kind::TextList, true}, {"strategy", Kind::Text, true},
                {"ringSeconds", Kind::Integer, true}, {"waitSeconds", Kind::Integer, true},
                {"wrapSeconds", Kind::Integer, true}, {"overflow", Kind::Text, false},
                {"maxWaiting", Kind::Integer, false}});
        fieldtable::addFields(
            QStringLiteral("recordingStorage"), {{"active", Kind::Integer, true}, {"error", Kind::Text, false}});
        fieldtable::addFields(QStringLiteral("history"),
            {{"pending", Kind::Integer, true}, {"unsafe", Kind::Integer, true}, {"error", Kind::Text, false},
                {"lastSync", Kind::Text, false}});
        fieldtable::addFields(QStringLiteral("call"),
            {{"id", Kind::Text, true}, {"from", Kind::Text, true}, {"to", Kind::Text, true},
                {"state", Kind::Text, true}, {"direction", Kind::Text, true}, {"createdAt", Kind::Text, true},
                {"answeredAt", Kind::Text, false}, {"queue", Kind::Text, false}, {"queueEnteredAt", Kind::Text, false},
                {"contactPhone", Kind::Text, false}});
        fieldtable::addFields(QStringLiteral("agent"),
            {{"id", Kind::Text, true}, {"name", Kind::Text, true}, {"extension", Kind::Text, true},
                {"state", Kind::Text, true}, {"role", Kind::Text, false}, {"callId", Kind::Text, false},
                {"pauseReason", Kind::Text, false}});
    }
    void fields()
    {
        const QJsonObject full = fixtures::fullSnapshot();
        // The settings object sits inside queue rather than at the top level, so its sample is cut
        // from this part.
        const QJsonObject queue = part(full, "queue");
        // Each record pairs one struct with a valid sample of just that struct, so the nested
        // types are decoded on their own as well as through the snapshot.
        fieldtable::run({
            {QStringLiteral("snapshot"), fieldtable::record<OperationsSnapshot>(full)},
            {QStringLiteral("limits"), fieldtable::record<OperationsSnapshot::Limits>(part(full, "limits"))},
            {QStringLiteral("queue"), fieldtable::record<OperationsSnapshot::Queue>(queue)},
            {QStringLiteral("settings"), fieldtable::record<OperationsSnapshot::Settings>(part(queue, "settings"))},
            {QStringLiteral("recordingStorage"),
                fieldtable::record<OperationsSnapshot::RecordingStorage>(part(full, "recordingStorage"))},
            {QStringLiteral("history"), fieldtable::record<OperationsSnapshot::HistoryStatus>(part(full, "history"))},
            {QStringLiteral("call"), fieldtable::record<LiveCall>(first(full, "calls"))},
            {QStringLiteral("agent"), fieldtable::record<LiveAgent>(first(full, "agents"))},
        });
    }

    // A fault deep inside fails the whole snapshot and is named by its full path.
    void nestedFaultsNamePath_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        // The rows below edit the serialized text, so they rely on the compact form without
        // spaces. A pattern that no longer matches leaves the JSON valid, and the test then
        // reports "decoded".
        const QByteArray base = fixtures::compact(fixtures::fullSnapshot());
        // QByteArray::replace edits in place, hence a fresh copy of base in each row. The pattern
        // takes the trailing comma along, so the text stays valid JSON and the missing member is
        // the only fault.
        QTest::newRow("call lacks createdAt")
            << QByteArray(base).replace("\"createdAt\":\"2026-01-05T09:59:00Z\",", "") << "calls[0].createdAt";
        QTest::newRow("settings enabled null")
            << QByteArray(base).replace("\"enabled\":true", "\"enabled\":null") << "queue.settings.enabled";
        // The quotes are part of the pattern, so the value turns from a string into the number
        // 1005. A map entry is named in the path by its key, here c1, while list entries use an
        // index.
        QTest::newRow("monitor value number") << QByteArray(base).replace("\"1005:whisper\"", "1005") << "monitors.c1";
        // Calls have a state member too, so the pattern includes the role before it to hit the
        // agent. It depends on role and state being neighbours, which follows from QJsonObject
        // keeping its keys sorted.
        QTest::newRow("agent state number")
            << QByteArray(base).replace("\"role\":\"agent\",\"state\":\"active\"", "\"role\":\"agent\",\"state\":1")
            << "agents[0].state";
    }
    void nestedFaultsNamePath()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        try {
            json::decode<OperationsSnapshot>(json);
            // Reached only if decoding accepted the faulty input; without it such a row would pass
            // with nothing checked.
            QFAIL("decoded");
        } catch (const json::DecodeError &e) {
            QCOMPARE(e.path(), path);
        }
    }

    void queued_data()
    {
        QTest::addColumn<qint64>("waiting");
        QTest::addColumn<qint64>("ringing");
        QTest::addColumn<qint64>("queued");
        QTest::newRow("3 + 2") << qint64(3) << qint64(2) << qint64(5);
        QTest::newRow("empty queue") << qint64(0) << qint64(0) << qint64(0);
        // The plain sum would overflow a signed 64-bit integer, which is undefined in C++. The
        // expected result stays at the limit, so max + 1 gives max, and the next row gives min for
        // min + -1.
        QTest::newRow("saturates above") << std::numeric_limits<qint64>::max() << qint64(1)
                                         << std::numeric_limits<qint64>::max();
        QTest::newRow("saturates below") << std::numeric_limits<qint64>::min() << qint64(-1)
                                         << std::numeric_limits<qint64>::min();
    }
    void queued()
    {
        QFETCH(qint64, waiting);
        QFETCH(qint64, ringing);
        QFETCH(qint64, queued);
        OperationsSnapshot s;
        // The braces fill the struct by position: default settings, then waiting, then ringing.
        // Reordering those members would silently swap the two numbers, and a symmetric sum would
        // not show it.
        s.queue = OperationsSnapshot::Queue{{}, waiting, ringing};
        QCOMPARE(s.queued(), std::optional<qint64>(queued));
    }

    // One agent is added per state, so each total tells how many of the listed states fall in that
    // group. The total of 1 for available shows that matching is case-sensitive, since "Available"
    // is in the list too. The 3 for busy fits active, ringing and connecting, and the 2 for paused
    // fits paused and wrapup; offline, the literal "busy" and the empty state add to none.
    void stateCounts()
    {
        OperationsSnapshot s;
        for (const char *state : {"available", "active", "ringing", "connecting", "paused", "wrapup", "offline",
                 "Available", "Paused", "busy", ""})
            s.agents.append(agentIn(QString::fromLatin1(state)));
        QCOMPARE(s.available(), 1);
        QCOMPARE(s.busy(), 3);
        QCOMPARE(s.paused(), 2);
        QCOMPARE(OperationsSnapshot().available() + OperationsSnapshot().busy() + OperationsSnapshot().paused(), 0);
    }

    // The contact's phone replaces the outside party: from on inbound calls, to on outbound ones.
    // An empty to is shown as the queue's label, whereas an empty from stays empty.
    void displaySides_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<std::optional<QString>>("contactPhone");
        QTest::addColumn<QString>("displayFrom");
        QTest::addColumn<QString>("displayTo");
        const std::optional<QString> none;
        const std::optional<QString> phone = QStringLiteral("3009998877");
        // QTest turns bare literals into QString cells, but the contact column needs the exact
        // optional type, which is why phone and none are typed variables.
        QTest::newRow("inbound with contact") << "inbound"
                                              << "1"
                                              << "1001" << phone << "3009998877"
                                              << "1001";
        // The optional is set but holds an empty string. That counts as having no contact, so the
        // caller's own number "1" is shown instead of a blank.
        QTest::newRow("inbound, empty contact") << "inbound"
                                                << "1"
                                                << "1001" << std::optional<QString>(QString()) << "1"
                                                << "1001";
        QTest::newRow("inbound, empty to") << "inbound"
                                           << "1"
                                           << "" << none << "1"
                                           << "Cola de atención";
        QTest::newRow("outbound with contact") << "outbound"
                                               << "1001"
                                               << "2" << phone << "1001"
                                               << "3009998877";
        // Both fallbacks apply in turn: the empty contact is passed over, then the empty to gives
        // way to the label.
        QTest::newRow("outbound, empty contact, empty to") << "outbound"
                                                           << "1001"
                                                           << "" << std::optional<QString>(QString()) << "1001"
                                                           << "Cola de atención";
        QTest::newRow("internal ignores contact") << "internal"
                                                  << "1001"
                                                  << "1002" << phone << "1001"
                                                  << "1002";
        // Direction is matched case-sensitively, so "Inbound" is treated like neither side and the
        // phone is ignored. The empty from would otherwise show 3009998877.
        QTest::newRow("Inbound in capitals") << "Inbound"
                                             << ""
                                             << "1002" << phone << ""
                                             << "1002";
    }
    void displaySides()
    {
        QFETCH(QString, direction);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(std::optional<QString>, contactPhone);
        QFETCH(QString, displayFrom);
        QFETCH(QString, displayTo);
        LiveCall c;
        c.direction = direction;
        c.from = from;
        c.to = to;
        c.contactPhone = contactPhone;
        QCOMPARE(c.displayFrom(), displayFrom);
        QCOMPARE(c.displayTo(), displayTo);
    }

    // Elapsed runs from createdAt to now; wait runs from queueEnteredAt to answeredAt, or to now
    // while there is no usable answer time. Negative spans become 0, and a start that is absent or
    // cannot be read gives an empty result rather than 0.
    void times_data()
    {
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<std::optional<QString>>("queueEnteredAt");
        QTest::addColumn<std::optional<QString>>("answeredAt");
        QTest::addColumn<std::optional<double>>("elapsed");
        QTest::addColumn<std::optional<double>>("wait");
        // now is 2026-01-05T10:00:00Z throughout.
        const std::optional<QString> none;
        auto text = [](const char *t) { return std::optional<QString>(QString::fromLatin1(t)); };
        QTest::newRow("two minutes old, waiting 30 s") << "2026-01-05T09:58:00Z" << text("2026-01-05T09:59:30Z") << none
                                                       << std::optional<double>(120) << std::optional<double>(30);
        // Adding the five hours of the offset gives 09:58:00.500 and 09:59:30.250 UTC, so 119.5
        // and 29.75 seconds remain until 10:00:00. Fractions must survive the subtraction.
        QTest::newRow("same instants with an offset and fractions")
            << "2026-01-05T04:58:00.500-05:00" << text("2026-01-05T04:59:30.250-05:00") << none
            << std::optional<double>(119.5) << std::optional<double>(29.75);
        QTest::newRow("unparseable answer: still waiting")
            << "2026-01-05T09:58:00Z" << text("2026-01-05T09:59:30Z") << text("pronto") << std::optional<double>(120)
            << std::optional<double>(30);
        // The wait stops at the answer, 06:00:15 minus 06:00:03, or 12 s, while elapsed goes on
        // for the full four hours, 14400 s.
        QTest::newRow("answered 12 s after entry, long ago")
            << "2026-01-05T06:00:00Z" << text("2026-01-05T06:00:03Z") << text("2026-01-05T06:00:15Z")
            << std::optional<double>(14400) << std::optional<double>(12);
        // The raw differences are -60 s and -30 s; both are held at zero.
        QTest::newRow("created a minute in the future") << "2026-01-05T10:01:00Z" << text("2026-01-05T10:00:30Z")
                                                        << none << std::optional<double>(0) << std::optional<double>(0);
        // An answer 5 s before the entry is still a readable time, so it is used and the -5 s
        // becomes 0. Falling back to now would give 3590 instead.
        QTest::newRow("answered before the entry")
            << "2026-01-05T09:00:00Z" << text("2026-01-05T09:00:10Z") << text("2026-01-05T09:00:05Z")
            << std::optional<double>(3600) << std::optional<double>(0);
        // The second text has a space where the T belongs and no zone, and it yields no wait.
        QTest::newRow("not date-times") << "hace un rato" << text("2026-01-05 09:59:30") << none
                                        << std::optional<double>() << std::optional<double>();
        // A createdAt without Z or an offset is refused rather than taken as local time. The wait
        // is empty for another reason: the call never entered a queue, even though its answer time
        // is readable.
        QTest::newRow("no zone designator") << "2026-01-05T09:58:00" << none << text("2026-01-05T09:59:00Z")
                                            << std::optional<double>() << std::optional<double>();
    }
    void times()
    {
        QFETCH(QString, createdAt);
        QFETCH(std::optional<QString>, queueEnteredAt);
        QFETCH(std::optional<QString>, answeredAt);
        QFETCH(std::optional<double>, elapsed);
        QFETCH(std::optional<double>, wait);
        LiveCall c;
        c.createdAt = createdAt;
        c.queueEnteredAt = queueEnteredAt;
        c.answeredAt = answeredAt;
        const QDateTime now = utc("2026-01-05T10:00:00Z");
        QCOMPARE(c.elapsed(now), elapsed);
        QCOMPARE(c.wait(now), wait);
    }
};

// Runs the class with a QCoreApplication, so no display is needed. The moc include after it is
// required because a Q_OBJECT class is defined in this source file itself.
QTEST_GUILESS_MAIN(TestOperationsSnapshot)
#include "tst_operationssnapshot.moc"
