/*
 * Works on day texts and turns them into Bogota dates only for the arithmetic. firstDay is the
 * base step: shifted, from and cells start from it, lastDay builds on shifted, and key on from and
 * lastDay. grid then joins the days of cells with the index's entries and lets state judge each
 * one. Nothing is kept between calls, and for a month that does not parse shifted returns an empty
 * text and cells an empty list.
 */
#include "wizard/slotmonth.h"

#include "models/colombiatime.h"

namespace tarnel {

namespace {

// "yyyy-MM-dd" of a calendar date; the year always with four digits.
QString dayText(const QDate &date)
{
    if (!date.isValid())
        return QString();
    // Starts as ten dashes, so the ones at positions 4 and 7 remain as separators. put fills each
    // number from its last digit backwards, which pads it: month 6 in width 2 becomes "06".
    QString text(10, u'-');
    auto put = [&text](qsizetype at, int value, int width) {
        for (int i = width - 1; i >= 0; --i) {
            text[at + i] = QChar(u'0' + value % 10);
            value /= 10;
        }
    };
    put(0, date.year(), 4);
    put(5, date.month(), 2);
    put(8, date.day(), 2);
    return text;
}

// The Bogota calendar date of a day text's midnight.
QDate bogotaDate(const QString &day)
{
    const auto midnight = ColombiaTime::parseDay(day);
    return midnight ? ColombiaTime::calendar().date(*midnight) : QDate();
}

int dayNumber(const QString &day)
{
    const QString tail = day.right(2);
    bool ok = false;
    const int n = tail.toInt(&ok);
    // toInt alone would accept a sign, so "2024-6-5", whose tail is "-5", would give -5. The digit
    // checks turn it into 0.
    return ok && tail.size() == 2 && tail.at(0).isDigit() && tail.at(1).isDigit() ? n : 0;
}

} // namespace

QString SlotMonth::firstDay(const QString &month)
{
    return month.left(8) + QStringLiteral("01");
}

QString SlotMonth::shifted(const QString &month, int months)
{
    // Counting from the 1st keeps the step exact: from the 31st, a shorter target month would have
    // no such day.
    const auto first = ColombiaTime::parseDay(firstDay(month));
    if (!first)
        return QString();
    return ColombiaTime::day(ColombiaTime::calendar().addMonths(months, *first));
}

QString SlotMonth::lastDay(const QString &month)
{
    const auto next = ColombiaTime::parseDay(shifted(month, 1));
    if (!next)
        return QString();
    return ColombiaTime::day(ColombiaTime::addDays(-1, *next));
}

QString SlotMonth::from(const QString &month, const QString &today)
{
    const QString first = firstDay(month);
    // Comparing the texts gives date order because year, month and day are zero-padded and run
    // from largest to smallest.
    return today < first ? first : today;
}

QString SlotMonth::key(const QString &month, const QString &today, const QString &specialty, const QString &doctor)
{
    // As from() is part of it, the key of the current month changes when today does.
    return from(month, today) + u'|' + lastDay(month) + u'|' + specialty + u'|' + doctor;
}

QStringList SlotMonth::cells(const QString &month)
{
    const QDate first = bogotaDate(firstDay(month));
    QStringList days;
    if (!first.isValid())
        return days;
    days.reserve(42);
    // Monday 0 ... Sunday 6, as (weekday + 5) mod 7 with Sunday counted 1.
    const int offset = first.dayOfWeek() - 1;
    // June 2024 starts on a Saturday, so offset is 5: the cells run from 27 May to 7 July.
    for (int i = 0; i < 42; ++i)
        days << dayText(first.addDays(i - offset));
    return days;
}

SlotMonth::DayState SlotMonth::state(const SlotIndex::Day *entry)
{
    if (!entry)
        return DayState::none;
    if (!entry->open.isEmpty())
        return DayState::open;
    // Open slots have already won here. One booking is enough to make a mixed day full: 3 blocked
    // and 1 booked gives full, and help() then tells the bookings.
    if (entry->blocked > 0 && entry->booked == 0)
        return DayState::blocked;
    if (entry->booked > 0)
        return DayState::full;
    return DayState::none;
}

QString SlotMonth::help(const Cell &cell)
{
    if (cell.state == DayState::full)
        return QStringLiteral("Lleno · %1 citas").arg(cell.booked);
    if (cell.state == DayState::blocked)
        return QStringLiteral("Bloqueado · %1 cupos").arg(cell.blocked);
    return QString();
}

QList<SlotMonth::Cell> SlotMonth::grid(
    const QString &month, const std::optional<SlotIndex> &index, const QString &today, const QString &day)
{
    const QStringList days = cells(month);
    const QString shown = month.left(7);
    QList<Cell> grid;
    grid.reserve(days.size());
    for (const QString &text : days) {
        Cell cell;
        cell.day = text;
        cell.number = dayNumber(text);
        const SlotIndex::Day *entry = nullptr;
        // Without an index entry stays null, so the day gets state none and zero counts but still
        // appears in the grid.
        if (index) {
            const auto it = index->byDay.constFind(text);
            if (it != index->byDay.constEnd())
                entry = &*it;
        }
        cell.state = state(entry);
        if (entry) {
            cell.free = int(entry->open.size());
            cell.booked = entry->booked;
            cell.blocked = entry->blocked;
        }
        cell.outside = !text.startsWith(shown);
        cell.today = text == today;
        cell.picked = text == day;
        grid << cell;
    }
    return grid;
}

} // namespace tarnel
