#pragma once

// The appointment catalogue (specialties, sites, doctors) and the schedule records (weekly templates
// and agenda blocks) that staff keep in the back office.
//
// Every key is required when reading; nothing takes a default in place of a missing key. A record
// that is sent back is written whole, in declaration order, a new one included (empty `id`,
// `version` 0). Default-constructed records are the new records of the editors.

#include "common/json.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace tarnel {

struct AppointmentSpecialty {
    QString id;
    QString name;
    int slotMinutes = 20;
    bool active = true;
    qint64 version = 0;

    static AppointmentSpecialty fromJson(const QJsonObject &object);
    json::Value toJson() const;
    friend bool operator==(const AppointmentSpecialty &, const AppointmentSpecialty &) = default;
};

struct AppointmentSite {
    QString id;
    QString name;
    QString address;
    bool active = true;
    qint64 version = 0;

    static AppointmentSite fromJson(const QJsonObject &object);
    json::Value toJson() const;
    friend bool operator==(const AppointmentSite &, const AppointmentSite &) = default;
};

struct AppointmentDoctor {
    QString id;
    QString name;
    // Professional licence number.
    QString license;
    // The doctor's specialties, in the platform's order (order matters for equality).
    QList<QString> specialtyIds;
    bool active = true;
    qint64 version = 0;

    static AppointmentDoctor fromJson(const QJsonObject &object);
    json::Value toJson() const;
    friend bool operator==(const AppointmentDoctor &, const AppointmentDoctor &) = default;
};

// The answer of the catalogue request; read only.
struct AppointmentCatalog {
    QList<AppointmentSpecialty> specialties;
    QList<AppointmentSite> sites;
    QList<AppointmentDoctor> doctors;

    // Nothing loaded yet, or the session was dropped.
    static AppointmentCatalog empty() { return {}; }

    static AppointmentCatalog fromJson(const QJsonObject &object);
    friend bool operator==(const AppointmentCatalog &, const AppointmentCatalog &) = default;
};

// One weekly schedule rule of one doctor for one specialty at one site.
struct AppointmentTemplate {
    QString id;
    QString doctorId;
    QString specialtyId;
    QString siteId;
    // 0 Sunday, 1 Monday ... 6 Saturday.
    int weekday = 1;
    // "HH:mm": first slot's start and end of the last slot.
    QString startTime = QStringLiteral("08:00");
    QString endTime = QStringLiteral("12:00");
    int slotMinutes = 20;
    // "yyyy-MM-dd" Bogota days; a new rule runs from today for 30 days.
    QString validFrom = defaultValidFrom(QDateTime::currentDateTimeUtc());
    QString validTo = defaultValidTo(QDateTime::currentDateTimeUtc());
    bool active = true;
    qint64 version = 0;

    // The new record as made at `moment` (both days from that one moment).
    static AppointmentTemplate madeAt(const QDateTime &moment);
    static QString defaultValidFrom(const QDateTime &moment);
    static QString defaultValidTo(const QDateTime &moment);

    static AppointmentTemplate fromJson(const QJsonObject &object);
    json::Value toJson() const;
    friend bool operator==(const AppointmentTemplate &, const AppointmentTemplate &) = default;
};

// The answer of the templates request: {"templates": [...]}.
struct AppointmentTemplateList {
    QList<AppointmentTemplate> templates;

    static AppointmentTemplateList fromJson(const QJsonObject &object);
    friend bool operator==(const AppointmentTemplateList &, const AppointmentTemplateList &) = default;
};

// A period taken out of one doctor's agenda.
struct AppointmentBlock {
    QString id;
    QString doctorId;
    // ISO-8601 timestamps.
    QString startsAt;
    QString endsAt;
    QString reason;
    // Slots the block covers, as the platform counts them.
    int affectedSlots = 0;

    static AppointmentBlock fromJson(const QJsonObject &object);
    json::Value toJson() const;
    friend bool operator==(const AppointmentBlock &, const AppointmentBlock &) = default;
};

// The answer of the blocks request: {"blocks": [...]}.
struct AppointmentBlockList {
    QList<AppointmentBlock> blocks;

    static AppointmentBlockList fromJson(const QJsonObject &object);
    friend bool operator==(const AppointmentBlockList &, const AppointmentBlockList &) = default;
};

// The body that creates a block; `startsAt` and `endsAt` are ColombiaTime::instant texts.
struct AppointmentBlockInput {
    QString doctorId;
    QString startsAt;
    QString endsAt;
    QString reason;

    json::Value toJson() const;
    friend bool operator==(const AppointmentBlockInput &, const AppointmentBlockInput &) = default;
};

} // namespace tarnel
