#pragma once

// A booked medical appointment as the platform reports it, and the answer of a bookings query.

#include "common/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace tarnel {

struct AppointmentBooking {
    QString id;
    QString patientId;
    QString patientName;
    QString document;
    QString doctorName;
    QString specialty;
    QString site;
    QString startsAt;
    QString endsAt;
    // "scheduled", "confirmed", "attended", "no_show", "cancelled" or "rescheduled".
    QString status;
    QString reason;
    QString cancelReason;
    QString callerPhone;
    // The platform call during which the booking was made.
    std::optional<QString> callId;
    bool needsRelocation = false;
    QString createdByName;
    QString createdAt;
    // Sent back with every change of the booking.
    qint64 version = 0;

    static AppointmentBooking fromJson(const QJsonObject &o);

    // Cancelled or rescheduled.
    bool closed() const;
    // Confirmed or attended.
    bool confirmed() const;

    friend bool operator==(const AppointmentBooking &, const AppointmentBooking &) = default;
};

struct AppointmentBookingList {
    QList<AppointmentBooking> bookings;

    static AppointmentBookingList fromJson(const QJsonObject &o);

    friend bool operator==(const AppointmentBookingList &, const AppointmentBookingList &) = default;
};

} // namespace tarnel
