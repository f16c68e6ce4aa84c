// Grouping of callback requests into tasks: one per caller or case, merged attempts and returns, the
// assignee, and the same pending rule as the pending keys.

#include "models/callbackgroups.h"

#include <QTest>

using namespace tarnel;

// These types serve as data columns below, and the macro has to stand outside the unnamed
// namespace.
Q_DECLARE_METATYPE(tarnel::WorkspaceCallbackEntry)
Q_DECLARE_METATYPE(QList<tarnel::WorkspaceCallbackEntry>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

using Text = std::optional<QString>;

// Builds an inbound call. The default number is shared, so calls that leave phone out fall into
// one group unless their origin separates them. createdAt is plain text, which lets some rows use
// "1" or "2" as times.
WorkspaceCallbackCall call(
    const QString &id, const QString &createdAt, const QString &phone = "3001234567", Text origin = std::nullopt)
{
    WorkspaceCallbackCall c;
    c.id = id;
    c.from = phone;
    c.to = QStringLiteral("601");
    c.direction = QStringLiteral("inbound");
    c.createdAt = createdAt;
    c.callbackOrigin = origin;
    return c;
}

// The argument order differs from the member order in the braces: at comes second here but fifth
// there, and result and disposition swap places. By default the attempt is a contacted one, which
// settles a task when it is later than the newest call.
WorkspaceCallbackAttempt attempt(const QString &callId, const QString &at,
    Text disposition = QStringLiteral("contacted"), const QString &result = QStringLiteral("nota"))
{
    return {callId, QStringLiteral("agente"), result, disposition, at, std::nullopt};
}

// An absent returns list is std::nullopt, not an empty list; tasks() has to merge entries of both
// sorts, as attemptsAndReturnsMerge shows.
WorkspaceCallbackEntry entry(const WorkspaceCallbackCall &c, QList<WorkspaceCallbackAttempt> attempts = {},
    std::optional<QList<WorkspaceCallbackReturn>> returns = std::nullopt, Text assignee = std::nullopt)
{
    return {c, std::move(attempts), std::move(returns), std::move(assignee), std::nullopt};
}

// Keeps the order of the tasks, so comparing the result checks the sorting too. In groupKeys a
// local variable of the same name hides this function, hence the call as ::keys.
QStringList keys(const QList<CallbackTask> &tasks)
{
    QStringList out;
    for (const CallbackTask &task : tasks)
        out << task.key;
    return out;
}

QStringList requestIds(const CallbackTask &task)
{
    QStringList out;
    for (const WorkspaceCallbackCall &c : task.requests)
        out << c.id;
    return out;
}

} // namespace

