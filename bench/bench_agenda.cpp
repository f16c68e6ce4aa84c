// The agenda board over a busy clinic's month: 10,000 slots of 24 doctors at 4 sites in 6 specialties.
// Counting them per Bogota day (with the totals and the distinct doctors and sites), grouping them by doctor,
// site and specialty, and building the month grid (its 42 cells and their drawing state) is what each new
// answer and each redraw of the month and distribution modes costs. Goal on the development machine: all of it
// under 5 ms. Decoding the answer's JSON is printed apart, for comparison.

#include "appointments/agendacount.h"
#include "appointments/agendaviews.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <ctime>
#include <functional>

using namespace tarnel;

namespace {

qint64 threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// March 2025: every day but Sundays, each doctor from 07:00 Bogota in 20-minute slots, until 10,000 slots.
QJsonObject busyMonth(int count)
{
    QJsonArray slots;
    const QStringList specialties{
        "Medicina general", "Pediatría", "Ginecología", "Dermatología", "Cardiología", "Odontología"};
    int made = 0;
    for (int day = 1; made < count; day = day % 31 + 1) {
        const QDate date(2025, 3, day);
        if (date.dayOfWeek() == 7)
            continue;
        for (int doctor = 0; doctor < 24 && made < count; ++doctor) {
            for (int k = 0; k < 16 && made < count; ++k, ++made) {
                // 07:00 Bogota is 12:00 UTC; half the platform's timestamps carry milliseconds.
                const QDateTime start = QDateTime(date, QTime(12, 0), Qt::UTC).addSecs(k * 20 * 60);
                const QString text = made % 2 ? start.toString(Qt::ISODate) : start.toString(Qt::ISODateWithMs);
                QJsonObject slot{{"id", QStringLiteral("slot-%1").arg(made)},
                    {"doctorId", QStringLiteral("doctor-%1").arg(doctor)},
                    {"doctorName", QStringLiteral("Dra. Profesional %1").arg(doctor)},
                    {"specialtyId", QStringLiteral("sp-%1").arg(doctor % 6)}, {"specialty", specialties[doctor % 6]},
                    {"siteId", QStringLiteral("site-%1").arg(doctor % 4)},
                    {"site", QStringLiteral("Sede %1").arg(doctor % 4)}, {"startsAt", text},
                    {"endsAt", start.addSecs(20 * 60).toString(Qt::ISODate)},
                    {"status", made % 10 == 0 ? "blocked" : "active"}};
                if (made % 10 == 0)
                    slot.insert("blockReason", "Congreso");
                if (made % 3 == 0)
                    slot.insert("booked", true);
                slots.append(slot);
            }
        }
    }
    return {{"slots", slots}};
}

// The median CPU time of `runs` runs of `work`, in milliseconds.
double medianMs(int runs, const std::function<void()> &work)
{
    QList<qint64> times;
    for (int i = 0; i < runs; ++i) {
        const qint64 start = threadCpuNanoseconds();
        work();
        times << threadCpuNanoseconds() - start;
    }
    std::sort(times.begin(), times.end());
    return double(times[runs / 2]) / 1e6;
}

} // namespace

class BenchAgenda : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void countMonth()
    {
        const QByteArray json = QJsonDocument(busyMonth(10000)).toJson(QJsonDocument::Compact);
        AppointmentSlotList page;
        const double decoding
            = medianMs(9, [&] { page = AppointmentSlotList::fromJson(QJsonDocument::fromJson(json).object()); });
        QCOMPARE(page.slots.size(), 10000);

        AgendaTally tally;
        const double counting = medianMs(51, [&] { tally = AgendaTally::of(page.slots); });
        QList<DistRow> doctors, sites, specialties;
        const double grouping = medianMs(51, [&] {
            doctors = distributionRows(page.slots, AgendaDistKey::doctor);
            sites = distributionRows(page.slots, AgendaDistKey::site);
            specialties = distributionRows(page.slots, AgendaDistKey::specialty);
        });
        QList<AgendaMonthCell *> cells;
        QWidget grid;
        for (int i = 0; i < 42; ++i)
            cells << new AgendaMonthCell(&grid);
        const double month = medianMs(51, [&] {
            const QList<MonthCell> shown
                = monthGrid(QStringLiteral("2025-03-17"), QStringLiteral("2025-03-03"), tally.byDay);
            for (int i = 0; i < 42; ++i)
                cells[i]->setCell(shown[i]);
        });
        const double all = medianMs(51, [&] {
            const AgendaTally again = AgendaTally::of(page.slots);
            distributionRows(page.slots, AgendaDistKey::doctor);
            distributionRows(page.slots, AgendaDistKey::site);
            distributionRows(page.slots, AgendaDistKey::specialty);
            const QList<MonthCell> shown
                = monthGrid(QStringLiteral("2025-03-17"), QStringLiteral("2025-03-03"), again.byDay);
            for (int i = 0; i < 42; ++i)
                cells[i]->setCell(shown[i]);
        });

        qInfo("10,000 slots of a month, median CPU time:");
        qInfo("  count per day, totals, distinct doctors and sites: %.2f ms", counting);
        qInfo("  distribution by doctor, site and specialty:        %.2f ms", grouping);
        qInfo("  month grid (42 cells and their state):              %.3f ms", month);
        qInfo("  all of it (goal under 5 ms):                        %.2f ms", all);
        qInfo("  for comparison, decoding the answer's JSON:         %.2f ms", decoding);

        QCOMPARE(tally.byDay.size(), 26);
        QCOMPARE(tally.summary.counts.total(), 10000);
        QCOMPARE(tally.summary.doctors, 24);
        QCOMPARE(tally.summary.sites, 4);
        QCOMPARE(doctors.size(), 24);
        QCOMPARE(sites.size(), 4);
        QCOMPARE(specialties.size(), 6);
    }
};

QTEST_MAIN(BenchAgenda)
#include "bench_agenda.moc"
