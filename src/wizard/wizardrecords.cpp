/*
 * Files appointment slots by the Bogota day they start on and puts lists of slots in order for
 * display, with a small text trimmer beside them. The index is built in one go by its constructor:
 * slots are grouped by day number and list position, then each day is sorted and copied out under
 * its day text. The sorts are stable and compare the start texts, not parsed times, so slots with
 * equal texts keep the order they came in.
 */
#include "wizard/wizardrecords.h"

#include "models/colombiatime.h"

#include <algorithm>
#include <limits>

namespace tarnel {

namespace {

// The Bogota day of a slot's start as a Julian day, the quick way where it can; nothing when the text is no
// timestamp.
std::optional<qint64> bogotaJulianDay(const QString &text)
{
    if (const std::optional<qint64> quick = ColombiaTime::quickJulianDay(text))
        return quick;
    const std::optional<QDateTime> start = ColombiaTime::date(text);
    if (!start)
        return std::nullopt;
    return start->toTimeZone(ColombiaTime::timeZone()).date().toJulianDay();
}

} // namespace

SlotIndex::SlotIndex(const QList<WizSlot> &slots)
{
    // Filed first by day number and by position in the list, so that no day text is made per slot.
    struct Filed {
        QList<qsizetype> open;
        int booked = 0;
        int blocked = 0;
    };
    // Slots whose start cannot be read share this key, so they are counted and filed like the
    // others; it turns into the empty day text below.
    constexpr qint64 unreadable = std::numeric_limits<qint64>::min();
    QHash<qint64, Filed> filed;
    qint64 lastDay = unreadable;
    Filed *last = nullptr;
    for (qsizetype i = 0; i < slots.size(); ++i) {
        const WizSlot &slot = slots.at(i);
        const qint64 number = bogotaJulianDay(slot.startsAt).value_or(unreadable);
        // Neighbouring slots of one day reuse the last entry and skip the lookup. The pointer is
        // taken anew after an insertion, which may move the entries.
        if (!last || number != lastDay) {
            auto it = filed.find(number);
            if (it == filed.end())
                it = filed.insert(number, Filed());
            last = &*it;
            lastDay = number;
        }
        const QString kind = slot.kind();
        if (kind == u"open") {
            last->open.append(i);
            ++openCount;
        } else if (kind == u"booked") {
            ++last->booked;
        } else {
            // Whatever is neither open nor booked counts as blocked, an unknown kind included.
            ++last->blocked;
        }
    }
    byDay.reserve(filed.size());
    for (auto it = filed.cbegin(); it != filed.cend(); ++it) {
        QList<qsizetype> order = it->open;
        // Mostly in order already: a sorted day costs one pass.
        const auto earlier = [&slots](qsizetype a, qsizetype b) { return slots.at(a).startsAt < slots.at(b).startsAt; };
        if (!std::is_sorted(order.begin(), order.end(), earlier))
            std::stable_sort(order.begin(), order.end(), earlier);
        Day day;
        day.booked = it->booked;
        day.blocked = it->blocked;
        day.open.reserve(order.size());
        for (const qsizetype i : order)
            day.open.append(slots.at(i));
        const QString text = it.key() == unreadable ? QString() : ColombiaTime::julianDayText(it.key());
        byDay.insert(text, std::move(day));
    }
}

QList<WizSlot> inSlotOrder(QList<WizSlot> slots)
{
    std::stable_sort(
        slots.begin(), slots.end(), [](const WizSlot &a, const WizSlot &b) { return a.startsAt < b.startsAt; });
    return slots;
}

QList<QList<WizSlot>> doctorGroups(const QList<WizSlot> &slots)
{
    QList<QList<WizSlot>> groups;
    // Doctor id to index in `groups`; the groups move only in the sort after the loop, so the
    // indexes hold while filling.
    QHash<QString, qsizetype> position;
    for (const WizSlot &slot : slots) {
        const auto it = position.constFind(slot.doctorId);
        if (it == position.constEnd()) {
            position.insert(slot.doctorId, groups.size());
            groups.append({slot});
        } else {
            groups[*it].append(slot);
        }
    }
    // A group is founded with a slot, so first() is valid. Doctors who share a name stay separate
    // groups, in order of first appearance.
    std::stable_sort(groups.begin(), groups.end(),
        [](const QList<WizSlot> &a, const QList<WizSlot> &b) { return a.first().doctorName < b.first().doctorName; });
    return groups;
}

QString trimmedBlanks(const QString &text)
{
    // A text of blanks alone gives an empty text: for three spaces `start` runs to 3, equal to
    // `end`, and the second loop does not turn.
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace tarnel
