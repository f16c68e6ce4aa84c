/*
 * Decodes callback lists from JSON and checks the two decisions built on them: whether a callback
 * is still pending, and under which key requests are grouped. A list holds entries, and an entry
 * holds a call, its attempts and its returns; the field tests change one key at one level and
 * expect the path from the list down to it. The pending table works on single entries, and the
 * group tables apply the same rule to entries merged by key. The tables depend on how their times
 * lie around the creation, and initTestCase fixes the time zone before they run.
 */
#include "models/callbackgroups.h"
#include "models/workspacecallback.h"

#include "fieldcases.h"

#include <QJsonArray>
#include <QTest>

#include <time.h>

using namespace tarnel;
using fieldcases::Kind;

// QtTest stores table values by meta-type, so the column types have to be known to that system.
// The macros stand at global scope because they specialise a Qt template.
Q_DECLARE_METATYPE(tarnel::WorkspaceCallbackEntry)
Q_DECLARE_METATYPE(QList<tarnel::WorkspaceCallbackEntry>)

namespace {

using Text = std::optional<QString>;
// Typed as Text because a table cell must have the type of its column; a bare std::nullopt would
// not match the Text columns.
const Text none = std::nullopt;

// Created at 10:00 Bogota time (15:00 UTC); the tables place attempts and returns around that.
const QString kCreated = QStringLiteral("2024-05-06T10:00:00-05:00");
// One second before the creation, while kAfter is about 30 minutes and kLater three hours after
// it. As text, 14:59:59Z sorts above 10:00:00-05:00, so the pending rows come out right only when
// the times are compared as instants.
const QString kBefore = QStringLiteral("2024-05-06T14:59:59Z");
const QString kAfter = QStringLiteral("2024-05-06T15:30:00.250Z");
const QString kLater = QStringLiteral("2024-05-06T18:00:00Z");

// With the defaults the call has neither an end nor a due date, so its creation is the reference
// time. It is inbound, so phone() gives `from`, a ten-digit number.
WorkspaceCallbackCall call(const QString &id, const QString &createdAt, Text endedAt = none, Text dueAt = none)
{
    WorkspaceCallbackCall c;
    c.id = id;
    c.from = QStringLiteral("3001234567");
    c.to = QStringLiteral("601");
    c.direction = QStringLiteral("inbound");
    c.createdAt = createdAt;
    c.endedAt = endedAt;
    c.callbackDueAt = dueAt;
    return c;
}

WorkspaceCallbackCall numbered(const QString &id, const QString &createdAt, const QString &from, Text origin = none)
{
    WorkspaceCallbackCall c = call(id, createdAt);
    c.from = from;
    c.callbackOrigin = origin;
    return c;
}

WorkspaceCallbackAttempt attempt(const QString &callId, Text disposition, const QString &at, Text calledAt = none)
{
    return {callId, QStringLiteral("agente"), QStringLiteral("nota"), disposition, at, calledAt};
}

WorkspaceCallbackReturn ret(const QString &callId, const QString &at, bool connected)
{
    return {callId, QStringLiteral("agente"), at, connected};
}

// `returns` defaults to nullopt and not to an empty list, because the record keeps the two apart.
// Assignee and evaluation entry stay unset until the pending slot fills them in for its second
// check.
WorkspaceCallbackEntry entry(const WorkspaceCallbackCall &c, QList<WorkspaceCallbackAttempt> attempts = {},
    std::optional<QList<WorkspaceCallbackReturn>> returns = std::nullopt)
{
    return WorkspaceCallbackEntry(c, attempts, returns, std::nullopt, std::nullopt);
}

// The optional keys are present too and no two values are the same, so decodesList fails if the
// decoder swaps two fields.
QJsonObject callJson()
{
    return QJsonObject{
        {"id", "c-1"},
        {"from", "+573001234567"},
        {"to", "601"},
        {"direction", "inbound"},
        {"createdAt", "2024-05-06T15:00:00Z"},
        {"endedAt", "2024-05-06T15:02:00Z"},
        {"answeredAt", "2024-05-06T15:00:10Z"},
        {"contactPhone", "3001234567"},
        {"ivrRoute", "callback"},
        {"callbackName", "Ana"},
        {"callbackNameAudio", "rec-1"},
        {"callbackOrigin", "after_hours"},
        {"callbackTopic", "Citas"},
        {"callbackDueAt", "2024-05-07T15:00:00Z"},
        {"appointmentId", "b-1"},
    };
}

QJsonObject attemptJson()
{
    return QJsonObject{{"callId", "c-2"}, {"actor", "Agente"}, {"result", "Sin respuesta"},
        {"disposition", "no_answer"}, {"at", "2024-05-06T16:00:00Z"}, {"calledAt", "2024-05-06T15:59:00Z"}};
}

QJsonObject returnJson()
{
    return QJsonObject{{"callId", "c-3"}, {"by", "Agente"}, {"at", "2024-05-06T17:00:00Z"}, {"connected", true}};
}

QJsonObject entryJson()
{
    return QJsonObject{{"call", callJson()}, {"attempts", QJsonArray{attemptJson()}},
        {"returns", QJsonArray{returnJson()}}, {"assignee", "u-7"}, {"evaluationEntryId", "e-1"}};
}

// Replaces one key of `valid`, lets `wrap` put the result back into a complete list and decodes
// that list. With the prefix `entries[1].call.` and the key `from`, a failing row must name
// `entries[1].call.from`. QFETCH reads the current row of the running test, which is why it works
// in a free function.
void checkFields(const QJsonObject &valid, const QString &prefix, const std::function<QJsonObject(QJsonObject)> &wrap)
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(bool, ok);
    fieldcases::check<WorkspaceCallbackList>(wrap(fieldcases::changed(valid, key, value)), ok, prefix + key);
}

