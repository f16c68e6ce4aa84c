#pragma once

// The query every supervisor report is asked for (a Bogota day range, an optional agent and a
// grouping) and the preset periods that the report filters offer.

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace tarnel {

struct ReportQuery {
    // First day, "yyyy-MM-dd".
    QString from;
    // Last day, "yyyy-MM-dd", inclusive.
    QString to;
    // An agent extension, or empty for all agents.
    QString agent;
    // "day", "week" or "month".
    QString group = QStringLiteral("day");

    // The URL query text without a leading "?": from, to, agent (present even when empty) and
    // group, each value percent-encoded. Throws PhoneError when a day is not a real
    // "yyyy-MM-dd", `to` is before `from` or 367 days or more after it, the grouping is unknown,
    // or the agent is not two to eight digits without a leading zero.
    QString parameters() const;

    friend bool operator==(const ReportQuery &, const ReportQuery &) = default;
};

class ReportPeriod {
public:
    enum Case { today, week, month, thirty };

    constexpr ReportPeriod(Case value)
        : m_value(value)
    {
    }

    // Exact match of a raw value; nothing for any other text.
    static std::optional<ReportPeriod> fromRawValue(const QString &rawValue);
    // today, week, month, thirty.
    static QList<ReportPeriod> allCases();

    constexpr Case value() const { return m_value; }
    QString rawValue() const;
    QString id() const { return rawValue(); }
    // "Hoy", "Semana actual", "Mes actual", "Últimos 30 días".
    QString title() const;

    // The period as of `now`, in Bogota days, ending today: today alone, from the Monday of this
    // week, from the first of this month, or the last 30 days including today. All agents, by day.
    ReportQuery query(const QDateTime &now) const;

    friend constexpr bool operator==(ReportPeriod, ReportPeriod) = default;
    friend size_t qHash(ReportPeriod period, size_t seed = 0) noexcept { return ::qHash(int(period.m_value), seed); }

private:
    Case m_value;
};

} // namespace tarnel
