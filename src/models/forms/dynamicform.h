#pragma once

// A form as the platform lists it (GET "/forms/", a JSON array of these). Decoded only.

#include "models/forms/formschema.h"

#include <QString>

#include <optional>

namespace tarnel {

struct DynamicForm {
    // Becomes the formId of the form's entries.
    QString id;
    qint64 version = 0;
    // Only active forms are offered.
    bool active = false;
    // Without a published schema the form is neither offered nor opened.
    std::optional<FormSchema> published;

    static DynamicForm fromJson(const QJsonObject &o);
};

} // namespace tarnel
