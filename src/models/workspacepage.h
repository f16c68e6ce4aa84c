#pragma once

// Which page of the agent workspace is open, and the period picker of the attentions page.

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace tarnel {

class AgentWorkspacePage {
public:
    enum Case { attentions, callbacks, appointments, history, contacts };

    constexpr AgentWorkspacePage(Case value)
        : m_value(value)
    {
    }

    // Exact, case-sensitive match of a case name; nothing for any other text.
    static std::optional<AgentWorkspacePage> fromRawValue(const QString &raw);
    static QList<AgentWorkspacePage> allCases();

    constexpr Case value() const { return m_value; }
    QString rawValue() const;

    friend constexpr bool operator==(AgentWorkspacePage, AgentWorkspacePage) = default;
    friend size_t qHash(AgentWorkspacePage page, size_t seed = 0) noexcept { return ::qHash(int(page.m_value), seed); }

private:
    Case m_value;
};

// The supervisor pages, by the section text that names them.
class SupervisorPage {
public:
    enum Case { summary, operations, reports };

    constexpr SupervisorPage(Case value)
        : m_value(value)
    {
    }

    // Exact, case-sensitive match of "summary", "operations" or "reports"; nothing for any other text.
    static std::optional<SupervisorPage> fromRawValue(const QString &raw);

    constexpr Case value() const { return m_value; }
    QString rawValue() const;

    friend constexpr bool operator==(SupervisorPage, SupervisorPage) = default;

private:
    Case m_value;
};

class WorkspacePeriod {
public:
    enum Case { today, week, month };

    constexpr WorkspacePeriod(Case value)
        : m_value(value)
    {
    }

    // Exact match of one of the three titles; nothing for any other text.
    static std::optional<WorkspacePeriod> fromRawValue(const QString &title);
    // In the order of the picker.
    static QList<WorkspacePeriod> allCases();

    constexpr Case value() const { return m_value; }
    // The Spanish title: "Hoy", "Esta semana", "Este mes".
    QString rawValue() const;
    QString id() const { return rawValue(); }

    // The first instant of the period in Bogota time, as of now.
    QDateTime start() const;
    // The same as of the given instant.
    QDateTime start(const QDateTime &now) const;

    friend constexpr bool operator==(WorkspacePeriod, WorkspacePeriod) = default;
    friend size_t qHash(WorkspacePeriod period, size_t seed = 0) noexcept { return ::qHash(int(period.m_value), seed); }

private:
    Case m_value;
};

} // namespace tarnel
