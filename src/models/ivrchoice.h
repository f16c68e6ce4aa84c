#pragma once

// What the caller chose and typed in the company's IVR before the call reached the user.
//
// The one lenient record: a field that is missing, null or malformed falls back to its empty
// value instead of failing the choice (or the call and snapshot that carry it). Only a value
// that is not a JSON object fails.

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tarnel {

struct IVRChoice {
    // One chip of the in-call views.
    struct Chip {
        QString text;
        bool priority = false;

        friend bool operator==(const Chip &, const Chip &) = default;
    };

    QString digits;
    QString label;
    QList<QString> specialtyIds;
    QString reason;
    bool priority = false;
    QList<QString> agents;
    QString identification;

    static IVRChoice fromJson(const QJsonObject &object);

    // The chips of the current call: the priority chip first (from the call's own flag or the
    // choice's), then the reason and the label when they are not empty.
    static QList<Chip> chips(const std::optional<IVRChoice> &choice, bool callPriority);

    // The choice's only specialty, when it is one of `available`.
    std::optional<QString> preferredSpecialty(const QList<QString> &available) const;

    friend bool operator==(const IVRChoice &, const IVRChoice &) = default;
};

} // namespace tarnel
