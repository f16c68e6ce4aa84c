// The slot step's month as Bogota days: the load range and key, the 42-day Monday-first grid for months that
// start on each weekday and across a year end, the state of each day, and the slots filed by Bogota day, with
// the computer set to a zone a day ahead of Bogota for part of the day.

#include "models/colombiatime.h"
#include "support/farzone.h"
#include "wizard/slotmonth.h"

#include <QTest>

using namespace tarnel;
using State = SlotMonth::DayState;

// Lets dayState_data() keep State values in a test column and dayState() fetch them back. The
// macro has to stand at global scope, so it comes before the unnamed namespace.
Q_DECLARE_METATYPE(SlotMonth::DayState)

namespace {

// With the defaults this builds a slot that the index counts as open. Leaving booked out keeps the
// optional unset, which is different from passing false.
WizSlot slot(const QString &id, const QString &startsAt, const QString &status = QStringLiteral("available"),
    std::optional<bool> booked = std::nullopt)
{
    WizSlot s;
    s.id = id;
    s.doctorId = QStringLiteral("d-1");
    s.startsAt = startsAt;
    s.status = status;
    s.booked = booked;
    return s;
}

} // namespace

// Qt Test runs each private slot as a test, once per row when a function of the same name ending
// in _data exists. Today is handed to SlotMonth as text in every call that needs it, so expected
// days can be written as constants.
class TestSlotMonth : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once before the other functions and skips them if it fails, so no day is
    // worked out before the zone is changed.
    void initTestCase() { QVERIFY(tarnel::testing::useFarZone()); }

    // The month column may be any day of the month. The range starts at the later of today and the
    // month's first day: seen from 2025-06-14, June starts on the 14th and July on the 1st.
    void range_data()
    {
        QTest::addColumn<QString>("today");
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("last");
        QTest::newRow("current month from today") << "2025-06-14"
                                                  << "2025-06-14"
                                                  << "2025-06-14"
                                                  << "2025-06-30";
        QTest::newRow("later month from its first") << "2025-06-14"
                                                    << "2025-07-01"
                                                    << "2025-07-01"
                                                    << "2025-07-31";
        QTest::newRow("last day of the month") << "2025-06-30"
                                               << "2025-06-30"
                                               << "2025-06-30"
                                               << "2025-06-30";
        QTest::newRow("leap February") << "2024-02-10"
                                       << "2024-02-10"
                                       << "2024-02-10"
                                       << "2024-02-29";
        QTest::newRow("common February") << "2025-01-31"
                                         << "2025-02-01"
                                         << "2025-02-01"
                                         << "2025-02-28";
        QTest::newRow("December") << "2025-12-20"
                                  << "2025-12-20"
                                  << "2025-12-20"
                                  << "2025-12-31";
        QTest::newRow("January after a year end") << "2025-12-20"
                                                  << "2026-01-01"
                                                  << "2026-01-01"
                                                  << "2026-01-31";
        // The day rolled past the shown month: the range starts today all the same.
        QTest::newRow("month already over") << "2025-07-01"
                                            << "2025-06-01"
                                            << "2025-07-01"
                                            << "2025-06-30";
    }
    void range()
    {
        QFETCH(QString, today);
        QFETCH(QString, month);
        QFETCH(QString, from);
        QFETCH(QString, last);
        QCOMPARE(SlotMonth::from(month, today), from);
        QCOMPARE(SlotMonth::lastDay(month), last);
        // The key has four parts joined by bars, and the last bar stays when the final argument is
        // empty. As the first part follows today, the current month gets a new key each day.
        QCOMPARE(SlotMonth::key(month, today, "esp-7", QString()), from + u'|' + last + "|esp-7|");
        QCOMPARE(SlotMonth::key(month, today, "esp-7", "d-2"), from + u'|' + last + "|esp-7|d-2");
    }

    void shifted_data()
    {
        QTest::addColumn<QString>("month");
        QTest::addColumn<int>("delta");
        QTest::addColumn<QString>("first");
        QTest::newRow("next") << "2025-06-14" << 1 << "2025-07-01";
        // The result is the first of the target month, so the 31st needs no matching day in
        // February.
        QTest::newRow("from a 31st") << "2025-01-31" << 1 << "2025-02-01";
        QTest::newRow("into the next year") << "2025-12-31" << 1 << "2026-01-01";
        QTest::newRow("back into the last year") << "2026-01-15" << -1 << "2025-12-01";
    }
    void shifted()
    {
        QFETCH(QString, month);
        QFETCH(int, delta);
        QFETCH(QString, first);
        QCOMPARE(SlotMonth::shifted(month, delta), first);
    }

    // Months whose first day falls on each weekday, and the two months around a year end.
    void cells_data()
    {
        // The grid steps back from the 1st to its Monday, which is the weekday number less one,
        // then runs for 42 days.
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        // No leading days here: 30 days of September and 12 of October make 42.
        QTest::newRow("starts on Monday") << "2025-09-10"
                                          << "2025-09-01"
                                          << "2025-10-12";
        QTest::newRow("starts on Tuesday") << "2025-07-10"
                                           << "2025-06-30"
                                           << "2025-08-10";
        QTest::newRow("starts on Wednesday") << "2025-10-10"
                                             << "2025-09-29"
                                             << "2025-11-09";
        QTest::newRow("starts on Thursday") << "2025-05-10"
                                            << "2025-04-28"
                                            << "2025-06-08";
        QTest::newRow("starts on Friday") << "2025-08-10"
                                          << "2025-07-28"
                                          << "2025-09-07";
        QTest::newRow("starts on Saturday") << "2025-02-10"
                                            << "2025-01-27"
                                            << "2025-03-09";
        // The longest lead: six days of May from the 26th, 30 of June and 6 of July.
        QTest::newRow("starts on Sunday") << "2025-06-14"
                                          << "2025-05-26"
                                          << "2025-07-06";
        QTest::newRow("December into January") << "2025-12-31"
                                               << "2025-12-01"
                                               << "2026-01-11";
        QTest::newRow("January from December") << "2026-01-01"
                                               << "2025-12-29"
                                               << "2026-02-08";
        // February 2024 starts on a Thursday: 3 days of January, 29 of February and 10 of March.
        QTest::newRow("leap February") << "2024-02-29"
                                       << "2024-01-29"
                                       << "2024-03-10";
    }
    void cells()
    {
        QFETCH(QString, month);
        QFETCH(QString, first);
        QFETCH(QString, last);
        const QStringList days = SlotMonth::cells(month);
        // The size is checked before the ends are read, since first() and last() must not be
        // called on an empty list. A failed QCOMPARE leaves the function.
        QCOMPARE(days.size(), 42);
        QCOMPARE(days.first(), first);
        QCOMPARE(days.last(), last);
        // One day after the other, each a Monday every seven cells.
        const QDate start = QDate::fromString(first, Qt::ISODate);
        QCOMPARE(start.dayOfWeek(), 1);
        for (int i = 0; i < days.size(); ++i)
            QCOMPARE(days.at(i), start.addDays(i).toString(Qt::ISODate));
        // The month's own days are inside, the neighbours' outside.
        const QList<SlotMonth::Cell> grid = SlotMonth::grid(month, std::nullopt, QString(), QString());
        // Without an index every cell has state none, the neighbours' days included.
        for (const SlotMonth::Cell &cell : grid) {
            // The first seven characters of an ISO day are year and month, so January 2026 is
            // outside December 2025 even in a grid that holds both.
            QCOMPARE(cell.outside, cell.day.left(7) != month.left(7));
            QCOMPARE(cell.number, cell.day.right(2).toInt());
            QCOMPARE(cell.state, State::none);
        }
    }

    void dayState_data()
    {
        QTest::addColumn<int>("open");
        QTest::addColumn<int>("booked");
        QTest::addColumn<int>("blocked");
        QTest::addColumn<State>("state");
        QTest::addColumn<QString>("help");
        // One open slot is enough to make the day open, whatever else is booked or blocked, and an
        // open day has no help text.
        QTest::newRow("free") << 2 << 3 << 1 << State::open << QString();
        QTest::newRow("all blocked") << 0 << 0 << 4 << State::blocked << "Bloqueado · 4 cupos";
        // Booked wins over blocked once nothing is open, and the text counts the 2 booked slots,
        // not all 5.
        QTest::newRow("booked and blocked is full") << 0 << 2 << 3 << State::full << "Lleno · 2 citas";
        QTest::newRow("all booked") << 0 << 5 << 0 << State::full << "Lleno · 5 citas";
    }
    void dayState()
    {
        QFETCH(int, open);
        QFETCH(int, booked);
        QFETCH(int, blocked);
        QFETCH(State, state);
        QFETCH(QString, help);
        // A variable can have this name only with Qt's keyword macros off, which is also why the
        // class says Q_SLOTS.
        QList<WizSlot> slots;
        // The index becomes the second digit of the hour, 10:00 then 11:00, so a row may ask for
        // at most ten open slots.
        for (int i = 0; i < open; ++i)
            slots << slot(QStringLiteral("o%1").arg(i), QStringLiteral("2025-06-18T1%1:00:00Z").arg(i));
        // These share one start time and must still be counted one by one.
        for (int i = 0; i < booked; ++i)
            slots << slot(QStringLiteral("b%1").arg(i), "2025-06-18T15:00:00Z", "available", true);
        // Booked is set here too, to show that the blocked status decides first. Otherwise the
        // "all blocked" row would come out as full.
        for (int i = 0; i < blocked; ++i)
            slots << slot(QStringLiteral("x%1").arg(i), "2025-06-18T16:00:00Z", "blocked", true);
        const SlotIndex index(slots);
        const SlotIndex::Day entry = index.byDay.value("2025-06-18");
        // The state is taken from a pointer to the day's entry, and null stands for a day without
        // one.
        QCOMPARE(SlotMonth::state(&entry), state);
        QCOMPARE(SlotMonth::state(nullptr), State::none);
        const QList<SlotMonth::Cell> grid = SlotMonth::grid("2025-06-14", index, "2025-06-14", "2025-06-18");
        // The result is dereferenced below, which holds because June's grid runs from 2025-05-26
        // to 2025-07-06.
        const auto cell
            = std::find_if(grid.begin(), grid.end(), [](const SlotMonth::Cell &c) { return c.day == u"2025-06-18"; });
        QCOMPARE(cell->state, state);
        QCOMPARE(cell->free, open);
        QCOMPARE(SlotMonth::help(*cell), help);
        QVERIFY(cell->picked);
        QVERIFY(!cell->today);
        QCOMPARE(std::count_if(grid.begin(), grid.end(), [](const SlotMonth::Cell &c) { return c.today; }), 1);
    }

    // The index reads a start exactly as the Bogota clock does: the same texts accepted, the same day.
    void slotDayAsBogotaReadsIt_data()
    {
        // An empty day marks a text that must be refused.
        QTest::addColumn<QString>("startsAt");
        QTest::addColumn<QString>("day");
        QTest::newRow("UTC") << "2025-06-14T13:00:00Z"
                             << "2025-06-14";
        QTest::newRow("late evening") << "2025-06-15T04:59:59Z"
                                      << "2025-06-14";
        QTest::newRow("midnight") << "2025-06-15T05:00:00Z"
                                  << "2025-06-15";
        // The fraction must not be rounded up: a full second more would be 05:00:00Z, midnight in
        // Bogota, and the slot would move to the 15th.
        QTest::newRow("fraction") << "2025-06-15T04:59:59.999999Z"
                                  << "2025-06-14";
        QTest::newRow("Bogota offset") << "2025-06-14T23:30:00-05:00"
                                       << "2025-06-14";
        QTest::newRow("far east offset") << "2025-06-15T09:00:00+14:00"
                                         << "2025-06-14";
        // This is 04:59Z, or 23:59 in Bogota. Dropping the offset's half hour would give 05:29Z
        // and the wrong day.
        QTest::newRow("half-hour offset") << "2025-06-15T10:29:00+05:30"
                                          << "2025-06-14";
        QTest::newRow("year end") << "2026-01-01T04:00:00Z"
                                  << "2025-12-31";
        QTest::newRow("leap day") << "2024-02-29T12:00:00Z"
                                  << "2024-02-29";
        QTest::newRow("historic") << "1980-06-14T13:00:00Z"
                                  << "1980-06-14";
        // Refused, not rolled over to 1 March.
        QTest::newRow("no such day") << "2025-02-29T12:00:00Z"
                                     << "";
        // Not read as midnight of the next day.
        QTest::newRow("hour 24") << "2025-06-14T24:00:00Z"
                                 << "";
        QTest::newRow("second 60") << "2025-06-14T12:00:60Z"
                                   << "";
        // Without an offset the text names no fixed instant, so it is refused rather than read in
        // the computer's zone.
        QTest::newRow("no zone") << "2025-06-14T12:00:00"
                                 << "";
        QTest::newRow("lower-case zone") << "2025-06-14T12:00:00z"
                                         << "";
        QTest::newRow("empty fraction") << "2025-06-14T12:00:00.Z"
                                        << "";
        QTest::newRow("offset out of range") << "2025-06-14T12:00:00+24:00"
                                             << "";
        // The year is in full-width digits, which Unicode counts as digits but the reader must not
        // accept.
        QTest::newRow("other digits") << "２０２５-06-14T12:00:00Z"
                                      << "";
        QTest::newRow("trailing text") << "2025-06-14T12:00:00Z "
                                       << "";
        QTest::newRow("date only") << "2025-06-14"
                                   << "";
    }
    void slotDayAsBogotaReadsIt()
    {
        QFETCH(QString, startsAt);
        QFETCH(QString, day);
        const auto start = ColombiaTime::date(startsAt);
        QCOMPARE(start ? ColombiaTime::day(*start) : QString(), day);
        // One open and one blocked slot share the text, so both ways of filing are checked against
        // the same day.
        const SlotIndex index({slot("a", startsAt), slot("b", startsAt, "blocked")});
        // There is exactly one key. For a refused text it is the empty string, so the slot is kept
        // under no day instead of being dropped.
        QCOMPARE(index.byDay.keys(), QList<QString>({day}));
        QCOMPARE(index.byDay.value(day).open.size(), 1);
        QCOMPARE(index.byDay.value(day).blocked, 1);
    }

    // A slot is filed under its Bogota day whatever the computer's zone: late evening in Bogota is already the
    // next day in UTC and in Tokyo.
    void slotsByBogotaDay()
    {
        // Given out of order on purpose. In Bogota time on the 14th, early is 00:00, first and tie
        // 08:00, offset 20:00 and late 22:30.
        const SlotIndex index({slot("late", "2025-06-15T03:30:00Z"), slot("early", "2025-06-14T05:00:00Z"),
            slot("offset", "2025-06-14T20:00:00-05:00"), slot("bad", "14/06/2025 10:00"),
            slot("first", "2025-06-14T13:00:00Z"), slot("tie", "2025-06-14T13:00:00Z")});
        // The slot with the unreadable start is counted as well.
        QCOMPARE(index.openCount, 6);
        QStringList ids;
        for (const WizSlot &s : index.byDay.value("2025-06-14").open)
            ids << s.id;
        // Open slots come out by start time, and equal starts keep the order they were given in:
        // first before tie.
        QCOMPARE(ids, QStringList({"early", "first", "tie", "offset", "late"}));
        QCOMPARE(index.byDay.value(QString()).open.size(), 1);
        // Both late and offset fall on the 15th in UTC, so filing by the UTC day would create this
        // key.
        QVERIFY(!index.byDay.contains("2025-06-15"));
        // Midnight in Bogota belongs to the new day.
        QVERIFY(SlotIndex({slot("m", "2025-06-15T05:00:00Z")}).byDay.contains("2025-06-15"));
    }
};

// Runs the tests with a core application and no GUI. The moc file is included after it because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSlotMonth)
#include "tst_slotmonth.moc"
