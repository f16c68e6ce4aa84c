#pragma once

// The call wizard's records of the appointment service: the caller's patient with its telephone numbers, the
// patient's bookings, the SMS reminders of a booking, the answer to a registered typification, and the answer
// envelopes that carry them. Strict like every platform record (common/json.h): one missing required key
// anywhere fails the whole answer.

#include "common/json.h"
#include "models/appointmentpatient.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tarnel {

// One telephone number of a patient; the same record as the back office's.
using WizPhone = AppointmentPatientPhone;

struct WizPatient {
    QString id;
    // An identity document code (see WizText::documentTypes).
    QString documentType = QStringLiteral("CC");
    QString documentNumber;
    QString firstName;
    QString lastName;
    // One-letter code; empty when not chosen.
    QString sex;
    // "yyyy-MM-dd"; empty until chosen.
    QString birthDate;
    QList<WizPhone> phones;
    bool dataConsent = false;
    bool smsConsent = false;
    std::optional<QString> callId;
    qint64 version = 0;

    static WizPatient fromJson(const QJsonObject &o);
    json::Value toJson() const;

    // First and last name joined by a blank, blanks and tabs trimmed at both ends.
    QString name() const;
    // The first number that receives SMS, else the first number, else empty.
    QString smsPhone() const;

    friend bool operator==(const WizPatient &, const WizPatient &) = default;
};

struct WizBooking {
    QString id;
    QString patientId;
    QString doctorName;
    QString specialty;
    QString site;
    QString startsAt;
    QString status;
    qint64 version = 0;
    std::optional<QString> specialtyId;
    std::optional<QString> reason;
    std::optional<bool> needsRelocation;
    std::optional<QString> createdAt;

    static WizBooking fromJson(const QJsonObject &o);

    // Scheduled or confirmed.
    bool active() const;
    // Asked as a priority appointment.
    bool priority() const;

    friend bool operator==(const WizBooking &, const WizBooking &) = default;
};

// Stable orders of bookings by their ISO-8601 start compared as text.
QList<WizBooking> soonestFirst(QList<WizBooking> bookings);
QList<WizBooking> latestFirst(QList<WizBooking> bookings);

struct WizReminder {
    QString kind;
    QString dueAt;
    // A delivery status key (see WizText::reminder).
    QString status;

    static WizReminder fromJson(const QJsonObject &o);
    friend bool operator==(const WizReminder &, const WizReminder &) = default;
};

struct WizPatients {
    QList<WizPatient> patients;
    static WizPatients fromJson(const QJsonObject &o);
};

struct WizFile {
    WizPatient patient;
    QList<WizBooking> bookings;
    static WizFile fromJson(const QJsonObject &o);
    friend bool operator==(const WizFile &, const WizFile &) = default;
};

struct WizDetail {
    WizBooking booking;
    QList<WizReminder> reminders;
    static WizDetail fromJson(const QJsonObject &o);
};

struct WizReminders {
    QList<WizReminder> reminders;
    static WizReminders fromJson(const QJsonObject &o);
};

// The answer to a registered typification; `id` addresses its notes.
struct WizTypified {
    QString id;
    std::optional<QString> requestId;
    std::optional<qint64> asks;

    static WizTypified fromJson(const QJsonObject &o);
    friend bool operator==(const WizTypified &, const WizTypified &) = default;
};

// The body of a typification without its entries whose value is the empty text: a caller may pass a key
// it has no value for. Texts of blanks, numbers and truth values stay.
QJsonObject withoutEmptyTexts(const QJsonObject &fields);

} // namespace tarnel