class TestCallbackTasks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyListGivesNoTasks() { QVERIFY(CallbackGroups::tasks({}).isEmpty()); }

    void sameTenDigitsFormOneTask()
    {
        const QList<WorkspaceCallbackEntry> entries{
            entry(call("a", "2025-03-01T10:00:00Z", "+57 300 123 4567")),
            entry(call("b", "2025-03-01T12:00:00Z", "573001234567")),
            entry(call("c", "2025-03-01T11:00:00Z", "3001234567")),
        };
        const QList<CallbackTask> tasks = CallbackGroups::tasks(entries);
        // Three spellings of one number reduce to the same ten digits, with the 57 prefix dropped.
        QCOMPARE(::keys(tasks), QStringList{"3001234567"});
        QCOMPARE(tasks.first().call.id, QStringLiteral("b"));
        // The calls were given as a, b, c at 10:00, 12:00 and 11:00, so this order shows the
        // newest first.
        QCOMPARE(requestIds(tasks.first()), (QStringList{"b", "c", "a"}));
        // phone() follows the newest call and keeps its 57 prefix, unlike the key.
        QCOMPARE(tasks.first().phone(), QStringLiteral("573001234567"));
    }

    // The origin is looked at before the number: evaluation and appointment_unconfirmed give a
    // prefix plus the call id, while the other origin tested goes by number. A short or empty
    // number cannot form a group, so its key is "call:" plus the id.
    void groupKeys_data()
    {
        QTest::addColumn<QList<WorkspaceCallbackEntry>>("entries");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("short number") << QList<WorkspaceCallbackEntry>{entry(call("a", "1", "12345"))}
                                      << QStringList{"call:a"};
        QTest::newRow("no number") << QList<WorkspaceCallbackEntry>{entry(call("a", "1", ""))} << QStringList{"call:a"};
        // All three share one number, yet give three tasks. The times 2, 1 and 0 put them in this
        // order.
        QTest::newRow("evaluations of two calls stay apart") << QList<WorkspaceCallbackEntry>{
            entry(call("a", "2", "3001234567", "evaluation")), entry(call("b", "1", "3001234567", "evaluation")),
            entry(call("c", "0", "3001234567"))} << QStringList{"evaluation:a", "evaluation:b", "3001234567"};
        QTest::newRow("same evaluation call merges")
            << QList<WorkspaceCallbackEntry>{entry(call("a", "2", "3001234567", "evaluation")),
                   entry(call("a", "1", "3001234567", "evaluation"))}
            << QStringList{"evaluation:a"};
        QTest::newRow("unconfirmed appointment")
            << QList<WorkspaceCallbackEntry>{entry(call("a", "1", "3001234567", "appointment_unconfirmed"))}
            << QStringList{"appointment:a"};
        QTest::newRow("other origin groups by number") << QList<WorkspaceCallbackEntry>{
            entry(call("a", "2", "3001234567", "after_hours")),
            entry(call("b", "1", "3001234567"))} << QStringList{"3001234567"};
        // 06:00 at -05:00 is 11:00 UTC, later than the first call's 10:00 UTC. As text, however,
        // "T10" sorts after "T06", so the first call leads.
        QTest::newRow("text order, not time")
            << QList<WorkspaceCallbackEntry>{entry(call("a", "2025-03-01T10:00:00Z", "3001111111")),
                   entry(call("b", "2025-03-01T06:00:00-05:00", "3002222222"))}
            << QStringList{"3001111111", "3002222222"};
    }

    void groupKeys()
    {
        QFETCH(QList<WorkspaceCallbackEntry>, entries);
        QFETCH(QStringList, keys);
        QCOMPARE(::keys(CallbackGroups::tasks(entries)), keys);
    }

    void equalTimesKeepInputOrder()
    {
        const QList<CallbackTask> tasks = CallbackGroups::tasks(
            {entry(call("first", "2025-03-01T10:00:00Z")), entry(call("second", "2025-03-01T10:00:00Z"))});
        QCOMPARE(tasks.size(), 1);
        // With equal times the call given first represents the task, so the sorting must not swap
        // equal entries.
        QCOMPARE(tasks.first().call.id, QStringLiteral("first"));
    }

    void attemptsAndReturnsMerge()
    {
        // Both requests use the default number and form one task. Attempts count as the same when
        // their callId is equal: o1 occurs in both requests, o0 twice in the older one. The
        // discarded copy of o1 is contacted at 12:30, after the 12:00 call, so the choice of copy
        // also bears on pending.
        const QList<WorkspaceCallbackEntry> entries{
            entry(call("new", "2025-03-01T12:00:00Z"),
                {attempt("o2", "2025-03-01T13:00:00Z", "no_answer", "reciente"),
                    attempt("o1", "2025-03-01T12:30:00Z", "no_answer", "del nuevo")},
                std::nullopt),
            entry(call("old", "2025-03-01T10:00:00Z"),
                {attempt("o1", "2025-03-01T12:30:00Z", "contacted", "del viejo"),
                    attempt("o0", "2025-03-01T10:30:00Z", "no_answer"),
                    attempt("o0", "2025-03-01T10:31:00Z", "contacted")},
                QList<WorkspaceCallbackReturn>{
                    {"r1", "x", "2025-03-01T11:00:00Z", true}, {"r1", "x", "2025-03-01T11:05:00Z", true}}),
        };
        // Taken as a copy: first() refers into a temporary list that is gone after this statement.
        const CallbackTask task = CallbackGroups::tasks(entries).first();
        QStringList attempts;
        for (const WorkspaceCallbackAttempt &a : task.attempts)
            attempts << a.callId + u':' + a.result;
        // Oldest first; the newest request's copy of o1 and the first copy of o0 win.
        QCOMPARE(attempts, (QStringList{"o0:nota", "o1:del nuevo", "o2:reciente"}));
        // Both returns have the id r1, so one is left, the first given: 11:00, not 11:05.
        QCOMPARE(task.returns.size(), 1);
        QCOMPARE(task.returns.first().at, QStringLiteral("2025-03-01T11:00:00Z"));
        // Only no-answer attempts after the newest call: still to contact.
        QVERIFY(task.pending);
    }

    void assignee_data()
    {
        QTest::addColumn<Text>("newest");
        QTest::addColumn<Text>("middle");
        QTest::addColumn<Text>("oldest");
        QTest::addColumn<Text>("expected");
        QTest::newRow("newest has one") << Text("ana") << Text("beto") << Text() << Text("ana");
        // carla sits on an older request than beto and loses, though the newest request has no
        // assignee.
        QTest::newRow("next newest") << Text() << Text("beto") << Text("carla") << Text("beto");
        QTest::newRow("none") << Text() << Text() << Text() << Text();
    }

    void assignee()
    {
        QFETCH(Text, newest);
        QFETCH(Text, middle);
        QFETCH(Text, oldest);
        QFETCH(Text, expected);
        // The entries are given as oldest, newest, middle, so the expected assignee comes from the
        // times 1, 3 and 2 and not from the position in the list.
        const CallbackTask task = CallbackGroups::tasks(
            {entry(call("c", "1"), {}, std::nullopt, oldest), entry(call("a", "3"), {}, std::nullopt, newest),
                entry(call("b", "2"), {}, std::nullopt, middle)})
                                      .first();
        QCOMPARE(task.assignee, expected);
    }

    void newRequestMakesContactedCallerPendingAgain()
    {
        // Contacted at 10:30, after the call at 10:00, so this entry alone is settled.
        const WorkspaceCallbackEntry handled
            = entry(call("old", "2025-03-01T10:00:00Z"), {attempt("o1", "2025-03-01T10:30:00Z")});
        QVERIFY(!CallbackGroups::tasks({handled}).first().pending);
        // The new call at 11:00 is later than the contact at 10:30, which therefore no longer
        // settles the task. The old attempt still stays in its history.
        const CallbackTask again = CallbackGroups::tasks({handled, entry(call("new", "2025-03-01T11:00:00Z"))}).first();
        QVERIFY(again.pending);
        QCOMPARE(again.attempts.size(), 1);
    }

    void pendingTasksMatchPendingKeys()
    {
        // Caller 3001111111 was contacted after calling and is settled. For 3002222222 the contact
        // at 09:30 precedes the newest call at 11:00, so the task is pending. Request d has just a
        // no-answer attempt and is pending too, under its evaluation key.
        const QList<WorkspaceCallbackEntry> entries{
            entry(call("a", "2025-03-01T10:00:00Z", "3001111111"), {attempt("o1", "2025-03-01T10:30:00Z")}),
            entry(call("b", "2025-03-01T11:00:00Z", "3002222222")),
            entry(call("c", "2025-03-01T09:00:00Z", "3002222222"), {attempt("o2", "2025-03-01T09:30:00Z")}),
            entry(call("d", "2025-03-01T08:00:00Z", "77", "evaluation"),
                {attempt("o3", "2025-03-01T08:30:00Z", "no_answer")}),
        };
        QSet<QString> pending;
        for (const CallbackTask &task : CallbackGroups::tasks(entries)) {
            if (task.pending)
                pending.insert(task.key);
        }
        // The two results are compared with each other and then with fixed keys, so both cannot
        // pass by sharing the same mistake.
        QCOMPARE(pending, CallbackGroups::pendingKeys(entries));
        QCOMPARE(pending, (QSet<QString>{"3002222222", "evaluation:d"}));
    }
};

QTEST_GUILESS_MAIN(TestCallbackTasks)
#include "tst_callbacktasks.moc"
