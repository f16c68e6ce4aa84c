#include "wizard/wizardrecords.h"

#include "models/colombiatime.h"

#include <algorithm>

#include <limits>

namespace tarnel {

namespace {

// The Bogota day of ISO-8601 timestamps, read exactly as ColombiaTime::date reads them, without building a
// date-time for each: a month holds thousands of slots. The zone's offset is asked once for each stretch of
// time between two of its transitions.
class BogotaDays {
public:
    // The day as a number of days since 1970 in Bogota; nothing when the text is no timestamp.
    std::optional<qint64> dayNumber(const QString &text)
    {
        const std::optional<qint64> utc = utcSeconds(text);
        if (!utc)
            return std::nullopt;
        if (*utc < m_from || *utc >= m_to)
            learnOffset(*utc);
        const qint64 local = *utc + m_offset;
        return local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
    }

    // "yyyy-MM-dd" of a day number; `text` is the timestamp it came from, read the slow way for odd years.
    static QString dayText(qint64 number, const QString &text)
    {
        const QDate date = QDate::fromJulianDay(number + unixEpochJulianDay);
        if (!date.isValid() || date.year() < 1 || date.year() > 9999)
            return legacy(text);
        QString day(10, u'-');
        put(day, 0, date.year(), 4);
        put(day, 5, date.month(), 2);
        put(day, 8, date.day(), 2);
        return day;
    }

private:
    static constexpr qint64 unixEpochJulianDay = 2440588;

    static QString legacy(const QString &text)
    {
        const auto start = ColombiaTime::date(text);
        return start ? ColombiaTime::day(*start) : QString();
    }

    static void put(QString &text, qsizetype at, int value, int width)
    {
        for (int i = width - 1; i >= 0; --i) {
            text[at + i] = QChar(u'0' + value % 10);
            value /= 10;
        }
    }

    static bool digits(const QString &text, qsizetype at, qsizetype count, int &value)
    {
        value = 0;
        for (qsizetype i = at; i < at + count; ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c - u'0');
        }
        return true;
    }

    // Seconds since 1970 in UTC; nothing for a text ColombiaTime::date refuses.
    static std::optional<qint64> utcSeconds(const QString &text)
    {
        int year, month, day, hour, minute, second;
        if (text.size() < 20 || text.at(4) != u'-' || text.at(7) != u'-' || text.at(10) != u'T' || text.at(13) != u':'
            || text.at(16) != u':' || !digits(text, 0, 4, year) || !digits(text, 5, 2, month)
            || !digits(text, 8, 2, day) || !digits(text, 11, 2, hour) || !digits(text, 14, 2, minute)
            || !digits(text, 17, 2, second))
            return std::nullopt;
        qsizetype at = 19;
        if (text.at(at) == u'.') {
            const qsizetype start = ++at;
            while (at < text.size() && text.at(at) >= u'0' && text.at(at) <= u'9')
                ++at;
            if (at == start)
                return std::nullopt;
        }
        int offset = 0;
        if (at + 1 == text.size() && text.at(at) == u'Z') {
            offset = 0;
        } else if (at + 6 == text.size() && (text.at(at) == u'+' || text.at(at) == u'-') && text.at(at + 3) == u':') {
            int hours, minutes;
            if (!digits(text, at + 1, 2, hours) || !digits(text, at + 4, 2, minutes) || hours > 23 || minutes > 59)
                return std::nullopt;
            offset = (hours * 60 + minutes) * 60 * (text.at(at) == u'-' ? -1 : 1);
        } else {
            return std::nullopt;
        }
        const QDate date(year, month, day);
        if (!date.isValid() || hour > 23 || minute > 59 || second > 59)
            return std::nullopt;
        return (date.toJulianDay() - unixEpochJulianDay) * 86400 + hour * 3600 + minute * 60 + second - offset;
    }

    void learnOffset(qint64 utc)
    {
        const QTimeZone zone = ColombiaTime::timeZone();
        const QDateTime at = QDateTime::fromSecsSinceEpoch(utc, QTimeZone::utc());
        m_offset = zone.offsetFromUtc(at);
        m_from = utc;
        m_to = utc + 1;
        if (!zone.hasTransitions()) {
            m_from = std::numeric_limits<qint64>::min();
            m_to = std::numeric_limits<qint64>::max();
            return;
        }
        const QTimeZone::OffsetData next = zone.nextTransition(at);
        m_to = next.atUtc.isValid() ? next.atUtc.toSecsSinceEpoch() : std::numeric_limits<qint64>::max();
        // The stretch reaches back to the last transition, when that one already gave this offset.
        const QTimeZone::OffsetData previous = zone.previousTransition(at.addSecs(1));
        if (!previous.atUtc.isValid())
            m_from = std::numeric_limits<qint64>::min();
        else if (previous.offsetFromUtc == m_offset)
            m_from = previous.atUtc.toSecsSinceEpoch();
    }

    qint64 m_from = 1;
    qint64 m_to = 0;
    int m_offset = 0;
};

} // namespace

SlotIndex::SlotIndex(const QList<WizSlot> &slots)
{
    // Filed first by day number and by position in the list, so that no day text is made per slot.
    struct Filed {
        QList<qsizetype> open;
        int booked = 0;
        int blocked = 0;
        qsizetype first = 0;
    };
    constexpr qint64 unreadable = std::numeric_limits<qint64>::min();
    BogotaDays days;
    QHash<qint64, Filed> filed;
    qint64 lastDay = unreadable;
    Filed *last = nullptr;
    for (qsizetype i = 0; i < slots.size(); ++i) {
        const WizSlot &slot = slots.at(i);
        const qint64 number = days.dayNumber(slot.startsAt).value_or(unreadable);
        if (!last || number != lastDay) {
            auto it = filed.find(number);
            if (it == filed.end()) {
                it = filed.insert(number, Filed());
                it->first = i;
            }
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
        const QString text
            = it.key() == unreadable ? QString() : BogotaDays::dayText(it.key(), slots.at(it->first).startsAt);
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
