// The slot step under a full month: 5,000 slots across 20 doctors. Indexing the month's slots by Bogota day
// (goal under 2 ms), rebuilding the month grid's model (goal under 5 ms), and, beside them, pushing that model
// into the drawn calendar and grouping a busy day's hours by doctor.

#include "wizard/slotcalendar.h"
#include "wizard/slotmonth.h"
#include "wizard/wizardrecords.h"

#include <QApplication>
#include <QTest>

using namespace tarnel;

namespace {

// Slots every 20 minutes from 07:00 in Bogota on the working days of June 2025, doctor after doctor, until
// `count`: most free, some booked, some blocked.
QList<WizSlot> month(int count)
{
    QList<WizSlot> slots;
    slots.reserve(count);
    int i = 0;
    for (int day = 1; slots.size() < count; day = day % 30 + 1) {
        for (int doctor = 0; doctor < 20 && slots.size() < count; ++doctor) {
            for (int n = 0; n < 13 && slots.size() < count; ++n, ++i) {
                WizSlot s;
                s.id = QStringLiteral("slot-%1").arg(i);
                s.doctorId = QStringLiteral("doc-%1").arg(doctor);
                s.doctorName = QStringLiteral("Médico Número %1").arg(doctor);
                s.specialtyId = QStringLiteral("esp-1");
                s.specialty = QStringLiteral("Medicina general");
                s.siteId = QStringLiteral("site-1");
                s.site = QStringLiteral("Sede Norte");
                const int minutes = 7 * 60 + n * 20 + (doctor % 3) * 5;
                s.startsAt = QStringLiteral("2025-06-%1T%2:%3:00Z")
                                 .arg(day, 2, 10, QLatin1Char('0'))
                                 .arg(minutes / 60 + 5, 2, 10, QLatin1Char('0'))
                                 .arg(minutes % 60, 2, 10, QLatin1Char('0'));
                s.status = i % 11 == 0 ? QStringLiteral("blocked") : QStringLiteral("available");
                s.booked = i % 4 == 0;
                slots << s;
            }
        }
    }
    return slots;
}

} // namespace

class BenchSlots : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void indexByDay()
    {
        const QList<WizSlot> slots = month(5000);
        QBENCHMARK
        {
            const SlotIndex index(slots);
            QVERIFY(index.openCount > 3000);
        }
    }

    void gridModel()
    {
        const SlotIndex index(month(5000));
        QBENCHMARK
        {
            const QList<SlotMonth::Cell> grid = SlotMonth::grid("2025-06-14", index, "2025-06-14", "2025-06-16");
            QCOMPARE(grid.size(), 42);
        }
    }

    void calendarRedraw()
    {
        const SlotIndex index(month(5000));
        SlotCalendar calendar({});
        calendar.resize(440, 380);
        calendar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&calendar));
        QBENCHMARK
        {
            calendar.setMonth(SlotMonth::grid("2025-06-14", index, "2025-06-14", "2025-06-16"), "Junio De 2025",
                "3000 cupos libres", false, true);
            calendar.repaint();
        }
    }

    void dayGroups()
    {
        const SlotIndex index(month(5000));
        const QList<WizSlot> day = index.byDay.value("2025-06-16").open;
        QBENCHMARK
        {
            QCOMPARE(doctorGroups(day).size(), 20);
        }
    }
};

QTEST_MAIN(BenchSlots)
#include "bench_slots.moc"
