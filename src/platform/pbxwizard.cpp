// The call wizard's calls of the appointment service.

#include "platform/pbxclient.h"

#include "common/percent.h"

#include <QJsonDocument>

namespace tarnel {

namespace {

// Every id, action and search text below passes through here before it is joined into a path.
// Encoding alone does not settle an id of "..": apiURL() refuses the finished address for that.
QString encoded(const QString &text)
{
    return percent::encodeKeepingLettersAndNumbers(text);
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray notesBody(const QString &notes)
{
    return compact(QJsonObject{{QStringLiteral("notes"), notes}});
}

// The extra fields go in after the version, and insert() replaces an existing key, so an extra
// named "version" would overwrite the number with a text. Version 3 with a "reason" of "x" gives
// {"reason":"x","version":3}.
QByteArray changeBody(qint64 version, const QMap<QString, QString> &extra)
{
    QJsonObject body{{QStringLiteral("version"), version}};
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        body.insert(it.key(), it.value());
    return compact(body);
}

} // namespace

// The text is sent as typed, neither trimmed nor held to a minimum length, unlike the contacts
// search of loadAgentWorkspace().
QCoro::Task<QList<WizPatient>> PBXClient::wizSearch(QString text)
{
    const WizPatients answer
        = co_await request<WizPatients>(QStringLiteral("/appointments/patients?q=") + encoded(text));
    co_return answer.patients;
}

QCoro::Task<WizFile> PBXClient::wizFile(QString patientID)
{
    co_return co_await request<WizFile>(QStringLiteral("/appointments/patients/") + encoded(patientID));
}

QCoro::Task<WizPatient> PBXClient::wizSave(WizPatient patient)
{
    const QByteArray body = patient.toJson().serialize();
    // An empty id marks a patient the platform has not numbered yet, so it is created with POST;
    // otherwise PUT goes to that id. Both send the same body.
    if (patient.id.isEmpty())
        co_return co_await request<WizPatient>(QStringLiteral("/appointments/patients"), QStringLiteral("POST"), body);
    co_return co_await request<WizPatient>(
        QStringLiteral("/appointments/patients/") + encoded(patient.id), QStringLiteral("PUT"), body);
}

// The version sent is the one in the caller's copy of the booking. The answer goes back to the
// caller only; no published list is updated here.
QCoro::Task<WizBooking> PBXClient::wizChange(WizBooking booking, QString action, QMap<QString, QString> extra)
{
    // Booking ids and actions are encoded too, so that no text of the platform's can add a path segment.
    co_return co_await request<WizBooking>(
        QStringLiteral("/appointments/bookings/") + encoded(booking.id) + u'/' + encoded(action),
        QStringLiteral("POST"), changeBody(booking.version, extra));
}

QCoro::Task<QList<WizReminder>> PBXClient::wizReminders(QString bookingID)
{
    const WizDetail detail
        = co_await request<WizDetail>(QStringLiteral("/appointments/bookings/") + encoded(bookingID));
    co_return detail.reminders;
}

QCoro::Task<QList<WizReminder>> PBXClient::wizSendSMS(QString bookingID)
{
    const WizReminders answer = co_await request<WizReminders>(
        QStringLiteral("/appointments/bookings/") + encoded(bookingID) + QStringLiteral("/sms"), QStringLiteral("POST"),
        QByteArray("{}"));
    co_return answer.reminders;
}

QCoro::Task<WizTypified> PBXClient::wizTypify(QJsonObject fields)
{
    co_return co_await request<WizTypified>(
        QStringLiteral("/appointments/typifications"), QStringLiteral("POST"), compact(withoutEmptyTexts(fields)));
}

// Empty notes are sent as an empty text, not left out. The answer's content is dropped, but a
// refusal still throws to the awaiting caller.
QCoro::Task<> PBXClient::wizTypifyNotes(QString typificationID, QString notes)
{
    co_await request<WizEmpty>(
        QStringLiteral("/appointments/typifications/") + encoded(typificationID) + QStringLiteral("/notes"),
        QStringLiteral("PUT"), notesBody(notes));
}

} // namespace tarnel