// Puts the entry second, after a valid one, so its path starts with `entries[1]` and an index
// stuck at 0 would be noticed.
QJsonObject listOf(const QJsonObject &entry)
{
    return QJsonObject{{"entries", QJsonArray{entryJson(), entry}}, {"more", false}};
}

} // namespace

class TestWorkspaceCallback : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Instants must not depend on the computer's zone.
        qputenv("TZ", "Asia/Tokyo");
        // Makes the C library read TZ again. Tokyo is nine hours ahead of UTC, so a time read as
        // local instead of by its own offset would move far across the reference times.
        tzset();
    }

    void decodesList()
    {
        const auto list = json::decode<WorkspaceCallbackList>(
            QJsonValue(QJsonObject{{"entries", QJsonArray{entryJson()}}, {"more", true}}));
        QVERIFY(list.more);
        QCOMPARE(list.entries.size(), 1);
        const WorkspaceCallbackEntry &e = list.entries[0];
        // Filled by position, so the values follow the declaration order of the struct. The fields
        // are texts or optional texts, so the compiler would not catch two that changed places.
        const WorkspaceCallbackCall expectedCall{"c-1", "+573001234567", "601", "inbound", "2024-05-06T15:00:00Z",
            QStringLiteral("2024-05-06T15:02:00Z"), QStringLiteral("2024-05-06T15:00:10Z"),
            QStringLiteral("3001234567"), QStringLiteral("callback"), QStringLiteral("Ana"), QStringLiteral("rec-1"),
            QStringLiteral("after_hours"), QStringLiteral("Citas"), QStringLiteral("2024-05-07T15:00:00Z"),
            QStringLiteral("b-1")};
        const WorkspaceCallbackEntry expected(expectedCall,
            {WorkspaceCallbackAttempt{"c-2", "Agente", "Sin respuesta", QStringLiteral("no_answer"),
                "2024-05-06T16:00:00Z", QStringLiteral("2024-05-06T15:59:00Z")}},
            QList<WorkspaceCallbackReturn>{{"c-3", "Agente", "2024-05-06T17:00:00Z", true}}, QStringLiteral("u-7"),
            QStringLiteral("e-1"));
        QCOMPARE(e, expected);
        QCOMPARE(e.id(), QStringLiteral("c-1"));
    }

    void listFields_data()
    {
        fieldcases::addColumns();
        fieldcases::addRequired("entries", Kind::ObjectList);
        fieldcases::row("entries", "empty", QJsonArray{}, true);
        fieldcases::addRequired("more", Kind::Bool);
    }

    void listFields()
    {
        checkFields(QJsonObject{{"entries", QJsonArray{entryJson()}}, {"more", false}}, QString(),
            [](QJsonObject o) { return o; });
    }

    void entryFields_data()
    {
        fieldcases::addColumns();
        fieldcases::addRequired("call", Kind::Object);
        fieldcases::addRequired("attempts", Kind::ObjectList);
        fieldcases::row("attempts", "empty", QJsonArray{}, true);
        // Absent and empty are both accepted for `returns`, while `attempts` must be present;
        // absentAndEmptyReturnsDiffer checks that the two forms stay distinct.
        fieldcases::addOptional("returns", Kind::ObjectList);
        fieldcases::row("returns", "empty", QJsonArray{}, true);
        fieldcases::addOptional("assignee", Kind::Text);
        fieldcases::addOptional("evaluationEntryId", Kind::Text);
    }

    void entryFields() { checkFields(entryJson(), QStringLiteral("entries[1]."), listOf); }

    void callFields_data()
    {
        fieldcases::addColumns();
        for (const char *key : {"id", "from", "to", "direction", "createdAt"})
            fieldcases::addRequired(key, Kind::Text);
        for (const char *key : {"endedAt", "answeredAt", "contactPhone", "ivrRoute", "callbackName",
                 "callbackNameAudio", "callbackOrigin", "callbackTopic", "callbackDueAt", "appointmentId"})
            fieldcases::addOptional(key, Kind::Text);
    }

    void callFields()
    {
        checkFields(callJson(), QStringLiteral("entries[1].call."), [](QJsonObject call) {
            QJsonObject e = entryJson();
            e.insert("call", call);
            return listOf(e);
        });
    }

    void attemptFields_data()
    {
        fieldcases::addColumns();
        for (const char *key : {"callId", "actor", "result", "at"})
            fieldcases::addRequired(key, Kind::Text);
        for (const char *key : {"disposition", "calledAt"})
            fieldcases::addOptional(key, Kind::Text);
    }

    void attemptFields()
    {
        // The attempt under test follows a valid one, which gives index 1 in the expected path.
        checkFields(attemptJson(), QStringLiteral("entries[1].attempts[1]."), [](QJsonObject a) {
            QJsonObject e = entryJson();
            e.insert("attempts", QJsonArray{attemptJson(), a});
            return listOf(e);
        });
    }

    void returnFields_data()
    {
        fieldcases::addColumns();
        for (const char *key : {"callId", "by", "at"})
            fieldcases::addRequired(key, Kind::Text);
        fieldcases::addRequired("connected", Kind::Bool);
    }

    void returnFields()
    {
        checkFields(returnJson(), QStringLiteral("entries[1].returns[0]."), [](QJsonObject r) {
            QJsonObject e = entryJson();
            e.insert("returns", QJsonArray{r});
            return listOf(e);
        });
    }

    void absentAndEmptyReturnsDiffer()
    {
        const auto absent
            = json::decode<WorkspaceCallbackEntry>(QJsonValue(fieldcases::without(entryJson(), "returns")));
        QJsonObject emptyJson = entryJson();
        emptyJson.insert("returns", QJsonArray{});
        const auto empty = json::decode<WorkspaceCallbackEntry>(QJsonValue(emptyJson));
        // Equality sees the difference, the pending rule does not: with no list or an empty one
        // there is no return that could close the callback.
        QVERIFY(!absent.returns);
        QVERIFY(empty.returns && empty.returns->isEmpty());
        QVERIFY(absent != empty);
        QCOMPARE(absent.pending(), empty.pending());
    }

    // The contact phone is taken when it is present and not empty; otherwise an inbound call gives
    // `from` and the other directions give `to`. The direction is matched with case, so `Inbound`
    // falls to 601. A single blank is not empty and is returned as it is.
    void phone_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<Text>("contactPhone");
        QTest::addColumn<QString>("phone");
        QTest::newRow("contact phone wins") << "outbound" << Text("3109876543") << "3109876543";
        QTest::newRow("empty contact phone, inbound") << "inbound" << Text("") << "3001234567";
        QTest::newRow("no contact phone, inbound") << "inbound" << none << "3001234567";
        QTest::newRow("no contact phone, outbound") << "outbound" << none << "601";
        QTest::newRow("no contact phone, internal") << "internal" << none << "601";
        QTest::newRow("direction in capitals") << "Inbound" << none << "601";
        QTest::newRow("blank contact phone is kept") << "inbound" << Text(" ") << " ";
    }

    void phone()
    {
        QFETCH(QString, direction);
        QFETCH(Text, contactPhone);
        QFETCH(QString, phone);
        WorkspaceCallbackCall c = call("c-1", kCreated);
        c.direction = direction;
        c.contactPhone = contactPhone;
        QCOMPARE(c.phone(), phone);
    }

    // The rule behind the rows: attempts and returns before the reference time are ignored. Of the
    // rest, one attempt with a disposition other than exactly `no_answer` closes the callback,
    // even if it has none at all. A connected return closes it too, unless its `callId` is that of
    // a counted no_answer attempt. Otherwise the callback is pending.
    void pending_data()
    {
        QTest::addColumn<WorkspaceCallbackEntry>("entry");
        QTest::addColumn<bool>("pending");
        const WorkspaceCallbackCall plain = call("c-1", kCreated);
        const Text noAnswer = QStringLiteral("no_answer");
        const Text contacted = QStringLiteral("contacted");

        QTest::newRow("nothing recorded") << entry(plain) << true;
        QTest::newRow("empty returns list") << entry(plain, {}, QList<WorkspaceCallbackReturn>{}) << true;
        QTest::newRow("voicemail after") << entry(plain, {attempt("a", QStringLiteral("voicemail"), kAfter)}) << false;
        QTest::newRow("contacted after") << entry(plain, {attempt("a", contacted, kAfter)}) << false;
        QTest::newRow("no disposition after") << entry(plain, {attempt("a", none, kAfter)}) << false;
        QTest::newRow("disposition in capitals")
            << entry(plain, {attempt("a", QStringLiteral("NO_ANSWER"), kAfter)}) << false;
        QTest::newRow("two no_answer after")
            << entry(plain, {attempt("a", noAnswer, kAfter), attempt("b", noAnswer, kLater)}) << true;
        QTest::newRow("no_answer then contacted")
            << entry(plain, {attempt("a", noAnswer, kAfter), attempt("b", contacted, kLater)}) << false;
        // The contacted attempt comes first in the list here and last in the row above; its
        // position makes no difference.
        QTest::newRow("contacted then no_answer")
            << entry(plain, {attempt("b", contacted, kLater), attempt("a", noAnswer, kAfter)}) << false;
        QTest::newRow("contacted before") << entry(plain, {attempt("a", contacted, kBefore)}) << true;
        QTest::newRow("attempt and connected return before")
            << entry(plain, {attempt("a", noAnswer, kBefore)}, QList{ret("r", kBefore, true)}) << true;
        // The return is for the same call as an attempt marked no_answer, so its connected flag is
        // overruled. In the next row it is for another call and closes the callback.
        QTest::newRow("connected return of the unanswered call")
            << entry(plain, {attempt("a", noAnswer, kAfter)}, QList{ret("a", kLater, true)}) << true;
        QTest::newRow("connected return of another call")
            << entry(plain, {attempt("a", noAnswer, kAfter)}, QList{ret("b", kLater, true)}) << false;
        QTest::newRow("connected return, no attempts") << entry(plain, {}, QList{ret("b", kLater, true)}) << false;
        QTest::newRow("unconnected return") << entry(plain, {}, QList{ret("b", kLater, false)}) << true;
        // The attempt at 14:59:59Z is dropped for being before 15:00Z, so it cannot overrule the
        // return with the same `callId`.
        QTest::newRow("return of an attempt made before")
            << entry(plain, {attempt("a", noAnswer, kBefore)}, QList{ret("a", kLater, true)}) << false;
        // The limit is inclusive: 15:00:00Z is the same instant as the creation at 10:00:00-05:00.
        // The rows below do the same for returns, down to the millisecond.
        QTest::newRow("attempt exactly at the creation")
            << entry(plain, {attempt("a", contacted, QStringLiteral("2024-05-06T15:00:00Z"))}) << false;
        QTest::newRow("return exactly at the creation")
            << entry(plain, {}, QList{ret("r", QStringLiteral("2024-05-06T10:00:00.000-05:00"), true)}) << false;
        QTest::newRow("return one millisecond before")
            << entry(plain, {}, QList{ret("r", QStringLiteral("2024-05-06T14:59:59.999Z"), true)}) << true;
        // With a readable reference, a time that cannot be read does not count, so the connected
        // return has no effect.
        QTest::newRow("return that does not parse")
            << entry(plain, {}, QList{ret("r", QStringLiteral("ayer"), true)}) << true;

        // The reference time: due date, else end, else creation, chosen on presence.
        const WorkspaceCallbackCall ended = call("c-1", kCreated, QStringLiteral("2024-05-06T16:00:00Z"));
        // The end at 16:00Z replaces the creation, so the attempt at 15:30Z now comes too early,
        // while the one at 18:00Z still counts.
        QTest::newRow("end moves the reference") << entry(ended, {attempt("a", contacted, kAfter)}) << true;
        QTest::newRow("attempt after the end") << entry(ended, {attempt("a", contacted, kLater)}) << false;
        const WorkspaceCallbackCall due = call("c-1", kCreated, none, QStringLiteral("2024-05-06T17:00:00Z"));
        QTest::newRow("due date later than the attempt") << entry(due, {attempt("a", contacted, kAfter)}) << true;
        QTest::newRow("attempt after the due date") << entry(due, {attempt("a", contacted, kLater)}) << false;
        // The due date is present but empty. Presence decides, so the end at 16:00Z is not used,
        // and a reference that cannot be read lets attempts count whatever their time, even when
        // that is unreadable too.
        const WorkspaceCallbackCall dueEmpty = call("c-1", kCreated, QStringLiteral("2024-05-06T16:00:00Z"), QString());
        QTest::newRow("empty due date takes every attempt")
            << entry(dueEmpty, {attempt("a", contacted, QStringLiteral("x"), QStringLiteral("y"))}) << false;
        QTest::newRow("empty due date, attempt before the end")
            << entry(dueEmpty, {attempt("a", contacted, kBefore)}) << false;
        // Falling back to 16:00Z, or reading this text as 17:00, would ignore the attempt at
        // 15:30Z and leave the callback pending. Expecting false rules out both.
        const WorkspaceCallbackCall dueBad
            = call("c-1", kCreated, QStringLiteral("2024-05-06T16:00:00Z"), QStringLiteral("2024-05-06 17:00"));
        QTest::newRow("malformed due date does not fall back to the end")
            << entry(dueBad, {attempt("a", contacted, kAfter)}) << false;
        const WorkspaceCallbackCall badCreation = call("c-1", QStringLiteral("06/05/2024"));
        QTest::newRow("creation that does not parse")
            << entry(badCreation, {attempt("a", contacted, QStringLiteral("2000-01-01T00:00:00Z"))}) << false;

        // The time of an attempt: when it was called, else when it was recorded.
        QTest::newRow("called before, recorded after")
            << entry(plain, {attempt("a", contacted, kAfter, kBefore)}) << true;
        QTest::newRow("called after, recorded before")
            << entry(plain, {attempt("a", contacted, kBefore, kAfter)}) << false;
        // The recorded time at 15:30Z would count, but a called time that is present is used even
        // when unreadable; there is no fallback to `at`.
        QTest::newRow("called time does not parse")
            << entry(plain, {attempt("a", contacted, kAfter, QStringLiteral("pronto"))}) << true;
        QTest::newRow("called time does not parse, no reference")
            << entry(dueEmpty, {attempt("a", contacted, kAfter, QStringLiteral("pronto"))}) << false;
    }

    void pending()
    {
        QFETCH(WorkspaceCallbackEntry, entry);
        QFETCH(bool, pending);
        QCOMPARE(entry.pending(), pending);
        // Assignee and evaluation entry play no part.
        entry.assignee = QStringLiteral("u-1");
        entry.evaluationEntryId = QStringLiteral("e-1");
        QCOMPARE(entry.pending(), pending);
    }

    void groupKey_data()
    {
        QTest::addColumn<WorkspaceCallbackCall>("call");
        QTest::addColumn<QString>("key");
        // `to` gets ten digits here so that the outbound row has a usable number; the id c-9 shows
        // up in the keys that fall back to the call.
        auto with = [](const QString &from, Text contactPhone, Text origin, const QString &direction = "inbound") {
            WorkspaceCallbackCall c = numbered("c-9", kCreated, from, origin);
            c.contactPhone = contactPhone;
            c.direction = direction;
            c.to = QStringLiteral("6015551234");
            return c;
        };
        // The key is the last ten digits of phone(): +57 300 123 4567 has twelve, and dropping the
        // first two leaves 3001234567. With fewer than ten digits the call id takes over.
        QTest::newRow("contact phone with country code") << with("601", Text("+57 300 123 4567"), none) << "3001234567";
        QTest::newRow("ten digits among other characters") << with("(300) 123-4567", none, none) << "3001234567";
        QTest::newRow("nine digits") << with("300123456", none, none) << "call:c-9";
        QTest::newRow("no number") << with("", none, none) << "call:c-9";
        QTest::newRow("anonymous") << with("anonymous", none, none) << "call:c-9";
        QTest::newRow("outbound uses the called number") << with("601", none, none, "outbound") << "6015551234";
        // This origin and the unconfirmed appointment are looked at before the number, so such
        // requests stay apart by call. The match is exact: another letter case or a trailing blank
        // goes back to the number.
        QTest::newRow("evaluation") << with("3001234567", none, Text("evaluation")) << "evaluation:c-9";
        QTest::newRow("evaluation without number") << with("", none, Text("evaluation")) << "evaluation:c-9";
        QTest::newRow("unconfirmed appointment")
            << with("3001234567", none, Text("appointment_unconfirmed")) << "appointment:c-9";
        QTest::newRow("evaluation in other letter case")
            << with("3001234567", none, Text("Evaluation")) << "3001234567";
        QTest::newRow("evaluation with a blank") << with("3001234567", none, Text("evaluation ")) << "3001234567";
        QTest::newRow("other origin") << with("3001234567", none, Text("after_hours")) << "3001234567";
        QTest::newRow("other origin, short number") << with("12345", none, Text("unavailable")) << "call:c-9";
        // Digits outside ASCII are recognised and kept as written, so this key differs from the
        // ASCII 3001234567.
        QTest::newRow("Arabic-Indic digits")
            << with(QStringLiteral("\u0663\u0660\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667"), none, none)
            << QStringLiteral("\u0663\u0660\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667");
        // Each of these digits takes two UTF-16 units. Ten QChars from the end would hold just
        // five digits, so the count has to go by code point.
        const QString bold = QString::fromUcs4(U"\U0001D7D1\U0001D7CE\U0001D7CE\U0001D7CF\U0001D7D0\U0001D7D1"
                                               U"\U0001D7D2\U0001D7D3\U0001D7D4\U0001D7D5");
        QTest::newRow("ten digits outside the basic plane") << with(QStringLiteral("+57") + bold, none, none) << bold;
    }

    void groupKey()
    {
        QFETCH(WorkspaceCallbackCall, call);
        QFETCH(QString, key);
        QCOMPARE(CallbackGroups::key(entry(call)), key);
    }

    // The rows apply the pending rule to groups: the newest request gives the reference time, and
    // the merged attempts and returns of the group are judged against it.
    void pendingKeys_data()
    {
        QTest::addColumn<QList<WorkspaceCallbackEntry>>("entries");
        QTest::addColumn<QStringList>("keys");
        const Text noAnswer = QStringLiteral("no_answer");
        const Text contacted = QStringLiteral("contacted");
        // In UTC the older request is at 14:00 and the newer at 16:00; `between` at 15:00 is after
        // the first but before the second, and `afterNewer` at 16:30 is after both.
        const QString older = QStringLiteral("2024-05-06T09:00:00-05:00");
        const QString newer = QStringLiteral("2024-05-06T11:00:00-05:00");
        const QString between = QStringLiteral("2024-05-06T15:00:00Z"); // 10:00 Bogota
        const QString afterNewer = QStringLiteral("2024-05-06T16:30:00Z");
        const QString number = QStringLiteral("3001234567");

        QTest::newRow("empty") << QList<WorkspaceCallbackEntry>{} << QStringList{};
        QTest::newRow("one pending") << QList{entry(numbered("a", older, number))} << QStringList{number};
        QTest::newRow("one contacted") << QList{entry(numbered("a", older, number), {attempt("x", contacted, between)})}
                                       << QStringList{};

        // A new request after a contacted one moves the reference time: pending again.
        const auto oldContacted = entry(numbered("a", older, "+57 300 123 4567"), {attempt("x", contacted, between)});
        const auto newRequest = entry(numbered("b", newer, "3001234567"));
        QTest::newRow("new request reopens") << QList{oldContacted, newRequest} << QStringList{number};
        QTest::newRow("new request reopens, other order") << QList{newRequest, oldContacted} << QStringList{number};
        // The attempt belongs to the older request, but at 16:30Z it is later than the newest one
        // at 16:00Z, so it closes the whole group.
        const auto oldContactedLater = entry(numbered("a", older, number), {attempt("x", contacted, afterNewer)});
        QTest::newRow("contacted after the newest request") << QList{newRequest, oldContactedLater} << QStringList{};

        // Duplicate attempts: the copy of the newer request stays.
        const auto newerNoAnswer = entry(numbered("b", newer, number), {attempt("x", noAnswer, afterNewer)});
        // Both copies name the call x at the same time. If both were kept, contacted would close
        // the group; the number is expected because the no_answer copy of the newer request
        // replaces the other.
        const auto olderContactedSame = entry(numbered("a", older, number), {attempt("x", contacted, afterNewer)});
        QTest::newRow("newer no_answer copy wins") << QList{olderContactedSame, newerNoAnswer} << QStringList{number};
        const auto newerContacted = entry(numbered("b", newer, number), {attempt("x", contacted, afterNewer)});
        const auto olderNoAnswerSame = entry(numbered("a", older, number), {attempt("x", noAnswer, afterNewer)});
        QTest::newRow("newer contacted copy wins") << QList{olderNoAnswerSame, newerContacted} << QStringList{};

        // Returns are merged from every request of the group.
        const auto olderReturn = entry(numbered("a", older, number), {}, QList{ret("r", afterNewer, true)});
        QTest::newRow("connected return of an older request") << QList{newRequest, olderReturn} << QStringList{};
        const auto olderEarlyReturn = entry(numbered("a", older, number), {}, QList{ret("r", between, true)});
        QTest::newRow("return before the newest request") << QList{newRequest, olderEarlyReturn} << QStringList{number};
        // The unanswered attempt and the return come from different requests, so the match by
        // `callId` has to run on the merged lists.
        QTest::newRow("return of the unanswered call")
            << QList{newerNoAnswer, entry(numbered("a", older, number), {}, QList{ret("x", afterNewer, true)})}
            << QStringList{number};
        const auto newerUnconnected = entry(numbered("b", newer, number), {}, QList{ret("r", afterNewer, false)});
        QTest::newRow("newer unconnected copy of a return wins")
            << QList{olderReturn, newerUnconnected} << QStringList{number};

        // Text order, not instants: ".500Z" sorts below "Z" although it is the later instant.
        WorkspaceCallbackCall fraction = numbered("a", QStringLiteral("2024-05-06T13:00:00.500Z"), number);
        // The due date tells which call was chosen. With this one as the newest, the attempt on
        // May 6 would be too early and the group pending; the empty result shows that `whole` was
        // taken.
        fraction.callbackDueAt = QStringLiteral("2024-05-07T00:00:00Z");
        const WorkspaceCallbackCall whole = numbered("b", QStringLiteral("2024-05-06T13:00:00Z"), number);
        QTest::newRow("creation compared as text")
            << QList{entry(fraction, {attempt("x", contacted, QStringLiteral("2024-05-06T14:00:00Z"))}), entry(whole)}
            << QStringList{};

        // Equal creation texts keep the platform's order: the first gives the group's call.
        WorkspaceCallbackCall dueLater = numbered("a", older, number);
        dueLater.callbackDueAt = QStringLiteral("2024-05-07T00:00:00Z");
        // The attempt at 15:00Z is after the creation at 14:00Z but before the due date. So the
        // group is pending when the call with the due date comes first, and closed when it comes
        // second.
        const auto sameTimeContacted = entry(numbered("b", older, number), {attempt("x", contacted, between)});
        QTest::newRow("equal creation, first with due date")
            << QList{entry(dueLater), sameTimeContacted} << QStringList{number};
        QTest::newRow("equal creation, first without due date")
            << QList{sameTimeContacted, entry(dueLater)} << QStringList{};

        // Evaluations and unconfirmed appointments never merge with the number's requests.
        const auto evaluationOpen = entry(numbered("e1", newer, number, Text("evaluation")));
        // e2 is contacted, and that leaves e1 open although both have the same number. The number
        // itself stays closed by its old contact: had the evaluations counted as newer requests,
        // it would be pending again.
        const auto evaluationDone
            = entry(numbered("e2", newer, number, Text("evaluation")), {attempt("x", contacted, afterNewer)});
        const auto appointmentOpen = entry(numbered("p1", newer, number, Text("appointment_unconfirmed")));
        QTest::newRow("evaluations keyed by call") << QList{evaluationOpen, evaluationDone, appointmentOpen,
            oldContacted} << QStringList{"evaluation:e1", "appointment:p1"};
        // Entries of one evaluation call share the key, so they do merge, and the attempt on the
        // older copy closes both.
        QTest::newRow("same evaluation call twice") << QList{evaluationOpen,
            entry(numbered("e1", older, number, Text("evaluation")), {attempt("x", contacted, afterNewer)})}
                                                    << QStringList{};

        // The same five digits give two groups, so the contact on s2 does not close s1.
        const auto shortOpen = entry(numbered("s1", older, "12345"));
        const auto shortDone = entry(numbered("s2", older, "12345"), {attempt("x", contacted, between)});
        QTest::newRow("short numbers keyed by call")
            << QList{shortOpen, shortDone, newRequest} << QStringList{"call:s1", number};
    }

    void pendingKeys()
    {
        QFETCH(QList<WorkspaceCallbackEntry>, entries);
        QFETCH(QStringList, keys);
        // Kept to show that grouping leaves the caller's list as it was, in content and in order.
        const QList<WorkspaceCallbackEntry> before = entries;
        // A set, because the order of the keys is not part of the result. pendingCount() is held
        // to the number of pending groups, not of entries.
        const QSet<QString> expected(keys.cbegin(), keys.cend());
        QCOMPARE(CallbackGroups::pendingKeys(entries), expected);
        QCOMPARE(CallbackGroups::pendingCount(entries), expected.size());
        QCOMPARE(entries, before);
    }
};

QTEST_GUILESS_MAIN(TestWorkspaceCallback)
#include "tst_workspacecallback.moc"
