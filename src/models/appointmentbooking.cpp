/*
 * Reads appointment bookings from the platform's JSON and sorts their status texts into closed and
 * confirmed.
 */
#include "models/appointmentbooking.h"

namespace tarnel {

AppointmentBooking AppointmentBooking::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    // The values fill the members by position, so their order must follow the declaration; two
    // swapped texts would still compile. Only callId is read as optional.
    return {
        r.required<QString>("id"),
        r.required<QString>("patientId"),
        r.required<QString>("patientName"),
        r.required<QString>("document"),
        r.required<QString>("doctorName"),
        r.required<QString>("specialty"),
        r.required<QString>("site"),
        r.required<QString>("startsAt"),
        r.required<QString>("endsAt"),
        r.required<QString>("status"),
        r.required<QString>("reason"),
        r.required<QString>("cancelReason"),
        r.required<QString>("callerPhone"),
        r.optional<QString>("callId"),
        r.required<bool>("needsRelocation"),
        r.required<QString>("createdByName"),
        r.required<QString>("createdAt"),
        r.required<qint64>("version"),
    };
}

bool AppointmentBooking::closed() const
{
    // A rescheduled booking counts as closed, just like a cancelled one.
    return status == u"cancelled" || status == u"rescheduled";
}

bool AppointmentBooking::confirmed() const
{
    // An attended booking still counts as confirmed. Any status outside these four is neither
    // closed nor confirmed.
    return status == u"confirmed" || status == u"attended";
}

AppointmentBookingList AppointmentBookingList::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    return {r.required<QList<AppointmentBooking>>("bookings")};
}

} // namespace tarnel
