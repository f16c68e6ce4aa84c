#include "models/supervisor/reportexport.h"

namespace tarnel {

std::optional<ReportExport> ReportExport::fromRawValue(const QString &rawValue)
{
    for (const ReportExport kind : allCases()) {
        if (kind.rawValue() == rawValue)
            return kind;
    }
    return std::nullopt;
}

QList<ReportExport> ReportExport::allCases()
{
    return {detail, summary, states, changes, overflows};
}

QString ReportExport::rawValue() const
{
    switch (m_value) {
    case detail:
        return QStringLiteral("detail");
    case summary:
        return QStringLiteral("summary");
    case states:
        return QStringLiteral("states");
    case changes:
        return QStringLiteral("changes");
    case overflows:
        return QStringLiteral("overflows");
    }
    return {};
}

QString ReportExport::title() const
{
    switch (m_value) {
    case detail:
        return QStringLiteral("Llamadas · detalle");
    case summary:
        return QStringLiteral("Llamadas · resumen");
    case states:
        return QStringLiteral("Estados · resumen");
    case changes:
        return QStringLiteral("Cambios de estado");
    case overflows:
        return QStringLiteral("Desbordes");
    }
    return {};
}

QString ReportExport::path() const
{
    switch (m_value) {
    case detail:
    case summary:
        return QStringLiteral("/reports/export");
    case states:
    case changes:
        return QStringLiteral("/reports/agent-states/export");
    case overflows:
        return QStringLiteral("/reports/overflows/export");
    }
    return {};
}

QString ReportExport::suffix() const
{
    switch (m_value) {
    case summary:
        return QStringLiteral("&summary=1");
    case changes:
        return QStringLiteral("&detail=1");
    case detail:
    case states:
    case overflows:
        return {};
    }
    return {};
}

QString ReportExport::filenamePrefix() const
{
    switch (m_value) {
    case detail:
        return QStringLiteral("reporte-detalle");
    case summary:
        return QStringLiteral("reporte-resumen");
    case states:
        return QStringLiteral("estados-resumen");
    case changes:
        return QStringLiteral("estados-cambios");
    case overflows:
        return QStringLiteral("desbordes");
    }
    return {};
}

} // namespace tarnel
