/*
 * Sorts appointment slots into open, booked and blocked and adds them up per day, per group and in
 * total. AgendaTally::of reads each slot's day and class once and feeds both the day's counts and
 * the overall totals from that reading, so the two agree. distributionRows classes slots through
 * the same slotKind, and monthGrid looks up per-day counts by day text, so its keys must be
 * spelled as the tally spells them. No function keeps anything between calls.
 */
#include "appointments/agendacount.h"

#include "appointments/boardkit.h"
#include "models/colombiatime.h"
#include "wizard/wiztext.h"

#include <QDate>
#include <QSet>

#include <algorithm>

namespace tarnel {

namespace {

const QString blockedStatus = QStringLiteral("blocked");

const QString &groupId(const AppointmentSlot &slot, AgendaDistKey key)
{
    // The doctor case leaves the switch and shares the last return, so every path returns a
    // reference. It points into the slot and is valid only as long as the slot is.
    switch (key) {
    case AgendaDistKey::site:
        return slot.siteId;
    case AgendaDistKey::specialty:
        return slot.specialtyId;
    case AgendaDistKey::doctor:
        break;
    }
    return slot.doctorId;
}

const QString &groupName(const AppointmentSlot &slot, AgendaDistKey key)
{
    switch (key) {
    case AgendaDistKey::site:
        return slot.site;
    case AgendaDistKey::specialty:
        return slot.specialty;
    case AgendaDistKey::doctor:
        break;
    }
    return slot.doctorName;
}

} // namespace

SlotKind slotKind(const AppointmentSlot &slot)
{
    if (slot.status == blockedStatus)
        return SlotKind::blocked;
    // A missing `booked` reads as false, so such a slot counts as open.
    if (slot.booked.value_or(false))
        return SlotKind::booked;
    return SlotKind::open;
}

void add(Counts &counts, SlotKind kind)
{
    switch (kind) {
    case SlotKind::open:
        ++counts.open;
        break;
    case SlotKind::booked:
        ++counts.booked;
        break;
    case SlotKind::blocked:
        ++counts.blocked;
        break;
    }
}

QString slotDay(const QString &startsAt)
{
    // The quick reading comes first; a text it declines goes to WizText::day. Both must spell a
    // day alike, or one day would split into two entries.
    if (const std::optional<qint64> julian = ColombiaTime::quickJulianDay(startsAt))
        return ColombiaTime::julianDayText(*julian);
    return WizText::day(startsAt);
}

AgendaTally AgendaTally::of(const QList<AppointmentSlot> &slots)
{
    // Per-day entries live in two parallel lists while counting; the text maps are filled once per day.
    QList<QString> dayTexts;
    // The three lists are indexed together: position i in each belongs to the same day, so they
    // may only grow in step.
    QList<Counts> dayCounts;
    QList<QList<AppointmentSlot>> daySlots;
    QHash<QString, qsizetype> indexOfText;
    QHash<qint64, qsizetype> indexOfJulian;
    // Gives the position of a day text, appending an empty entry to all three lists when the text
    // is new. Nothing is removed or reordered, so a position stays valid for the whole count.
    const auto indexOf = [&](const QString &text) {
        const auto found = indexOfText.constFind(text);
        if (found != indexOfText.constEnd())
            return *found;
        const qsizetype index = dayTexts.size();
        indexOfText.insert(text, index);
        dayTexts << text;
        dayCounts << Counts();
        daySlots << QList<AppointmentSlot>();
        return index;
    };

    QSet<QString> doctors;
    QSet<QString> sites;
    // These point at ids inside `slots`, which is not changed during the loop, so no string is
    // copied.
    const QString *lastDoctor = nullptr;
    const QString *lastSite = nullptr;
    // The last day read and its position are set together, so a run of slots on one day needs no
    // lookup.
    qint64 lastJulian = -1;
    qsizetype lastIndex = -1;
    AgendaTally tally;
    // First the day of every slot and the counts; then each day's list, allocated once at its size.
    QList<qsizetype> dayOfSlot;
    dayOfSlot.reserve(slots.size());
    for (const AppointmentSlot &slot : slots) {
        qsizetype index;
        if (const std::optional<qint64> julian = ColombiaTime::quickJulianDay(slot.startsAt)) {
            if (*julian == lastJulian) {
                index = lastIndex;
            } else {
                const auto found = indexOfJulian.constFind(*julian);
                // A number seen for the first time still goes through its text, so it joins the
                // entry that a slot read the slow way may already have made for that day.
                index = found != indexOfJulian.constEnd() ? *found : indexOf(ColombiaTime::julianDayText(*julian));
                indexOfJulian.insert(*julian, index);
                lastJulian = *julian;
                lastIndex = index;
            }
        } else {
            index = indexOf(WizText::day(slot.startsAt));
        }
        dayOfSlot << index;
        const SlotKind kind = slotKind(slot);
        add(dayCounts[index], kind);
        add(tally.summary.counts, kind);
        // Neighbouring slots mostly share their doctor and site: skip the set for a repeat.
        if (!lastDoctor || *lastDoctor != slot.doctorId)
            doctors.insert(slot.doctorId);
        if (!lastSite || *lastSite != slot.siteId)
            sites.insert(slot.siteId);
        lastDoctor = &slot.doctorId;
        lastSite = &slot.siteId;
    }
    for (qsizetype i = 0; i < dayTexts.size(); ++i)
        daySlots[i].reserve(dayCounts[i].total());
    // Appending in the answer's order keeps that order within each day: slots on days A, B, A have
    // positions 0, 1, 0, so A gets the first and third slot and B the second.
    for (qsizetype i = 0; i < slots.size(); ++i)
        daySlots[dayOfSlot[i]].append(slots[i]);
    tally.byDay.reserve(dayTexts.size());
    tally.slotsByDay.reserve(dayTexts.size());
    for (qsizetype i = 0; i < dayTexts.size(); ++i) {
        tally.byDay.insert(dayTexts[i], dayCounts[i]);
        // The list is moved out, so daySlots must not be read after this.
        tally.slotsByDay.insert(dayTexts[i], std::move(daySlots[i]));
    }
    tally.summary.doctors = doctors.size();
    tally.summary.sites = sites.size();
    return tally;
}

QList<DistRow> distributionRows(const QList<AppointmentSlot> &slots, AgendaDistKey key)
{
    QList<DistRow> rows;
    QHash<QString, qsizetype> rowOf;
    const QString *lastId = nullptr;
    qsizetype lastRow = -1;
    for (const AppointmentSlot &slot : slots) {
        const QString &id = groupId(slot, key);
        // Only a change of id costs a lookup. A group that comes back after others finds its old
        // row, so the slots need not arrive sorted.
        if (!lastId || *lastId != id) {
            const auto found = rowOf.constFind(id);
            if (found != rowOf.constEnd()) {
                lastRow = *found;
            } else {
                lastRow = rows.size();
                rowOf.insert(id, lastRow);
                rows.append({groupName(slot, key), key == AgendaDistKey::doctor ? slot.specialty : QString(), {}});
            }
            lastId = &id;
        }
        add(rows[lastRow].c, slotKind(slot));
    }
    // Sorting comes last because rowOf and lastRow hold positions that it makes stale.
    std::stable_sort(
        rows.begin(), rows.end(), [](const DistRow &a, const DistRow &b) { return a.c.total() > b.c.total(); });
    return rows;
}

QList<MonthCell> monthGrid(const QString &from, const QString &today, const QHash<QString, Counts> &byDay)
{
    // The first seven characters are the year and month: from "2025-03-17" the month is "2025-03",
    // so "2025-02-28" is marked as another month.
    const QStringView month = QStringView(from).left(7);
    QList<MonthCell> cells;
    cells.reserve(42);
    for (const QString &day : agendaday::monthCells(from)) {
        MonthCell cell;
        cell.day = day;
        bool ok = false;
        const int number = QStringView(day).right(2).toInt(&ok);
        cell.dayNumber = ok ? number : 0;
        cell.otherMonth = QStringView(day).left(7) != month;
        cell.isToday = day == today;
        // A day without an entry keeps empty counts, which differs from an entry whose counts are
        // all zero.
        const auto found = byDay.constFind(day);
        if (found != byDay.constEnd())
            cell.counts = *found;
        cells << cell;
    }
    return cells;
}

} // namespace tarnel
