#pragma once

// The tenant's modules as the platform reports them (GET /capabilities), and the attention
// module the phone page shows during a call.

#include <QHashFunctions>
#include <QJsonObject>
#include <QMap>
#include <QString>

namespace tarnel {

struct PBXCapabilities {
    // Modules granted to the tenant, and which of them are switched on.
    QMap<QString, bool> grants;
    QMap<QString, bool> enabled;

    // Granted and enabled; a module missing from either map is not allowed.
    bool allows(const QString &module) const;

    static PBXCapabilities fromJson(const QJsonObject &object);
    friend bool operator==(const PBXCapabilities &, const PBXCapabilities &) = default;
};

enum class WorkspaceModule { forms, appointments, unavailable };

inline size_t qHash(WorkspaceModule module, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(module), seed);
}

} // namespace tarnel
