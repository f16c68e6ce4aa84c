// The agenda's arithmetic without widgets: Bogota days of timestamps, weeks and months across month and year
// ends, the month grid's cells, the counts per day and per doctor, site and specialty, and the occupancy rule.
// The process runs in a zone fourteen hours ahead of UTC with a Sunday-first locale, so that any use of the
// computer's zone or week shows as a wrong day.

#include "appointments/agendacount.h"
#include "appointments/boardkit.h"
#include "wizard/wiztext.h"

#include <QLocale>
#include <QTest>

using namespace tarnel;

namespace {

// The initialiser runs during static initialisation, so the zone is set before the test main
// starts and before Qt first converts a time to local time. Setting it later could leave an
// already cached zone in use.
const bool farZone = [] {
    qputenv("TZ", "Pacific/Kiritimati");
    return true;
}();

// Builds one slot with defaults, so that a row spells out only what it tests. The display names
// derive from the ids, which lets the distribution tests predict each name. A kind other than
// those compared below gives an active slot with its booked field untouched.
AppointmentSlot slot(const QString &id, const QString &startsAt, const QString &kind = QStringLiteral("open"),
    const QString &doctor = QStringLiteral("d1"), const QString &site = QStringLiteral("s1"),
    const QString &specialty = QStringLiteral("sp1"))
{
    AppointmentSlot s;
    s.id = id;
    s.doctorId = doctor;
    s.doctorName = QStringLiteral("Doctor ") + doctor;
    s.siteId = site;
    s.site = QStringLiteral("Sede ") + site;
    s.specialtyId = specialty;
    s.specialty = QStringLiteral("Especialidad ") + specialty;
    s.startsAt = startsAt;
    s.endsAt = startsAt;
    // Status and booking are set independently, so that "blocked+booked" yields a slot carrying
    // both marks and the order of precedence can be tested.
    s.status = kind == u"blocked" || kind == u"blocked+booked" ? QStringLiteral("blocked") : QStringLiteral("active");
    // Three states matter here: true, false and left as constructed. "open" takes the last,
    // standing for a slot without booking information, while "notbooked" says false outright.
    if (kind == u"booked" || kind == u"blocked+booked")
        s.booked = true;
    else if (kind == u"notbooked")
        s.booked = false;
    return s;
}

} // namespace

// QTest runs the private slots in declared order and feeds each one the rows of the function with
// the same name plus _data. A new test must be declared here, or it will not run.
class AgendaCountTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void slotDays_data();
    void slotDays();
    void ranges_data();
    void ranges();
    void monthCells_data();
    void monthCells();
    void kinds_data();
    void kinds();
    void tally();
    void occupancy_data();
    void occupancy();
    void distribution_data();
    void distribution();
    void monthGridCells();
};

// A failure in this function makes QTest skip the tests that follow, so none of them can pass in a
// zone that would hide a mistake.
void AgendaCountTest::initTestCase()
{
    // The flag shows that the initialiser ran. The comparison at the end shows that the zone took
    // effect: 15:00 UTC plus fourteen hours is 05:00 on the 4th.
    QVERIFY(farZone);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // 10:00 in Bogota is already the next day in the test's own zone.
    QCOMPARE(QDateTime(QDate(2025, 3, 3), QTime(15, 0), Qt::UTC).toLocalTime().date(), QDate(2025, 3, 4));
}

