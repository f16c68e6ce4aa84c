#pragma once

// One saved draft as the platform lists it (GET "/forms/{form id}/entries?..."). Decoded only.

#include "common/json.h"

#include <QMap>
#include <QString>

#include <optional>

namespace tarnel {

struct FormEntrySummary {
    QString id;
    QString actorId;
    // "" when the draft is not linked to a call.
    QString callId;
    QString status;
    std::optional<QString> formId;
    // ISO-8601 time of the last save, as the platform wrote it.
    std::optional<QString> updatedAt;
    std::optional<QMap<QString, QString>> values;
    // Decoded when present; the loader always replaces it with the current session's scope.
    std::optional<QString> sessionScope;

    static FormEntrySummary fromJson(const QJsonObject &o);
};

} // namespace tarnel
