#pragma once

// The agenda board's arithmetic, apart from its widgets: the class of a slot (open, booked, blocked), the
// counts of an answer per Bogota day with its totals and distinct doctors and sites, the rows of the
// distribution by doctor, site or specialty, and the month grid's cells.
//
// A clinic's month is some ten thousand slots and every redraw regroups them, so each of these is one pass
// over the slots with hashed lookups; the Bogota day of a timestamp is read without zone conversions.

#include "models/appointmentslot.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace tarnel {

enum class AgendaMode { week, month, dist };
enum class AgendaDistKey { doctor, site, specialty };

// Slots by class. No stored total: it is always open + booked + blocked.
struct Counts {
    qint64 open = 0;
    qint64 booked = 0;
    qint64 blocked = 0;

    qint64 total() const { return open + booked + blocked; }
    friend bool operator==(const Counts &, const Counts &) = default;
};

enum class SlotKind { open, booked, blocked };

// Blocked when the status is exactly "blocked", else booked when `booked` is true, else open.
SlotKind slotKind(const AppointmentSlot &slot);
void add(Counts &counts, SlotKind kind);

// The Bogota day "yyyy-MM-dd" of an ISO-8601 timestamp, as WizText::day gives it (empty when unreadable).
QString slotDay(const QString &startsAt);

// The totals of an answer: the counts and the number of distinct doctor and site ids (an empty id counts as
// one more).
struct AgendaSummary {
    Counts counts;
    qsizetype doctors = 0;
    qsizetype sites = 0;
    friend bool operator==(const AgendaSummary &, const AgendaSummary &) = default;
};

// One answer counted: per day (slots whose start does not read fall under the empty day), the slots of each
// day in the answer's order, and the totals.
struct AgendaTally {
    QHash<QString, Counts> byDay;
    QHash<QString, QList<AppointmentSlot>> slotsByDay;
    AgendaSummary summary;

    static AgendaTally of(const QList<AppointmentSlot> &slots);
};

// A distribution row: the group's display name, the doctor's specialty in doctor grouping ("" otherwise),
// and its counts.
struct DistRow {
    QString name;
    QString sub;
    Counts c;
    friend bool operator==(const DistRow &, const DistRow &) = default;
};

// The slots grouped by the id of `key` (never by name), named after each group's first slot, ordered by total
// descending; equal totals keep the order of first appearance.
QList<DistRow> distributionRows(const QList<AppointmentSlot> &slots, AgendaDistKey key);

// A cell of the month grid.
struct MonthCell {
    QString day;
    int dayNumber = 0; // the day of the month, 0 when the text's last two characters are not a number
    bool otherMonth = false;
    bool isToday = false;
    std::optional<Counts> counts; // absent when the day has no entry
};

// The 42 cells of the month of `from`, Monday first.
QList<MonthCell> monthGrid(const QString &from, const QString &today, const QHash<QString, Counts> &byDay);

} // namespace tarnel
