/*
 * Maps the page and period types to and from their texts and computes where a period begins in
 * Bogota time. For agent pages and periods, rawValue() holds the texts and fromRawValue() searches
 * allCases() through it, so a case left out of allCases() would have a text that cannot be read
 * back. Supervisor pages spell their texts out in both directions, and the two must be changed
 * together.
 */
#include "models/workspacepage.h"

#include "models/colombiatime.h"

namespace tarnel {

std::optional<AgentWorkspacePage> AgentWorkspacePage::fromRawValue(const QString &raw)
{
    for (const AgentWorkspacePage page : allCases()) {
        if (page.rawValue() == raw)
            return page;
    }
    return std::nullopt;
}

QList<AgentWorkspacePage> AgentWorkspacePage::allCases()
{
    return {attentions, callbacks, appointments, history, contacts};
}

QString AgentWorkspacePage::rawValue() const
{
    switch (m_value) {
    case attentions:
        return QStringLiteral("attentions");
    case callbacks:
        return QStringLiteral("callbacks");
    case appointments:
        return QStringLiteral("appointments");
    case history:
        return QStringLiteral("history");
    case contacts:
        return QStringLiteral("contacts");
    }
    return {};
}

std::optional<WorkspacePeriod> WorkspacePeriod::fromRawValue(const QString &title)
{
    for (const WorkspacePeriod period : allCases()) {
        if (period.rawValue() == title)
            return period;
    }
    return std::nullopt;
}

QList<WorkspacePeriod> WorkspacePeriod::allCases()
{
    return {today, week, month};
}

// These titles also serve as id() and as the texts fromRawValue() accepts, so rewording one
// changes all three uses.
QString WorkspacePeriod::rawValue() const
{
    switch (m_value) {
    case today:
        return QStringLiteral("Hoy");
    case week:
        return QStringLiteral("Esta semana");
    case month:
        return QStringLiteral("Este mes");
    }
    return {};
}

QDateTime WorkspacePeriod::start() const
{
    return start(QDateTime::currentDateTimeUtc());
}

QDateTime WorkspacePeriod::start(const QDateTime &now) const
{
    const ColombiaTime::Calendar calendar = ColombiaTime::calendar();
    // The day is Bogota's, not UTC's: at 03:00 UTC on the 10th it is still the 9th there, so today
    // began at 05:00 UTC on the 9th.
    const QDateTime startOfToday = calendar.startOfDay(now);
    QDateTime result;
    switch (m_value) {
    case today:
        result = startOfToday;
        break;
    // Sunday gives (1 + 5) % 7 = 6 days back and Monday (2 + 5) % 7 = 0, so a week runs from
    // Monday through Sunday.
    case week:
        // Weekdays count 1 Sunday ... 7 Saturday, so this is the number of days since Monday.
        result = calendar.addDays(-((calendar.weekday(now) + 5) % 7), startOfToday);
        break;
    case month: {
        const QDate day = calendar.date(now);
        result = calendar.at(QDate(day.year(), day.month(), 1));
        break;
    }
    }
    // Invalid only when `now` is: the Gregorian calendar has every other date.
    return result;
}

std::optional<SupervisorPage> SupervisorPage::fromRawValue(const QString &raw)
{
    if (raw == u"summary")
        return SupervisorPage(summary);
    if (raw == u"operations")
        return SupervisorPage(operations);
    if (raw == u"reports")
        return SupervisorPage(reports);
    return std::nullopt;
}

QString SupervisorPage::rawValue() const
{
    switch (m_value) {
    case summary:
        return QStringLiteral("summary");
    case operations:
        return QStringLiteral("operations");
    case reports:
        return QStringLiteral("reports");
    }
    return QString();
}

} // namespace tarnel
