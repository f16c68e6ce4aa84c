/*
 * Translates between a preset and its build settings in both directions: the switches turn a case
 * into its texts, and the matching functions turn an origin or a SIP host back into a case. Text
 * that fits no preset becomes custom, except in fromRawValue(), which returns nothing so that
 * unknown text can be told apart from "custom".
 */
#include "models/pbxinstance.h"

#include "buildconfig.h"

#include <QUrl>

namespace tarnel {

namespace {

QString setting(const char *value)
{
    return QString::fromUtf8(value);
}

// An identity left empty in the build settings never matches.
bool equalsIdentity(const QString &host, const QString &identity)
{
    return !identity.isEmpty() && host == identity;
}

} // namespace

std::optional<PBXInstance> PBXInstance::fromRawValue(const QString &rawValue)
{
    for (const PBXInstance instance : allCases())
        if (instance.rawValue() == rawValue)
            return instance;
    return std::nullopt;
}

QList<PBXInstance> PBXInstance::allCases()
{
    return {brisolda, kelvast, custom};
}

QString PBXInstance::rawValue() const
{
    switch (m_case) {
    case brisolda:
        return QStringLiteral("brisolda");
    case kelvast:
        return QStringLiteral("kelvast");
    case custom:
        break;
    }
    return QStringLiteral("custom");
}

QString PBXInstance::title() const
{
    switch (m_case) {
    case brisolda:
        return setting(TARNEL_PRESET_1_NAME);
    case kelvast:
        return setting(TARNEL_PRESET_2_NAME);
    case custom:
        break;
    }
    return QStringLiteral("Otro servidor");
}

QString PBXInstance::origin() const
{
    switch (m_case) {
    case brisolda:
        return setting(TARNEL_PRESET_1_ORIGIN);
    case kelvast:
        return setting(TARNEL_PRESET_2_ORIGIN);
    case custom:
        break;
    }
    return {};
}

QString PBXInstance::company() const
{
    switch (m_case) {
    case brisolda:
        return setting(TARNEL_PRESET_1_COMPANY);
    case kelvast:
        return setting(TARNEL_PRESET_2_COMPANY);
    case custom:
        break;
    }
    return {};
}

PBXInstance PBXInstance::matching(const QString &origin)
{
    // Must come first: a preset whose origin setting is empty would otherwise equal the empty text
    // and be returned.
    if (origin.isEmpty())
        return custom;
    if (origin == PBXInstance(brisolda).origin())
        return brisolda;
    if (origin == PBXInstance(kelvast).origin())
        return kelvast;
    return custom;
}

PBXInstance PBXInstance::matchingSIPHost(const QString &host)
{
    const QString h = host.toLower();
    // host() drops scheme and port, since only the bare host is compared; an empty origin gives an
    // empty host, which equalsIdentity() rejects.
    const QString webHost = QUrl(PBXInstance(kelvast).origin()).host().toLower();
    const QString sipHost = setting(TARNEL_PRESET_2_SIP_HOST).toLower();
    const QString fragment = setting(TARNEL_PRESET_2_SIP_HOST_FRAGMENT).toLower();
    const QString ipv4 = setting(TARNEL_PRESET_2_SIP_IPV4);
    // This preset is tested first, so a host containing its fragment gives kelvast even if it also
    // equals the other preset's SIP host. The fragment needs its own emptiness test because every
    // text contains the empty text.
    if (equalsIdentity(h, webHost) || equalsIdentity(h, sipHost) || (!fragment.isEmpty() && h.contains(fragment))
        || equalsIdentity(h, ipv4))
        return kelvast;
    if (equalsIdentity(h, setting(TARNEL_PRESET_1_SIP_HOST).toLower()))
        return brisolda;
    return custom;
}

} // namespace tarnel
