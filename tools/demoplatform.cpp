// A stand-in platform with canned data, and two small helpers, for the screenshot script (tools/screenshots):
//
//   tarnel-demo serve                 serves two platform instances on free loopback ports; prints
//                                     "PORTS <first> <second>" once listening, and runs until its standard
//                                     input closes. Every request is logged on standard error.
//                                     With TARNEL_DEMO_SIP_PORT and TARNEL_DEMO_SIP_PASSWORD set, the user's
//                                     extension 1001 is provisioned as a SIP line on 127.0.0.1 at that port
//                                     (UDP) with that password, so the application imports and connects it.
//                                     With TARNEL_DEMO_FORMS=1 the company is a forms tenant with two forms
//                                     and two saved drafts.
//   tarnel-demo prefs KEY=VALUE...    writes the application's preferences ("true"/"false" as Booleans,
//                                     numbers as numbers, anything else as text)
//   tarnel-demo remember ORIGIN COMPANY USER
//                                     remembers an account for ORIGIN's session restore
//   tarnel-demo grab FILE             saves the X screen as a PNG file
//
// The password is never an argument: the script hands it to `tarnel --store-web-credential` on its input.

#include "support/testplatform.h"

#include <QCoreApplication>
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
#include <optional>
#include <unistd.h>

using namespace tarnel::testing;

