/*
 * Answers the back-office requests of a signed-in client from JSON built in memory. The builder
 * functions make single records, catalogJson() and fileJson() put them together, and Office
 * serialises them into routes on its server, from which the phone model's client loads them. A
 * test changes the data with publish(), which needs the sign-in done by the constructor, and then
 * looks at the client, the server's request log or, through the widget helpers, the screen.
 */
#pragma once

// Shared pieces of the back-office tests: a phone model (fake engine) whose platform client is signed in to a
// stand-in platform of a tenant with the appointments module, and the platform's catalogue, schedule, block and
// booking answers.

#include "appointments/agendatypes.h"
#include "appointments/bookingfile.h"
#include "phone/phonefixture.h"
#include "platform/signedinfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>

namespace appointmentstest {

using namespace phonetest;
using tarnel::testing::Reply;
using tarnel::testing::Request;
using tarnel::testing::TestPlatform;

inline const QStringList reader = {QStringLiteral("appointments.read")};
// booker and manager each add one right to reading, and neither holds the other's, so a test can
// tell the two apart.
inline const QStringList booker = {QStringLiteral("appointments.read"), QStringLiteral("appointments.book")};
inline const QStringList manager = {QStringLiteral("appointments.read"), QStringLiteral("appointments.manage")};
inline const QStringList everything
    = {QStringLiteral("appointments.read"), QStringLiteral("appointments.book"), QStringLiteral("appointments.manage")};

inline QByteArray bytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

inline QJsonObject specialtyJson(const QString &id, const QString &name, int minutes = 20, bool active = true)
{
    return {{"id", id}, {"name", name}, {"slotMinutes", minutes}, {"active", active}, {"version", 1}};
}

inline QJsonObject siteJson(const QString &id, const QString &name)
{
    return {{"id", id}, {"name", name}, {"address", "Calle 10 # 5-20"}, {"active", true}, {"version", 1}};
}

inline QJsonObject doctorJson(const QString &id, const QString &name, const QStringList &specialties)
{
    return {{"id", id}, {"name", name}, {"license", "RM-123"},
        {"specialtyIds", QJsonArray::fromStringList(specialties)}, {"active", true}, {"version", 3}};
}

// A false flag empties its list but keeps the key, and the other records still refer to what was
// left out: without specialties, d1 still lists sp1. The second specialty, sp2, is inactive with
// 5-minute slots, and d2 lists it ahead of the active sp1.
inline QJsonObject catalogJson(bool doctors = true, bool specialties = true, bool sites = true)
{
    QJsonArray d, sp, si;
    if (doctors) {
        d.append(doctorJson("d1", QStringLiteral("Dra. Ruiz"), {"sp1"}));
        d.append(doctorJson("d2", QStringLiteral("Dr. Mora"), {"sp2", "sp1"}));
    }
    if (specialties) {
        sp.append(specialtyJson("sp1", QStringLiteral("Medicina general")));
        sp.append(specialtyJson("sp2", QStringLiteral("Pediatría"), 5, false));
    }
    if (sites)
        si.append(siteJson("s1", QStringLiteral("Sede Norte")));
    return {{"specialties", sp}, {"sites", si}, {"doctors", d}};
}

// The defaults run from 08:00 to 12:00 in steps of 20 minutes, which makes 240 / 20 = 12 slots.
inline QJsonObject templateJson(
    const QString &id, int weekday = 1, const QString &validTo = QStringLiteral("2025-03-31"))
{
    return {{"id", id}, {"doctorId", "d1"}, {"specialtyId", "sp1"}, {"siteId", "s1"}, {"weekday", weekday},
        {"startTime", "08:00"}, {"endTime", "12:00"}, {"slotMinutes", 20}, {"validFrom", "2025-03-01"},
        {"validTo", validTo}, {"active", true}, {"version", 2}};
}

// `affected` is written as given, not worked out from the 24 hours the block covers.
inline QJsonObject blockJson(const QString &id, const QString &doctor = QStringLiteral("d1"), int affected = 12)
{
    return {{"id", id}, {"doctorId", doctor}, {"startsAt", "2025-03-20T13:00:00Z"}, {"endsAt", "2025-03-21T13:00:00Z"},
        {"reason", "Congreso"}, {"affectedSlots", affected}};
}

// Only the start follows the argument; the end stays at 14:20Z, 20 minutes after the default
// start. That default lies inside the span of blockJson().
inline QJsonObject bookingJson(const QString &id, const QString &status = QStringLiteral("scheduled"),
    const QString &startsAt = QStringLiteral("2025-03-20T14:00:00Z"), qint64 version = 7)
{
    return {{"id", id}, {"patientId", "pa1"}, {"patientName", QStringLiteral("Lucía Gómez")}, {"document", "CC 123"},
        {"doctorName", "Dra. Ruiz"}, {"specialty", "Medicina general"}, {"site", "Sede Norte"}, {"startsAt", startsAt},
        {"endsAt", "2025-03-20T14:20:00Z"}, {"status", status}, {"reason", ""}, {"cancelReason", ""},
        {"callerPhone", ""}, {"needsRelocation", false}, {"createdByName", "Ana Pérez"},
        {"createdAt", "2025-03-01T13:00:00Z"}, {"version", version}};
}

// A default `detail` is written as an empty string, not as a JSON null.
inline QJsonObject eventJson(
    const QString &action, const QString &actor = QStringLiteral("Ana Pérez"), const QString &detail = QString())
{
    return {{"at", "2025-03-01T13:00:00Z"}, {"actorName", actor}, {"action", action}, {"detail", detail}};
}

inline QJsonObject fileJson(const QJsonObject &booking, const QJsonArray &events = {}, const QJsonArray &reminders = {})
{
    return {{"booking", booking}, {"events", events}, {"reminders", reminders}};
}

// The platform, the phone model and its client signed in as u1 of a tenant with the appointments module.
struct Office {
    // Members are destroyed in reverse order, so the phone model goes while the server and the
    // environment still exist.
    Environment env;
    TestPlatform server;
    std::unique_ptr<PhoneModel> phone;

