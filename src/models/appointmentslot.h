#pragma once

// The agenda as slots: the platform's answer to the slots request ({"slots": [...]}), read as
// AppointmentSlot by the back office and the agenda board and as WizSlot by the call wizard, and
// the back office's query that asks for it.

#include "common/json.h"
#include "models/colombiatime.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tarnel {

struct AppointmentSlot {
    QString id;
    QString doctorId;
    QString doctorName;
    QString specialtyId;
    QString specialty;
    QString siteId;
    QString site;
    // ISO-8601 timestamps.
    QString startsAt;
    QString endsAt;
    // "blocked" for a slot taken out by an agenda block; other values are the platform's.
    QString status;
    std::optional<QString> blockReason;
    std::optional<bool> booked;

    static AppointmentSlot fromJson(const QJsonObject &object);
    friend bool operator==(const AppointmentSlot &, const AppointmentSlot &) = default;
};

// The slots answer as the back office keeps it; one slot without "endsAt" fails it whole.
struct AppointmentSlotList {
    QList<AppointmentSlot> slots;

    static AppointmentSlotList fromJson(const QJsonObject &object);
    friend bool operator==(const AppointmentSlotList &, const AppointmentSlotList &) = default;
};

struct WizSlot {
    QString id;
    QString doctorId;
    QString doctorName;
    QString specialtyId;
    QString specialty;
    QString siteId;
    QString site;
    QString startsAt;
    std::optional<QString> endsAt;
    QString status;
    std::optional<bool> booked;

    // "blocked" when `status` is exactly "blocked", else "booked" when `booked` is true, else "open".
    QString kind() const;

    static WizSlot fromJson(const QJsonObject &object);
    friend bool operator==(const WizSlot &, const WizSlot &) = default;
};

// The slots answer as the call wizard keeps it.
struct WizSlotPage {
    QList<WizSlot> slots;

    static WizSlotPage fromJson(const QJsonObject &object);
    friend bool operator==(const WizSlotPage &, const WizSlotPage &) = default;
};

// The back office's and agenda board's slot query; held in memory only. Left-out members take the
// seven days starting today (Bogota) and any doctor, specialty and site.
struct AppointmentQuery {
    // "yyyy-MM-dd" Bogota days, both inclusive; at most 62 days counting both ends.
    QString from = ColombiaTime::day(QDateTime::currentDateTimeUtc());
    QString to = ColombiaTime::day(ColombiaTime::addDays(6, QDateTime::currentDateTimeUtc()));
    // Identifiers; empty means any.
    QString doctor;
    QString specialty;
    QString site;

    // The default query as made at `moment`.
    static AppointmentQuery startingAt(const QDateTime &moment);

    // "/appointments/slots?from=…&to=…[&doctor=…][&specialty=…][&site=…]", values percent-encoded.
    // Throws PhoneError "Consulta un intervalo de hasta 62 días." for an unreadable day, a reversed
    // range or a span of 62 days or more; nothing may be requested then.
    QString path() const;

    friend bool operator==(const AppointmentQuery &, const AppointmentQuery &) = default;
};

} // namespace tarnel