// Each row pairs a timestamp with its Bogota day. An empty day means that the text must be
// refused.
void AgendaCountTest::slotDays_data()
{
    QTest::addColumn<QString>("startsAt");
    QTest::addColumn<QString>("day");
    QTest::newRow("morning") << "2025-03-03T13:00:00Z"
                             << "2025-03-03";
    // Bogota is five hours behind UTC, so this is 23:59:59 on the 3rd. One second later, in the
    // next row, the day changes.
    QTest::newRow("last minute of the day") << "2025-03-04T04:59:59Z"
                                            << "2025-03-03";
    QTest::newRow("bogota midnight") << "2025-03-04T05:00:00Z"
                                     << "2025-03-04";
    // 23:00 on 31 December in Bogota: day, month and year all step back together.
    QTest::newRow("year end") << "2025-01-01T04:00:00Z"
                              << "2024-12-31";
    QTest::newRow("leap day") << "2024-03-01T03:00:00Z"
                              << "2024-02-29";
    // In UTC this is 04:30 on the 4th, so taking the day after converting to UTC without going on
    // to Bogota would be wrong.
    QTest::newRow("bogota offset") << "2025-03-03T23:30:00-05:00"
                                   << "2025-03-03";
    // The offset is subtracted first, giving midnight UTC on the 4th, which is 19:00 on the 3rd in
    // Bogota. The date as written is not the answer.
    QTest::newRow("eastern offset") << "2025-03-04T01:00:00+01:00"
                                    << "2025-03-03";
    // The fraction must not round up to the next second, since that would move the slot to the
    // 4th.
    QTest::newRow("fraction") << "2025-03-04T04:59:59.999Z"
                              << "2025-03-03";
    QTest::newRow("long fraction") << "2025-03-04T05:00:00.000001Z"
                                   << "2025-03-04";
    // Colombia kept summer time in 1992: the zone's own rule applies then.
    QTest::newRow("old daylight time") << "1992-06-01T04:30:00Z" << WizText::day("1992-06-01T04:30:00Z");
    // Without Z or an offset the instant is unknown, so the text is refused and not read as local
    // time.
    QTest::newRow("no zone") << "2025-03-03T13:00:00"
                             << "";
    QTest::newRow("date only") << "2025-03-03"
                               << "";
    QTest::newRow("bad month") << "2025-13-03T13:00:00Z"
                               << "";
    // Well formed, but February has no 30th. The date must be checked against the calendar and not
    // rolled over into March.
    QTest::newRow("bad day") << "2025-02-30T13:00:00Z"
                             << "";
    // Hour 24 is refused, not carried over to midnight of the next day.
    QTest::newRow("bad hour") << "2025-03-03T24:00:00Z"
                              << "";
    QTest::newRow("bad offset") << "2025-03-03T13:00:00+24:00"
                                << "";
    QTest::newRow("empty fraction") << "2025-03-03T13:00:00.Z"
                                    << "";
    // These are Unicode decimal digits, which a check such as QChar::isDigit accepts. Only ASCII
    // digits may count as a number here.
    QTest::newRow("other digits") << QStringLiteral("٢٠٢٥-03-03T13:00:00Z") << "";
    QTest::newRow("trailing text") << "2025-03-03T13:00:00Zx"
                                   << "";
    QTest::newRow("empty") << ""
                           << "";
}

// Two comparisons hold slotDay to the table and to WizText::day. The 1992 row takes its expected
// day from WizText::day, so there the test proves agreement between the two and not a fixed date.
void AgendaCountTest::slotDays()
{
    QFETCH(QString, startsAt);
    QFETCH(QString, day);
    QCOMPARE(slotDay(startsAt), day);
    // The same as the general reading, path for path.
    QCOMPARE(slotDay(startsAt), WizText::day(startsAt));
}

// All columns follow from the one start date. The week's end is six days later, the week back is
// seven days earlier, and the neighbouring months are given by their first day.
void AgendaCountTest::ranges_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("weekEnd");
    QTest::addColumn<QString>("monthFirst");
    QTest::addColumn<QString>("monthLast");
    QTest::addColumn<QString>("nextMonth");
    QTest::addColumn<QString>("previousMonth");
    QTest::addColumn<QString>("weekBack");
    // Moving a month on from the 31st lands on 1 February, so no day has to be clamped to a
    // shorter month.
    QTest::newRow("week crossing a month") << "2025-01-31"
                                           << "2025-02-06"
                                           << "2025-01-01"
                                           << "2025-01-31"
                                           << "2025-02-01"
                                           << "2024-12-01"
                                           << "2025-01-24";
    // 29 December 2024 is a Sunday. The run of seven days starts on the given day and is not
    // aligned to a Monday.
    QTest::newRow("week crossing a year") << "2024-12-29"
                                          << "2025-01-04"
                                          << "2024-12-01"
                                          << "2024-12-31"
                                          << "2025-01-01"
                                          << "2024-11-01"
                                          << "2024-12-22";
    QTest::newRow("leap february") << "2024-02-15"
                                   << "2024-02-21"
                                   << "2024-02-01"
                                   << "2024-02-29"
                                   << "2024-03-01"
                                   << "2024-01-01"
                                   << "2024-02-08";
    QTest::newRow("plain february") << "2023-02-15"
                                    << "2023-02-21"
                                    << "2023-02-01"
                                    << "2023-02-28"
                                    << "2023-03-01"
                                    << "2023-01-01"
                                    << "2023-02-08";
    QTest::newRow("december") << "2024-12-10"
                              << "2024-12-16"
                              << "2024-12-01"
                              << "2024-12-31"
                              << "2025-01-01"
                              << "2024-11-01"
                              << "2024-12-03";
    // Both steps back cross the year: seven days before 3 January is 27 December, and the month
    // before January is December 2024.
    QTest::newRow("week back into last year") << "2025-01-03"
                                              << "2025-01-09"
                                              << "2025-01-01"
                                              << "2025-01-31"
                                              << "2025-02-01"
                                              << "2024-12-01"
                                              << "2024-12-27";
    QTest::newRow("thirtieth") << "2025-04-30"
                               << "2025-05-06"
                               << "2025-04-01"
                               << "2025-04-30"
                               << "2025-05-01"
                               << "2025-03-01"
                               << "2025-04-23";
}