namespace {

const QByteArray cookie = "demo-session=canned";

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

std::optional<DemoLine> demoLine()
{
    const int port = qEnvironmentVariableIntValue("TARNEL_DEMO_SIP_PORT");
    const QString password = qEnvironmentVariable("TARNEL_DEMO_SIP_PASSWORD");
    if (port <= 0 || password.isEmpty())
        return std::nullopt;
    return DemoLine{port, password};
}

QJsonObject demoUser(bool sip)
{
    QJsonArray permissions{"phone.use", "crm.read"};
    if (sip)
        permissions.append("sip.read");
    return {{"id", "u-laura"}, {"name", QStringLiteral("Laura Gómez")}, {"role", "agent"}, {"extension", "1001"},
        {"permissions", permissions},
        {"company",
            QJsonObject{{"slug", "clinica-norte"}, {"name", QStringLiteral("Clínica Norte")}, {"mode", "live"}}}};
}

QJsonObject demoField(const QString &key, const QString &label, const QString &kind, const QJsonObject &extra = {})
{
    QJsonObject f{{"key", key}, {"label", label}, {"kind", kind}, {"required", false}, {"section", ""}, {"whenKey", ""},
        {"whenValue", ""}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        f.insert(it.key(), it.value());
    return f;
}

// The forms of a forms tenant: an attention record in three modules and a short survey.
QJsonArray demoForms()
{
    const QJsonObject patient{{"module", "paciente"}};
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
    const QJsonArray modules{
        QJsonObject{{"key", "paciente"}, {"title", QStringLiteral("Datos del paciente")}},
        QJsonObject{{"key", "motivo"}, {"title", QStringLiteral("Motivo")}},
        QJsonObject{{"key", "seguimiento"}, {"title", QStringLiteral("Seguimiento")},
            {"when", QJsonObject{{"key", "motivo"}, {"op", "filled"}}}},
    };
    const QJsonObject attention{{"name", QStringLiteral("Registro de atención")}, {"icon", "doc.text"},
        {"roles", QJsonArray{"agent"}}, {"fields", attentionFields}, {"modules", modules}, {"launch", "call"}};
    const QJsonObject survey{{"name", QStringLiteral("Encuesta de satisfacción")}, {"icon", "star"},
        {"roles", QJsonArray{"agent"}},
        {"fields",
            QJsonArray{demoField("nota", QStringLiteral("¿Qué tan satisfecho quedó el paciente?"), "radio",
                           {{"options", QJsonArray{"1", "2", "3", "4", "5"}}}),
                demoField("comentario", QStringLiteral("Comentario"), "textarea")}}};
    return {QJsonObject{{"id", "registro"}, {"version", 4}, {"active", true}, {"published", attention}},
        QJsonObject{{"id", "encuesta"}, {"version", 1}, {"active", true}, {"published", survey}}};
}

void routeForms(TestPlatform &server)
{
    const QJsonArray forms = demoForms();
    server.route("GET", "/api/forms/", Reply::json(200, json(forms)));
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

// The canned answers of one instance. `serving` false makes it refuse every sign-in.
void route(TestPlatform &server, bool serving)
{
    const std::optional<DemoLine> line = demoLine();
    const QJsonObject me = demoUser(line.has_value());
    if (!serving) {
        server.route("POST", "/api/auth/login", Reply::json(401, QByteArray("{\"error\":\"Credenciales inválidas\"}")));
        return;
    }
    server.route(
        "POST", "/api/auth/login", Reply::json(200, json(me)).withHeader("Set-Cookie", cookie + "; Path=/; HttpOnly"));
    server.route("GET", "/api/auth/me", [me](const Request &request) {
        if (request.cookies.value(QStringLiteral("demo-session")) != u"canned")
            return Reply::json(401, QByteArray("{\"error\":\"Sesión vencida\"}"));
        return Reply::json(200, json(me));
    });
    server.route("POST", "/api/auth/logout", Reply::json(200, QByteArray("{}")));
    if (qEnvironmentVariableIntValue("TARNEL_DEMO_FORMS") == 1) {
        server.route("GET", "/api/capabilities",
            Reply::json(200, QByteArray("{\"grants\":{\"forms\":true},\"enabled\":{\"forms\":true}}")));
        routeForms(server);
    } else {
        server.route("GET", "/api/capabilities", Reply::json(200, QByteArray("{\"grants\":{},\"enabled\":{}}")));
    }
    server.route("GET", "/api/companies", Reply::json(200, QByteArray("[]")));
    server.route("GET", "/api/announcements/active",
        Reply::json(200,
            json(QJsonArray{QJsonObject{{"id", "a1"},
                {"message", QStringLiteral("Mantenimiento programado de la central el sábado de 22:00 a 23:00.")}}})));
    server.route("GET", "/api/phone", Reply::json(200, QByteArray("{\"calls\":[],\"native\":true,\"agents\":[]}")));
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
    QCoreApplication application(argc, argv);
    TestPlatform first;
    TestPlatform second;
    if (!first.isListening() || !second.isListening()) {
        std::fprintf(stderr, "tarnel-demo: cannot listen on 127.0.0.1\n");
        return 1;
    }
    route(first, true);
    route(second, false);
    std::printf("PORTS %u %u\n", unsigned(first.port()), unsigned(second.port()));
    std::fflush(stdout);

    // Logs each request once it has arrived.
    auto *log = new QTimer(&application);
    int logged[2] = {0, 0};
    QObject::connect(log, &QTimer::timeout, [&] {
        TestPlatform *servers[2] = {&first, &second};
        for (int i = 0; i < 2; ++i) {
            const QList<Request> requests = servers[i]->requests();
            for (; logged[i] < requests.size(); ++logged[i]) {
                const Request &r = requests.at(logged[i]);
                std::fprintf(stderr, "tarnel-demo[%d]: %s %s\n", i + 1, r.method.constData(), r.target.constData());
            }
        }
    });
    log->start(100);

    // Ends when the script closes our input.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            application.quit();
    });
    return application.exec();
}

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
        if (equals <= 0) {
            std::fprintf(stderr, "tarnel-demo: not KEY=VALUE: %s\n", argv[i]);
            return 2;
        }
        const QString key = pair.left(equals);
        const QString text = pair.mid(equals + 1);
        bool number = false;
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
    if (argc != 5) {
        std::fprintf(stderr, "usage: tarnel-demo remember ORIGIN COMPANY USER\n");
        return 2;
    }
    QCoreApplication application(argc, argv);
    nameApplication();
    const QString origin = QString::fromUtf8(argv[2]);
    QVariantMap accounts;
    accounts.insert(origin,
        QVariantMap{{QStringLiteral("username"), QString::fromUtf8(argv[4])},
            {QStringLiteral("company"), QString::fromUtf8(argv[3])}});
    QSettings settings;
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
    QGuiApplication application(argc, argv);
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1;
    return screen->grabWindow(0).save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}

} // namespace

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
