#include "appointments/agendacount.h"

#include "appointments/boardkit.h"
#include "wizard/wiztext.h"

#include <QDate>
#include <QSet>

#include <algorithm>

namespace tarnel {

namespace {

const QString blockedStatus = QStringLiteral("blocked");

// Reads `count` ASCII digits at `at`; -1 when one of them is not a digit.
int digits(QStringView text, qsizetype at, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = text[at + i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// Bogota has kept UTC-5 without daylight saving since 1993; earlier instants go through the zone database.
constexpr qint64 fixedOffsetSince = 757382400; // 1994-01-01T00:00:00Z
constexpr qint64 bogotaOffset = -5 * 3600;
constexpr qint64 unixEpochJulianDay = 2440588;

// The Julian day of the Bogota date of an internet date-time ("2025-03-03T13:00:00Z", with an optional
// fraction and "Z" or "+hh:mm"), for the texts ColombiaTime::date reads the same way; nothing for any other
// text, which then takes the general path.
std::optional<qint64> fastBogotaJulianDay(QStringView text)
{
    const qsizetype n = text.size();
    if (n < 20 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' || text[16] != u':')
        return std::nullopt;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    qsizetype at = 19;
    if (text[at] == u'.') {
        const qsizetype start = ++at;
        while (at < n && text[at] >= u'0' && text[at] <= u'9')
            ++at;
        if (at == start)
            return std::nullopt;
    }
    qint64 offset = 0;
    if (at + 1 == n && text[at] == u'Z') {
        offset = 0;
    } else if (at + 6 == n && (text[at] == u'+' || text[at] == u'-') && text[at + 3] == u':') {
        const int hours = digits(text, at + 1, 2), minutes = digits(text, at + 4, 2);
        if (hours < 0 || minutes < 0 || hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 60 + minutes) * 60;
        if (text[at] == u'-')
            offset = -offset;
    } else {
        return std::nullopt;
    }
    const QDate date(year, month, day);
    if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const qint64 utc = (date.toJulianDay() - unixEpochJulianDay) * 86400 + hour * 3600 + minute * 60 + second - offset;
    if (utc < fixedOffsetSince)
        return std::nullopt;
    const qint64 local = utc + bogotaOffset;
    return local / 86400 + unixEpochJulianDay;
}

QString julianDayText(qint64 julianDay)
{
    const QDate date = QDate::fromJulianDay(julianDay);
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

const QString &groupId(const AppointmentSlot &slot, AgendaDistKey key)
{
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
    if (const std::optional<qint64> julian = fastBogotaJulianDay(startsAt))
        return julianDayText(*julian);
    return WizText::day(startsAt);
}

AgendaTally AgendaTally::of(const QList<AppointmentSlot> &slots)
{
    // Per-day entries live in two parallel lists while counting; the text maps are filled once per day.
    QList<QString> dayTexts;
    QList<Counts> dayCounts;
    QList<QList<AppointmentSlot>> daySlots;
    QHash<QString, qsizetype> indexOfText;
    QHash<qint64, qsizetype> indexOfJulian;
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
    const QString *lastDoctor = nullptr;
    const QString *lastSite = nullptr;
    qint64 lastJulian = -1;
    qsizetype lastIndex = -1;
    AgendaTally tally;
    // First the day of every slot and the counts; then each day's list, allocated once at its size.
    QList<qsizetype> dayOfSlot;
    dayOfSlot.reserve(slots.size());
    for (const AppointmentSlot &slot : slots) {
        qsizetype index;
        if (const std::optional<qint64> julian = fastBogotaJulianDay(slot.startsAt)) {
            if (*julian == lastJulian) {
                index = lastIndex;
            } else {
                const auto found = indexOfJulian.constFind(*julian);
                index = found != indexOfJulian.constEnd() ? *found : indexOf(julianDayText(*julian));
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
    for (qsizetype i = 0; i < slots.size(); ++i)
        daySlots[dayOfSlot[i]].append(slots[i]);
    tally.byDay.reserve(dayTexts.size());
    tally.slotsByDay.reserve(dayTexts.size());
    for (qsizetype i = 0; i < dayTexts.size(); ++i) {
        tally.byDay.insert(dayTexts[i], dayCounts[i]);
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
    std::stable_sort(
        rows.begin(), rows.end(), [](const DistRow &a, const DistRow &b) { return a.c.total() > b.c.total(); });
    return rows;
}

QList<MonthCell> monthGrid(const QString &from, const QString &today, const QHash<QString, Counts> &byDay)
{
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
        const auto found = byDay.constFind(day);
        if (found != byDay.constEnd())
            cell.counts = *found;
        cells << cell;
    }
    return cells;
}

} // namespace tarnel
