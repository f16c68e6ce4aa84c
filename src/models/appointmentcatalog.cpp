/*
 * Reads the catalogue, the weekly templates and the agenda blocks from JSON and writes single
 * records back. Each reader fills its struct by position, so the order of values in a `fromJson`
 * has to follow the member order in the header, while the keys are matched by name. Writers put
 * out the current member values without checking them. New templates take their validity days from
 * the Bogota calendar through one pair of helpers.
 */
#include "models/appointmentcatalog.h"

#include "models/colombiatime.h"

namespace tarnel {

AppointmentSpecialty AppointmentSpecialty::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    // `id` and `name` are both strings, so swapping them here would still compile and mix up the
    // two.
    return {r.required<QString>("id"), r.required<QString>("name"), r.required<int>("slotMinutes"),
        r.required<bool>("active"), r.required<qint64>("version")};
}

json::Value AppointmentSpecialty::toJson() const
{
    return json::Writer()
        .add("id", id)
        .add("name", name)
        .add("slotMinutes", slotMinutes)
        .add("active", active)
        .add("version", version);
}

AppointmentSite AppointmentSite::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.required<QString>("id"), r.required<QString>("name"), r.required<QString>("address"),
        r.required<bool>("active"), r.required<qint64>("version")};
}

json::Value AppointmentSite::toJson() const
{
    return json::Writer()
        .add("id", id)
        .add("name", name)
        .add("address", address)
        .add("active", active)
        .add("version", version);
}

AppointmentDoctor AppointmentDoctor::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.required<QString>("id"), r.required<QString>("name"), r.required<QString>("license"),
        r.required<QList<QString>>("specialtyIds"), r.required<bool>("active"), r.required<qint64>("version")};
}

json::Value AppointmentDoctor::toJson() const
{
    return json::Writer()
        .add("id", id)
        .add("name", name)
        .add("license", license)
        .add("specialtyIds", specialtyIds)
        .add("active", active)
        .add("version", version);
}

AppointmentCatalog AppointmentCatalog::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    // The three list types differ, so a wrong order fails to compile here, unlike among the string
    // members of the single records.
    return {r.required<QList<AppointmentSpecialty>>("specialties"), r.required<QList<AppointmentSite>>("sites"),
        r.required<QList<AppointmentDoctor>>("doctors")};
}

QString AppointmentTemplate::defaultValidFrom(const QDateTime &moment)
{
    return ColombiaTime::day(moment);
}

QString AppointmentTemplate::defaultValidTo(const QDateTime &moment)
{
    // The days are added to the moment first and the day is taken afterwards. 03:00 UTC on 2 March
    // is still 1 March in Bogota, so it gives 31 March.
    return ColombiaTime::day(ColombiaTime::addDays(30, moment));
}

AppointmentTemplate AppointmentTemplate::madeAt(const QDateTime &moment)
{
    AppointmentTemplate made;
    // Building `made` has already filled both days from two separate clock readings. Overwriting
    // both from `moment` keeps them 30 days apart even when midnight passes between those
    // readings.
    made.validFrom = defaultValidFrom(moment);
    made.validTo = defaultValidTo(moment);
    return made;
}

AppointmentTemplate AppointmentTemplate::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    // All twelve members are given, so the default validity days, which read the clock, are not
    // evaluated here. A member added in the middle of the struct needs its value at the same place
    // in this list.
    return {r.required<QString>("id"), r.required<QString>("doctorId"), r.required<QString>("specialtyId"),
        r.required<QString>("siteId"), r.required<int>("weekday"), r.required<QString>("startTime"),
        r.required<QString>("endTime"), r.required<int>("slotMinutes"), r.required<QString>("validFrom"),
        r.required<QString>("validTo"), r.required<bool>("active"), r.required<qint64>("version")};
}

json::Value AppointmentTemplate::toJson() const
{
    return json::Writer()
        .add("id", id)
        .add("doctorId", doctorId)
        .add("specialtyId", specialtyId)
        .add("siteId", siteId)
        .add("weekday", weekday)
        .add("startTime", startTime)
        .add("endTime", endTime)
        .add("slotMinutes", slotMinutes)
        .add("validFrom", validFrom)
        .add("validTo", validTo)
        .add("active", active)
        .add("version", version);
}

AppointmentTemplateList AppointmentTemplateList::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.required<QList<AppointmentTemplate>>("templates")};
}

AppointmentBlock AppointmentBlock::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.required<QString>("id"), r.required<QString>("doctorId"), r.required<QString>("startsAt"),
        r.required<QString>("endsAt"), r.required<QString>("reason"), r.required<int>("affectedSlots")};
}

json::Value AppointmentBlock::toJson() const
{
    // `affectedSlots` goes out as it stands; it is not worked out again from the two timestamps.
    return json::Writer()
        .add("id", id)
        .add("doctorId", doctorId)
        .add("startsAt", startsAt)
        .add("endsAt", endsAt)
        .add("reason", reason)
        .add("affectedSlots", affectedSlots);
}

AppointmentBlockList AppointmentBlockList::fromJson(const QJsonObject &object)
{
    const json::Reader r(object);
    return {r.required<QList<AppointmentBlock>>("blocks")};
}

json::Value AppointmentBlockInput::toJson() const
{
    // A block still to be created carries neither `id` nor `affectedSlots`, which AppointmentBlock
    // does have.
    return json::Writer()
        .add("doctorId", doctorId)
        .add("startsAt", startsAt)
        .add("endsAt", endsAt)
        .add("reason", reason);
}

} // namespace tarnel
