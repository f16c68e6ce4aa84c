#pragma once

// The month the slot step shows, as Bogota day texts ("yyyy-MM-dd"): the range of days it loads, the key of
// that load, the 42 days of its Monday-first grid and the state of each day from the loaded slots. Plain
// functions of texts, so that the grid is the same whatever zone the computer is set to.

#include "wizard/wizardrecords.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnel {

class SlotMonth {
public:
    SlotMonth() = delete;

    // What a day of the grid shows of its slots.
    enum class DayState { none, open, blocked, full };

    // One cell of the grid, everything it draws.
    struct Cell {
        QString day;
        // The day of the month as drawn (0 when the text has no digits there).
        int number = 0;
        DayState state = DayState::none;
        // Free, booked and blocked slots of the day.
        int free = 0;
        int booked = 0;
        int blocked = 0;
        // Of a neighbouring month.
        bool outside = false;
        bool today = false;
        bool picked = false;

        friend bool operator==(const Cell &, const Cell &) = default;
    };

    // "yyyy-MM-01" of the month a day text belongs to.
    static QString firstDay(const QString &month);
    // The month's last day, by calendar arithmetic (the next month's first day less one day).
    static QString lastDay(const QString &month);
    // The first day of the month `months` away (negative goes back).
    static QString shifted(const QString &month, int months);
    // First day of the load: today for the current month, the month's first day for a later one.
    static QString from(const QString &month, const QString &today);
    // The load key: from, last day, specialty and doctor joined by "|".
    static QString key(const QString &month, const QString &today, const QString &specialty, const QString &doctor);
    // The 42 days of six Monday-first weeks, from the Monday on or before the month's first day.
    static QStringList cells(const QString &month);
    // The state of a day from its entry (none without one).
    static DayState state(const SlotIndex::Day *entry);
    // A cell's help text: how full or blocked the day is; empty for free days and days without slots.
    static QString help(const Cell &cell);
    // The grid as drawn: the cells of `month` with the entries of `index` (none while it is absent), today's
    // border and the picked day.
    static QList<Cell> grid(
        const QString &month, const std::optional<SlotIndex> &index, const QString &today, const QString &day);
};

} // namespace tarnel
