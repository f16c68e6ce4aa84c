/*
 * Builds appointment records with fixed contents, where the caller picks little more than the ids,
 * and wraps slots and catalog entries into response bodies. Rig prepares the other half: it routes
 * the sign-in, signs a client in and then empties the request log, so slotRequests() counts what
 * happened after setup.
 */
#pragma once

// Appointment answers of the stand-in platform and a signed-in client with a clock the test sets, shared by the
// agenda cache and back-office tests.

#include "platformfixture.h"

#include <QJsonArray>

#include <memory>

namespace appointmentdata {

using namespace fixture;

// Names derive from the ids: doctor "d1" becomes "Dra. d1". The slot starts at 13:00 UTC, two
// hours before the default time in Rig, so a test that needs a future slot must move one of them.
inline QJsonObject slot(const QString &id, const QString &specialty, const QString &doctor)
{
    return {{"id", id}, {"doctorId", doctor}, {"doctorName", QStringLiteral("Dra. ") + doctor},
        {"specialtyId", specialty}, {"specialty", QStringLiteral("Especialidad ") + specialty}, {"siteId", "s1"},
        {"site", "Sede Norte"}, {"startsAt", "2025-03-14T13:00:00Z"}, {"endsAt", "2025-03-14T13:20:00Z"},
        {"status", "open"}};
}

inline QByteArray slotPage(const QList<QJsonObject> &slots)
{
    QJsonArray list;
    for (const QJsonObject &s : slots)
        list.append(s);
    return bytes(QJsonObject{{"slots", list}});
}

inline QJsonObject specialty(const QString &id)
{
    return {{"id", id}, {"name", QStringLiteral("Medicina general")}, {"slotMinutes", 20}, {"active", true},
        {"version", 1}};
}

// Site s1 and the default sp1 match the ids used by templateJson, but the specialty name differs
// from the one slot() derives. The doctors list is empty.
inline QByteArray catalog(const QString &specialtyId = QStringLiteral("sp1"))
{
    return bytes(QJsonObject{{"specialties", QJsonArray{specialty(specialtyId)}},
        {"sites",
            QJsonArray{QJsonObject{
                {"id", "s1"}, {"name", "Sede Norte"}, {"address", "Calle 1"}, {"active", true}, {"version", 1}}}},
        {"doctors", QJsonArray()}});
}

inline QJsonObject templateJson(const QString &id)
{
    return {{"id", id}, {"doctorId", "d1"}, {"specialtyId", "sp1"}, {"siteId", "s1"}, {"weekday", 1},
        {"startTime", "08:00"}, {"endTime", "12:00"}, {"slotMinutes", 20}, {"validFrom", "2025-03-01"},
        {"validTo", "2025-03-31"}, {"active", true}, {"version", 2}};
}

inline QJsonObject blockJson(const QString &id)
{
    return {{"id", id}, {"doctorId", "d1"}, {"startsAt", "2025-03-20T13:00:00Z"}, {"endsAt", "2025-03-21T13:00:00Z"},
        {"reason", "Congreso"}, {"affectedSlots", 12}};
}

inline const QStringList booker = {QStringLiteral("appointments.read"), QStringLiteral("appointments.book")};
inline const QStringList manager
    = {QStringLiteral("appointments.read"), QStringLiteral("appointments.book"), QStringLiteral("appointments.manage")};

// A user of a tenant with the appointments module, signed in to a fresh stand-in platform; `now` is the client's
// clock.
struct Rig {
    explicit Rig(const QStringList &permissions = booker, bool module = true)
    {
        PBXClientOptions options;
        // Reads now at each call, so assigning to it moves the client's time at once. The lambda
        // holds this, so the Rig must stay at its address.
        options.clock = [this] { return now; };
        client = makeClient(dir, false, options);
        // Without the module, it is neither granted nor enabled, while the user's permissions stay
        // as passed.
        const QStringList modules = module ? QStringList{QStringLiteral("appointments")} : QStringList();
        routeSignIn(server, user(QStringLiteral("u1"), permissions), bytes(capabilities(modules, modules)));
        // A failed sign-in does not stop construction, so tests should check this flag first.
        signedIn = signIn(*client, server);
        server.clearRequests();
    }

    QList<Request> slotRequests() const { return server.requests("GET", QStringLiteral("/api/appointments/slots")); }

    // Declared before client, so the folder and the server are destroyed after it.
    QTemporaryDir dir;
    TestPlatform server;
    std::unique_ptr<PBXClient> client;
    bool signedIn = false;
    QDateTime now = QDateTime(QDate(2025, 3, 14), QTime(15, 0), Qt::UTC);
};

} // namespace appointmentdata
