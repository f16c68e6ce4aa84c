/*
 * Turns instants into Bogota calendar days, clock times and texts, and reads such texts back. One
 * zone, one locale and the patterns are each built on first use and then shared by the functions
 * below. Reading a text takes two stages: a pattern checks its shape, then QDate and QTime refuse
 * values that do not exist, such as 30 February or 25:00. Calendar converts an instant to its zone
 * before taking any field, and the static functions go through it or the same shared zone.
 * quickJulianDay stands apart: it uses neither the patterns nor the zone, but integer arithmetic
 * with a fixed offset.
 */
#include "models/colombiatime.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>

namespace tarnel {

namespace {

// Built once (thread-safe static initialisation) and then only read: QTimeZone, QLocale and
// QRegularExpression are safe to use from several threads at once, so no lock is needed.
const QTimeZone &bogota()
{
    static const QTimeZone zone = [] {
        // An unknown zone name yields an invalid QTimeZone, so validity is tested before the zone
        // is shared.
        const QTimeZone named(QByteArrayLiteral("America/Bogota"));
        // Never fall back to the computer's own zone: the fixed offset matches Bogota's present rules.
        return named.isValid() ? named : QTimeZone(-5 * 3600);
    }();
    return zone;
}

const QLocale &spanish()
{
    static const QLocale locale(QStringLiteral("es_CO"));
    return locale;
}

// ASCII digits only: \d would also take other scripts' digits.
const QRegularExpression &dayPattern()
{
    // Groups 1 to 3 are year, month and day. \A and \z bind the whole text; "$" would also accept
    // a line break at the end.
    static const QRegularExpression re(QStringLiteral("\\A([0-9]{4})-([0-9]{2})-([0-9]{2})\\z"));
    return re;
}

const QRegularExpression &clockPattern()
{
    // Checks the shape only: "25:00" matches here and is refused later by QTime.
    static const QRegularExpression re(QStringLiteral("\\A([0-9]{2}):([0-9]{2})\\z"));
    return re;
}

// The internet date-time profile: full date, "T", full time, optional fraction, "Z" or "+hh:mm".
const QRegularExpression &isoPattern()
{
    // Groups: 1 to 3 date, 4 to 6 time, 7 fraction digits, 8 the whole zone designator, 9 its
    // sign, 10 and 11 its hours and minutes. Groups 9 to 11 stay empty for "Z". The code in date()
    // relies on these numbers.
    static const QRegularExpression re(
        QStringLiteral("\\A([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{"
                       "2})(?:\\.([0-9]+))?(Z|([+-])([0-9]{2}):([0-9]{2}))\\z"));
    return re;
}

int number(const QRegularExpressionMatch &m, int group)
{
    // The callers pass groups of two or four digits, so the conversion cannot overflow.
    return m.capturedView(group).toInt();
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Reads `count` ASCII digits at `at`; -1 when one of them is not a digit.
int digits(QStringView text, qsizetype at, int count)
{
    // There is no bounds check: the caller must make sure that `at + count` lies within the text.
    // A valid result is 0 or more, so -1 cannot be mistaken for a number.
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
// The Julian day of 1970-01-01, which converts between days since the Unix epoch and QDate's day
// count.
constexpr qint64 unixEpochJulianDay = 2440588;

} // namespace

// The conversion must come before the date is taken: 2024-05-06T03:00:00Z is 22:00 of 5 May in
// Bogota.
QDate ColombiaTime::Calendar::date(const QDateTime &instant) const
{
    return instant.isValid() ? instant.toTimeZone(m_zone).date() : QDate();
}

QTime ColombiaTime::Calendar::time(const QDateTime &instant) const
{
    return instant.isValid() ? instant.toTimeZone(m_zone).time() : QTime();
}

int ColombiaTime::Calendar::weekday(const QDateTime &instant) const
{
    // The remainder moves Sunday to the front: Sunday 7 gives 0 + 1 = 1, Monday 1 gives 2,
    // Saturday 6 gives 7.
    const QDate d = date(instant);
    // Qt counts 1 Monday ... 7 Sunday.
    return d.isValid() ? d.dayOfWeek() % 7 + 1 : 0;
}

QDateTime ColombiaTime::Calendar::at(const QDate &date, const QTime &time) const
{
    if (!date.isValid() || !time.isValid())
        return {};
    // Date and time are read as wall time in the zone; nothing is converted here.
    return QDateTime(date, time, m_zone);
}

QDateTime ColombiaTime::Calendar::startOfDay(const QDateTime &instant) const
{
    // An invalid instant gives an invalid date, which at() turns into an invalid result.
    return at(date(instant));
}

QDateTime ColombiaTime::Calendar::addDays(int days, const QDateTime &instant) const
{
    // On a zoned value Qt moves the calendar day and keeps the wall-clock time.
    return instant.isValid() ? instant.toTimeZone(m_zone).addDays(days) : QDateTime();
}

QDateTime ColombiaTime::Calendar::addMonths(int months, const QDateTime &instant) const
{
    // Months are counted from the Bogota date: 2024-06-01T03:00:00Z is still 31 May there, so one
    // month later is 30 June.
    return instant.isValid() ? instant.toTimeZone(m_zone).addMonths(months) : QDateTime();
}

int ColombiaTime::Calendar::daysInMonth(int year, int month)
{
    if (month < 1 || month > 12)
        return 0;
    // Day 1 exists in each month, so the date is a sound base for the count; February 2024 gives
    // 29.
    return QDate(year, month, 1).daysInMonth();
}

ColombiaTime::Calendar ColombiaTime::calendar()
{
    return Calendar(bogota());
}

QTimeZone ColombiaTime::timeZone()
{
    return bogota();
}

QString ColombiaTime::day(const QDateTime &instant)
{
    const QDate d = calendar().date(instant);
    if (!d.isValid())
        return {};
    // Calendar year, never the week-based one.
    return QStringLiteral("%1-%2-%3")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(twoDigits(d.month()), twoDigits(d.day()));
}

QString ColombiaTime::time(const QDateTime &instant)
{
    const QTime t = calendar().time(instant);
    if (!t.isValid())
        return {};
    return twoDigits(t.hour()) + QLatin1Char(':') + twoDigits(t.minute());
}

QDateTime ColombiaTime::addDays(int days, const QDateTime &instant)
{
    return calendar().addDays(days, instant);
}

std::optional<QDateTime> ColombiaTime::parseDay(const QString &text)
{
    const QRegularExpressionMatch m = dayPattern().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate d(number(m, 1), number(m, 2), number(m, 3));
    if (!d.isValid())
        return std::nullopt;
    const QDateTime midnight = calendar().at(d);
    if (!midnight.isValid())
        return std::nullopt;
    return midnight;
}

QDateTime ColombiaTime::timeDate(const QString &text)
{
    const QRegularExpressionMatch m = clockPattern().match(text);
    if (m.hasMatch()) {
        const QTime t(number(m, 1), number(m, 2));
        if (t.isValid()) {
            const Calendar cal = calendar();
            // "Today" is taken from the Bogota date, not the UTC one: at 02:00 UTC the Bogota day
            // is still the previous one.
            const QDateTime result = cal.at(cal.date(QDateTime::currentDateTimeUtc()), t);
            if (result.isValid())
                return result;
        }
    }
    // Reached both for a text of another shape and for one such as "25:00" that only looks like a
    // clock time.
    return QDateTime::currentDateTimeUtc().toTimeZone(bogota());
}

QString ColombiaTime::instant(const QDateTime &instant)
{
    if (!instant.isValid())
        return {};
    // Fractions of a second are cut, not rounded: 13:00:00.999 is written as 13:00:00Z.
    const QDateTime utc = instant.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    return QStringLiteral("%1-%2-%3T%4:%5:%6Z")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(twoDigits(d.month()), twoDigits(d.day()), twoDigits(t.hour()), twoDigits(t.minute()),
            twoDigits(t.second()));
}

std::optional<QDateTime> ColombiaTime::date(const QString &text)
{
    const QRegularExpressionMatch m = isoPattern().match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate d(number(m, 1), number(m, 2), number(m, 3));
    int millis = 0;
    // Padding and cutting to three digits gives milliseconds: "5" becomes "500", and "123456"
    // becomes "123".
    if (m.capturedLength(7) > 0) {
        // Milliseconds are the finest step kept; further digits are dropped.
        const QString fraction = (m.captured(7) + QStringLiteral("00")).left(3);
        millis = fraction.toInt();
    }
    // QTime accepts seconds up to 59, so a leap second written as ":60" is refused.
    const QTime t(number(m, 4), number(m, 5), number(m, 6), millis);
    if (!d.isValid() || !t.isValid())
        return std::nullopt;
    int offset = 0;
    if (m.captured(8) != QLatin1String("Z")) {
        const int hours = number(m, 10);
        const int minutes = number(m, 11);
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (hours * 60 + minutes) * 60;
        if (m.capturedView(9) == QLatin1String("-"))
            offset = -offset;
    }
    // The fields are first taken as if they were UTC, then the offset is removed. For
    // 08:00:00-05:00 the offset is -18000, so 18000 seconds are added and the result is 13:00 UTC.
    const QDateTime utc = QDateTime(d, t, QTimeZone::utc()).addSecs(-offset);
    if (!utc.isValid())
        return std::nullopt;
    return utc.toTimeZone(bogota());
}

QString ColombiaTime::display(const QString &text)
{
    const std::optional<QDateTime> parsed = date(text);
    if (!parsed)
        return QStringLiteral("Fecha no disponible");
    // Weekday and month abbreviations as Qt's es_CO data gives them; 24-hour clock.
    return spanish().toString(parsed->toTimeZone(bogota()), QStringLiteral("ddd d MMM \u00B7 HH:mm"));
}

std::optional<qint64> ColombiaTime::quickJulianDay(QStringView text)
{
    const qsizetype n = text.size();
    // The length test must stay first, since it guards the fixed positions read after it. The
    // shortest accepted text, "2025-03-03T13:00:00Z", has 20 characters.
    if (n < 20 || text[4] != u'-' || text[7] != u'-' || text[10] != u'T' || text[13] != u':' || text[16] != u':')
        return std::nullopt;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    qsizetype at = 19;
    if (text[at] == u'.') {
        // The fraction is checked for at least one digit and then ignored, as it cannot change the
        // day.
        const qsizetype start = ++at;
        while (at < n && text[at] >= u'0' && text[at] <= u'9')
            ++at;
        if (at == start)
            return std::nullopt;
    }
    qint64 offset = 0;
    // The designator must end exactly at the end of the text, which refuses trailing characters
    // and keeps the reads below in bounds.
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
    // Whole days since the epoch become seconds, then the clock time is added and the text's own
    // offset removed.
    const qint64 utc = (date.toJulianDay() - unixEpochJulianDay) * 86400 + hour * 3600 + minute * 60 + second - offset;
    if (utc < fixedOffsetSince)
        return std::nullopt;
    // For 2025-03-03T03:00:00Z the local time is 22:00 of 2 March, so the result is day 2460737,
    // not 2460738. The 1994 limit keeps `local` positive; the division would round a negative
    // value towards zero, to the wrong day.
    const qint64 local = utc + bogotaOffset;
    return local / 86400 + unixEpochJulianDay;
}

QString ColombiaTime::julianDayText(qint64 julianDay)
{
    const QDate date = QDate::fromJulianDay(julianDay);
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

} // namespace tarnel
