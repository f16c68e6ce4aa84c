/*
 * Builds the user and company records from the platform's JSON and answers permission questions
 * from the list stored in the user.
 */
#include "models/pbxuser.h"

namespace tarnel {

PBXUser::Company PBXUser::Company::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    Company c;
    c.slug = r.required<QString>("slug");
    c.name = r.required<QString>("name");
    c.mode = r.required<QString>("mode");
    return c;
}

PBXUser PBXUser::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    PBXUser u;
    u.id = r.required<QString>("id");
    u.name = r.required<QString>("name");
    u.role = r.required<QString>("role");
    u.extension = r.required<QString>("extension");
    // Absent and empty lists stay distinct in the record, though can() treats both as granting
    // nothing.
    u.permissions = r.optional<QList<QString>>("permissions");
    u.company = r.optional<Company>("company");
    u.email = r.optional<QString>("email");
    u.avatar = r.optional<QString>("avatar");
    return u;
}

bool PBXUser::can(const QString &permission) const
{
    // The optional is tested before it is dereferenced; without a list the answer is false.
    return permissions && permissions->contains(permission);
}

PBXCompanyOption PBXCompanyOption::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    PBXCompanyOption o;
    o.slug = r.required<QString>("slug");
    o.name = r.required<QString>("name");
    return o;
}

} // namespace tarnel
