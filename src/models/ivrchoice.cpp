#include "models/ivrchoice.h"

#include <QJsonArray>
#include <QJsonValue>

namespace tarnel {

namespace {

// A string trimmed of Unicode white space and line breaks; anything else is the empty text.
QString lenientText(const QJsonObject &object, const char *key)
{
    const QJsonValue v = object.value(QLatin1String(key));
    return v.isString() ? v.toString().trimmed() : QString();
}

// A list of strings without its empty entries (blank ones stay); a list holding anything but
// strings, or no list at all, is the empty list.
QList<QString> lenientList(const QJsonObject &object, const char *key)
{
    const QJsonValue v = object.value(QLatin1String(key));
    if (!v.isArray())
        return {};
    QList<QString> out;
    for (const QJsonValue &item : v.toArray()) {
        if (!item.isString())
            return {};
        const QString s = item.toString();
        if (!s.isEmpty())
            out.append(s);
    }
    return out;
}

} // namespace

IVRChoice IVRChoice::fromJson(const QJsonObject &object)
{
    IVRChoice c;
    c.digits = lenientText(object, "digits");
    c.label = lenientText(object, "label");
    c.reason = lenientText(object, "reason");
    c.identification = lenientText(object, "identification");
    c.specialtyIds = lenientList(object, "specialtyIds");
    c.agents = lenientList(object, "agents");
    const QJsonValue priority = object.value(QLatin1String("priority"));
    c.priority = priority.isBool() && priority.toBool();
    return c;
}

QList<IVRChoice::Chip> IVRChoice::chips(const std::optional<IVRChoice> &choice, bool callPriority)
{
    QList<Chip> out;
    if (callPriority || (choice && choice->priority))
        out.append({QStringLiteral("Atención prioritaria"), true});
    if (!choice)
        return out;
    if (!choice->reason.isEmpty())
        out.append({choice->reason, false});
    if (!choice->label.isEmpty())
        out.append({choice->label, false});
    return out;
}

std::optional<QString> IVRChoice::preferredSpecialty(const QList<QString> &available) const
{
    if (specialtyIds.size() == 1 && available.contains(specialtyIds.first()))
        return specialtyIds.first();
    return std::nullopt;
}

} // namespace tarnel