void AgendaCountTest::ranges()
{
    QFETCH(QString, from);
    QFETCH(QString, weekEnd);
    QFETCH(QString, monthFirst);
    QFETCH(QString, monthLast);
    QFETCH(QString, nextMonth);
    QFETCH(QString, previousMonth);
    QFETCH(QString, weekBack);
    const QStringList week = agendaday::run(from, 7);
    // QCOMPARE leaves the function on a mismatch, so the size check must stay ahead of first(),
    // last() and the indexing below.
    QCOMPARE(week.size(), 7);
    QCOMPARE(week.first(), from);
    QCOMPARE(week.last(), weekEnd);
    // Six and not seven, because the run counts its start as the first day.
    QCOMPARE(agendaday::shift(from, 6), weekEnd);
    QCOMPARE(agendaday::shift(from, -7), weekBack);
    QCOMPARE(agendaday::firstOfMonth(from), monthFirst);
    QCOMPARE(agendaday::monthEnd(from), monthLast);
    QCOMPARE(agendaday::addMonths(from, 1), nextMonth);
    QCOMPARE(agendaday::addMonths(from, -1), previousMonth);
    // The week's days follow one another without a gap.
    for (int i = 1; i < 7; ++i)
        QCOMPARE(agendaday::shift(week[i - 1], 1), week[i]);
}

// Each row gives a day, then the first and last of the cells shown for its month. The lead is the
// number of days from Monday to the 1st.
void AgendaCountTest::monthCells_data()
{
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    // No lead at all: 30 days of September leave 12 cells for October.
    QTest::newRow("month starting on a monday") << "2025-09-17"
                                                << "2025-09-01"
                                                << "2025-10-12";
    // The longest lead, six days of May. With June's 30 days that makes 36 cells, and six of July
    // fill the rest.
    QTest::newRow("month starting on a sunday") << "2025-06-30"
                                                << "2025-05-26"
                                                << "2025-07-06";
    QTest::newRow("december to january") << "2024-12-10"
                                         << "2024-11-25"
                                         << "2025-01-05";
    // Three days of January and 29 of February would fit in five weeks, yet the grid still runs to
    // six and ends on 10 March.
    QTest::newRow("leap february") << "2024-02-29"
                                   << "2024-01-29"
                                   << "2024-03-10";
    QTest::newRow("january from december") << "2025-01-01"
                                           << "2024-12-30"
                                           << "2025-02-09";
}

void AgendaCountTest::monthCells()
{
    QFETCH(QString, day);
    QFETCH(QString, first);
    QFETCH(QString, last);
    const QStringList cells = agendaday::monthCells(day);
    // Six full weeks for every month, which is enough for the worst case of six leading days plus
    // 31.
    QCOMPARE(cells.size(), 42);
    QCOMPARE(cells.first(), first);
    QCOMPARE(cells.last(), last);
    // Qt numbers Monday as 1 whatever the locale, so this holds the Monday start against the
    // Sunday-first default.
    QCOMPARE(QDate::fromString(cells.first(), Qt::ISODate).dayOfWeek(), 1);
    QVERIFY(cells.contains(agendaday::firstOfMonth(day)));
    QVERIFY(cells.contains(agendaday::monthEnd(day)));
}

void AgendaCountTest::kinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("expected");
    QTest::newRow("booked absent") << "open" << int(SlotKind::open);
    QTest::newRow("booked false") << "notbooked" << int(SlotKind::open);
    QTest::newRow("booked") << "booked" << int(SlotKind::booked);
    QTest::newRow("blocked") << "blocked" << int(SlotKind::blocked);
    // Blocked wins over booked, so such a slot counts once, as blocked, and does not add to the
    // booked figure.
    QTest::newRow("blocked and booked") << "blocked+booked" << int(SlotKind::blocked);
}

void AgendaCountTest::kinds()
{
    QFETCH(QString, kind);
    QFETCH(int, expected);
    QCOMPARE(int(slotKind(slot("x", "2025-03-03T13:00:00Z", kind))), expected);
}

