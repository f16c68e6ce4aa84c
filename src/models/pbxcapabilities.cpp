/*
 * Reads the two module maps and combines them: a module granted as true but enabled as false is
 * refused, as is one with no entry.
 */
#include "models/pbxcapabilities.h"

#include "common/json.h"

namespace tarnel {

bool PBXCapabilities::allows(const QString &module) const
{
    return grants.value(module, false) && enabled.value(module, false);
}

PBXCapabilities PBXCapabilities::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    PBXCapabilities c;
    c.grants = r.required<QMap<QString, bool>>("grants");
    c.enabled = r.required<QMap<QString, bool>>("enabled");
    return c;
}

} // namespace tarnel
