#include "models/supervisor/reportquery.h"

#include "common/percent.h"
#include "common/phoneerror.h"
#include "models/colombiatime.h"

#include <QRegularExpression>

namespace tarnel {

namespace {

// 367 days of 86,400 s: Bogota keeps no daylight saving, so every day has that many seconds.
constexpr qint64 maxRangeSeconds = 367LL * 86400;

// A whole "yyyy-MM-dd" naming a real day: the text must also be the day's own spelling, so that
// nothing beyond the ten characters (a trailing line break, say) slips through.
std::optional<QDateTime> checkedDay(const QString &text)
{
    const std::optional<QDateTime> day = ColombiaTime::parseDay(text);
    if (!day || ColombiaTime::day(*day) != text)
        return std::nullopt;
    return day;
}

bool validAgent(const QString &agent)
{
    // \A and \z: "$" alone would also accept a trailing line break.
    static const QRegularExpression pattern(QStringLiteral("\\A[1-9][0-9]{1,7}\\z"));
    return agent.isEmpty() || pattern.match(agent).hasMatch();
}

QString item(const char *name, const QString &value)
{
    return percent::encodeQueryValue(QString::fromLatin1(name)) + QLatin1Char('=') + percent::encodeQueryValue(value);
}

} // namespace

QString ReportQuery::parameters() const
{
    const PhoneError invalid(
        QStringLiteral("Revisa las fechas (hasta 367 días), la extensión y la agrupación del reporte."));
    const std::optional<QDateTime> first = checkedDay(from);
    if (!first)
        throw invalid;
    const std::optional<QDateTime> last = checkedDay(to);
    if (!last)
        throw invalid;
    if (*last < *first)
        throw invalid;
    if (first->secsTo(*last) >= maxRangeSeconds)
        throw invalid;
    if (group != QLatin1String("day") && group != QLatin1String("week") && group != QLatin1String("month"))
        throw invalid;
    if (!validAgent(agent))
        throw invalid;

    return item("from", from) + QLatin1Char('&') + item("to", to) + QLatin1Char('&') + item("agent", agent)
        + QLatin1Char('&') + item("group", group);
}

std::optional<ReportPeriod> ReportPeriod::fromRawValue(const QString &rawValue)
{
    for (const ReportPeriod period : allCases()) {
        if (period.rawValue() == rawValue)
            return period;
    }
    return std::nullopt;
}

QList<ReportPeriod> ReportPeriod::allCases()
{
    return {today, week, month, thirty};
}

QString ReportPeriod::rawValue() const
{
    switch (m_value) {
    case today:
        return QStringLiteral("today");
    case week:
        return QStringLiteral("week");
    case month:
        return QStringLiteral("month");
    case thirty:
        return QStringLiteral("thirty");
    }
    return {};
}

QString ReportPeriod::title() const
{
    switch (m_value) {
    case today:
        return QStringLiteral("Hoy");
    case week:
        return QStringLiteral("Semana actual");
    case month:
        return QStringLiteral("Mes actual");
    case thirty:
        return QStringLiteral("Últimos 30 días");
    }
    return {};
}

ReportQuery ReportPeriod::query(const QDateTime &now) const
{
    const ColombiaTime::Calendar calendar = ColombiaTime::calendar();
    const QDateTime startOfToday = calendar.startOfDay(now);
    QDateTime first = startOfToday;
    switch (m_value) {
    case today:
        break;
    case week:
        // Weekday 1 is Sunday: go back to Monday whatever the locale's first weekday is.
        first = ColombiaTime::addDays(-((calendar.weekday(startOfToday) + 5) % 7), startOfToday);
        break;
    case month: {
        const QDate day = calendar.date(startOfToday);
        first = calendar.at(QDate(day.year(), day.month(), 1));
        break;
    }
    case thirty:
        first = ColombiaTime::addDays(-29, startOfToday);
        break;
    }
    ReportQuery query;
    query.from = ColombiaTime::day(first);
    query.to = ColombiaTime::day(startOfToday);
    return query;
}

} // namespace tarnel