void AgendaCountTest::tally()
{
    // Qt defines slots as an empty macro unless its keywords are switched off, so this name
    // compiles only with them off. That is also why the class uses Q_SLOTS.
    const QList<AppointmentSlot> slots{
        slot("a", "2025-03-03T13:00:00Z", "open", "d1", "s1"),
        slot("b", "2025-03-03T13:20:00Z", "booked", "d1", "s1"),
        slot("c", "2025-03-04T04:40:00Z", "blocked", "d2", "s2"), // 23:40 on the 3rd in Bogota
        slot("d", "2025-03-04T05:00:00Z", "blocked+booked", "", "s1"),
        slot("e", "not a time", "open", "d2", ""),
        slot("f", "2025-03-05T13:00:00Z", "open", "d1", "s1"),
    };
    const AgendaTally tally = AgendaTally::of(slots);
    // The 3rd, the 4th, the 5th and the empty day.
    QCOMPARE(tally.byDay.size(), 4);
    // Counts lists open, booked and blocked in that order. Here they are a, b and c, the last
    // belonging to the 3rd although its UTC date is the 4th.
    QCOMPARE(tally.byDay.value("2025-03-03"), (Counts{1, 1, 1}));
    QCOMPARE(tally.byDay.value("2025-03-04"), (Counts{0, 0, 1}));
    QCOMPARE(tally.byDay.value("2025-03-05"), (Counts{1, 0, 0}));
    // An unreadable start counts under the empty day.
    QCOMPARE(tally.byDay.value(""), (Counts{1, 0, 0}));
    // Open are a, e and f, booked is b, blocked are c and d. The slot with the unreadable start is
    // part of the total too.
    QCOMPARE(tally.summary.counts, (Counts{3, 1, 2}));
    // d1, d2 and the empty id; s1, s2 and the empty id.
    QCOMPARE(tally.summary.doctors, 3);
    QCOMPARE(tally.summary.sites, 3);
    QStringList ids;
    for (const AppointmentSlot &s : tally.slotsByDay.value("2025-03-03"))
        ids << s.id;
    // The slots of a day keep the order of the input.
    QCOMPARE(ids, (QStringList{"a", "b", "c"}));

    const AgendaTally none = AgendaTally::of({});
    QVERIFY(none.byDay.isEmpty());
    QVERIFY(none.slotsByDay.isEmpty());
    QCOMPARE(none.summary, AgendaSummary());
}

// Percentages are whole numbers, and the rows fix how they are rounded.
void AgendaCountTest::occupancy_data()
{
    QTest::addColumn<int>("booked");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("percent");
    // One eighth is exactly 12.5 in binary, so the half reaches the rounding intact and goes up to
    // 13.
    QTest::newRow("half rounds up") << 1 << 8 << 13;
    QTest::newRow("a third") << 1 << 3 << 33;
    QTest::newRow("two thirds") << 2 << 3 << 67;
    // Exactly 57.5 on paper, but 23/40 has no exact double, and the quotient times 100 falls just
    // below the half, giving 57. Multiplying first would give 2300/40 = 57.5 and round to 58, so
    // the order of the operations is part of the rule.
    QTest::newRow("quotient first") << 23 << 40 << 57;
    QTest::newRow("none booked") << 0 << 5 << 0;
    // A total of zero must give 0 without dividing.
    QTest::newRow("no slots") << 0 << 0 << 0;
    QTest::newRow("all booked") << 4 << 4 << 100;
}

void AgendaCountTest::occupancy()
{
    QFETCH(int, booked);
    QFETCH(int, total);
    QFETCH(int, percent);
    QCOMPARE(occupancyPercent(booked, total), percent);
}

// Rows come with the largest total first. Only the doctor grouping fills the second text, with a
// specialty; for sites and specialties it is empty.
void AgendaCountTest::distribution_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("subs");
    QTest::addColumn<QList<qint64>>("totals");
    // d2 has slots 4 to 7, d1 has 1 to 3 and d3 has 8. The specialty shown for d2 is that of its
    // first slot, sp2, although slot 6 is in sp1.
    QTest::newRow("doctor") << int(AgendaDistKey::doctor) << QStringList{"Doctor d2", "Doctor d1", "Doctor d3"}
                            << QStringList{"Especialidad sp2", "Especialidad sp1", "Especialidad sp1"}
                            << QList<qint64>{4, 3, 1};
    // s1 holds slots 1, 2, 4, 5 and 8, and s2 holds 3, 6 and 7.
    QTest::newRow("site") << int(AgendaDistKey::site) << QStringList{"Sede s1", "Sede s2"} << QStringList{"", ""}
                          << QList<qint64>{5, 3};
    QTest::newRow("specialty") << int(AgendaDistKey::specialty) << QStringList{"Especialidad sp1", "Especialidad sp2"}
                               << QStringList{"", ""} << QList<qint64>{5, 3};
}

