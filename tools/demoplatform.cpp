// A stand-in platform with canned data, and two small helpers, for the screenshot script (tools/screenshots):
//
//   tarnel-demo serve                 serves two platform instances on free loopback ports; prints
//                                     "PORTS <first> <second>" once listening, and runs until its standard
//                                     input closes. Every request is logged on standard error,
//                                     with its body, if any, on the same line.
//                                     With TARNEL_DEMO_SIP_PORT and TARNEL_DEMO_SIP_PASSWORD set, the user's
//                                     extension 1001 is provisioned as a SIP line on 127.0.0.1 at that port
//                                     (UDP) with that password, so the application imports and connects it.
//                                     With TARNEL_DEMO_FORMS=1 the company is a forms tenant with two forms
//                                     and two saved drafts. With TARNEL_DEMO_APPOINTMENTS=1 it is a clinic
//                                     with the appointments module: eight doctors at three sites whose
//                                     weekly agendas fill any period asked for, a few blocked days included.
//                                     Its agent books by phone: a call from 3004445577 is on the platform's
//                                     record, document 52123456 finds a patient with a long name full of
//                                     markup, and any other document finds nobody; new patients and bookings
//                                     are kept for the run (the bookings show on «Mis atenciones», where they
//                                     may be confirmed or cancelled). TARNEL_DEMO_REFUSE="METHOD PATH STATUS"
//                                     refuses the first such write of the wizard or of a booking's actions
//                                     with that status.
//                                     With TARNEL_DEMO_OFFICE=1 as well the user runs the clinic's back
//                                     office: one doctor and one specialty have long names full of markup,
//                                     and that doctor has a weekly schedule and a block.
//                                     With TARNEL_DEMO_CALLBACKS=1 the user may return callbacks: a few callers
//                                     asked for one today, one of them many times, one already tried.
//   tarnel-demo prefs KEY=VALUE...    writes the application's preferences ("true"/"false" as Booleans,
//                                     numbers as numbers, anything else as text)
//   tarnel-demo remember ORIGIN COMPANY USER
//                                     remembers an account for ORIGIN's session restore
//   tarnel-demo grab FILE             saves the X screen as a PNG file
//
// The password is never an argument: the script hands it to `tarnel --store-web-credential` on its input.

#include "support/testplatform.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QScreen>
#include <QSettings>
#include <QSocketNotifier>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace tarnel::testing;

