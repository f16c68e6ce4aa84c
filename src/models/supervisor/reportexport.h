#pragma once

// The five kinds of report workbook the platform exports. A request is "/api", `path()`, "?", the
// query's parameters and `suffix()`, in that order.

#include <QByteArray>
#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace tarnel {

class ReportExport {
public:
    enum Case { detail, summary, states, changes, overflows };

    constexpr ReportExport(Case value)
        : m_value(value)
    {
    }

    // Exact match of a raw value; nothing for any other text.
    static std::optional<ReportExport> fromRawValue(const QString &rawValue);
    // detail, summary, states, changes, overflows: the order of the export menu.
    static QList<ReportExport> allCases();

    constexpr Case value() const { return m_value; }
    QString rawValue() const;
    QString id() const { return rawValue(); }
    // The export menu entry.
    QString title() const;
    // The endpoint under "/api".
    QString path() const;
    // Appended after the query's parameters; empty for most kinds.
    QString suffix() const;
    // The start of the suggested file name.
    QString filenamePrefix() const;

    friend constexpr bool operator==(ReportExport, ReportExport) = default;
    friend size_t qHash(ReportExport kind, size_t seed = 0) noexcept { return ::qHash(int(kind.m_value), seed); }

private:
    Case m_value;
};

// True when `body` is a whole workbook package: a ZIP archive that starts with a local header, ends with the
// end-of-central-directory record, and whose central directory lies inside the body, lists every entry it
// announces (each pointing at a local header before the directory) and names "[Content_Types].xml". A cut,
// padded or foreign body fails, so that it is never saved as a workbook.
bool isWorkbookArchive(const QByteArray &body);

} // namespace tarnel