    explicit Office(const QStringList &permissions = everything, bool module = true, const QString &mode = "live")
    {
        env.reset();
        const QStringList modules = module ? QStringList{QStringLiteral("appointments")} : QStringList();
        fixture::routeSignIn(server,
            fixture::member("u1", permissions, "1001", "agent", fixture::company("acme", mode)),
            fixture::bytes(fixture::capabilities(modules, modules)));
        // Routed before the sign-in, so that a load set off by it finds its answers.
        routeBackOffice();
        phone = env.model(false);
        fixture::signIn(phone->pbx(), server);
        // From here the log holds only what comes after the sign-in, so loads() starts at 0.
        server.clearRequests();
    }

    // publish() calls this again with other data and relies on the later route being the one that
    // answers. The slots stay an empty list whatever is passed.
    void routeBackOffice(
        const QJsonObject &catalog = catalogJson(), const QJsonArray &templates = {}, const QJsonArray &blocks = {})
    {
        server.route("GET", "/api/appointments/catalog", Reply::json(200, bytes(catalog)));
        server.route("GET", "/api/appointments/slots", Reply::json(200, QByteArray(R"({"slots":[]})")));
        server.route(
            "GET", "/api/appointments/templates", Reply::json(200, bytes(QJsonObject{{"templates", templates}})));
        server.route("GET", "/api/appointments/blocks", Reply::json(200, bytes(QJsonObject{{"blocks", blocks}})));
    }

    // Publishes the back office through a load from the platform.
    void publish(
        const QJsonObject &catalog = catalogJson(), const QJsonArray &templates = {}, const QJsonArray &blocks = {})
    {
        routeBackOffice(catalog, templates, blocks);
        // The load must finish before the log is cleared, or its catalogue request would count in
        // loads().
        tarnel::testing::awaitTask(pbx().loadAppointments(AppointmentQuery()));
        server.clearRequests();
    }

    // Signs in again as another user of the same platform (a new session scope).
    void signInAs(const QString &id, const QStringList &permissions = everything)
    {
        // The login name and password stay the same: the routed answer decides who the user is.
        // The module is on here whatever the constructor was given, and the log is not cleared, so
        // the requests of this login stay in it.
        fixture::routeSignIn(server, fixture::member(id, permissions),
            fixture::bytes(fixture::capabilities({"appointments"}, {"appointments"})));
        tarnel::testing::awaitTask(
            pbx().login(QStringLiteral("ana"), fixture::testPassword, QStringLiteral("acme"), false));
    }

    PhoneModel &model() { return *phone; }
    PBXClient &pbx() { return phone->pbx(); }
    int loads() const { return int(server.requests("GET", QStringLiteral("/api/appointments/catalog")).size()); }
};

// The texts of the labels named `name` under `root`, in layout order.
inline QStringList labelTexts(const QWidget *root, const QString &name)
{
    QStringList texts;
    if (!root)
        return texts;
    for (const QLabel *label : root->findChildren<QLabel *>(name))
        texts << label->text();
    return texts;
}

inline QPushButton *buttonTitled(const QWidget *root, const QString &title)
{
    if (!root)
        return nullptr;
    // The text must match exactly, including an & that marks a shortcut. Hidden buttons are
    // searched too, and the first match wins.
    for (QPushButton *button : root->findChildren<QPushButton *>()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

// Handling one event can queue others, so several rounds are run. It does not wait for a timer or
// a reply that comes later.
inline void settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace appointmentstest
