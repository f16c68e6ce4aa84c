/*
 * Reads patients, their telephone numbers and patient search answers from JSON, and joins the two
 * name parts into one text.
 */
#include "models/appointmentpatient.h"

#include <QStringList>

namespace tarnel {

AppointmentPatientPhone AppointmentPatientPhone::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    return {r.required<QString>("phone"), r.required<bool>("sms")};
}

AppointmentPatient AppointmentPatient::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    // The first seven values are strings, so a swapped pair would compile unnoticed; keep them in
    // the order of the struct.
    return {
        r.required<QString>("id"),
        r.required<QString>("documentType"),
        r.required<QString>("documentNumber"),
        r.required<QString>("firstName"),
        r.required<QString>("lastName"),
        r.required<QString>("sex"),
        r.required<QString>("birthDate"),
        r.required<QList<AppointmentPatientPhone>>("phones"),
        r.required<bool>("dataConsent"),
        r.required<bool>("smsConsent"),
        r.required<qint64>("version"),
    };
}

QString AppointmentPatient::name() const
{
    QStringList parts;
    // Empty parts are left out before joining so that no stray blank appears: an empty first name
    // gives the last name alone, and two empty names give an empty text.
    if (!firstName.isEmpty())
        parts.append(firstName);
    if (!lastName.isEmpty())
        parts.append(lastName);
    return parts.join(QLatin1Char(' '));
}

AppointmentPatientList AppointmentPatientList::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    return {r.required<QList<AppointmentPatient>>("patients")};
}

} // namespace tarnel
