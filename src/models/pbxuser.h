#pragma once

// The signed-in platform user and the companies offered at sign-in, as the platform sends them.

#include "common/json.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tarnel {

struct PBXUser {
    // The tenant the user belongs to; all three fields are required when the object is present.
    struct Company {
        QString slug;
        QString name;
        QString mode;

        static Company fromJson(const QJsonObject &object);
        friend bool operator==(const Company &, const Company &) = default;
    };

    QString id;
    QString name;
    QString role;
    QString extension;
    std::optional<QList<QString>> permissions;
    std::optional<Company> company;
    std::optional<QString> email;
    // Version token of the user's picture; absent or empty means no picture.
    std::optional<QString> avatar;

    // The one permission test of the application: an exact, whole-text match in `permissions`.
    // No role, wildcard or prefix of a dotted name grants anything.
    bool can(const QString &permission) const;

    static PBXUser fromJson(const QJsonObject &object);
    friend bool operator==(const PBXUser &, const PBXUser &) = default;
};

struct PBXCompanyOption {
    QString slug;
    QString name;

    const QString &id() const { return slug; }

    static PBXCompanyOption fromJson(const QJsonObject &object);
    friend bool operator==(const PBXCompanyOption &, const PBXCompanyOption &) = default;
};

} // namespace tarnel
