/*
 * Checks how a report period becomes a pair of dates, how a query turns into URL parameters or is
 * refused, and how the export kinds map to paths and file names. The process is first moved to
 * Tokyo time, so that a date taken from the local zone instead of Bogota's shows up as a wrong
 * day. The period rows give an instant and the expected first and last day, and the resulting
 * query is passed on to the parameter check. Refused queries must throw one fixed message, and the
 * export test joins path, parameters and suffix into a full request.
 */
#include "models/supervisor/reportexport.h"
#include "models/supervisor/reportquery.h"

#include "common/phoneerror.h"

#include <QTest>

#include <ctime>

using namespace tarnel;

namespace {

// The one message expected for every refused query, whichever part is wrong. Its 367 days count
// both ends of the range, which equals dates at most 366 days apart.
const QString kInvalid
    = QStringLiteral("Revisa las fechas (hasta 367 días), la extensión y la agrupación del reporte.");

// Keeps the offset written in the text, so rows can give the same kind of instant in UTC or in
// Bogota time. Text that cannot be read gives an invalid QDateTime, not an error, so the caller
// checks for it.
QDateTime instant(const QString &iso)
{
    return QDateTime::fromString(iso, Qt::ISODate);
}

} // namespace

// Qt Test calls initTestCase before the other slots, and they all run in the time zone it sets.
class TestReportQuery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Far from Bogota, a day ahead for half of it: every day must still be Bogota's.
        qputenv("TZ", "Asia/Tokyo");
        // Makes the C library read the changed TZ variable; setting the variable alone may leave
        // the old zone in use.
        tzset();
        // Proves that the change took effect: 09:00 in Tokyo, nine hours ahead, is 00:00 UTC. If
        // this fails, Qt Test skips the remaining slots, whose results would say little in another
        // zone.
        QCOMPARE(QDateTime(QDate(2026, 3, 11), QTime(9, 0)).toUTC().time(), QTime(0, 0));
    }

    // The expected days are those of Bogota, five hours behind UTC, whatever offset the instant is
    // written with. Both ends are included, and the last day is today.
    void periodQuery_data()
    {
        QTest::addColumn<QString>("period");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // 2026-03-09 is a Monday, 2026-03-15 a Sunday.
        QTest::newRow("today") << "today"
                               << "2026-03-10T12:00:00-05:00"
                               << "2026-03-10"
                               << "2026-03-10";
        // 03:00 UTC on the 11th is 22:00 on the 10th in Bogota, so the day is still the 10th.
        QTest::newRow("today, already tomorrow in UTC") << "today"
                                                        << "2026-03-11T03:00:00Z"
                                                        << "2026-03-10"
                                                        << "2026-03-10";
        // This row and the next enclose the change of day: 05:00:00 UTC is midnight and starts the
        // 10th, while one second earlier is 23:59:59 on the 9th.
        QTest::newRow("today at Bogota midnight") << "today"
                                                  << "2026-03-10T05:00:00Z"
                                                  << "2026-03-10"
                                                  << "2026-03-10";
        QTest::newRow("today a second before") << "today"
                                               << "2026-03-10T04:59:59Z"
                                               << "2026-03-09"
                                               << "2026-03-09";
        // The week starts on Monday, so on a Monday it is one day long and both dates are the
        // same.
        QTest::newRow("week on a Monday") << "week"
                                          << "2026-03-09T08:00:00-05:00"
                                          << "2026-03-09"
                                          << "2026-03-09";
        QTest::newRow("week on a Tuesday") << "week"
                                           << "2026-03-10T08:00:00-05:00"
                                           << "2026-03-09"
                                           << "2026-03-10";
        QTest::newRow("week on a Saturday") << "week"
                                            << "2026-03-14T23:59:59-05:00"
                                            << "2026-03-09"
                                            << "2026-03-14";
        // Sunday closes the week that began six days earlier. Counting weeks from Sunday would
        // give the 15th as the first day instead of the 9th.
        QTest::newRow("week on a Sunday") << "week"
                                          << "2026-03-15T00:00:00-05:00"
                                          << "2026-03-09"
                                          << "2026-03-15";
        // 03:00 UTC on Monday the 16th is 22:00 on Sunday the 15th in Bogota. Taking the weekday
        // in UTC would jump to the next week.
        QTest::newRow("Sunday night in Bogota, Monday in UTC") << "week"
                                                               << "2026-03-16T03:00:00Z"
                                                               << "2026-03-09"
                                                               << "2026-03-15";
        // January 1, 2026 is a Thursday; three days back is Monday, December 29, so the range may
        // start in the year before.
        QTest::newRow("week across the new year") << "week"
                                                  << "2026-01-01T10:00:00-05:00"
                                                  << "2025-12-29"
                                                  << "2026-01-01";
        QTest::newRow("month on the 1st") << "month"
                                          << "2026-03-01T00:00:00-05:00"
                                          << "2026-03-01"
                                          << "2026-03-01";
        QTest::newRow("month mid-month") << "month"
                                         << "2026-03-10T12:00:00-05:00"
                                         << "2026-03-01"
                                         << "2026-03-10";
        QTest::newRow("month on a leap day") << "month"
                                             << "2024-02-29T12:00:00-05:00"
                                             << "2024-02-01"
                                             << "2024-02-29";
        // In Bogota it is 22:00 on March 31, so the whole of March is expected and not a one-day
        // April.
        QTest::newRow("month, already April in UTC") << "month"
                                                     << "2026-04-01T03:00:00Z"
                                                     << "2026-03-01"
                                                     << "2026-03-31";
        // Thirty days include today, so the start lies 29 days back: from March 10, ten days lead
        // to February 28 and nineteen more to February 9.
        QTest::newRow("thirty") << "thirty"
                                << "2026-03-10T12:00:00-05:00"
                                << "2026-02-09"
                                << "2026-03-10";
        // The span is counted in days and not in months: 29 days before March 1 is January 31 in a
        // common year, and February 1 in the leap year of the next row.
        QTest::newRow("thirty over February") << "thirty"
                                              << "2026-03-01T12:00:00-05:00"
                                              << "2026-01-31"
                                              << "2026-03-01";
        QTest::newRow("thirty over a leap February") << "thirty"
                                                     << "2024-03-01T12:00:00-05:00"
                                                     << "2024-02-01"
                                                     << "2024-03-01";
        QTest::newRow("thirty across the new year") << "thirty"
                                                    << "2026-01-10T12:00:00-05:00"
                                                    << "2025-12-12"
                                                    << "2026-01-10";
    }
    void periodQuery()
    {
        QFETCH(QString, period);
        QFETCH(QString, now);
        QFETCH(QString, from);
        QFETCH(QString, to);
        const std::optional<ReportPeriod> p = ReportPeriod::fromRawValue(period);
        QVERIFY(p);
        const QDateTime at = instant(now);
        // Catches a mistyped instant in a row here, before it could appear as a wrong date.
        QVERIFY(at.isValid());
        const ReportQuery q = p->query(at);
        // A period leaves the agent empty and groups by day. The extra parentheses are needed
        // because braces do not stop the preprocessor from splitting macro arguments at commas.
        QCOMPARE(q, (ReportQuery{from, to, QString(), QStringLiteral("day")}));
        // Whatever the period, the query it makes is one the platform accepts.
        QVERIFY(!q.parameters().isEmpty());
    }

    void periodOfLocalTokyoTime()
    {
        // 09:00 on the 11th in Tokyo is still the 10th in Bogota.
        const QDateTime tokyo(QDate(2026, 3, 11), QTime(9, 0));
        // The time carries no zone of its own, so it is read as Tokyo time: 00:00 UTC, or 19:00 on
        // Tuesday the 10th in Bogota. The week of that day starts on Monday the 9th.
        QCOMPARE(ReportPeriod(ReportPeriod::today).query(tokyo).to, QStringLiteral("2026-03-10"));
        QCOMPARE(ReportPeriod(ReportPeriod::week).query(tokyo).from, QStringLiteral("2026-03-09"));
    }

    // Collects the cases in the order given by allCases and compares whole lists, so a moved,
    // added or missing period fails. Raw values must also lead back to the same case.
    void periodCases()
    {
        QStringList raw;
        QStringList titles;
        for (const ReportPeriod p : ReportPeriod::allCases()) {
            raw << p.rawValue();
            titles << p.title();
            QCOMPARE(p.id(), p.rawValue());
            QCOMPARE(ReportPeriod::fromRawValue(p.rawValue()), std::optional<ReportPeriod>(p));
        }
        QCOMPARE(raw, (QStringList{"today", "week", "month", "thirty"}));
        QCOMPARE(titles, (QStringList{"Hoy", "Semana actual", "Mes actual", "Últimos 30 días"}));
        // Raw values match exactly: another case, an empty text, a word from the title and a
        // trailing blank give no period.
        for (const char *text : {"Today", "", "hoy", "thirty "})
            QCOMPARE(ReportPeriod::fromRawValue(QString::fromUtf8(text)), std::nullopt);
    }

    // The expected text fixes the order of the items as well as their values. With no agent the
    // item is still sent, as "agent=".
    void parameters_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("expected");
        QTest::newRow("January by week, all agents") << "2026-01-01"
                                                     << "2026-01-31"
                                                     << ""
                                                     << "week"
                                                     << "from=2026-01-01&to=2026-01-31&agent=&group=week";
        QTest::newRow("one day, one agent") << "2026-01-05"
                                            << "2026-01-05"
                                            << "101"
                                            << "day"
                                            << "from=2026-01-05&to=2026-01-05&agent=101&group=day";
        // The agent here has two digits and the one in the next row eight, the shortest and
        // longest that are accepted.
        QTest::newRow("365 days apart") << "2025-01-01"
                                        << "2026-01-01"
                                        << "10"
                                        << "month"
                                        << "from=2025-01-01&to=2026-01-01&agent=10&group=month";
        // 2024 has 366 days, so these dates are 366 apart, the widest range accepted. One day more
        // is the first row of the refused queries.
        QTest::newRow("366 days apart over a leap year") << "2024-01-01"
                                                         << "2025-01-01"
                                                         << "12345678"
                                                         << "day"
                                                         << "from=2024-01-01&to=2025-01-01&agent=12345678&group=day";
    }
    void parameters()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, agent);
        QFETCH(QString, group);
        QFETCH(QString, expected);
        QCOMPARE((ReportQuery{from, to, agent, group}).parameters(), expected);
    }

    // The rows break one rule each and keep the other parts valid, so a refusal can be traced to
    // the part named by the row. The date d serves where a valid day is needed.
    void invalid_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("agent");
        QTest::addColumn<QString>("group");
        const QString d = QStringLiteral("2026-01-05");
        // One day beyond the limit: 366 days lead from January 1, 2024 to January 1, 2025, and the
        // 2nd makes 367.
        QTest::newRow("367 days apart") << "2024-01-01"
                                        << "2025-01-02"
                                        << ""
                                        << "day";
        QTest::newRow("to before from") << "2026-01-05"
                                        << "2026-01-04"
                                        << ""
                                        << "day";
        // It names a real day, but the month and day need two digits each. The dates go into the
        // parameters as text, so their form matters and not just their meaning.
        QTest::newRow("from without padding") << "2026-1-5" << d << ""
                                              << "day";
        QTest::newRow("to without padding") << d << "2026-1-5"
                                            << ""
                                            << "day";
        // Has the right form, but 2026 is not a leap year. A check of digits and dashes alone
        // would accept it, so the calendar has to be asked too.
        QTest::newRow("no such day") << "2026-02-29"
                                     << "2026-03-01"
                                     << ""
                                     << "day";
        QTest::newRow("no such month") << "2026-13-01"
                                       << "2026-13-02"
                                       << ""
                                       << "day";
        QTest::newRow("empty from") << "" << d << ""
                                    << "day";
        QTest::newRow("empty to") << d << ""
                                  << ""
                                  << "day";
        QTest::newRow("leading blank") << " 2026-01-05" << d << ""
                                       << "day";
        // In a regular expression, $ also matches just before a final line break, so a pattern
        // closed with it would let this text pass. The same trap is tried on the second date and
        // on the agent.
        QTest::newRow("trailing line break") << "2026-01-05\n"
                                             << d << ""
                                             << "day";
        QTest::newRow("to with a trailing line break") << d << "2026-01-05\n"
                                                       << ""
                                                       << "day";
        QTest::newRow("a date-time") << "2026-01-05T00:00" << d << ""
                                     << "day";
        // These are full-width digits, which Unicode also classes as digits. Only the ASCII ones
        // may pass.
        QTest::newRow("other digits") << QString::fromUtf8("２０２６-01-05") << d << ""
                                      << "day";
        // Placed in the query as it stands, this text would add an agent item of its own ahead of
        // the real one.
        QTest::newRow("another item smuggled in") << "2026-01-05&agent=1" << d << ""
                                                  << "day";
        // Groups are compared exactly, in lower case and without blanks. An empty group is refused
        // as well; the default applies only when the member is left out.
        QTest::newRow("group Day") << d << d << ""
                                   << "Day";
        QTest::newRow("group year") << d << d << ""
                                    << "year";
        QTest::newRow("group empty") << d << d << ""
                                     << "";
        QTest::newRow("group with blank") << d << d << ""
                                          << "day ";
        // An agent that is not empty needs two to eight digits, the first of them not zero. This
        // row and the next two break the first digit, the lower and the upper limit in turn.
        QTest::newRow("agent leading zero") << d << d << "0101"
                                            << "day";
        QTest::newRow("agent one digit") << d << d << "7"
                                         << "day";
        QTest::newRow("agent nine digits") << d << d << "123456789"
                                           << "day";
        QTest::newRow("agent with letter") << d << d << "10a"
                                           << "day";
        QTest::newRow("agent trailing line break") << d << d << "101\n"
                                                   << "day";
        QTest::newRow("agent leading blank") << d << d << " 101"
                                             << "day";
        QTest::newRow("agent adding an item") << d << d << "10&group=month"
                                              << "day";
        // The same number 101 in Arabic-Indic digits, which a Unicode-wide digit test would take.
        QTest::newRow("agent in other digits") << d << d << QString::fromUtf8("١٠١") << "day";
    }
    void invalid()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, agent);
        QFETCH(QString, group);
        try {
            const QString text = (ReportQuery{from, to, agent, group}).parameters();
            // Reached when no exception came; the text that was accepted is shown with the
            // failure. An exception of another type is not caught below and fails the test too.
            QFAIL(qPrintable(QStringLiteral("accepted: ") + text));
        } catch (const PhoneError &e) {
            QCOMPARE(e.message(), kInvalid);
        }
    }

    // Leaving out the last member must give the group day, equal to a query that spells it out.
    // Then agent and group are changed one at a time from a fresh copy, so each must count in the
    // comparison by itself.
    void equality()
    {
        const ReportQuery q{QStringLiteral("2026-01-01"), QStringLiteral("2026-01-31"), QString()};
        QCOMPARE(q.group, QStringLiteral("day"));
        QCOMPARE(q,
            (ReportQuery{
                QStringLiteral("2026-01-01"), QStringLiteral("2026-01-31"), QString(), QStringLiteral("day")}));
        ReportQuery other = q;
        other.agent = QStringLiteral("101");
        QVERIFY(!(q == other));
        other = q;
        other.group = QStringLiteral("week");
        QVERIFY(!(q == other));
    }

    // Detail and summary share a path, and so do states and changes; there the suffix tells the
    // server which one is wanted. A suffix that is not empty starts with & because it is appended
    // to finished parameters.
    void exportKinds_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("detail") << "detail"
                                << "Llamadas · detalle"
                                << "/reports/export"
                                << ""
                                << "reporte-detalle";
        QTest::newRow("summary") << "summary"
                                 << "Llamadas · resumen"
                                 << "/reports/export"
                                 << "&summary=1"
                                 << "reporte-resumen";
        QTest::newRow("states") << "states"
                                << "Estados · resumen"
                                << "/reports/agent-states/export"
                                << ""
                                << "estados-resumen";
        QTest::newRow("changes") << "changes"
                                 << "Cambios de estado"
                                 << "/reports/agent-states/export"
                                 << "&detail=1"
                                 << "estados-cambios";
        QTest::newRow("overflows") << "overflows"
                                   << "Desbordes"
                                   << "/reports/overflows/export"
                                   << ""
                                   << "desbordes";
    }
    void exportKinds()
    {
        QFETCH(QString, raw);
        QFETCH(QString, title);
        QFETCH(QString, path);
        QFETCH(QString, suffix);
        QFETCH(QString, prefix);
        const std::optional<ReportExport> kind = ReportExport::fromRawValue(raw);
        // Ends the slot for an unknown raw value, so the lines below do not read an empty
        // optional.
        QVERIFY(kind);
        QCOMPARE(kind->rawValue(), raw);
        QCOMPARE(kind->id(), raw);
        QCOMPARE(kind->title(), title);
        QCOMPARE(kind->path(), path);
        QCOMPARE(kind->suffix(), suffix);
        QCOMPARE(kind->filenamePrefix(), prefix);
        // The request as the client composes it: the suffix follows the group item.
        const ReportQuery q{QStringLiteral("2026-01-01"), QStringLiteral("2026-01-31"), QString()};
        // For summary this gives
        // /api/reports/export?from=2026-01-01&to=2026-01-31&agent=&group=day&summary=1. The
        // expected side uses the columns of the row, so path and suffix are tested in their final
        // place.
        QCOMPARE(QStringLiteral("/api") + kind->path() + QLatin1Char('?') + q.parameters() + kind->suffix(),
            QStringLiteral("/api") + path + QStringLiteral("?from=2026-01-01&to=2026-01-31&agent=&group=day") + suffix);
    }

    // Fixes the order of the export kinds along with their raw values, and checks that a capital
    // letter is enough for a raw value not to be found.
    void exportOrder()
    {
        QStringList raw;
        for (const ReportExport kind : ReportExport::allCases())
            raw << kind.rawValue();
        QCOMPARE(raw, (QStringList{"detail", "summary", "states", "changes", "overflows"}));
        QCOMPARE(ReportExport::fromRawValue(QStringLiteral("Detail")), std::nullopt);
    }
};

// The test needs no GUI, so a core application is enough. The generated moc code is included below
// it because the class is declared in this source file.
QTEST_GUILESS_MAIN(TestReportQuery)
#include "tst_reportquery.moc"
