#pragma once

// The platform's agenda and booking endpoints on a stand-in server: the slots it holds are served by Bogota day
// range; a new booking takes a free slot (refused when the slot is no longer free) and a reschedule moves a
// booking to another free slot, freeing the old one. Tests can refuse, delay or fail each call.

#include "models/colombiatime.h"
#include "support/testplatform.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <chrono>
#include <optional>

namespace agendatest {

using tarnel::testing::Reply;
using tarnel::testing::Request;
using tarnel::testing::TestPlatform;

inline const QString slotsPath = QStringLiteral("/api/appointments/slots");
inline const QString bookingsPath = QStringLiteral("/api/appointments/bookings");

// One slot; `status` "available" or "blocked"; `booked` left out when none.
inline QJsonObject slotJson(const QString &id, const QString &startsAt, const QString &doctorId = QStringLiteral("d-1"),
    const QString &doctorName = QStringLiteral("Dra. Rojas"), const QString &specialtyId = QStringLiteral("esp-ped"),
    const QString &status = QStringLiteral("available"), std::optional<bool> booked = std::nullopt)
{
    QJsonObject o{{"id", id}, {"doctorId", doctorId}, {"doctorName", doctorName}, {"specialtyId", specialtyId},
        {"specialty", specialtyId == u"esp-ped" ? "Pediatría" : "Cardiología"}, {"siteId", "site-1"},
        {"site", "Sede Norte"}, {"startsAt", startsAt}, {"status", status}};
    if (booked)
        o.insert("booked", *booked);
    return o;
}

inline QJsonObject bookingJson(const QString &id, const QJsonObject &slot, const QString &patientId, int version = 1)
{
    return {{"id", id}, {"patientId", patientId}, {"doctorName", slot["doctorName"]}, {"specialty", slot["specialty"]},
        {"specialtyId", slot["specialtyId"]}, {"site", slot["site"]}, {"startsAt", slot["startsAt"]},
        {"status", "scheduled"}, {"version", version}};
}

class Agenda {
public:
    QList<QJsonObject> slots;
    // Failures and waits the test asks for; status 0 lets the agenda decide.
    int slotsStatus = 200;
    QHash<QString, std::chrono::milliseconds> slotsDelay; // by the range's first day
    int bookStatus = 0;
    QByteArray bookAnswer;
    std::chrono::milliseconds bookDelay{0};
    // The bookings made, as the platform answered them.
    QList<QJsonObject> made;

    explicit Agenda(TestPlatform &server)
        : m_server(server)
    {
        server.route("GET", slotsPath, [this](const Request &r) {
            const QString from = r.queryValue(QStringLiteral("from"));
            const QString to = r.queryValue(QStringLiteral("to"));
            QJsonArray list;
            for (const QJsonObject &slot : std::as_const(slots)) {
                const auto start = tarnel::ColombiaTime::date(slot["startsAt"].toString());
                const QString day = start ? tarnel::ColombiaTime::day(*start) : QString();
                if (day >= from && day <= to)
                    list.append(slot);
            }
            const auto wait = slotsDelay.value(from, std::chrono::milliseconds(0));
            if (slotsStatus != 200)
                return Reply::json(slotsStatus, QByteArray(R"({"error":"Agenda no disponible."})")).after(wait);
            return Reply::json(200, QJsonObject{{"slots", list}}).after(wait);
        });
        server.route("POST", bookingsPath, [this](const Request &r) {
            const QJsonObject body = r.json();
            if (bookStatus != 0)
                return Reply::json(bookStatus, bookAnswer).after(bookDelay);
            QJsonObject *slot = take(body["slotId"].toString());
            if (!slot)
                return Reply::json(409, QByteArray(R"({"error":"El cupo ya fue tomado por otro paciente."})"))
                    .after(bookDelay);
            const QJsonObject booking
                = bookingJson(QStringLiteral("bk-%1").arg(made.size() + 1), *slot, body["patientId"].toString());
            made << booking;
            return Reply::json(201, booking).after(bookDelay);
        });
    }

    // Lets the booking `id` (of `patientId`, at `version`) be moved; its current slot is `from` when held here.
    void movable(const QString &id, const QString &patientId, int version, const QString &from = QString())
    {
        m_server.route("POST", bookingsPath + u'/' + id + QStringLiteral("/reschedule"),
            [this, id, patientId, version, from](const Request &r) {
                const QJsonObject body = r.json();
                if (bookStatus != 0)
                    return Reply::json(bookStatus, bookAnswer).after(bookDelay);
                if (body["version"].toInt() != version)
                    return Reply::json(409, QByteArray(R"({"error":"La cita cambió mientras tanto."})"));
                QJsonObject *slot = take(body["slotId"].toString());
                if (!slot)
                    return Reply::json(409, QByteArray(R"({"error":"El cupo ya fue tomado por otro paciente."})"));
                for (QJsonObject &old : slots) {
                    if (old["id"] == from)
                        old.remove("booked");
                }
                const QJsonObject booking = bookingJson(id, *slot, patientId, version + 1);
                made << booking;
                return Reply::json(200, booking).after(bookDelay);
            });
    }

    qsizetype slotRequests() const { return m_server.requests("GET", slotsPath).size(); }
    QList<Request> bookingRequests() const { return m_server.requests("POST", bookingsPath); }

private:
    // The free slot `id`, now booked; null when there is none.
    QJsonObject *take(const QString &id)
    {
        for (QJsonObject &slot : slots) {
            if (slot["id"] == id && slot["status"].toString() != u"blocked" && !slot["booked"].toBool()) {
                slot["booked"] = true;
                return &slot;
            }
        }
        return nullptr;
    }

    TestPlatform &m_server;
};

} // namespace agendatest
