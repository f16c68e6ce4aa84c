/*
 * Reads the slots answer in two shapes, one strict about the end time and one that tolerates its
 * absence, and builds the path that requests it. The query checks its day range before it puts any
 * text together, so a refused range yields no path at all.
 */
#include "models/appointmentslot.h"

#include "common/percent.h"
#include "common/phoneerror.h"

#include <QStringList>

namespace tarnel {

AppointmentSlot AppointmentSlot::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.required<QString>("id"), r.required<QString>("doctorId"), r.required<QString>("doctorName"),
        r.required<QString>("specialtyId"), r.required<QString>("specialty"), r.required<QString>("siteId"),
        r.required<QString>("site"), r.required<QString>("startsAt"), r.required<QString>("endsAt"),
        r.required<QString>("status"), r.optional<QString>("blockReason"), r.optional<bool>("booked")};
}

AppointmentSlotList AppointmentSlotList::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.required<QList<AppointmentSlot>>("slots")};
}

QString WizSlot::kind() const
{
    // Blocking is tested first, so a blocked slot that is also booked counts as "blocked".
    if (status == QLatin1String("blocked"))
        return QStringLiteral("blocked");
    // An absent `booked` counts as not booked.
    if (booked.value_or(false))
        return QStringLiteral("booked");
    return QStringLiteral("open");
}

WizSlot WizSlot::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    // `endsAt` is optional here, so a slot without an end time still loads, which AppointmentSlot
    // does not allow.
    return {r.required<QString>("id"), r.required<QString>("doctorId"), r.required<QString>("doctorName"),
        r.required<QString>("specialtyId"), r.required<QString>("specialty"), r.required<QString>("siteId"),
        r.required<QString>("site"), r.required<QString>("startsAt"), r.optional<QString>("endsAt"),
        r.required<QString>("status"), r.optional<bool>("booked")};
}

WizSlotPage WizSlotPage::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.required<QList<WizSlot>>("slots")};
}

AppointmentQuery AppointmentQuery::startingAt(const QDateTime &moment)
{
    AppointmentQuery query;
    query.from = ColombiaTime::day(moment);
    // Both ends are inclusive, so six days on make a week: 1 March to 7 March.
    query.to = ColombiaTime::day(ColombiaTime::addDays(6, moment));
    return query;
}

QString AppointmentQuery::path() const
{
    // 62 days between the two midnights: `to` may lie at most 61 days after `from`.
    constexpr qint64 longestSpan = 62 * 24 * 60 * 60;
    const auto refuse = [] { return PhoneError(QStringLiteral("Consulta un intervalo de hasta 62 días.")); };

    const std::optional<QDateTime> first = ColombiaTime::parseDay(from);
    if (!first)
        throw refuse();
    const std::optional<QDateTime> last = ColombiaTime::parseDay(to);
    if (!last)
        throw refuse();
    const qint64 span = first->secsTo(*last);
    // Equal days give a span of 0 and pass. In a year without 29 February, 1 January to 3 March is
    // 61 days and passes; 4 March makes 62 and is refused.
    if (span < 0 || span >= longestSpan)
        throw refuse();

    QStringList items;
    const auto item = [&items](const char *name, const QString &value) {
        // Encoding the value keeps a "&" or "=" inside it from being read as part of the query's
        // structure.
        items.append(QLatin1String(name) + QLatin1Char('=') + percent::encodeQueryValue(value));
    };
    item("from", from);
    item("to", to);
    // An empty filter is left out entirely rather than sent as an empty value.
    if (!doctor.isEmpty())
        item("doctor", doctor);
    if (!specialty.isEmpty())
        item("specialty", specialty);
    if (!site.isEmpty())
        item("site", site);
    return QStringLiteral("/appointments/slots?") + items.join(QLatin1Char('&'));
}

} // namespace tarnel
