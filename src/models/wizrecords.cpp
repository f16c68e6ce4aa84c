/*
 * Reads patients, bookings, reminders and the answers that wrap them from JSON, writes a patient
 * back, and derives what can be told from their fields. Each fromJson() asks one reader for its
 * keys as required or optional, and the wrapping records ask for whole records or lists of them in
 * the same way. Dates stay as text throughout, and the sorting helpers compare them as such. The
 * helpers at the end work on copies and leave their input unchanged.
 */
#include "models/wizrecords.h"

#include <algorithm>

namespace tarnel {

namespace {

// Space and tab only: line breaks and no-break spaces are not trimmed from a name.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

} // namespace

WizPatient WizPatient::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    WizPatient p;
    p.id = r.required<QString>("id");
    p.documentType = r.required<QString>("documentType");
    p.documentNumber = r.required<QString>("documentNumber");
    p.firstName = r.required<QString>("firstName");
    p.lastName = r.required<QString>("lastName");
    p.sex = r.required<QString>("sex");
    p.birthDate = r.required<QString>("birthDate");
    p.phones = r.required<QList<WizPhone>>("phones");
    p.dataConsent = r.required<bool>("dataConsent");
    p.smsConsent = r.required<bool>("smsConsent");
    p.callId = r.optional<QString>("callId");
    p.version = r.required<qint64>("version");
    return p;
}

// Uses the keys that fromJson() reads, so a renamed or added field has to change in both.
json::Value WizPatient::toJson() const
{
    // Starting from an array makes a patient without phones write an empty list, not leave the key
    // out.
    json::Value list = json::Value::array();
    for (const WizPhone &phone : phones)
        list.append(json::Writer().add("phone", phone.phone).add("sms", phone.sms).value());
    json::Writer w;
    w.add("id", id)
        .add("documentType", documentType)
        .add("documentNumber", documentNumber)
        .add("firstName", firstName)
        .add("lastName", lastName)
        .add("sex", sex)
        .add("birthDate", birthDate);
    json::Value out = w.value();
    out.insert(QStringLiteral("phones"), list);
    out.insert(QStringLiteral("dataConsent"), dataConsent);
    out.insert(QStringLiteral("smsConsent"), smsConsent);
    // An absent call leaves the key out; no null is written in its place.
    if (callId)
        out.insert(QStringLiteral("callId"), *callId);
    out.insert(QStringLiteral("version"), version);
    return out;
}

QString WizPatient::name() const
{
    // The joining space is added even when one part is empty, and the trimming then removes it: an
    // empty first name with "Gil" gives "Gil". Blanks inside the joined text stay.
    const QString joined = firstName + u' ' + lastName;
    qsizetype start = 0;
    qsizetype end = joined.size();
    while (start < end && isBlank(joined.at(start)))
        ++start;
    while (end > start && isBlank(joined.at(end - 1)))
        --end;
    return joined.mid(start, end - start);
}

// The first phone marked for SMS wins. With none marked the first phone is returned all the same,
// so a result does not show that the number is marked, nor that smsConsent is set.
QString WizPatient::smsPhone() const
{
    for (const WizPhone &phone : phones) {
        if (phone.sms)
            return phone.phone;
    }
    return phones.isEmpty() ? QString() : phones.first().phone;
}

WizBooking WizBooking::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    WizBooking b;
    b.id = r.required<QString>("id");
    b.patientId = r.required<QString>("patientId");
    b.doctorName = r.required<QString>("doctorName");
    b.specialty = r.required<QString>("specialty");
    b.site = r.required<QString>("site");
    b.startsAt = r.required<QString>("startsAt");
    b.status = r.required<QString>("status");
    b.version = r.required<qint64>("version");
    b.specialtyId = r.optional<QString>("specialtyId");
    b.reason = r.optional<QString>("reason");
    b.needsRelocation = r.optional<bool>("needsRelocation");
    b.createdAt = r.optional<QString>("createdAt");
    return b;
}

// Any other status, an unknown one included, counts as not active.
bool WizBooking::active() const
{
    return status == u"scheduled" || status == u"confirmed";
}

// The whole text must match, including case; a booking without a reason is not a priority one.
bool WizBooking::priority() const
{
    return reason && *reason == u"Cita prioritaria";
}

// Text order equals time order only while all values share one format and offset:
// "2030-03-09T08:00" sorts before "2030-03-10T07:00", but a bare "9:00" would sort after "10:00".
// Bookings with equal starts keep their given order.
QList<WizBooking> soonestFirst(QList<WizBooking> bookings)
{
    std::stable_sort(bookings.begin(), bookings.end(),
        [](const WizBooking &a, const WizBooking &b) { return a.startsAt < b.startsAt; });
    return bookings;
}

// The operands are swapped instead of reversing the result of soonestFirst(), so that equal starts
// keep their given order here too.
QList<WizBooking> latestFirst(QList<WizBooking> bookings)
{
    std::stable_sort(bookings.begin(), bookings.end(),
        [](const WizBooking &a, const WizBooking &b) { return b.startsAt < a.startsAt; });
    return bookings;
}

// The braces fill the members by position. All three are texts, so a changed order would still
// compile and put values in the wrong members.
WizReminder WizReminder::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    return {r.required<QString>("kind"), r.required<QString>("dueAt"), r.required<QString>("status")};
}

WizPatients WizPatients::fromJson(const QJsonObject &o)
{
    return {json::Reader(o).required<QList<WizPatient>>("patients")};
}

WizFile WizFile::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    return {r.required<WizPatient>("patient"), r.required<QList<WizBooking>>("bookings")};
}

WizDetail WizDetail::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    return {r.required<WizBooking>("booking"), r.required<QList<WizReminder>>("reminders")};
}

WizReminders WizReminders::fromJson(const QJsonObject &o)
{
    return {json::Reader(o).required<QList<WizReminder>>("reminders")};
}

WizTypified WizTypified::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    return {r.required<QString>("id"), r.optional<QString>("requestId"), r.optional<qint64>("asks")};
}

// Drops only strings of length zero. From {"a": "", "b": " ", "c": null} both b and c are kept,
// and nested objects are not searched.
QJsonObject withoutEmptyTexts(const QJsonObject &fields)
{
    QJsonObject kept;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        // The type is tested first because toString() also gives an empty text for numbers,
        // booleans and null, which would then be dropped.
        if (it.value().isString() && it.value().toString().isEmpty())
            continue;
        kept.insert(it.key(), it.value());
    }
    return kept;
}

} // namespace tarnel