namespace {

// The login reply sets this cookie and /api/auth/me looks up its name and value as separate
// literals, so a change here must be repeated there or the signed-in user gets a 401.
const QByteArray cookie = "demo-session=canned";

// Arrays and objects are serialised as they are; any other kind of value ends as "{}", because
// toObject() gives an empty object for it. The compact form keeps a body on one line.
QByteArray json(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// The SIP line offered to the user, when the script runs a SIP server for it.
struct DemoLine {
    int port = 0;
    QString password;
};

// Both variables are needed. An unset or non-numeric port reads as 0 and counts as no line, just
// as an empty password does. route() calls this once and uses the result for the permission and
// for the SIP routes, so the two agree.
std::optional<DemoLine> demoLine()
{
    const int port = qEnvironmentVariableIntValue("TARNEL_DEMO_SIP_PORT");
    const QString password = qEnvironmentVariable("TARNEL_DEMO_SIP_PASSWORD");
    if (port <= 0 || password.isEmpty())
        return std::nullopt;
    return DemoLine{port, password};
}

bool appointmentsTenant()
{
    return qEnvironmentVariableIntValue("TARNEL_DEMO_APPOINTMENTS") == 1;
}

// The back office's trial: hostile names and a schedule and block to retire.
bool officeUser()
{
    // The office variable has no effect alone: without the appointments tenant there is no clinic
    // for it to manage.
    return appointmentsTenant() && qEnvironmentVariableIntValue("TARNEL_DEMO_OFFICE") == 1;
}

// Tags and an ampersand inside an ordinary name show whether a view treats text as markup; the
// length tries its wrapping and eliding.
const QString officeDoctorName = QStringLiteral(
    "Dr. <b>Sebastián</b> & Asociados Herrera-Villavicencio de los Santos Ruiz Montenegro y Fernández-Castañeda "
    "Villalobos de la Santísima Trinidad Restrepo");
// Besides the tags, this one ends in a single very long word with no space to break at, which a
// layout that wraps only between words cannot fold.
const QString officeSpecialtyName
    = QStringLiteral("Otorrinolaringología pediátrica & <i>cirugía</i> de cabeza y cuello avanzada con "
                     "Wolfeschlegelsteinhausenbergerdorffwolfeschlegelsteinhausenbergerdorff");

bool callbacksUser()
{
    return qEnvironmentVariableIntValue("TARNEL_DEMO_CALLBACKS") == 1;
}

// Builds the body of both the login reply and /api/auth/me. Permissions follow the same
// environment switches as the routes, so that the application is offered what the platform can
// answer. routeWizard also calls it, with false, just to read the name.
QJsonObject demoUser(bool sip)
{
    QJsonArray permissions{"phone.use", "crm.read", "history.read"};
    if (sip)
        permissions.append("sip.read");
    if (appointmentsTenant()) {
        permissions.append("appointments.read");
        permissions.append("appointments.book");
    }
    if (officeUser())
        permissions.append("appointments.manage");
    if (callbacksUser())
        permissions.append("callbacks.read");
    // Other canned data repeats these values: "u-laura" is the owner of the saved drafts, and
    // extension 1001 is the agent's end of the calls in routeHistory, routeCallbacks and
    // demoPhone.
    return {{"id", "u-laura"}, {"name", QStringLiteral("Laura Gómez")}, {"role", "agent"}, {"extension", "1001"},
        {"permissions", permissions},
        {"company",
            QJsonObject{{"slug", "clinica-norte"}, {"name", QStringLiteral("Clínica Norte")}, {"mode", "live"}}}};
}

// Starts from a complete set of defaults and lays `extra` over it, so each field carries the
// common keys even when the caller names only a few.
QJsonObject demoField(const QString &key, const QString &label, const QString &kind, const QJsonObject &extra = {})
{
    QJsonObject f{{"key", key}, {"label", label}, {"kind", kind}, {"required", false}, {"section", ""}, {"whenKey", ""},
        {"whenValue", ""}};
    // insert() replaces a key that is already there: {"required", true} overrides the default
    // false, while a key such as "help" or "options" is simply added.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        f.insert(it.key(), it.value());
    return f;
}

// The forms of a forms tenant: an attention record in three modules and a short survey.
QJsonArray demoForms()
{
    const QJsonObject patient{{"module", "paciente"}};
    // Each "module" value must be a key of the `modules` array below. "detalle" is tied to the
    // answer "Queja" of "motivo", so that text has to stay spelled exactly as in the option list.
    // The order here is not the grouping: "datos" comes late but belongs to "paciente".
    const QJsonArray attentionFields{
        demoField(
            "nombre", QStringLiteral("Nombre del paciente"), "text", {{"module", "paciente"}, {"required", true}}),
        demoField("documento", QStringLiteral("Documento de identidad"), "text",
            {{"module", "paciente"}, {"required", true}, {"help", QStringLiteral("Como aparece en la cédula.")}}),
        demoField("telefono", QStringLiteral("Teléfono de contacto"), "tel",
            {{"module", "paciente"}, {"source", "call.from"}}),
        demoField("motivo", QStringLiteral("Motivo de la llamada"), "select",
            {{"module", "motivo"}, {"required", true},
                {"options", QJsonArray{"Cita nueva", "Cambio de cita", "Resultados", "Queja"}}}),
        demoField("detalle", QStringLiteral("Detalle de la queja"), "textarea",
            {{"module", "motivo"}, {"requiredWhen", QJsonObject{{"key", "motivo"}, {"values", QJsonArray{"Queja"}}}}}),
        demoField("canales", QStringLiteral("Canales de respuesta"), "multiselect",
            {{"module", "motivo"}, {"options", QJsonArray{"Llamada", "WhatsApp", QStringLiteral("Correo")}}}),
        demoField("datos", QStringLiteral("Autoriza el tratamiento de datos"), "checkbox", {{"module", "paciente"}}),
        demoField(
            "fecha", QStringLiteral("Fecha de seguimiento"), "date", {{"module", "seguimiento"}, {"default", ""}}),
    };
    // The third module carries a condition on the field "motivo", so renaming that field means
    // changing it here and in the requiredWhen of "detalle" as well.
    const QJsonArray modules{
        QJsonObject{{"key", "paciente"}, {"title", QStringLiteral("Datos del paciente")}},
        QJsonObject{{"key", "motivo"}, {"title", QStringLiteral("Motivo")}},
        QJsonObject{{"key", "seguimiento"}, {"title", QStringLiteral("Seguimiento")},
            {"when", QJsonObject{{"key", "motivo"}, {"op", "filled"}}}},
    };
    const QJsonObject attention{{"name", QStringLiteral("Registro de atención")}, {"icon", "doc.text"},
        {"roles", QJsonArray{"agent"}}, {"fields", attentionFields}, {"modules", modules}, {"launch", "call"}};
    // The survey has neither modules nor a launch rule, so it covers the plain case beside the
    // three-module record; its fields keep the empty section and conditions from demoField.
    const QJsonObject survey{{"name", QStringLiteral("Encuesta de satisfacción")}, {"icon", "star"},
        {"roles", QJsonArray{"agent"}},
        {"fields",
            QJsonArray{demoField("nota", QStringLiteral("¿Qué tan satisfecho quedó el paciente?"), "radio",
                           {{"options", QJsonArray{"1", "2", "3", "4", "5"}}}),
                demoField("comentario", QStringLiteral("Comentario"), "textarea")}}};
    return {QJsonObject{{"id", "registro"}, {"version", 4}, {"active", true}, {"published", attention}},
        QJsonObject{{"id", "encuesta"}, {"version", 1}, {"active", true}, {"published", survey}}};
}

// The ids "registro" and "encuesta" tie three things together: the form list, the path of each
// entries route and the formId inside each draft. They have to change together.
void routeForms(TestPlatform &server)
{
    const QJsonArray forms = demoForms();
    server.route("GET", "/api/forms/", Reply::json(200, json(forms)));
    // Two drafts by the demo user, one linked to a call and one with an empty callId, so both
    // kinds of draft can be seen. Their values fill in just the name, leaving the other required
    // fields open.
    server.route("GET", "/api/forms/registro/entries",
        Reply::json(200,
            json(QJsonArray{QJsonObject{{"id", "e-2041"}, {"actorId", "u-laura"},
                                {"callId", "9b1e0c55-2f4d-4b8e-a1f3-7c2d41a0e9d3"}, {"status", "draft"},
                                {"formId", "registro"}, {"updatedAt", "2026-12-16T14:32:10Z"},
                                {"values", QJsonObject{{"nombre", QStringLiteral("Marta Lucía Restrepo")}}}},
                QJsonObject{{"id", "e-2038"}, {"actorId", "u-laura"}, {"callId", ""}, {"status", "draft"},
                    {"formId", "registro"}, {"updatedAt", "2026-12-15T21:05:44Z"},
                    {"values", QJsonObject{{"nombre", QStringLiteral("Jorge Iván Cárdenas")}}}}})));
    server.route("GET", "/api/forms/encuesta/entries", Reply::json(200, QByteArray("[]")));
}

// Today's calls of the history page, newest first, with the detail of each: a mix of answered, missed, outbound
// and internal calls at times spread over the day before now.
void routeHistory(TestPlatform &server)
{
    // An empty name means that none is known, and the key is then left out of the JSON instead of
    // being sent empty. `queued` is in seconds, and 0 means that the call never entered the queue.
    struct Canned {
        const char *direction;
        const char *from;
        const char *fromName;
        const char *to;
        const char *toName;
        int minutesAgo;
        int queued;
        int talk; // seconds; -1 not answered
        const char *reason;
    };
    // Rows are in order of growing minutesAgo, which is what makes the list newest first; nothing
    // sorts it later. Ids come from the position, and routeCallbacks refers to "call-7", so a row
    // inserted above the seventh changes which call that is.
    const Canned canned[] = {
        {"inbound", "+573104567890", "", "1001", "Laura Gómez", 12, 8, 184, "hangup"},
        {"inbound", "+573157778899", "", "", "", 27, 65, -1, "queue_timeout"},
        {"outbound", "1001", "Laura Gómez", "3209876543", "", 41, 0, 95, "hangup"},
        {"inbound", "+576015550199", "", "1002", "Carlos Ruiz", 58, 14, 412, "hangup"},
        {"internal", "1003", "Marta Díaz", "1001", "Laura Gómez", 75, 0, 48, "hangup"},
        {"inbound", "+573001234567", "", "", "", 96, 4, -1, "callback_requested"},
        {"outbound", "1001", "Laura Gómez", "3012223344", "", 130, 0, -1, "no_answer"},
        {"inbound", "+573186660011", "", "1001", "Laura Gómez", 170, 22, 3725, "hangup"},
        {"inbound", "+573112345678", "", "1004", "Andrés Mora", 205, 9, 61, "hangup"},
        {"inbound", "+573145550123", "", "", "", 240, 31, -1, "outside_hours"},
    };
    // Read once while the routes are set up, so all times are measured from the same instant and
    // stay fixed for the whole run.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto iso = [](const QDateTime &t) { return t.toString(Qt::ISODateWithMs); };
    QJsonArray calls;
    int n = 0;
    for (const Canned &c : canned) {
        ++n;
        const QString id = QStringLiteral("call-%1").arg(n);
        const QDateTime created = now.addSecs(-60 * c.minutesAgo);
        QJsonObject call{{"id", id}, {"direction", c.direction}, {"from", c.from}, {"to", c.to}, {"state", "ended"},
            {"createdAt", iso(created)}, {"endReason", c.reason}};
        // Tests the first character, so an empty string leaves the key out. The same test guards
        // toName.
        if (*c.fromName)
            call.insert("fromName", QString::fromUtf8(c.fromName));
        if (*c.toName)
            call.insert("toName", QString::fromUtf8(c.toName));
        QJsonArray events{
            QJsonObject{{"id", id + "-e1"}, {"type", "call.created"}, {"at", iso(created)}, {"actor", "pbx"}}};
        QJsonArray attempts;
        // The end of a call nobody answered: two seconds before the queue plus the wait. The
        // second row, with 65 seconds queued, ends 67 seconds after it was created. Answered calls
        // replace this value below.
        QDateTime end = created.addSecs(c.queued + 2);
        // Only the inbound rows have a wait, so outbound and internal calls get no queue event and
        // their event ids go from e1 to e3 or e4.
        if (c.queued > 0) {
            call.insert("queueEnteredAt", iso(created.addSecs(2)));
            events.append(QJsonObject{
                {"id", id + "-e2"}, {"type", "call.queue_entered"}, {"at", iso(created.addSecs(2))}, {"actor", "ivr"}});
        }
        if (c.talk >= 0) {
            // In the first row the answer comes 8 + 2 = 10 seconds after creation and the end 184
            // seconds later, 194 seconds after creation. A talk time of 0 would still count as
            // answered; only a negative one does not.
            const QDateTime answered = created.addSecs(c.queued + 2);
            end = answered.addSecs(c.talk);
            call.insert("answeredAt", iso(answered));
            // Wrapped in a QByteArray so that the text is compared and not the pointers.
            if (QByteArray(c.direction) == "inbound") {
                // A colleague's phone rings out first, then the answering extension is offered the
                // call three seconds before it answers. With the shortest wait here, 8 seconds,
                // the first offer falls exactly on the queue entry; an answered inbound row with
                // less would show an offer made before the call was queued.
                attempts.append(QJsonObject{
                    {"extension", "1005"}, {"offeredAt", iso(answered.addSecs(-8))}, {"result", "ring_timeout"}});
                attempts.append(QJsonObject{{"extension", c.to}, {"offeredAt", iso(answered.addSecs(-3))},
                    {"answeredAt", iso(answered)}, {"result", "answered"}});
            }
            // The party that answered is the one called: the extension for inbound and internal
            // calls, the dialled number for outbound ones. The fallback to 1001 covers a row
            // without a destination.
            events.append(QJsonObject{{"id", id + "-e3"}, {"type", "call.answered"}, {"at", iso(answered)},
                {"actor", QString::fromUtf8(*c.to ? c.to : "1001")}});
        }
        call.insert("endedAt", iso(end));
        events.append(QJsonObject{
            {"id", id + "-e4"}, {"type", "call.ended"}, {"at", iso(end)}, {"actor", "pbx"}, {"reason", c.reason}});
        calls.append(call);
        // The detail holds the same call object as the list, plus its events and attempts, so the
        // two pages cannot disagree about a call.
        server.route("GET", QStringLiteral("/api/history/") + id,
            Reply::json(200, json(QJsonObject{{"call", call}, {"events", events}, {"attempts", attempts}})));
    }
    server.route("GET", "/api/history", Reply::json(200, json(QJsonObject{{"calls", calls}})));
}

// Today's callback requests: a caller who asked seven times (a name recorded on some), one tried once without
// an answer, and one who asked once.
void routeCallbacks(TestPlatform &server)
{
    struct Canned {
        const char *from;
        const char *name; // empty: none given
        int minutesAgo;
        bool audio;
    };
    // Rows are grouped by caller and sent in this order, so the list as a whole is not newest
    // first: the request of 60 minutes ago follows the one of 185. The repeated number comes with
    // a full name, a shorter one and none.
    const Canned canned[] = {
        {"+573001234567", "Marta Restrepo", 20, true},
        {"+573001234567", "", 45, false},
        {"+573001234567", "Marta Restrepo", 70, true},
        {"+573001234567", "", 95, false},
        {"+573001234567", "Marta", 120, true},
        {"+573001234567", "", 150, false},
        {"+573001234567", "", 185, false},
        {"+573157778899", "Jorge Pérez", 60, true},
        {"+576015550199", "", 140, false},
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto iso = [](const QDateTime &t) { return t.toString(Qt::ISODateWithMs); };
    QJsonArray entries;
    int n = 0;
    for (const Canned &c : canned) {
        ++n;
        const QDateTime created = now.addSecs(-60 * c.minutesAgo);
        QJsonObject call{{"id", QStringLiteral("cb-%1").arg(n)}, {"from", c.from}, {"to", "1001"},
            {"direction", "inbound"}, {"createdAt", iso(created)}, {"endedAt", iso(created.addSecs(40))}};
        if (*c.name)
            call.insert("callbackName", QString::fromUtf8(c.name));
        // The recording's name is independent of the typed name; it follows the entry's number, as
        // in "cb-1.wav".
        if (c.audio)
            call.insert("callbackNameAudio", QStringLiteral("cb-%1.wav").arg(n));
        QJsonArray attempts;
        // Only this caller has been called back. The attempt is placed 1200 seconds after the
        // request, so for a request made 60 minutes ago it lies 40 minutes in the past.
        if (QByteArray(c.from) == "+573157778899") {
            attempts.append(QJsonObject{{"callId", "call-7"}, {"actor", QStringLiteral("Laura Gómez")},
                {"result", QStringLiteral("Timbró hasta el final")}, {"disposition", "no_answer"},
                {"at", iso(created.addSecs(1200))}});
        }
        entries.append(QJsonObject{{"call", call}, {"attempts", attempts}});
    }
    server.route("GET", "/api/callbacks", Reply::json(200, json(QJsonObject{{"entries", entries}, {"more", false}})));
}

// ---- The clinic's agenda

struct DemoDoctor {
    // Ids are plain ASCII and are read as Latin-1, while names are UTF-8. The id also starts each
    // slot id, which demoSlot takes apart again.
    const char *id;
    const char *name;
    const char *specialty;
    // Per weekday (Qt's 1 Monday ... 7 Sunday): the site, the first hour and the number of slots; none when 0.
    struct Day {
        // Compared directly with QDate::dayOfWeek(). The hour is Bogota wall time, and demoSlots
        // turns it into UTC.
        int weekday;
        const char *site;
        int hour;
        int slots;
    };
    // Keep at most one entry per weekday for a doctor: slot numbers start again at 0 for each
    // entry, so two on the same day would produce the same slot ids twice.
    QList<Day> days;
    // The length of each slot, and also the distance from one start to the next, so slots follow
    // each other without gaps.
    int minutes;
};

// Id and display name. The list is built at the first call and lives until the program ends, so
// callers may keep the reference.
const QList<std::pair<const char *, const char *>> &demoSpecialties()
{
    static const QList<std::pair<const char *, const char *>> list{{"sp-general", "Medicina general"},
        {"sp-pediatria", "Pediatría"}, {"sp-gineco", "Ginecología"}, {"sp-derma", "Dermatología"},
        {"sp-cardio", "Cardiología"}};
    return list;
}

const QList<std::pair<const char *, const char *>> &demoSites()
{
    static const QList<std::pair<const char *, const char *>> list{
        {"site-norte", "Sede Norte"}, {"site-chapinero", "Sede Chapinero"}, {"site-suba", "Sede Suba"}};
    return list;
}

// The single source for the weekly agendas: demoCatalog lists these doctors and demoSlots
// multiplies their days over the dates asked for. For example, 15 slots of 20 minutes from 7 fill
// the morning until 12:00. The specialty and site ids must exist in the two lists above, or nameOf
// shows the bare id.
const QList<DemoDoctor> &demoDoctors()
{
    static const QList<DemoDoctor> list{
        {"d-arango", "Dra. Camila Arango", "sp-general",
            {{1, "site-norte", 7, 15}, {2, "site-norte", 7, 15}, {3, "site-norte", 7, 15}, {4, "site-norte", 7, 15},
                {5, "site-norte", 7, 15}},
            20},
        {"d-botero", "Dr. Andrés Botero", "sp-pediatria",
            {{1, "site-norte", 8, 12}, {2, "site-chapinero", 14, 12}, {3, "site-norte", 8, 12},
                {4, "site-chapinero", 14, 12}, {5, "site-norte", 8, 12}},
            20},
        {"d-cardenas", "Dra. Lucía Cárdenas", "sp-gineco",
            {{1, "site-chapinero", 13, 8}, {2, "site-chapinero", 13, 8}, {3, "site-chapinero", 13, 8},
                {4, "site-chapinero", 13, 8}},
            30},
        {"d-duarte", "Dr. Felipe Duarte", "sp-general",
            {{1, "site-suba", 7, 12}, {2, "site-suba", 7, 12}, {3, "site-suba", 7, 12}, {4, "site-suba", 7, 12},
                {5, "site-suba", 7, 12}, {6, "site-suba", 7, 12}},
            20},
        {"d-escobar", "Dra. Natalia Escobar", "sp-derma", {{2, "site-norte", 8, 8}, {4, "site-norte", 8, 8}}, 30},
        {"d-franco", "Dr. Julián Franco", "sp-cardio", {{3, "site-chapinero", 7, 8}, {5, "site-chapinero", 7, 8}}, 30},
        {"d-gomez", "Dra. Valentina Gómez", "sp-pediatria",
            {{1, "site-suba", 13, 12}, {2, "site-suba", 13, 12}, {3, "site-suba", 13, 12}, {4, "site-suba", 13, 12},
                {5, "site-suba", 13, 12}},
            20},
        {"d-herrera", "Dr. Mateo Herrera", "sp-general", {{6, "site-chapinero", 8, 12}}, 20},
    };
    return list;
}

// A linear search, enough for lists this short. An unknown id comes back unchanged, so a mistyped
// id shows up in the pictures instead of as an empty name.
QString nameOf(const QList<std::pair<const char *, const char *>> &list, const QString &id)
{
    for (const auto &[key, name] : list) {
        if (id == QLatin1String(key))
            return QString::fromUtf8(name);
    }
    return id;
}

QJsonObject demoCatalog()
{
    QJsonArray specialties, sites, doctors;
    // These all say 20 minutes, but the agenda does not read it: demoSlots uses the doctor's own
    // slot length, which is 30 for some.
    for (const auto &[id, name] : demoSpecialties())
        specialties.append(QJsonObject{
            {"id", id}, {"name", QString::fromUtf8(name)}, {"slotMinutes", 20}, {"active", true}, {"version", 1}});
    if (officeUser())
        specialties.append(QJsonObject{{"id", "sp-otorrino"}, {"name", officeSpecialtyName}, {"slotMinutes", 20},
            {"active", true}, {"version", 1}});
    // An inactive specialty, so that the catalogue has one that is no longer on offer. No doctor
    // refers to it.
    specialties.append(QJsonObject{{"id", "sp-nutricion"}, {"name", QStringLiteral("Nutrición")}, {"slotMinutes", 30},
        {"active", false}, {"version", 2}});
    for (const auto &[id, name] : demoSites())
        sites.append(QJsonObject{
            {"id", id}, {"name", QString::fromUtf8(name)}, {"address", "Bogotá"}, {"active", true}, {"version", 1}});
    // First, so that its row shows without scrolling.
    if (officeUser())
        doctors.append(QJsonObject{{"id", "d-villavicencio"}, {"name", officeDoctorName}, {"license", "RM-1022"},
            {"specialtyIds", QJsonArray{"sp-otorrino"}}, {"active", true}, {"version", 1}});
    for (const DemoDoctor &doctor : demoDoctors())
        doctors.append(QJsonObject{{"id", doctor.id}, {"name", QString::fromUtf8(doctor.name)}, {"license", "RM-1020"},
            {"specialtyIds", QJsonArray{doctor.specialty}}, {"active", true}, {"version", 1}});
    // Inactive too, and absent from demoDoctors(), so this doctor appears in the catalogue but has
    // no slots.
    doctors.append(QJsonObject{{"id", "d-ibanez"}, {"name", QStringLiteral("Dr. Tomás Ibáñez")}, {"license", "RM-1021"},
        {"specialtyIds", QJsonArray{"sp-general"}}, {"active", false}, {"version", 4}});
    return {{"specialties", specialties}, {"sites", sites}, {"doctors", doctors}};
}

// The slots of the Bogota days `from` to `to` (at most 62): the fuller the nearer the day, two weeks of
// vacation for the dermatologist and a congress day for the cardiologist in every month.
QJsonArray demoSlots(const QDate &from, const QDate &to, const QString &doctorFilter, const QString &specialtyFilter,
    const QString &siteFilter)
{
    QJsonArray slots;
    // The date in Bogota, five hours behind UTC: at 03:00 UTC on the 10th it is still 22:00 on the
    // 9th there. Using the UTC date would move the occupancy bands a day early each evening.
    const QDate today = QDateTime::currentDateTimeUtc().addSecs(-5 * 3600).date();
    // Offsets 0 to 61 are served, so a longer period is cut short without an error. If either date
    // is invalid the loop does not run and the list is empty, which is how missing or malformed
    // dates in a request end.
    for (QDate date = from; date.isValid() && date <= to && from.daysTo(date) < 62; date = date.addDays(1)) {
        for (const DemoDoctor &doctor : demoDoctors()) {
            for (const DemoDoctor::Day &day : doctor.days) {
                if (day.weekday != date.dayOfWeek())
                    continue;
                const QString doctorId = QString::fromLatin1(doctor.id), siteId = QString::fromLatin1(day.site),
                              specialtyId = QString::fromLatin1(doctor.specialty);
                // An empty filter lets everything through; the ones that are set must all match.
                if ((!doctorFilter.isEmpty() && doctorFilter != doctorId)
                    || (!specialtyFilter.isEmpty() && specialtyFilter != specialtyId)
                    || (!siteFilter.isEmpty() && siteFilter != siteId))
                    continue;
                // The 10th to the 23rd, both included, is 14 days. It goes by the day of the
                // month, so it recurs in any month asked for.
                const bool vacation = doctorId == u"d-escobar" && date.day() >= 10 && date.day() <= 23;
                // Two neighbouring dates, while this doctor works on Wednesdays and Fridays: at
                // most one of them meets an agenda day, and in some months neither does.
                const bool congress = doctorId == u"d-franco" && date.day() >= 12 && date.day() <= 13;
                // Whole days from today, negative for the past. It picks the percentage of taken
                // slots below: 92 for past days, 85 for today and the next two, 68 up to day 7, 45
                // up to day 14 and 22 beyond.
                const qint64 ahead = today.daysTo(date);
                // Near days are nearly full; the next weeks fill as they come closer.
                const int fill = ahead < 0 ? 92 : ahead < 3 ? 85 : ahead < 8 ? 68 : ahead < 15 ? 45 : 22;
                // Example: slot 4 of a 20-minute agenda that starts at 7 begins 80 minutes later,
                // at 08:20 in Bogota, and is sent as 13:20 UTC.
                for (int k = 0; k < day.slots; ++k) {
                    // Bogota is UTC-5: its wall time plus five hours is UTC.
                    const QDateTime start
                        = QDateTime(date, QTime(day.hour, 0), Qt::UTC).addSecs(5 * 3600 + k * doctor.minutes * 60);
                    // Stands in for a random draw that repeats: the same doctor, date and number
                    // give the same hash throughout the run. The agenda thus looks the same at
                    // each request, and demoSlot sees the same taken slots as the list did. The
                    // remainder by 100 is compared with the fill, so with 85 the values 0 to 84
                    // are taken.
                    const uint hash
                        = qHash(QStringLiteral("%1|%2|%3").arg(doctorId, date.toString(Qt::ISODate)).arg(k));
                    // demoSlot reads this id from its end, so the date must stay free of hyphens
                    // and the number must come last.
                    QJsonObject slot{{"id", QStringLiteral("%1-%2-%3").arg(doctorId, date.toString("yyyyMMdd")).arg(k)},
                        {"doctorId", doctorId}, {"doctorName", QString::fromUtf8(doctor.name)},
                        {"specialtyId", specialtyId}, {"specialty", nameOf(demoSpecialties(), specialtyId)},
                        {"siteId", siteId}, {"site", nameOf(demoSites(), siteId)},
                        {"startsAt", start.toString(Qt::ISODate)},
                        {"endsAt", start.addSecs(doctor.minutes * 60).toString(Qt::ISODate)},
                        {"status", vacation || congress ? "blocked" : "available"}};
                    // A blocked slot gets a reason and is not drawn as taken. A taken one keeps
                    // the status "available" and only gains the "booked" flag, so whoever wants a
                    // free slot has to check both.
                    if (vacation)
                        slot.insert("blockReason", QStringLiteral("Vacaciones"));
                    else if (congress)
                        slot.insert("blockReason", QStringLiteral("Congreso de cardiología"));
                    else if (int(hash % 100) < fill)
                        slot.insert("booked", true);
                    slots.append(slot);
                }
            }
        }
    }
    return slots;
}

// The caller who rings the agent in the wizard's pictures, and the document that finds a patient.
const QString demoCaller = QStringLiteral("3004445577");
// The search compares its whole text with this, so part of the number finds nobody.
const QString foundDocument = QStringLiteral("52123456");

// Built afresh at each call, with fixed contents. An update through PUT is answered but not
// stored, so later searches return this same record at version 3. The id is also written out in
// two route paths of routeWizard.
QJsonObject demoPatient()
{
    // A hostile name: markup and "&" must show as typed, and its length must not widen the wizard.
    return {{"id", "p-angeles"}, {"documentType", "CC"}, {"documentNumber", foundDocument},
        {"firstName", QStringLiteral("<b>María de los Ángeles</b> & Co.")},
        {"lastName", QStringLiteral("Fernández-Castañeda Villalobos de la Santísima Trinidad Restrepo")}, {"sex", "F"},
        {"birthDate", "1984-03-07"}, {"phones", QJsonArray{QJsonObject{{"phone", demoCaller}, {"sms", true}}}},
        {"dataConsent", true}, {"smsConsent", true}, {"version", 3}};
}

// TARNEL_DEMO_REFUSE="METHOD PATH STATUS" (e.g. "POST /api/appointments/patients 500"): the first such request
// of the wizard's writes is refused with that status, so that a trial sees how the application takes an error
// in the middle of its flow; the requests after it are answered as usual.
struct Refusal {
    QByteArray method;
    QString path;
    int status = 0;
    // Set at the first match. The object is shared by all the wrapped handlers, so one request is
    // refused in the whole run, not one per route.
    bool spent = false;
};

// Returns null, meaning that nothing is refused, unless there are exactly three words and the last
// is a number of at least 400. A word that is not a number reads as 0 and so disables the refusal
// too.
std::shared_ptr<Refusal> demoRefusal()
{
    const QStringList parts = qEnvironmentVariable("TARNEL_DEMO_REFUSE").split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 3 || parts.at(2).toInt() < 400)
        return nullptr;
    return std::make_shared<Refusal>(Refusal{parts.at(0).toLatin1(), parts.at(1), parts.at(2).toInt()});
}

// Wraps a handler so that it can be refused once. A refused request does not reach the handler, so
// nothing is stored, and sending the same request again goes through. With a null refusal the
// wrapper just passes the request on.
Handler refusable(const std::shared_ptr<Refusal> &refusal, Handler handler)
{
    // Both captures are copies, because the returned function is called long after the caller's
    // variables are gone; the shared pointer keeps `spent` common to all copies.
    return [refusal, handler](const Request &request) {
        if (refusal && !refusal->spent && request.method == refusal->method && request.path == refusal->path) {
            refusal->spent = true;
            return Reply::json(refusal->status,
                json(QJsonObject{{"error", QStringLiteral("La plataforma de demostración rechazó esta solicitud")}}));
        }
        return handler(request);
    };
}

// The slot of one id ("<doctor>-<yyyyMMdd>-<n>"), as the agenda offers it; empty when there is none.
QJsonObject demoSlot(const QString &id)
{
    // Doctor ids contain a hyphen themselves, so the last two parts are taken as date and number
    // and the rest is joined again: "d-arango-20261214-3" gives "d-arango", 2026-12-14 and 3.
    const QStringList parts = id.split(u'-');
    if (parts.size() < 3)
        return {};
    const QDate date = QDate::fromString(parts.at(parts.size() - 2), QStringLiteral("yyyyMMdd"));
    const QString doctor = parts.mid(0, parts.size() - 2).join(u'-');
    // Generates the doctor's whole day again and looks for the exact id, so nothing has to be
    // remembered about slots already shown. A date that does not parse, a day off or a number past
    // the last slot ends in the empty object.
    for (const QJsonValue &slot : demoSlots(date, date, doctor, {}, {})) {
        if (slot.toObject().value("id").toString() == id)
            return slot.toObject();
    }
    return {};
}

// The wizard's side of the clinic: the patient search, the patient's file, new patients and bookings kept for
// the run, and typifications taken as sent.
void routeWizard(TestPlatform &server)
{
    const std::shared_ptr<Refusal> refusal = demoRefusal();
    // The patients created in the run. The handlers outlive this function, so they share ownership
    // of the list; the search, the patient's file and the booking all read from it.
    auto registered = std::make_shared<QList<QJsonObject>>();
    server.route("GET", "/api/appointments/patients", [registered](const Request &request) {
        const QString q = request.queryValue("q");
        // The fixed patient comes first, followed by the run's own patients whose document is
        // exactly the same.
        QJsonArray found = q == foundDocument ? QJsonArray{demoPatient()} : QJsonArray{};
        for (const QJsonObject &patient : *registered) {
            if (patient.value("documentNumber").toString() == q)
                found.append(patient);
        }
        return Reply::json(200, json(QJsonObject{{"patients", found}}));
    });
    // A fixed reply made at start-up, so this file's bookings stay empty whatever is booked during
    // the run.
    server.route("GET", "/api/appointments/patients/p-angeles",
        Reply::json(200, json(QJsonObject{{"patient", demoPatient()}, {"bookings", QJsonArray{}}})));
    server.route("PUT", "/api/appointments/patients/p-angeles", refusable(refusal, [](const Request &request) {
        QJsonObject patient = request.json();
        // Sends back what was received with the version raised by one, as after a save: version 3
        // returns as 4.
        patient.insert("version", patient.value("version").toInteger() + 1);
        return Reply::json(200, json(patient));
    }));
    server.route("POST", "/api/appointments/patients", refusable(refusal, [registered](const Request &request) {
        QJsonObject patient = request.json();
        // Id and version are set here and replace any the application sent. The list only grows,
        // so its size plus one gives a new id each time: p-new-1, p-new-2 and so on.
        patient.insert("id", QStringLiteral("p-new-%1").arg(registered->size() + 1));
        patient.insert("version", 1);
        registered->append(patient);
        return Reply::json(201, json(patient));
    }));
    auto booked = std::make_shared<QList<QJsonObject>>();
    // A new patient's file (no bookings yet), and the file of a booking made in the run, whose confirmation SMS
    // the agent may send, and which may be confirmed or cancelled from «Mis atenciones».
    server.routeOthers([registered, booked, refusal](const Request &request) {
        // The ids of these files are made up during the run, so their paths cannot be registered
        // beforehand and are compared here on each request.
        for (const QJsonObject &patient : *registered) {
            if (request.method == "GET"
                && request.path == QStringLiteral("/api/appointments/patients/") + patient.value("id").toString())
                return Reply::json(200, json(QJsonObject{{"patient", patient}, {"bookings", QJsonArray{}}}));
        }
        // Taken by reference on purpose: the actions change the stored booking, and the list and
        // the next read then show the change.
        for (QJsonObject &booking : *booked) {
            const QString path = QStringLiteral("/api/appointments/bookings/") + booking.value("id").toString();
            if (request.method == "GET" && request.path == path) {
                return Reply::json(200,
                    json(QJsonObject{{"booking", booking}, {"events", QJsonArray{}},
                        {"reminders", booking.value("reminders").toArray()}}));
            }
            const QString action = request.path.mid(path.size());
            if (request.method == "POST" && action == u"/sms") {
                // The wrapper is built and called at once, within the loop, so the reference to
                // the booking remains valid. Keeping this function for later would not be safe,
                // since a new booking may move the list's elements.
                return refusable(refusal, [&booking](const Request &) {
                    QJsonArray reminders = booking.value("reminders").toArray();
                    reminders.append(QJsonObject{{"kind", "confirmation"},
                        {"dueAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}, {"status", "pending"}});
                    // Stored in the booking as well as returned, so that reading the booking again
                    // shows the pending reminder.
                    booking.insert("reminders", reminders);
                    return Reply::json(200, json(QJsonObject{{"reminders", reminders}}));
                })(request);
            }
            if (request.method != "POST" || (action != u"/confirm" && action != u"/cancel"))
                continue;
            return refusable(refusal, [&booking, action](const Request &asked) {
                // The caller must name the version it last saw; an older one gets 409 and changes
                // nothing. Versions start at 1 and a missing one reads as 0, so leaving it out is
                // a conflict as well.
                if (asked.json().value("version").toInteger() != booking.value("version").toInteger())
                    return Reply::json(409, json(QJsonObject{{"error", QStringLiteral("La versión cambió.")}}));
                booking.insert("status", action == u"/confirm" ? "confirmed" : "cancelled");
                if (action == u"/cancel")
                    booking.insert("cancelReason", asked.json().value("reason"));
                // The next action must use the version returned here: after a first confirmation
                // it is 2, and a cancellation sent with 1 is turned down.
                booking.insert("version", booking.value("version").toInteger() + 1);
                return Reply::json(200, json(booking));
            })(request);
        }
        return Reply::json(404, QByteArray("{\"error\":\"no route\"}"));
    });
    // Returns the run's bookings in the order they were made, with no filtering by the request.
    server.route("GET", "/api/appointments/bookings", [booked](const Request &) {
        QJsonArray list;
        for (const QJsonObject &booking : *booked)
            list.append(booking);
        return Reply::json(200, json(QJsonObject{{"bookings", list}}));
    });
    server.route("POST", "/api/appointments/bookings", refusable(refusal, [booked, registered](const Request &request) {
        const QJsonObject asked = request.json();
        const QJsonObject slot = demoSlot(asked.value("slotId").toString());
        // Three cases share this answer: no such slot, a blocked one and one drawn as taken. The
        // last still has the status "available", hence the separate test of its flag.
        if (slot.isEmpty() || slot.value("status").toString() != u"available" || slot.value("booked").toBool())
            return Reply::json(409, json(QJsonObject{{"error", QStringLiteral("El horario ya no está disponible")}}));
        // The fixed patient is the starting point and a patient created in the run replaces it
        // when the id matches, so an id that matches none is booked under the fixed patient's
        // name.
        QJsonObject patient = demoPatient();
        for (const QJsonObject &known : *registered) {
            if (known.value("id") == asked.value("patientId"))
                patient = known;
        }
        // Patient and caller data are copied in, so the booking can be listed without looking
        // anything up. The version starts at 1, the value that the first confirm or cancel has to
        // send.
        QJsonObject booking{{"id", QStringLiteral("b-demo-%1").arg(booked->size() + 1)},
            {"patientId", asked.value("patientId")},
            {"patientName", patient.value("firstName").toString() + u' ' + patient.value("lastName").toString()},
            {"document", patient.value("documentType").toString() + u' ' + patient.value("documentNumber").toString()},
            {"status", "scheduled"}, {"version", 1}, {"reason", asked.value("reason")}, {"cancelReason", ""},
            {"callerPhone", asked.value("callerPhone")}, {"callId", asked.value("callId")}, {"needsRelocation", false},
            {"createdByName", demoUser(false).value("name")},
            {"createdAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
        // Times and names come from the slot as generated here, not from the request, so the
        // booking agrees with the agenda.
        for (const char *key : {"doctorName", "specialty", "specialtyId", "site", "startsAt", "endsAt"})
            booking.insert(QLatin1String(key), slot.value(QLatin1String(key)));
        booked->append(booking);
        return Reply::json(201, json(booking));
    }));
    server.route("POST", "/api/appointments/typifications",
        refusable(refusal, [](const Request &) { return Reply::json(200, QByteArray("{\"id\":\"t-1\"}")); }));
}

// The platform's record of the call ringing the agent, so that the wizard knows which call it serves.
QByteArray demoPhone()
{
    // Other tenants get a valid but empty record. For the clinic the call is fixed: the caller's
    // number is the one on the fixed patient's file, and the call stays active for the whole run.
    if (!appointmentsTenant())
        return "{\"calls\":[],\"native\":true,\"agents\":[]}";
    const QJsonObject call{
        {"id", "call-wizard"}, {"from", demoCaller}, {"to", "1001"}, {"state", "active"}, {"direction", "inbound"}};
    return json(QJsonObject{{"calls", QJsonArray{call}}, {"native", true}, {"agents", QJsonArray{}}});
}

void routeAppointments(TestPlatform &server)
{
    server.route("GET", "/api/appointments/catalog", Reply::json(200, json(demoCatalog())));
    // Computed per request because the answer depends on the period and the filters; the
    // catalogue, in contrast, is fixed at start-up.
    server.route("GET", "/api/appointments/slots", [](const Request &request) {
        const QDate from = QDate::fromString(request.queryValue("from"), Qt::ISODate);
        const QDate to = QDate::fromString(request.queryValue("to"), Qt::ISODate);
        return Reply::json(200,
            json(QJsonObject{{"slots",
                demoSlots(from, to, request.queryValue("doctor"), request.queryValue("specialty"),
                    request.queryValue("site"))}}));
    });
    // Without the office switch both stay empty, and the routes below still answer with empty
    // lists instead of failing.
    QJsonArray templates, blocks;
    if (officeUser()) {
        const QDate today = QDateTime::currentDateTimeUtc().addSecs(-5 * 3600).date();
        templates.append(QJsonObject{{"id", "t-villavicencio"}, {"doctorId", "d-villavicencio"},
            {"specialtyId", "sp-otorrino"}, {"siteId", "site-chapinero"}, {"weekday", 2}, {"startTime", "08:00"},
            {"endTime", "12:00"}, {"slotMinutes", 20}, {"validFrom", today.toString(Qt::ISODate)},
            {"validTo", today.addDays(30).toString(Qt::ISODate)}, {"active", true}, {"version", 1}});
        // Matches this doctor's Mondays in demoDoctors(): 07:00 to 12:00 in steps of 20 minutes is
        // 15 slots. Change both together to keep the schedule in step with the agenda.
        templates.append(QJsonObject{{"id", "t-arango"}, {"doctorId", "d-arango"}, {"specialtyId", "sp-general"},
            {"siteId", "site-norte"}, {"weekday", 1}, {"startTime", "07:00"}, {"endTime", "12:00"}, {"slotMinutes", 20},
            {"validFrom", today.toString(Qt::ISODate)}, {"validTo", today.addDays(30).toString(Qt::ISODate)},
            {"active", true}, {"version", 1}});
        // 13:00 UTC is 08:00 in Bogota, two days from today. Four hours make the block end at
        // noon, and at 20 minutes a slot that is the 12 affected slots given below.
        const QDateTime start(today.addDays(2), QTime(13, 0), Qt::UTC);
        blocks.append(QJsonObject{{"id", "b-villavicencio"}, {"doctorId", "d-villavicencio"},
            {"startsAt", start.toString(Qt::ISODate)}, {"endsAt", start.addSecs(4 * 3600).toString(Qt::ISODate)},
            {"reason", QStringLiteral("Congreso <b>nacional</b> & taller de cirugía endoscópica avanzada")},
            {"affectedSlots", 12}});
    }
    server.route("GET", "/api/appointments/templates", Reply::json(200, json(QJsonObject{{"templates", templates}})));
    server.route("GET", "/api/appointments/blocks", Reply::json(200, json(QJsonObject{{"blocks", blocks}})));
    routeWizard(server);
}

// The canned answers of one instance. `serving` false makes it refuse every sign-in.
void route(TestPlatform &server, bool serving)
{
    const std::optional<DemoLine> line = demoLine();
    const QJsonObject me = demoUser(line.has_value());
    // The refusing instance registers this one route and stops, so none of the other answers below
    // exist on it.
    if (!serving) {
        server.route("POST", "/api/auth/login", Reply::json(401, QByteArray("{\"error\":\"Credenciales inválidas\"}")));
        return;
    }
    server.route(
        "POST", "/api/auth/login", Reply::json(200, json(me)).withHeader("Set-Cookie", cookie + "; Path=/; HttpOnly"));
    // The reply depends on the cookie from the login: without it, or with another value, the
    // session counts as expired.
    server.route("GET", "/api/auth/me", [me](const Request &request) {
        if (request.cookies.value(QStringLiteral("demo-session")) != u"canned")
            return Reply::json(401, QByteArray("{\"error\":\"Sesión vencida\"}"));
        return Reply::json(200, json(me));
    });
    server.route("POST", "/api/auth/logout", Reply::json(200, QByteArray("{}")));
    // Forms are tested first, so with both variables set the clinic's routes are not registered.
    if (qEnvironmentVariableIntValue("TARNEL_DEMO_FORMS") == 1) {
        server.route("GET", "/api/capabilities",
            Reply::json(200, QByteArray("{\"grants\":{\"forms\":true},\"enabled\":{\"forms\":true}}")));
        routeForms(server);
    } else if (appointmentsTenant()) {
        server.route("GET", "/api/capabilities",
            Reply::json(200, QByteArray("{\"grants\":{\"appointments\":true},\"enabled\":{\"appointments\":true}}")));
        routeAppointments(server);
    } else {
        server.route("GET", "/api/capabilities", Reply::json(200, QByteArray("{\"grants\":{},\"enabled\":{}}")));
    }
    server.route("GET", "/api/companies", Reply::json(200, QByteArray("[]")));
    server.route("GET", "/api/announcements/active",
        Reply::json(200,
            json(QJsonArray{QJsonObject{{"id", "a1"},
                {"message", QStringLiteral("Mantenimiento programado de la central el sábado de 22:00 a 23:00.")}}})));
    server.route("GET", "/api/phone", Reply::json(200, demoPhone()));
    routeHistory(server);
    if (callbacksUser())
        routeCallbacks(server);
    // The account page's profile, with an e-mail change waiting for its confirmation link.
    server.route("GET", "/api/auth/profile",
        Reply::json(200,
            json(QJsonObject{{"name", QStringLiteral("Laura Gómez")}, {"email", "laura@clinicanorte.co"},
                {"document", "1020304050"}, {"contactPhone", "300 123 4567"}, {"profession", "psicologia_clinica"},
                {"professionalCard", "TP-123456"},
                {"pendingEmail",
                    QJsonObject{{"email", "laura.gomez@clinicanorte.co"}, {"expiresAt", "2026-12-18T15:30:00Z"}}}})));
    // Present only with a complete line, the same condition that gave the user "sip.read". The
    // port and password are the ones handed over in the environment, so they must be those of the
    // SIP server that the script runs.
    if (line) {
        server.route("GET", "/api/sip/extensions",
            Reply::json(200,
                json(QJsonObject{
                    {"server",
                        QJsonObject{{"host", "127.0.0.1"}, {"port", line->port}, {"transport", "udp"}, {"srtp", false},
                            {"callRouting", true}, {"status", QJsonObject{{"enabled", true}}}}},
                    {"session", QJsonObject{{"connected", false}}}})));
        server.route("GET", "/api/sip/password",
            Reply::json(200, json(QJsonObject{{"extension", "1001"}, {"password", line->password}})));
    }
}

int serve(int argc, char **argv)
{
    // Created before the two servers and destroyed after them, since Qt's event-driven objects
    // need the application object while they live.
    QCoreApplication application(argc, argv);
    TestPlatform first;
    TestPlatform second;
    if (!first.isListening() || !second.isListening()) {
        std::fprintf(stderr, "tarnel-demo: cannot listen on 127.0.0.1\n");
        return 1;
    }
    // Routes go in before the ports are printed, so a client that starts as soon as it reads the
    // line finds every answer ready.
    route(first, true);
    route(second, false);
    std::printf("PORTS %u %u\n", unsigned(first.port()), unsigned(second.port()));
    // Standard output to a pipe is buffered in full, so without the flush the script would wait
    // for a line that stays in the buffer while exec() runs.
    std::fflush(stdout);

    // Logs each request once it has arrived.
    auto *log = new QTimer(&application);
    // For each server, the index of the next request to print. This relies on requests() returning
    // the whole history in order of arrival, so that earlier entries are skipped and none is
    // logged twice.
    int logged[2] = {0, 0};
    QObject::connect(log, &QTimer::timeout, [&] {
        TestPlatform *servers[2] = {&first, &second};
        for (int i = 0; i < 2; ++i) {
            const QList<Request> requests = servers[i]->requests();
            for (; logged[i] < requests.size(); ++logged[i]) {
                const Request &r = requests.at(logged[i]);
                // A body (compact JSON as the application sends it) follows on the same line; the sign-in's,
                // which holds the password, is never written.
                QByteArray body = r.path.startsWith(QLatin1String("/api/auth/")) ? QByteArray() : r.body;
                // A line break inside a body would split the entry, and the log is meant to be
                // read with one request per line.
                body.replace('\n', ' ');
                // The number tells the instances apart: 1 is the one that serves, 2 the one that
                // refuses sign-ins.
                std::fprintf(stderr, "tarnel-demo[%d]: %s %s%s%s\n", i + 1, r.method.constData(), r.target.constData(),
                    body.isEmpty() ? "" : " ", body.constData());
            }
        }
    });
    // Polls ten times a second, so an entry may appear up to about a tenth of a second after its
    // request.
    log->start(100);

    // Ends when the script closes our input.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        // What arrives is read and thrown away; left unread, it would make the notifier fire again
        // and again. A result of 0 is the end of the input and a negative one an error, and both
        // end the run.
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            application.quit();
    });
    return application.exec();
}

// A QSettings made without arguments finds its storage by these two names, so this must run before
// one is created. They have to equal the application's own, or it would not see what is written
// here.
void nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Tarnel"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarnel"));
}

int prefs(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    nameApplication();
    QSettings settings;
    for (int i = 2; i < argc; ++i) {
        const QString pair = QString::fromUtf8(argv[i]);
        const qsizetype equals = pair.indexOf(u'=');
        // Covers both a missing sign (-1) and an empty key (0). Pairs before the bad one have
        // already been set and are kept.
        if (equals <= 0) {
            std::fprintf(stderr, "tarnel-demo: not KEY=VALUE: %s\n", argv[i]);
            return 2;
        }
        const QString key = pair.left(equals);
        // Only the first sign splits the pair, so "a=b=c" stores "b=c" under "a".
        const QString text = pair.mid(equals + 1);
        bool number = false;
        // Whatever parses as a number is stored as a double, so "007" becomes 7 and cannot be kept
        // as text. Only lower-case "true" and "false" become Booleans; "True" or an empty value
        // stays text.
        const double value = text.toDouble(&number);
        if (text == u"true" || text == u"false")
            settings.setValue(key, text == u"true");
        else if (number)
            settings.setValue(key, value);
        else
            settings.setValue(key, text);
    }
    return 0;
}

int remember(int argc, char **argv)
{
    // The program's name, the command and its three arguments make five.
    if (argc != 5) {
        std::fprintf(stderr, "usage: tarnel-demo remember ORIGIN COMPANY USER\n");
        return 2;
    }
    QCoreApplication application(argc, argv);
    nameApplication();
    const QString origin = QString::fromUtf8(argv[2]);
    QVariantMap accounts;
    // Keyed by origin, with the user taken from the last argument and the company from the one
    // before it.
    accounts.insert(origin,
        QVariantMap{{QStringLiteral("username"), QString::fromUtf8(argv[4])},
            {QStringLiteral("company"), QString::fromUtf8(argv[3])}});
    QSettings settings;
    // Replaces the whole map, so accounts remembered earlier for other origins are gone
    // afterwards.
    settings.setValue(QStringLiteral("pbxLastAccounts"), accounts);
    settings.setValue(QStringLiteral("pbxLastInstance"), QStringLiteral("brisolda"));
    return 0;
}

int grab(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: tarnel-demo grab FILE\n");
        return 2;
    }
    // Reading a screen needs the GUI application object, unlike the other commands, which run
    // without a display.
    QGuiApplication application(argc, argv);
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1;
    // Window 0 stands for the whole screen. The format is given explicitly, so the file is a PNG
    // whatever its extension, and a failed save becomes exit status 1.
    return screen->grabWindow(0).save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}

} // namespace

// Each command creates its own application object, because grab needs another kind than the rest.
// A missing or unknown command prints the usage and returns 2, the same status the commands give
// for wrong arguments.
int main(int argc, char **argv)
{
    const QByteArray command = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (command == "serve")
        return serve(argc, argv);
    if (command == "prefs")
        return prefs(argc, argv);
    if (command == "remember")
        return remember(argc, argv);
    if (command == "grab")
        return grab(argc, argv);
    std::fprintf(stderr, "usage: tarnel-demo serve | prefs KEY=VALUE... | remember ORIGIN COMPANY USER | grab FILE\n");
    return 2;
}
