#include "wizard/wizardrecords.h"

#include "models/colombiatime.h"

#include <algorithm>

namespace tarnel {

SlotIndex::SlotIndex(const QList<WizSlot> &slots)
{
    for (const WizSlot &slot : slots) {
        const auto start = ColombiaTime::date(slot.startsAt);
        Day &day = byDay[start ? ColombiaTime::day(*start) : QString()];
        const QString kind = slot.kind();
        if (kind == u"open") {
            day.open.append(slot);
            ++openCount;
        } else if (kind == u"booked") {
            ++day.booked;
        } else {
            ++day.blocked;
        }
    }
    for (Day &day : byDay)
        day.open = inSlotOrder(day.open);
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
    std::stable_sort(groups.begin(), groups.end(),
        [](const QList<WizSlot> &a, const QList<WizSlot> &b) { return a.first().doctorName < b.first().doctorName; });
    return groups;
}

QString trimmedBlanks(const QString &text)
{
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
