/*
 * Checks the conversions of ColombiaTime between instants, texts and Bogota calendar fields while
 * the process itself runs in Tokyo time. Most checks come in pairs: a function ending in _data
 * fills a table, and the slot of the same name runs once per row, fetching the columns by name.
 * The zone is switched before any table is built, because some rows hold Tokyo wall times.
 * Expected instants are written in UTC, and an invalid QDateTime in a table stands for "no
 * result".
 */
#include "models/colombiatime.h"

#include <QTest>

#include <ctime>

using namespace tarnel;

namespace {

// A UTC instant from an ISO text written with "Z".
QDateTime utc(const char *text)
{
    // The text has to end in "Z": a numeric offset would give another time spec and trip the
    // assert. The assert also keeps a mistyped fixture from becoming an invalid QDateTime, which
    // the tables use to mean that nothing is expected.
    const QDateTime value = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
    Q_ASSERT(value.isValid() && value.timeSpec() == Qt::UTC);
    return value;
}

// A wall time in the process's own zone (Tokyo in these tests), to show that it is converted.
QDateTime local(const char *text)
{
    // The pattern has no zone, so Qt reads the text as local time. That makes the result depend on
    // TZ, and initTestCase has to run before any row calls this.
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

// QtTest finds the private slots through the meta-object and runs them one after the other, so a
// new check needs no registration beyond its declaration here.
class TestColombiaTime : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this slot by its name before the other tests and their data functions, so the
    // zone is in force when local() builds its rows.
    void initTestCase()
    {
        // Nine hours ahead of UTC: any use of the computer's zone gives other days and times.
        qputenv("TZ", "Asia/Tokyo");
        // Changing the variable alone is not enough: tzset makes the C library read TZ again.
        tzset();
        // Proves that the switch took effect: 12:00 local must lie 32400 seconds ahead of UTC. If
        // the zone did not change, the later rows could pass without showing that the computer's
        // zone is ignored.
        QCOMPARE(QDateTime(QDate(2024, 5, 6), QTime(12, 0)).offsetFromUtc(), 9 * 3600);
    }

    // Each instant is split into a Bogota day text and a 24-hour time text. Seconds are cut off:
    // in the year 999 row, 12:00:00 less 4:56:16 is 07:03:44, shown as "07:03".
    void dayAndTime_data()
    {
        QTest::addColumn<QDateTime>("instant");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("time");
        // 04:30 less five hours is 23:30 on the day before, which in 2024 is the leap day.
        QTest::newRow("half past four utc is the evening before") << utc("2024-03-01T04:30:00Z") << "2024-02-29"
                                                                  << "23:30";
        QTest::newRow("five utc is bogota midnight") << utc("2024-03-01T05:00:00Z") << "2024-03-01"
                                                     << "00:00";
        QTest::newRow("two-digit hour after midnight") << utc("2024-05-06T05:07:00Z") << "2024-05-06"
                                                       << "00:07";
        QTest::newRow("24-hour clock") << utc("2024-05-06T18:05:00Z") << "2024-05-06"
                                       << "13:05";
        // 30 December 2024 is a Monday in ISO week 1 of 2025, so a week-based year would give 2025
        // here.
        QTest::newRow("calendar year, not week year") << utc("2024-12-30T17:00:00Z") << "2024-12-30"
                                                      << "12:00";
        QTest::newRow("new year's eve in bogota") << utc("2025-01-01T04:59:00Z") << "2024-12-31"
                                                  << "23:59";
        // 13:30 in Tokyo is 04:30 UTC, the same instant as in the first row, so both rows expect
        // the same texts.
        QTest::newRow("tokyo wall time converted") << local("2024-03-01 13:30:00") << "2024-02-29"
                                                   << "23:30";
        // Before 1884 the zone database gives Bogota's local mean time, UTC-4:56:16.
        QTest::newRow("year below 1000 padded") << utc("0999-06-01T12:00:00Z") << "0999-06-01"
                                                << "07:03";
        // An invalid instant gives empty texts for both day and time.
        QTest::newRow("invalid instant") << QDateTime() << ""
                                         << "";
    }
    void dayAndTime()
    {
        QFETCH(QDateTime, instant);
        QFETCH(QString, day);
        QFETCH(QString, time);
        QCOMPARE(ColombiaTime::day(instant), day);
        QCOMPARE(ColombiaTime::time(instant), time);
    }

    // A day text stands for the start of that day in Bogota, which is 05:00 UTC in the valid rows.
    // The rest must give no value, because the text has to match the form exactly and name a real
    // day.
    void parseDay_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: nothing
        QTest::newRow("leap day") << "2024-02-29" << utc("2024-02-29T05:00:00Z");
        QTest::newRow("first of year") << "2025-01-01" << utc("2025-01-01T05:00:00Z");
        QTest::newRow("no such day") << "2023-02-29" << QDateTime();
        QTest::newRow("month 13") << "2024-13-01" << QDateTime();
        QTest::newRow("day 32") << "2024-01-32" << QDateTime();
        QTest::newRow("day 00") << "2024-01-00" << QDateTime();
        QTest::newRow("one-digit month") << "2024-2-29" << QDateTime();
        QTest::newRow("trailing blank") << "2024-02-29 " << QDateTime();
        // Kept apart from the trailing blank because "$" in a regular expression also matches just
        // before a final line feed, so a pattern ending that way would let this text through.
        QTest::newRow("trailing line feed") << "2024-02-29\n" << QDateTime();
        QTest::newRow("leading blank") << " 2024-02-29" << QDateTime();
        QTest::newRow("with time") << "2024-02-29T00:00" << QDateTime();
        QTest::newRow("slashes") << "2024/02/29" << QDateTime();
        // The escapes are the Arabic-Indic digits for 2024. Unicode-aware tests such as
        // QChar::isDigit accept them, so the parser has to insist on ASCII digits.
        QTest::newRow("other script digits") << QStringLiteral("\u0662\u0660\u0662\u0664-02-29") << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }
    void parseDay()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> parsed = ColombiaTime::parseDay(text);
        // An invalid expected value stands for an empty optional, so both outcomes fit in one
        // QDateTime column.
        QCOMPARE(parsed.has_value(), expected.isValid());
        if (parsed) {
            QCOMPARE(*parsed, expected);
            // Formatting the parsed instant must give back the input, which ties parseDay and day
            // to the same zone and the same text form.
            QCOMPARE(ColombiaTime::day(*parsed), text);
        }
    }

    // Moving by days keeps the Bogota clock time. The offset is the same at both ends of each
    // valid row, so the UTC time of day stays the same too.
    void addDays_data()
    {
        QTest::addColumn<int>("days");
        QTest::addColumn<QDateTime>("instant");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("back into leap day") << -1 << utc("2024-03-01T05:00:00Z") << utc("2024-02-29T05:00:00Z");
        QTest::newRow("into next year, same time") << 1 << utc("2024-12-31T20:30:00Z") << utc("2025-01-01T20:30:00Z");
        // 23:30 Bogota on 31 December is already 1 January in UTC and Tokyo.
        QTest::newRow("late evening in bogota") << 1 << utc("2025-01-01T04:30:00Z") << utc("2025-01-02T04:30:00Z");
        // 15 December plus 30 days is day 45 counted from 1 December; less the 31 days of that
        // month, it is 14 January.
        QTest::newRow("thirty days carry the month")
            << 30 << utc("2024-12-15T17:00:00Z") << utc("2025-01-14T17:00:00Z");
        QTest::newRow("zero") << 0 << utc("2024-05-06T13:00:00Z") << utc("2024-05-06T13:00:00Z");
        QTest::newRow("invalid instant") << 1 << QDateTime() << QDateTime();
    }
    void addDays()
    {
        QFETCH(int, days);
        QFETCH(QDateTime, instant);
        QFETCH(QDateTime, expected);
        const QDateTime moved = ColombiaTime::addDays(days, instant);
        // Validity is compared first, so an invalid instant has to stay invalid; the values are
        // compared only when there is one to expect.
        QCOMPARE(moved.isValid(), expected.isValid());
        if (expected.isValid())
            QCOMPARE(moved, expected);
    }

    // Full timestamps need a "T", seconds and a zone, either "Z" or an offset with a colon. Qt's
    // own ISO reader is looser: it takes a text without a zone as local time, which here would
    // silently mean Tokyo.
    void date_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: nothing
        QTest::newRow("trailing line feed") << "2024-05-06T13:00:00Z\n" << QDateTime();
        QTest::newRow("fractional utc") << "2024-05-06T13:00:00.250Z" << utc("2024-05-06T13:00:00.250Z");
        // The digits are a decimal fraction and not a count of milliseconds, so ".5" is 500 ms.
        QTest::newRow("one fraction digit") << "2024-05-06T13:00:00.5Z" << utc("2024-05-06T13:00:00.500Z");
        // QDateTime holds milliseconds, so the digits 456 are lost.
        QTest::newRow("six fraction digits") << "2024-05-06T13:00:00.123456Z" << utc("2024-05-06T13:00:00.123Z");
        QTest::newRow("bogota offset") << "2024-05-06T08:00:00-05:00" << utc("2024-05-06T13:00:00Z");
        // 01:30 less 5:30 is 20:00 on the day before.
        QTest::newRow("positive offset over midnight") << "2024-05-07T01:30:00+05:30" << utc("2024-05-06T20:00:00Z");
        QTest::newRow("plain utc") << "2024-05-06T13:00:00Z" << utc("2024-05-06T13:00:00Z");
        QTest::newRow("bare day") << "2024-05-06" << QDateTime();
        QTest::newRow("no zone designator") << "2024-05-06T13:00:00" << QDateTime();
        QTest::newRow("blank instead of T") << "2024-05-06 13:00:00Z" << QDateTime();
        QTest::newRow("no seconds") << "2024-05-06T13:00Z" << QDateTime();
        QTest::newRow("offset without colon") << "2024-05-06T08:00:00-0500" << QDateTime();
        QTest::newRow("no such day") << "2024-02-30T00:00:00Z" << QDateTime();
        // Qt's ISO reader takes 24:00:00 as midnight of the next day, so this has to be refused
        // separately.
        QTest::newRow("hour 24") << "2024-05-06T24:00:00Z" << QDateTime();
        QTest::newRow("empty fraction") << "2024-05-06T13:00:00.Z" << QDateTime();
        QTest::newRow("trailing text") << "2024-05-06T13:00:00Zx" << QDateTime();
        QTest::newRow("word") << "mañana" << QDateTime();
        QTest::newRow("empty") << "" << QDateTime();
    }
    void date()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const std::optional<QDateTime> parsed = ColombiaTime::date(text);
        QCOMPARE(parsed.has_value(), expected.isValid());
        if (parsed)
            QCOMPARE(parsed->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
    }

    // The text is always UTC with whole seconds, whatever zone the QDateTime carries. 08:00 in
    // Bogota and 22:00 in Tokyo both come out as 13:00Z.
    void instant_data()
    {
        QTest::addColumn<QDateTime>("instant");
        QTest::addColumn<QString>("text");
        QTest::newRow("utc") << utc("2024-05-06T13:00:00Z") << "2024-05-06T13:00:00Z";
        // The fraction is cut and not rounded: 0.999 s does not carry into second 01.
        QTest::newRow("fraction dropped") << utc("2024-05-06T13:00:00.999Z") << "2024-05-06T13:00:00Z";
        QTest::newRow("bogota wall time")
            << QDateTime(QDate(2024, 5, 6), QTime(8, 0), ColombiaTime::timeZone()) << "2024-05-06T13:00:00Z";
        QTest::newRow("tokyo wall time") << local("2024-05-06 22:00:00") << "2024-05-06T13:00:00Z";
        QTest::newRow("invalid") << QDateTime() << "";
    }
    void instant()
    {
        QFETCH(QDateTime, instant);
        QFETCH(QString, text);
        QCOMPARE(ColombiaTime::instant(instant), text);
        // Reads the text back through date(). Both sides are divided down to whole seconds because
        // the fraction is gone from the text. The guard skips the invalid row, whose empty text
        // date() does not parse, so there would be no value to dereference.
        if (!text.isEmpty())
            QCOMPARE(ColombiaTime::date(text)->toMSecsSinceEpoch() / 1000, instant.toMSecsSinceEpoch() / 1000);
    }

    // The input is text in the form that date() accepts, shown in Bogota time. What date()
    // refuses, a bare day included, gives the fixed Spanish fallback.
    void display_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // Qt's es_CO abbreviations: no period after weekday or month, "sept" for September.
        QTest::newRow("afternoon, 24-hour") << "2024-05-06T18:05:00Z" << QStringLiteral("lun 6 may \u00B7 13:05");
        QTest::newRow("evening before in bogota")
            << "2024-03-01T04:30:00.250Z" << QStringLiteral("jue 29 feb \u00B7 23:30");
        // Here "mar" is the weekday, martes: 10 September 2024 is a Tuesday.
        QTest::newRow("offset text") << "2024-09-10T00:07:00-05:00" << QStringLiteral("mar 10 sept \u00B7 00:07");
        QTest::newRow("empty") << ""
                               << "Fecha no disponible";
        QTest::newRow("word") << "ayer"
                              << "Fecha no disponible";
        QTest::newRow("bare day") << "2024-05-06"
                                  << "Fecha no disponible";
    }
    void display()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ColombiaTime::display(text), shown);
    }

    // A strict HH:mm text gives an instant with that Bogota clock time. Any other text in the
    // table falls back to the current instant, so the result is valid in every row.
    void timeDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QTime>("time"); // invalid: the current instant
        QTest::newRow("morning") << "08:30" << QTime(8, 30);
        QTest::newRow("late evening") << "23:59" << QTime(23, 59);
        QTest::newRow("one-digit hour") << "8:30" << QTime();
        QTest::newRow("hour 24") << "24:00" << QTime();
        QTest::newRow("minute 60") << "08:60" << QTime();
        QTest::newRow("with seconds") << "08:30:00" << QTime();
        QTest::newRow("trailing line feed") << "08:30\n" << QTime();
        QTest::newRow("empty") << "" << QTime();
    }
    void timeDate()
    {
        QFETCH(QString, text);
        QFETCH(QTime, time);
        // The clock is read on both sides of the call, since the fallback has no fixed value to
        // compare with; it must lie between the two readings, ends included.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        const QDateTime parsed = ColombiaTime::timeDate(text);
        const QDateTime after = QDateTime::currentDateTimeUtc();
        QVERIFY(parsed.isValid());
        if (time.isValid()) {
            // Comparing with a QTime built from hour and minute also requires zero seconds and
            // milliseconds. The date is not checked.
            QCOMPARE(ColombiaTime::calendar().time(parsed), time);
        } else {
            QVERIFY(parsed >= before);
            QVERIFY(parsed <= after);
        }
    }

    void calendarFields_data()
    {
        QTest::addColumn<QDateTime>("instant");
        QTest::addColumn<QDate>("date");
        // Counted from 1 for Sunday to 7 for Saturday, unlike QDate::dayOfWeek, where Monday is 1
        // and Sunday is 7.
        QTest::addColumn<int>("weekday");
        QTest::addColumn<QDateTime>("startOfDay");
        // Sunday evening in Bogota is Monday in UTC and in Tokyo.
        QTest::newRow("sunday evening") << utc("2024-05-06T04:00:00Z") << QDate(2024, 5, 5) << 1
                                        << utc("2024-05-05T05:00:00Z");
        // 15:00 UTC is 10:00 on Saturday in Bogota but already midnight on Sunday in Tokyo.
        QTest::newRow("saturday") << utc("2024-05-04T15:00:00Z") << QDate(2024, 5, 4) << 7
                                  << utc("2024-05-04T05:00:00Z");
        // An instant that is already midnight is its own start of day.
        QTest::newRow("monday midnight") << utc("2024-05-06T05:00:00Z") << QDate(2024, 5, 6) << 2
                                         << utc("2024-05-06T05:00:00Z");
    }
    void calendarFields()
    {
        QFETCH(QDateTime, instant);
        QFETCH(QDate, date);
        QFETCH(int, weekday);
        QFETCH(QDateTime, startOfDay);
        const ColombiaTime::Calendar calendar = ColombiaTime::calendar();
        QCOMPARE(calendar.date(instant), date);
        QCOMPARE(calendar.weekday(instant), weekday);
        QCOMPARE(calendar.startOfDay(instant), startOfDay);
        // Without a time argument, at() gives the start of the day, so it has to agree with
        // startOfDay.
        QCOMPARE(calendar.at(date), startOfDay);
    }

    void calendarArithmetic()
    {
        const ColombiaTime::Calendar calendar = ColombiaTime::calendar();
        QCOMPARE(calendar.timeZone().offsetFromUtc(utc("2024-05-06T00:00:00Z")), -5 * 3600);
        // The month's last day when the day does not exist; the clock time stays.
        // 22:00 on 31 January in Bogota.
        QCOMPARE(calendar.addMonths(1, utc("2024-02-01T03:00:00Z")), utc("2024-03-01T03:00:00Z"));
        // Midnight on 1 March in Bogota, two months back, is midnight on 1 January.
        QCOMPARE(calendar.addMonths(-2, utc("2024-03-01T05:00:00Z")), utc("2024-01-01T05:00:00Z"));
        QCOMPARE(calendar.at(QDate(2024, 3, 1), QTime(8, 15)), utc("2024-03-01T13:15:00Z"));
        // A null date gives an invalid instant, and an invalid instant gives weekday 0, which lies
        // outside the range 1 to 7.
        QVERIFY(!calendar.at(QDate()).isValid());
        QCOMPARE(calendar.weekday(QDateTime()), 0);
        QCOMPARE(ColombiaTime::Calendar::daysInMonth(2024, 2), 29);
        QCOMPARE(ColombiaTime::Calendar::daysInMonth(2023, 2), 28);
        QCOMPARE(ColombiaTime::Calendar::daysInMonth(2024, 12), 31);
        // A month outside the calendar gives 0 days and not an error.
        QCOMPARE(ColombiaTime::Calendar::daysInMonth(2024, 13), 0);
    }
};

// Builds a main with a QCoreApplication, so no display is needed. The moc file has to be included
// below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestColombiaTime)
#include "tst_colombiatime.moc"
