// The rules behind what the workspace pages show: initials, booking labels, the agent's attentions of a
// period in Bogota time and their metrics, contact cards, and the callback board's texts and marks.

#include "models/colombiatime.h"
#include "workspace/workspacetext.h"

#include <QTest>

using namespace tarnel;
using namespace tarnel::workspace;

// Checks the workspace's text, filter and count rules by calling them directly on small hand-made
// records, without building a page or asking a platform. The builders at the top fill in only what
// a rule reads, and ids() reduces a filtered list to its ids, so one comparison proves both which
// records stay and in what order. The current time is passed in as a fixed value wherever a rule
// needs it, so results do not depend on the day of the run. The tests share no state and can run
// in any order. The declaration below lets optional texts serve as table columns.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The defaults give a live booking made by Ana Pérez, so each test names only what it varies.
// createdAt stays plain text, which lets a test pass an unreadable time such as "ayer".
AppointmentBooking booking(const QString &id, const QString &createdAt, const QString &status = "scheduled",
    const QString &by = QStringLiteral("Ana Pérez"), bool relocate = false)
{
    AppointmentBooking b;
    b.id = id;
    b.patientName = QStringLiteral("Paciente ") + id;
    b.createdByName = by;
    b.createdAt = createdAt;
    b.status = status;
    b.needsRelocation = relocate;
    return b;
}

QStringList ids(const QList<AppointmentBooking> &list)
{
    QStringList out;
    for (const AppointmentBooking &b : list)
        out << b.id;
    return out;
}

// Sunday 9 March 2025, 10:00 in Bogota.
QDateTime sunday()
{
    // 10:00 in Bogota is 15:00 UTC. A Sunday is the hardest day for a week that starts on Monday:
    // the week began six days earlier, on 3 March, and not on this day.
    return ColombiaTime::calendar().at(QDate(2025, 3, 9), QTime(10, 0));
}

// The phone doubles as the task's key, so tasks with different phones count as different people
// even though every call has the id c1. Attempts stay empty; a test that needs one appends it.
CallbackTask task(const QString &createdAt, bool pending, const QString &phone = "3001234567")
{
    CallbackTask t;
    t.key = phone;
    t.call.id = QStringLiteral("c1");
    t.call.from = phone;
    t.call.direction = QStringLiteral("inbound");
    t.call.createdAt = createdAt;
    t.pending = pending;
    return t;
}

} // namespace