void AgendaCountTest::distribution()
{
    QFETCH(int, key);
    QFETCH(QStringList, names);
    QFETCH(QStringList, subs);
    QFETCH(QList<qint64>, totals);
    const QString t = QStringLiteral("2025-03-03T13:00:00Z");
    const QList<AppointmentSlot> slots{
        slot("1", t, "open", "d1", "s1", "sp1"),
        slot("2", t, "booked", "d1", "s1", "sp1"),
        slot("3", t, "open", "d1", "s2", "sp1"),
        slot("4", t, "blocked", "d2", "s1", "sp2"),
        slot("5", t, "blocked", "d2", "s1", "sp2"),
        // The same doctor in another specialty stays in the row of the first.
        slot("6", t, "booked", "d2", "s2", "sp1"),
        slot("7", t, "open", "d2", "s2", "sp2"),
        slot("8", t, "open", "d3", "s1", "sp1"),
    };
    const QList<DistRow> rows = distributionRows(slots, AgendaDistKey(key));
    QStringList shownNames, shownSubs;
    QList<qint64> shownTotals;
    for (const DistRow &row : rows) {
        shownNames << row.name;
        shownSubs << row.sub;
        shownTotals << row.c.total();
    }
    QCOMPARE(shownNames, names);
    QCOMPARE(shownSubs, subs);
    QCOMPARE(shownTotals, totals);
    if (AgendaDistKey(key) == AgendaDistKey::doctor) {
        // d2 has slot 7 open, slot 6 booked and slots 4 and 5 blocked. The names compared above
        // have already shown that these rows exist.
        QCOMPARE(rows[0].c, (Counts{1, 1, 2}));
        QCOMPARE(rows[1].c, (Counts{2, 1, 0}));
    }

    // Two doctors of one name are two rows; an empty id is a group of its own.
    const QList<DistRow> same = distributionRows(
        {slot("a", t, "open", "x1"), slot("b", t, "open", "x2"), slot("c", t, "open", ""), slot("d", t, "open", "")},
        AgendaDistKey::doctor);
    QCOMPARE(same.size(), 3);
    // The two slots without a doctor id share one row, and its total of 2 puts it ahead of x1 and
    // x2 with one each.
    QCOMPARE(same[0].c.total(), 2);
    QVERIFY(distributionRows({}, AgendaDistKey::site).isEmpty());
}

void AgendaCountTest::monthGridCells()
{
    // The 31st is present with zero counts while other days are absent, so that the two cases can
    // be told apart below.
    const QHash<QString, Counts> byDay{{"2025-03-03", Counts{2, 1, 0}}, {"2025-03-31", Counts{0, 0, 0}}};
    // The first day picks the month, the second is today. Today is passed in, so the result does
    // not depend on the computer's clock.
    const QList<MonthCell> cells = monthGrid("2025-03-17", "2025-03-03", byDay);
    QCOMPARE(cells.size(), 42);
    // March 2025 starts on a Saturday: five days of February lead.
    QCOMPARE(cells[0].day, QStringLiteral("2025-02-24"));
    QVERIFY(cells[0].otherMonth);
    QCOMPARE(cells[0].dayNumber, 24);
    QCOMPARE(cells[5].day, QStringLiteral("2025-03-01"));
    QVERIFY(!cells[5].otherMonth);
    QCOMPARE(cells[7].day, QStringLiteral("2025-03-03"));
    QVERIFY(cells[7].isToday);
    QCOMPARE(cells[7].counts, std::optional<Counts>(Counts{2, 1, 0}));
    // 4 March has no entry, so its cell holds no counts at all. The 31st, with an entry of zeros,
    // must hold a Counts of zeros instead.
    QVERIFY(!cells[8].counts);
    QCOMPARE(cells[35].day, QStringLiteral("2025-03-31"));
    QCOMPARE(cells[35].counts, std::optional<Counts>(Counts{}));
    QVERIFY(cells[41].otherMonth);
    QCOMPARE(cells[41].day, QStringLiteral("2025-04-06"));
}

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(AgendaCountTest)
#include "tst_agendacount.moc"
