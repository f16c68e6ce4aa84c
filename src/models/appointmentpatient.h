#pragma once

// A patient of the appointment service with its telephone numbers, and the answer of a patient search.

#include "common/json.h"

#include <QList>
#include <QString>

namespace tarnel {

struct AppointmentPatientPhone {
    QString phone;
    // The number receives SMS messages.
    bool sms = false;

    static AppointmentPatientPhone fromJson(const QJsonObject &o);

    friend bool operator==(const AppointmentPatientPhone &, const AppointmentPatientPhone &) = default;
};

struct AppointmentPatient {
    QString id;
    QString documentType;
    QString documentNumber;
    QString firstName;
    QString lastName;
    QString sex;
    QString birthDate;
    QList<AppointmentPatientPhone> phones;
    bool dataConsent = false;
    bool smsConsent = false;
    qint64 version = 0;

    static AppointmentPatient fromJson(const QJsonObject &o);

    // First and last name, the empty ones left out, joined by one blank; nothing is trimmed.
    QString name() const;

    friend bool operator==(const AppointmentPatient &, const AppointmentPatient &) = default;
};

struct AppointmentPatientList {
    QList<AppointmentPatient> patients;

    static AppointmentPatientList fromJson(const QJsonObject &o);

    friend bool operator==(const AppointmentPatientList &, const AppointmentPatientList &) = default;
};

} // namespace tarnel