// QtTest runs a slot ending in _data before its namesake to fill the rows, and does not count it
// as a test. Each QFETCH must repeat the column's name and exact type, or the test aborts at run
// time.
class TestWorkspaceRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // Only the first two words count: "ana maría pérez" gives A and M, and the third word is
        // dropped.
        QTest::newRow("three words") << "ana maría pérez"
                                     << "AM";
        QTest::newRow("one word in spaces") << "  luis  "
                                            << "L";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("only spaces") << "   "
                                     << "";
        // Words are split at the space character alone, so a tab leaves one word and therefore one
        // initial.
        QTest::newRow("tab is no separator") << "ana\tmaría"
                                             << "A";
        QTest::newRow("accent upper-cased") << "álvaro ñuñez"
                                            << "ÁÑ";
    }

    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        // The slot has the same name as the function under test and would hide it inside the
        // class, hence the explicit namespace. The same holds for maskedPhone, prettyPhone and
        // originText.
        QCOMPARE(workspace::initials(name), expected);
    }

    void statusLabelsAndColours()
    {
        QCOMPARE(bookingStatus("no_show"), QStringLiteral("No asistió"));
        QCOMPARE(bookingStatus("rescheduled"), QStringLiteral("Reprogramada"));
        // A status without a label is shown as it came, and gets the muted colour below, so an
        // unknown value from the platform still appears on the page.
        QCOMPARE(bookingStatus("waiting"), QStringLiteral("waiting"));
        QCOMPARE(statusColor("attended"), PBXTheme::ok);
        QCOMPARE(statusColor("no_show"), PBXTheme::warn);
        QCOMPARE(statusColor("rejected"), PBXTheme::accent);
        QCOMPARE(statusColor("waiting"), PBXTheme::muted);
    }

    void periodsInBogota_data()
    {
        // The period travels as an int, so its enum needs no meta type of its own; the test casts
        // it back to WorkspacePeriod::Case.
        QTest::addColumn<int>("period");
        QTest::addColumn<QStringList>("expected");
        // Created: the month's first instant minus one second, the month's start, Sunday 23:59:59 before the
        // week, the week's Monday 00:00, Saturday, today 00:00 (all in Bogota, written in UTC).
        QTest::newRow("today") << int(WorkspacePeriod::today) << QStringList{"today"};
        // "sundayBefore" is 04:59:59 UTC on 3 March, which is 23:59:59 on 2 March in Bogota: one
        // second short of this week, though its UTC date is already Monday's.
        QTest::newRow("week from Monday") << int(WorkspacePeriod::week) << QStringList{"today", "saturday", "monday"};
        QTest::newRow("month") << int(WorkspacePeriod::month)
                               << QStringList{"today", "saturday", "monday", "sundayBefore", "monthStart"};
    }

    void periodsInBogota()
    {
        QFETCH(int, period);
        QFETCH(QStringList, expected);
        // The input runs from oldest to newest while the expected lists run the other way, so the
        // sorting is tested too. "saturday" is 01:00 UTC on the 9th, and a comparison of UTC dates
        // would wrongly count it as today. "unparsable" is in no expected list: a booking whose
        // creation time cannot be read is left out even of the month.
        const QList<AppointmentBooking> bookings{
            booking("beforeMonth", "2025-03-01T04:59:59Z"),
            booking("monthStart", "2025-03-01T05:00:00Z"),
            booking("sundayBefore", "2025-03-03T04:59:59Z"),
            booking("monday", "2025-03-03T05:00:00Z"),
            booking("saturday", "2025-03-08T20:00:00-05:00"),
            booking("today", "2025-03-09T05:00:00Z"),
            booking("unparsable", "ayer"),
        };
        // The start is inclusive: "today", "monday" and "monthStart" are created exactly at the
        // start of their period and are kept.
        const QDateTime start = WorkspacePeriod(WorkspacePeriod::Case(period)).start(sunday());
        QCOMPARE(ids(mine(bookings, QStringLiteral("Ana Pérez"), start, false)), expected);
    }

    void onlyTheAgentsOwn()
    {
        // Here é is written as e followed by a combining accent. It must match the
        // single-character spelling, because the same name can arrive in either form, while a
        // difference in case or a leading space makes it another person.
        const QString decomposed = QStringLiteral("Ana Pe\u0301rez");
        const QList<AppointmentBooking> bookings{
            booking("same", "2025-03-09T10:00:00Z"),
            booking("decomposed", "2025-03-09T10:00:00Z", "scheduled", decomposed),
            booking("case", "2025-03-09T10:00:00Z", "scheduled", QStringLiteral("ana pérez")),
            booking("spaces", "2025-03-09T10:00:00Z", "scheduled", QStringLiteral(" Ana Pérez")),
            booking("noName", "2025-03-09T10:00:00Z", "scheduled", QString()),
        };
        const QDateTime start = WorkspacePeriod(WorkspacePeriod::today).start(sunday());
        QCOMPARE(ids(allMine(bookings, QStringLiteral("Ana Pérez"), start)), (QStringList{"same", "decomposed"}));
        // Nobody signed in: only bookings without a creator name.
        QCOMPARE(ids(allMine(bookings, QString(), start)), QStringList{"noName"});
    }

    void listOrderAndToggle()
    {
        // All of these fall after the day's start, 05:00 UTC, so only order and status decide. "a"
        // and "c" have the same time and keep their input order. "d" is 13:00 UTC, the latest of
        // all, yet comes last because the sort compares the texts, and "T08" is before "T10".
        const QList<AppointmentBooking> bookings{
            booking("a", "2025-03-09T10:00:00Z"),
            booking("b", "2025-03-09T12:00:00Z"),
            booking("c", "2025-03-09T10:00:00Z"),
            // Later as an instant, earlier as text.
            booking("d", "2025-03-09T08:00:00-05:00"),
            booking("x", "2025-03-09T11:00:00Z", "cancelled"),
            booking("y", "2025-03-09T11:30:00Z", "rescheduled"),
        };
        const QDateTime start = WorkspacePeriod(WorkspacePeriod::today).start(sunday());
        QCOMPARE(ids(mine(bookings, QStringLiteral("Ana Pérez"), start, false)), (QStringList{"b", "a", "c", "d"}));
        // The last argument swaps the list instead of widening it: true gives only the cancelled
        // and rescheduled bookings, again newest first, and false gives the rest.
        QCOMPARE(ids(mine(bookings, QStringLiteral("Ana Pérez"), start, true)), (QStringList{"y", "x"}));
    }

    void metricsOfThePeriod()
    {
        // The time "t" is unreadable and two bookings have another creator, yet all seven are
        // counted: metrics() does no filtering of its own and relies on getting a list already cut
        // to the agent and the period. The period passed to it only chooses the wording of the
        // note.
        const QList<AppointmentBooking> mineAll{
            booking("1", "t", "scheduled"),
            booking("2", "t", "confirmed"),
            booking("3", "t", "attended"),
            booking("4", "t", "cancelled"),
            booking("5", "t", "scheduled", "x", true),
            booking("6", "t", "confirmed", "x", true),
            booking("7", "t", "waiting"),
        };
        const QList<WorkspaceMetric> tiles = metrics(mineAll, WorkspacePeriod::week);
        QCOMPARE(tiles.size(), 4);
        QCOMPARE(tiles[0].value, 7);
        QCOMPARE(tiles[0].note, QStringLiteral("esta semana"));
        QCOMPARE(tiles[1].value, 3);
        QCOMPARE(tiles[2].value, 2);
        // One cancelled booking plus the two that need relocation make 3, while the note counts
        // the relocations alone.
        QCOMPARE(tiles[3].value, 3);
        QCOMPARE(tiles[3].note, QStringLiteral("2 por reubicar"));
        QCOMPARE(tiles[3].tone, std::optional<ThemeColor>(PBXTheme::accent));
        // The accent is tied to relocations: a cancelled booking by itself raises the count but
        // leaves the tile without a tone.
        QCOMPARE(
            metrics({booking("1", "t", "cancelled")}, WorkspacePeriod::today)[3].tone, std::optional<ThemeColor>());
    }

    void maskedPhone_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("shown");
        // The limit counts digits, not characters. Four digits are shown whole; "1-2345" has five,
        // so only the last four remain. The number of dots is fixed and does not reveal the
        // length: twelve digits give the same four dots as five.
        QTest::newRow("four digits") << "1234"
                                     << "1234";
        QTest::newRow("separators") << "+57 (300) 123-4567"
                                    << "•••• 4567";
        QTest::newRow("five digits") << "1-2345"
                                     << "•••• 2345";
        QTest::newRow("empty") << ""
                               << "";
    }

    void maskedPhone()
    {
        QFETCH(QString, phone);
        QFETCH(QString, shown);
        QCOMPARE(workspace::maskedPhone(phone), shown);
    }

    void contactCards()
    {
        AppointmentPatient patient;
        patient.id = "p1";
        patient.firstName = "Ana";
        // A patient with nothing but a first name yields a detail of one space, not an empty text,
        // so a check for emptiness would not catch it.
        QCOMPARE(contactCard(patient).detail, QStringLiteral(" "));
        QCOMPARE(contactCard(patient).phone, QString());
        // The fields are filled by position, so reordering the struct's texts would still compile
        // and quietly move the values. An empty company must leave no separator before the mail
        // address.
        const WorkspaceContact onlyMail{"c1", "300", "Luis", "", "l@x.co", 1};
        QCOMPARE(contactCard(onlyMail).detail, QStringLiteral("l@x.co"));
        const WorkspaceContact both{"c2", "300", "Luis", "Acme", "l@x.co", 1};
        QCOMPARE(contactCard(both).detail, QStringLiteral("Acme · l@x.co"));
    }

    void searchRules_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("patients");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("hint");
        // The two rules measure differently. Searching patients needs two characters after
        // trimming, so "a " is refused, while the hint looks at the untrimmed text and disappears
        // at the second character, even a blank. Contacts have no minimum: an empty search is
        // allowed there.
        QTest::newRow("patients, one character") << "a" << true << false << true;
        QTest::newRow("patients, two blanks") << "  " << true << false << false;
        QTest::newRow("patients, letter and blank") << "a " << true << false << false;
        QTest::newRow("patients, two letters") << "an" << true << true << false;
        QTest::newRow("contacts, empty") << "" << false << true << false;
    }

    void searchRules()
    {
        QFETCH(QString, search);
        QFETCH(bool, patients);
        QFETCH(bool, enabled);
        QFETCH(bool, hint);
        QCOMPARE(searchEnabled(search, patients), enabled);
        QCOMPARE(showsPatientHint(search, patients), hint);
    }

    void prettyPhone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Ten digits are grouped as 3, 3 and 4. With the prefix 57 there are twelve, and the
        // prefix is dropped before grouping. Nine digits fit no pattern, so the text is returned
        // as typed, hyphen included.
        QTest::newRow("ten digits") << "3001234567"
                                    << "300 123 4567";
        QTest::newRow("country prefix") << "+57 300-123-4567"
                                        << "300 123 4567";
        QTest::newRow("nine digits as typed") << "300-12345"
                                              << "300-12345";
        QTest::newRow("empty") << ""
                               << "Número no disponible";
    }

    void prettyPhone()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(workspace::prettyPhone(text), shown);
    }

    // Unlike prettyPhone(), this keeps the plus and the country prefix, and removes only the
    // spaces, brackets and hyphen.
    void dialTextKeepsDigitsAndPlus() { QCOMPARE(dialText("+57 (300) 123-4567"), QStringLiteral("+573001234567")); }

    void originText_data()
    {
        QTest::addColumn<std::optional<QString>>("origin");
        QTest::addColumn<std::optional<QString>>("route");
        QTest::addColumn<std::optional<QString>>("topic");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("text");
        using T = std::optional<QString>;
        // The rows fix the order of precedence: a known origin wins over the route, then a topic,
        // then the callback route, and only then whether the call was answered. An origin without
        // a text of its own, such as "other", falls through to the topic, and an empty topic
        // counts as none.
        QTest::newRow("unconfirmed") << T("appointment_unconfirmed") << T("callback") << T() << false
                                     << "Cita sin confirmar";
        QTest::newRow("evaluation") << T("evaluation") << T() << T() << false << "Evaluación a 8 días";
        QTest::newRow("after hours") << T("after_hours") << T() << T() << false << "Fuera de horario";
        QTest::newRow("unavailable") << T("unavailable") << T() << T() << false << "Sin agentes disponibles";
        QTest::newRow("topic") << T("other") << T("callback") << T("Facturas") << true << "Facturas";
        QTest::newRow("empty topic") << T() << T("callback") << T("") << false << "Devolución solicitada";
        QTest::newRow("answered") << T() << T() << T() << true << "Seguimiento";
        QTest::newRow("missed") << T() << T() << T() << false << "Llamada no atendida";
    }

    void originText()
    {
        QFETCH(std::optional<QString>, origin);
        QFETCH(std::optional<QString>, route);
        QFETCH(std::optional<QString>, topic);
        QFETCH(bool, answered);
        QFETCH(QString, text);
        WorkspaceCallbackCall call;
        call.callbackOrigin = origin;
        call.ivrRoute = route;
        call.callbackTopic = topic;
        // Only the presence of answeredAt separates "Seguimiento" from "Llamada no atendida", so
        // the false case must leave it unset.
        if (answered)
            call.answeredAt = QStringLiteral("2025-03-01T10:00:00Z");
        QCOMPARE(workspace::originText(call), text);
    }

    void names()
    {
        // One task gains a stronger source at each step while the weaker ones stay in place, so
        // every comparison also proves that the new source takes over: nothing, recording, patient
        // record, transcribed name.
        CallbackTask t = task("2025-03-01T10:00:00Z", true);
        QHash<QString, QString> patients;
        QCOMPARE(callbackName(t, patients).title, QStringLiteral("Sin nombre registrado"));
        t.call.callbackNameAudio = QStringLiteral("audio.wav");
        QCOMPARE(callbackName(t, patients),
            (CallbackName{QStringLiteral("Nombre en audio"), QStringLiteral("escúchalo en el detalle")}));
        // The lookup goes by the task's key, which task() set to the phone.
        patients.insert(t.key, QStringLiteral("Ana Pérez"));
        QCOMPARE(callbackName(t, patients), (CallbackName{QStringLiteral("Ana Pérez"), std::nullopt}));
        // The transcription outranks even the patient's registered name, but carries a note that
        // it still has to be verified.
        t.call.callbackName = QStringLiteral("ana");
        QCOMPARE(callbackName(t, patients),
            (CallbackName{QStringLiteral("ana"), QStringLiteral("transcripción por verificar")}));
    }

    void newMarks()
    {
        // The last visit is given in whole seconds since the epoch. A task is new only when
        // strictly later: 10:00:01 is, 10:00:00 is not. Handled tasks and unreadable times are
        // never new, not even with 0, which makes any readable pending task new.
        const double seen = double(QDateTime(QDate(2025, 3, 1), QTime(10, 0), QTimeZone::utc()).toSecsSinceEpoch());
        QVERIFY(isNew(task("2025-03-01T10:00:01Z", true), seen));
        QVERIFY(!isNew(task("2025-03-01T10:00:00Z", true), seen));
        QVERIFY(!isNew(task("2025-03-01T11:00:00Z", false), seen));
        QVERIFY(!isNew(task("mañana", true), 0));
        QVERIFY(isNew(task("2025-03-01T11:00:00Z", true), 0));
    }

    void countsAndFilter()
    {
        // The first argument is the creation time and the last is the phone, so the four tasks
        // have the keys 1, a, b and c.
        CallbackTask again = task("1", true, "1");
        // An attempt on a task that is still pending moves it from "Por contactar" to "Contactar
        // de nuevo".
        again.attempts.append({"o", "a", "r", QStringLiteral("no_answer"), "2", std::nullopt});
        const QList<CallbackTask> tasks{task("1", true, "a"), again, task("1", false, "b"), task("1", true, "c")};
        const CallbackCounts c = counts(tasks);
        // "a" and "c" are still to contact, "1" is to contact again and "b" is done. The "pending"
        // filter joins the first two groups, 2 + 1 = 3.
        QCOMPARE(c.toContact, 2);
        QCOMPARE(c.again, 1);
        QCOMPARE(c.done, 1);
        QCOMPARE(visibleTasks(tasks, "pending").size(), 3);
        QCOMPARE(visibleTasks(tasks, "done").size(), 1);
        QCOMPARE(visibleTasks(tasks, "all").size(), 4);
        QCOMPARE(taskStatus(again), QStringLiteral("Contactar de nuevo"));
        QCOMPARE(taskStatus(tasks[0]), QStringLiteral("Por contactar"));
        QCOMPARE(taskStatus(tasks[2]), QStringLiteral("Gestionada"));
    }

    void relativeTimes()
    {
        // With now at 12:00, 11:55 is 5 minutes ago and 09:00 is 3 hours ago. An unreadable time
        // gives an empty text, not an error.
        const QDateTime now(QDate(2025, 3, 1), QTime(12, 0), QTimeZone::utc());
        QCOMPARE(relative("2025-03-01T11:55:00Z", now), QStringLiteral("hace 5 min"));
        QCOMPARE(relative("2025-03-01T09:00:00Z", now), QStringLiteral("hace 3 h"));
        QCOMPARE(relative("no", now), QString());
    }
};

QTEST_MAIN(TestWorkspaceRules)
#include "tst_workspacerules.moc"
