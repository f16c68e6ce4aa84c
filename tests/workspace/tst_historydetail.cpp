// The call detail panel against the stand-in platform: loading (paths encoded, failures shown), enrichment
// (patient name, recorded callback name, bookings of the call), the recording with a fake player (play, stop,
// end of playback, unplayable bytes, failed download, panel gone) and the texts it shows.

#include "app/themedlabel.h"
#include "historyfixture.h"
#include "models/colombiatime.h"
#include "workspace/historydetailpanel.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

using namespace historytest;
using namespace std::chrono_literals;

namespace {

// The one text expected for each kind of failed recording, so the message in a platform error body
// (the "x" of the 404 row) is not what the user reads.
const QString unavailable = QStringLiteral("La grabación no está disponible para tu cuenta o aún no se procesa.");

// Body of a call detail reply. The defaults send empty arrays, never null: a null list makes the
// whole load fail, which is why the "attempts null" row in loadFails_data builds its body by hand.
QJsonObject detailJson(const QJsonObject &call, const QJsonArray &events = {}, const QJsonArray &attempts = {})
{
    return {{"call", call}, {"events", events}, {"attempts", attempts}};
}

// An attempt that was not answered leaves the answeredAt key out instead of sending null or an
// empty text.
QJsonObject attempt(const QString &extension, const QString &result, bool answered = false)
{
    QJsonObject a{{"extension", extension}, {"offeredAt", "2024-03-10T15:00:03Z"}, {"result", result}};
    if (answered)
        a.insert("answeredAt", "2024-03-10T15:00:09Z");
    return a;
}

// The first name doubles as the id, so patients in one reply need different first names to stay
// distinct.
QJsonObject patient(const QString &first, const QString &last, const QStringList &phones)
{
    QJsonArray list;
    for (const QString &phone : phones)
        list.append(QJsonObject{{"phone", phone}, {"sms", false}});
    return {{"id", first}, {"documentType", "CC"}, {"documentNumber", "1"}, {"firstName", first}, {"lastName", last},
        {"sex", "F"}, {"birthDate", "1990-01-01"}, {"phones", list}, {"dataConsent", true}, {"smsConsent", false},
        {"version", 1}};
}

// Without a callId the key is absent, which stands for a booking made outside any call. All
// bookings share one start time and site, so tests tell them apart by id, status and reason.
QJsonObject booking(const QString &id, const std::optional<QString> &callId, const QString &status = "scheduled",
    const QString &reason = "")
{
    QJsonObject b{{"id", id}, {"patientId", "p"}, {"patientName", "Ana"}, {"document", "1"},
        {"doctorName", "Dra. Ruiz"}, {"specialty", "Pediatría"}, {"site", "Sede Norte"},
        {"startsAt", "2024-03-12T14:00:00Z"}, {"endsAt", "2024-03-12T14:20:00Z"}, {"status", status},
        {"reason", reason}, {"cancelReason", ""}, {"callerPhone", ""}, {"needsRelocation", false},
        {"createdByName", "x"}, {"createdAt", "x"}, {"version", 1}};
    if (callId)
        b.insert("callId", *callId);
    return b;
}

// A missing name leaves callbackName out of the call; enrichmentLimits relies on that to expect no
// recorded name at all.
QJsonObject callbackEntry(const QString &callId, const std::optional<QString> &name)
{
    QJsonObject call{{"id", callId}, {"from", "3001234567"}, {"to", "1001"}, {"direction", "inbound"},
        {"createdAt", "2024-03-10T15:00:00Z"}};
    if (name)
        call.insert("callbackName", *name);
    return {{"call", call}, {"attempts", QJsonArray{}}, {"returns", QJsonArray{}}};
}

// Parses a detail through the same JSON shape the server routes send, without server or panel, for
// the static summary(). Each attempt gets its own extension: 3 attempts give 1001, 1002 and 1003.
HistoryDetail detail(const QJsonObject &extra, int attempts = 0)
{
    QJsonArray list;
    for (int i = 0; i < attempts; ++i)
        list.append(attempt(QString::number(1001 + i), "ring_timeout"));
    return HistoryDetail::fromJson(detailJson(callJson("c1", extra), {}, list));
}

// All of these carry the callId of the call that detail() builds; the ids are "0", "1" and so on.
QList<AppointmentBooking> bookings(int count)
{
    QList<AppointmentBooking> list;
    for (int i = 0; i < count; ++i)
        list << AppointmentBooking::fromJson(booking(QString::number(i), QStringLiteral("c1")));
    return list;
}

// The text must match in full. isVisibleTo(&root) asks whether the label would be seen if root
// were shown, so this works on panels that are never shown, where isVisible() would be false for
// every label. A label that exists inside a collapsed section does not count.
bool hasLabel(const QWidget &root, const QString &text)
{
    for (const QLabel *label : root.findChildren<QLabel *>()) {
        if (label->text() == text && label->isVisibleTo(&root))
            return true;
    }
    return false;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so no routes,
// requests, player log or model carry over. Most tests never show the panel: they set routes,
// build it with panel(), then await load() and toggleRecording() themselves and read its accessors
// and labels.
class TestHistoryDetail : public QObject {
    Q_OBJECT

    phonetest::Environment env;
    TestPlatform server;
    // Built from env and server and declared after them, so it is also destroyed before them.
    std::unique_ptr<PhoneModel> model;
    // The log and the received bytes are reached through pointers and belong to this object, not
    // to the panel, so tests can still read them after the panel is gone.
    FakePlayers players;
    // Counts the calls of the close callback that panel() hands over.
    int closed = 0;

    // Returns a panel that has neither loaded nor been shown. It holds references into the model,
    // so it must go first; as a local of the test it does, because cleanup() runs after the test
    // function returns. The fake factory is set before any toggleRecording() can ask for a player.
    std::unique_ptr<HistoryDetailPanel> panel(const QString &id = QStringLiteral("c1"))
    {
        auto made = std::make_unique<HistoryDetailPanel>(*model, model->pbx(), id, [this] { ++closed; });
        made->setPlayerFactory(players.factory());
        return made;
    }

    // Takes the id in plain form, as the server matches decoded paths; the encoding is checked on
    // the request target in idsEncoded.
    void routeDetail(const QString &id, const QJsonObject &body)
    {
        server.route("GET", QStringLiteral("/api/history/") + id, Reply::json(200, fixture::bytes(body)));
    }

private Q_SLOTS:
    void init()
    {
        // The clearing comes before the sign-in, not after it, so that anything signedInModel
        // leaves on the server stays in place for the test.
        env.reset();
        server.clearRoutes();
        server.clearRequests();
        players = FakePlayers();
        closed = 0;
        model = signedInModel(env, server);
        // A failure here makes Qt Test skip the test function, so the tests can use the model
        // without checking it again.
        QVERIFY(model);
    }
    void cleanup() { model.reset(); }

    // ---- Loading ----
    // The call id is encoded in both paths; the panel loads when shown.
    void loadsWhenShown()
    {
        // Hyphen and underscore need no encoding, so this id must come through unchanged.
        routeDetail("abc-12_x", detailJson(callJson("abc-12_x")));
        auto p = panel(QStringLiteral("abc-12_x"));
        QCOMPARE(p->title(), QStringLiteral("Detalle de llamada"));
        // The loading text is there from construction, before any request has been sent.
        QVERIFY(hasLabel(*p, QStringLiteral("Cargando detalle…")));
        // Nothing calls load() here: showing the panel must start it, and QTRY_VERIFY keeps the
        // event loop running until the detail arrives.
        p->show();
        QTRY_VERIFY(p->detail().has_value());
        const Request request = server.requests("GET", "/api/history/abc-12_x").first();
        QCOMPARE(request.path, QStringLiteral("/api/history/abc-12_x"));
        QVERIFY(!hasLabel(*p, QStringLiteral("Cargando detalle…")));
        // Once loaded, the title is the two ends of the call: a ten-digit number is grouped 3-3-4,
        // a short extension stays as it is.
        QCOMPARE(p->title(), QStringLiteral("300 123 4567 \u2192 1001"));
        // The title takes two lines at most; the tiles' figures keep their digits in cells of one width.
        const auto *title = p->findChild<ThemedLabel *>(QStringLiteral("title"));
        QVERIFY(title && title->maximumLines() == 2);
        const QList<ThemedLabel *> values = p->findChildren<ThemedLabel *>(QStringLiteral("value"));
        QVERIFY(!values.isEmpty());
        for (const ThemedLabel *value : values)
            QVERIFY(value->hasSteadyDigits());
        QCOMPARE(p->subtitle(),
            QStringLiteral("Entrante \u00B7 ") + ColombiaTime::display("2024-03-10T15:00:00Z")
                + QStringLiteral(" \u00B7 \u2014"));
        // The panel only reports the click. The test still owns it, so closing for real is up to
        // whoever gave the callback.
        QTest::mouseClick(p->closeButton(), Qt::LeftButton);
        QCOMPARE(closed, 1);
    }

    // An id that holds path or query characters stays one path segment, in the detail and the recording.
    void idsEncoded()
    {
        // The route is given decoded. Sent raw, the slash would split the segment, the question
        // mark would start a query and the hash a fragment, and the request would miss this route.
        server.route("GET", "/api/history/a/b?c#d",
            Reply::json(
                200, fixture::bytes(detailJson(callJson("a/b?c#d", {{"answeredAt", "2024-03-10T15:00:10Z"}})))));
        auto p = panel(QStringLiteral("a/b?c#d"));
        QVERIFY(testing::awaitTask(p->load()).succeeded());
        // No recording route is set, so there is nothing to play; only the address asked for
        // matters here.
        QVERIFY(testing::awaitTask(p->toggleRecording()).succeeded());
        QList<Request> requests = server.requests();
        // The server also records requests to other paths, so only the history ones are kept
        // before counting.
        requests.removeIf([](const Request &r) { return !r.path.startsWith(u"/api/history/"); });
        QCOMPARE(requests.size(), 2);
        // target holds the path as it was sent, still encoded, so a missing or a doubled encoding
        // would both show here.
        QCOMPARE(requests.at(0).target, QByteArray("/api/history/a%2Fb%3Fc%23d"));
        QCOMPARE(requests.at(1).target, QByteArray("/api/history/a%2Fb%3Fc%23d/recording"));
    }

    // An empty error column means that some text must be shown but its wording is left open.
    void loadFails_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("error");
        QTest::newRow("platform error") << Reply::json(404, QByteArray(R"({"error":"Llamada no encontrada."})"))
                                        << "Llamada no encontrada.";
        // The status is 200 but the body cannot be used: QJsonValue() is null, and the key is
        // present. This must end as a failed load, not as a call without attempts.
        QTest::newRow("attempts null") << Reply::json(200,
            fixture::bytes(QJsonObject{{"call", callJson("c1")}, {"events", QJsonArray{}}, {"attempts", QJsonValue()}}))
                                       << "";
    }
    void loadFails()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, error);
        server.route("GET", "/api/history/c1", reply);
        auto p = panel();
        // The task itself succeeds even when the load fails; the failure is told through error()
        // and a missing detail.
        QVERIFY(testing::awaitTask(p->load()).succeeded());
        QVERIFY(!p->detail());
        QVERIFY(!p->error().isEmpty());
        if (!error.isEmpty())
            QCOMPARE(p->error(), error);
        QVERIFY(!hasLabel(*p, QStringLiteral("Cargando detalle…")));
        QVERIFY(hasLabel(*p, p->error()));
        // Nothing else was asked: no enrichment after a failure.
        QCOMPARE(server.requests("GET", "/api/history/c1").size(), 1);
        QVERIFY(server.requests("GET", "/api/appointments/patients").isEmpty());
        QVERIFY(server.requests("GET", "/api/appointments/bookings").isEmpty());
    }

    // ---- Enrichment ----
    void enrichment()
    {
        // The old model goes first. A plain assignment would build the new one while the old one
        // is still alive on the same env and server.
        model.reset();
        model = signedInModel(env, server, {"phone.use", "history.read", "appointments.read"}, {"appointments"});
        QVERIFY(model && model->pbx().appointmentsAllowed());
        // Created at 02:00 UTC on 11 March 2025: 21:00 on the 10th in Bogota.
        routeDetail("c1",
            detailJson(callJson(
                "c1", {{"direction", "outbound"}, {"to", "+57 300-123 4567"}, {"createdAt", "2025-03-11T02:00:00Z"}})));
        // The first patient has one digit too few and must be passed over. The second matches once
        // the prefix and separators are gone; the third matches too, but the earlier match wins.
        server.route("GET", "/api/appointments/patients",
            Reply::json(200,
                fixture::bytes(QJsonObject{{"patients",
                    QJsonArray{patient("Nine", "Digits", {"300123456"}), patient("Ana", "Ruiz", {"+57 300-123-4567"}),
                        patient("Otra", "", {"3001234567"})}}})));
        // Only b1 and b4 carry this call's id. b2 belongs to another call and b3 to none, so two
        // of the four remain, in the order received.
        server.route("GET", "/api/appointments/bookings",
            Reply::json(200,
                fixture::bytes(QJsonObject{{"bookings",
                    QJsonArray{booking("b1", QStringLiteral("c1"), "confirmed", "Control"),
                        booking("b2", QStringLiteral("other")), booking("b3", std::nullopt),
                        booking("b4", QStringLiteral("c1"), "on_hold")}}})));
        // The entry of another call comes first, so taking the first entry instead of matching by
        // id would yield "Nadie".
        QList<WorkspaceCallbackEntry> callbacks{WorkspaceCallbackEntry::fromJson(callbackEntry("c0", "Nadie")),
            WorkspaceCallbackEntry::fromJson(callbackEntry("c1", "Anita"))};
        model->pbx().workspaceCallbacks.set(callbacks);

        auto p = panel();
        QVERIFY(testing::awaitTask(p->load()).succeeded());
        // The search sends the ten national digits: "+57 300-123 4567" becomes 3001234567.
        QCOMPARE(
            server.requests("GET", "/api/appointments/patients").first().queryValue("q"), QStringLiteral("3001234567"));
        const Request bookingsRequest = server.requests("GET", "/api/appointments/bookings").first();
        // The window starts on the call's day in Colombia and ends 180 days later: 10 March plus
        // 180 days is 6 September. Taking the UTC day would shift both ends by one.
        QCOMPARE(bookingsRequest.queryValue("from"), QStringLiteral("2025-03-10"));
        QCOMPARE(bookingsRequest.queryValue("to"), QStringLiteral("2025-09-06"));
        QCOMPARE(p->personName(), std::optional<QString>("Ana Ruiz"));
        QCOMPARE(p->callbackName(), std::optional<QString>("Anita"));
        QCOMPARE(p->bookings().size(), 2);
        QCOMPARE(p->bookings().at(0).id, QStringLiteral("b1"));
        QCOMPARE(p->bookings().at(1).id, QStringLiteral("b4"));
        QVERIFY(hasLabel(*p, QStringLiteral("Ana Ruiz")));
        QVERIFY(hasLabel(*p, QStringLiteral("Dijo llamarse: Anita")));
        // A known status is translated ("confirmed" gives "Confirmada"), while one the panel has
        // no text for, such as "on_hold", is shown as received.
        QVERIFY(
            hasLabel(*p, ColombiaTime::display("2024-03-12T14:00:00Z") + QStringLiteral(" · Sede Norte · Confirmada")));
        QVERIFY(
            hasLabel(*p, ColombiaTime::display("2024-03-12T14:00:00Z") + QStringLiteral(" · Sede Norte · on_hold")));
        QVERIFY(hasLabel(*p, QStringLiteral("Control")));
        // The summary counts the bookings kept for this call, not the four in the reply.
        QVERIFY(p->summary().endsWith(QStringLiteral(" Se agendó 2 citas en esta llamada.")));
    }

    // "Persona": the patient's name, and the recorded name only when it says something else.
    void person_data()
    {
        // section says whether the "Persona" heading shows at all, saidLine whether the line with
        // the recorded name does.
        QTest::addColumn<QString>("patientName");
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<bool>("section");
        QTest::addColumn<bool>("saidLine");
        QTest::newRow("same name") << "Ana Ruiz"
                                   << "Ana Ruiz" << true << false;
        QTest::newRow("other name") << "Ana Ruiz"
                                    << "Anita" << true << true;
        QTest::newRow("recorded only") << ""
                                       << "Anita" << true << true;
        // With no name from either source the heading goes too, so no empty section is left.
        QTest::newRow("neither") << ""
                                 << "" << false << false;
    }
    void person()
    {
        QFETCH(QString, patientName);
        QFETCH(QString, recorded);
        QFETCH(bool, section);
        QFETCH(bool, saidLine);
        model.reset();
        model = signedInModel(env, server, {"phone.use", "history.read", "appointments.read"}, {"appointments"});
        QVERIFY(model);
        routeDetail("c1", detailJson(callJson("c1")));
        // value() gives an empty text past the end of the list, so a name of one word would simply
        // leave the last name empty.
        const QStringList names = patientName.split(u' ');
        server.route("GET", "/api/appointments/patients",
            Reply::json(200,
                fixture::bytes(QJsonObject{{"patients",
                    patientName.isEmpty() ? QJsonArray{}
                                          : QJsonArray{patient(names.value(0), names.value(1), {"3001234567"})}}})));
        // A null body instead of an object counts as no bookings and must not keep the person from
        // showing.
        server.route("GET", "/api/appointments/bookings", Reply::json(200, QByteArray("null")));
        // Without a recorded name no callback is set at all; the model is new for each row, so
        // none is left over from the row before.
        if (!recorded.isEmpty())
            model->pbx().workspaceCallbacks.set({WorkspaceCallbackEntry::fromJson(callbackEntry("c1", recorded))});
        auto p = panel();
        QVERIFY(testing::awaitTask(p->load()).succeeded());
        QCOMPARE(hasLabel(*p, QStringLiteral("Persona")), section);
        QCOMPARE(hasLabel(*p, QStringLiteral("Dijo llamarse: ") + recorded), saidLine);
        if (!patientName.isEmpty())
            QVERIFY(hasLabel(*p, patientName));
    }

    // The technical data open and close under their title; closed at first.
    void technicalData()
    {
        routeDetail("c1", detailJson(callJson("c1")));
        auto p = panel();
        QVERIFY(testing::awaitTask(p->load()).succeeded());
        auto *toggle = p->findChild<QAbstractButton *>(QStringLiteral("technicalToggle"));
        QVERIFY(toggle);
        // The rows may already exist while closed; hasLabel sees them only once the section opens.
        QVERIFY(!hasLabel(*p, QStringLiteral("ID de llamada: c1")));
        toggle->click();
        QVERIFY(hasLabel(*p, QStringLiteral("ID de llamada: c1")));
        // A call without an end reason shows a dash instead of dropping the row.
        QVERIFY(hasLabel(*p, QStringLiteral("Cierre: —")));
        toggle->click();
        QVERIFY(!hasLabel(*p, QStringLiteral("ID de llamada: c1")));
    }

    // Without appointment rights, or without a ten-digit number, nothing is searched; the recorded name still
    // comes from the callbacks already held.
    void enrichmentLimits_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<int>("patientSearches");
        QTest::addColumn<int>("bookingRequests");
        const QStringList all{"phone.use", "history.read", "appointments.read"};
        QTest::newRow("no rights") << QStringList{"phone.use", "history.read"} << QJsonObject{} << 0 << 0;
        // An extension has no ten digits to search a patient by, but bookings are matched by call
        // id and are still asked for.
        QTest::newRow("internal extension")
            << all << QJsonObject{{"direction", "internal"}, {"from", "1002"}, {"to", "1003"}} << 0 << 1;
        // The reverse case: the number can be searched, but "ayer" gives no day to start the
        // booking window from, so that request is not sent.
        QTest::newRow("unparsable date") << all << QJsonObject{{"createdAt", "ayer"}} << 1 << 0;
    }
    void enrichmentLimits()
    {
        QFETCH(QStringList, permissions);
        QFETCH(QJsonObject, extra);
        QFETCH(int, patientSearches);
        QFETCH(int, bookingRequests);
        model.reset();
        model = signedInModel(env, server, permissions, {"appointments"});
        QVERIFY(model);
        routeDetail("c1", detailJson(callJson("c1", extra)));
        server.route("GET", "/api/appointments/patients", Reply::json(200, QByteArray("null")));
        // Where bookings are requested they fail with 500. The detail must load all the same, with
        // no bookings and an empty error(), since enrichment is an extra.
        server.route("GET", "/api/appointments/bookings", Reply::json(500, QByteArray("{}")));
        // The callback of this very call is held but has no name, so callbackName() must be
        // absent, not an empty text.
        model->pbx().workspaceCallbacks.set({WorkspaceCallbackEntry::fromJson(callbackEntry("c1", std::nullopt))});
        auto p = panel();
        QVERIFY(testing::awaitTask(p->load()).succeeded());
        QCOMPARE(int(server.requests("GET", "/api/appointments/patients").size()), patientSearches);
        QCOMPARE(int(server.requests("GET", "/api/appointments/bookings").size()), bookingRequests);
        QVERIFY(!p->personName());
        QVERIFY(!p->callbackName());
        QVERIFY(p->bookings().isEmpty());
        QVERIFY(p->error().isEmpty());
    }

    // ---- Recording ----
    void recordingPlaysAndStops()
    {
        // answeredAt is what gives the call a recording section; without it recordingButton() is
        // null.
        routeDetail("c1", detailJson(callJson("c1", {{"answeredAt", "2024-03-10T15:00:10Z"}})));
        server.route("GET", "/api/history/c1/recording", Reply::raw(200, "RIFF-audio", "audio/wav"));
        auto p = panel();
        QVERIFY(testing::awaitTask(p->load()).succeeded());
        QAbstractButton *button = p->recordingButton();
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Escuchar grabación"));
        QVERIFY(testing::awaitTask(p->toggleRecording()).succeeded());
        QVERIFY(p->playing());
        // The player gets the downloaded bytes unchanged.
        QCOMPARE(*players.received, QList<QByteArray>{"RIFF-audio"});
        QCOMPARE(*players.log, QStringList{"play"});
        QCOMPARE(button->text(), QStringLiteral("Detener"));
        QVERIFY(testing::awaitTask(p->toggleRecording()).succeeded());
        QVERIFY(!p->playing());
        // Stopping keeps the player: no "gone" is logged until the next start replaces it.
        QCOMPARE(*players.log, (QStringList{"play", "stop"}));
        QCOMPARE(button->text(), QStringLiteral("Escuchar grabación"));
        // Every start downloads again; the new player replaces the old one, which goes silent.
        QVERIFY(testing::awaitTask(p->toggleRecording()).succeeded());
        QCOMPARE(server.requests("GET", "/api/history/c1/recording").size(), 2);
        // Read in order: the first start and stop, then the old player being stopped once more and
        // destroyed, and only then the new one playing, so two players never sound together.
        QCOMPARE(*players.log, (QStringList{"play", "stop", "stop", "gone", "play"}));
        // The panel goes: the sound stops with it.
        p.reset();
        // Only the last two entries are compared, as the five before them were checked above.
        QCOMPARE(players.log->mid(players.log->size() - 2), (QStringList{"stop", "gone"}));
    }

    // Playing ends by itself once the recording has played out, and a stop cancels that end.
    void playbackEnds()
    {
        // Set before panel() takes the factory, so that the player it makes is this short.
        players.duration = 0.1;
        routeDetail("c1", detailJson(callJson("c1", {{"answeredAt", "2024-03-10T15:00:10Z"}})));
        server.route("GET", "/api/history/c1/recording", Reply::raw(200, "RIFF", "audio/wav"));
        auto p = panel();
        QVERIFY(testing::awaitTask(p->load()).succeeded());
        QVERIFY(testing::awaitTask(p->toggleRecording()).succeeded());
        QVERIFY(p->playing());
        // toggleRecording() is not called again; playing() must turn false without it, and the
        // button must offer playback once more.
        QTRY_VERIFY(!p->playing());
        QCOMPARE(p->recordingButton()->text(), QStringLiteral("Escuchar grabación"));
    }

    // Two of the three rows answer 200, so the status alone does not tell a usable recording; all
    // three must end in the same text.
    void recordingFails_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::newRow("not found") << Reply::json(404, QByteArray(R"({"error":"x"})"));
        QTest::newRow("unplayable bytes") << Reply::raw(200, "<html>", "text/html");
        QTest::newRow("empty body") << Reply::raw(200, "", "audio/wav");
    }
    void recordingFails()
    {
        QFETCH(Reply, reply);
        routeDetail("c1", detailJson(callJson("c1", {{"answeredAt", "2024-03-10T15:00:10Z"}})));
        server.route("GET", "/api/history/c1/recording", reply);
        auto p = panel();
        QVERIFY(testing::awaitTask(p->load()).succeeded());
        // As with load(), a failed download does not fail the task; it shows in recordingError().
        QVERIFY(testing::awaitTask(p->toggleRecording()).succeeded());
        QVERIFY(!p->playing());
        QCOMPARE(p->recordingError(), unavailable);
        QVERIFY(hasLabel(*p, unavailable));
        // The button must be usable again after a failure, or the user could not retry.
        QVERIFY(p->recordingButton()->isEnabled());
        // The next try clears the text while it downloads.
        server.route("GET", "/api/history/c1/recording", Reply::raw(200, "RIFF", "audio/wav"));
        QVERIFY(testing::awaitTask(p->toggleRecording()).succeeded());
        QCOMPARE(p->recordingError(), QString());
        QVERIFY(p->playing());
    }

    // A panel closed while its recording downloads never plays it.
    void closedWhileDownloading()
    {
        // The delay leaves time to destroy the panel between the request and its reply. No detail
        // is loaded first, as toggleRecording() does not need one.
        server.route("GET", "/api/history/c1/recording", Reply::raw(200, "RIFF", "audio/wav").after(300ms));
        auto p = panel();
        auto pending = testing::startTask(p->toggleRecording());
        // Waits until the request has reached the server; destroying the panel earlier would not
        // test a running download.
        QTRY_VERIFY(!server.requests("GET", "/api/history/c1/recording").isEmpty());
        p.reset();
        // The task must still finish after its panel is gone, not hang.
        QVERIFY(pending.wait());
        // Longer than the 300 ms delay, so the late reply has had time to arrive before the log is
        // read.
        QTest::qWait(500);
        // Not even "stop" or "gone" may be logged.
        QVERIFY(players.log->isEmpty());
    }

    // A never answered call has no recording section.
    void unansweredHasNoRecording()
    {
        routeDetail("c1", detailJson(callJson("c1", {{"endReason", "queue_timeout"}})));
        auto p = panel();
        QVERIFY(testing::awaitTask(p->load()).succeeded());
        QVERIFY(!p->recordingButton());
        QVERIFY(!hasLabel(*p, QStringLiteral("Grabación")));
        // An empty event list is stated in words instead of leaving the section blank.
        QVERIFY(hasLabel(*p, QStringLiteral("Sin eventos registrados.")));
    }

    // ---- Texts ----
    void tiles_data()
    {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<QString>("talk");
        QTest::addColumn<QString>("offers");
        // Waiting runs from queue entry to answer, 12 s. Talk runs from 15:00:12 to 16:02:17,
        // which is 1 h 2 min 5 s; minutes are not carried into hours, hence 62:05.
        QTest::newRow("answered") << QJsonObject{{"queueEnteredAt", "2024-03-10T15:00:00Z"},
            {"answeredAt", "2024-03-10T15:00:12Z"}, {"endedAt", "2024-03-10T16:02:17Z"}}
                                  << 1 << "12 s"
                                  << "62:05"
                                  << "1";
        // The times are 5 s apart, but after a process restart the end is not taken as the end of
        // the talk, so the tile gives "N/D". Without a queue entry there is no waiting time
        // either.
        QTest::newRow("restart") << QJsonObject{{"answeredAt", "2024-03-10T15:00:12Z"},
            {"endedAt", "2024-03-10T15:00:17Z"}, {"endReason", "process_restart"}}
                                 << 0 << "—"
                                 << "N/D"
                                 << "0";
        QTest::newRow("not ended") << QJsonObject{{"answeredAt", "2024-03-10T15:00:12Z"}} << 3 << "—"
                                   << "—"
                                   << "3";
        // Never answered, so the wait is counted up to the end of the call: 40 s.
        QTest::newRow("waited to the end")
            << QJsonObject{{"queueEnteredAt", "2024-03-10T15:00:00Z"}, {"endedAt", "2024-03-10T15:00:40Z"}} << 0
            << "40 s"
            << "—"
            << "0";
    }
    void tiles()
    {
        QFETCH(QJsonObject, extra);
        QFETCH(int, attempts);
        QFETCH(QString, waiting);
        QFETCH(QString, talk);
        QFETCH(QString, offers);
        QJsonArray list;
        // The same extension is offered each time, so the tile must count attempts, not different
        // extensions.
        for (int i = 0; i < attempts; ++i)
            list.append(attempt("1001", "answered", true));
        routeDetail("c1", detailJson(callJson("c1", extra), {}, list));
        auto p = panel();
        QVERIFY(testing::awaitTask(p->load()).succeeded());
        QCOMPARE(p->waitingTile(), waiting);
        QCOMPARE(p->conversationTile(), talk);
        QCOMPARE(p->attemptsTile(), offers);
    }

    void summary_data()
    {
        // Despite its name, tail holds the whole summary, and it is compared in full.
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("bookings");
        QTest::addColumn<QString>("tail");
        const QString day = ColombiaTime::display("2024-03-10T15:00:00Z");
        // From 15:00:12 to 15:02:17 is 125 s, written 2:05. One booking is put in words, "una
        // cita", where two or more give a figure.
        QTest::newRow("worked example") << QJsonObject{{"queueEnteredAt", "2024-03-10T15:00:00Z"},
            {"answeredAt", "2024-03-10T15:00:12Z"}, {"endedAt", "2024-03-10T15:02:17Z"},
            {"contactPhone", "+57 300 123 4567"}}
                                        << 2 << 1
                                        << "Entrante del " + day
                + ". Atendida tras 12 s de espera, con 2:05 de conversación, después de 2 ofrecimientos. Teléfono: "
                  "300 123 4567. Se agendó una cita en esta llamada.";
        // Without a queue entry the sentence says 0 s, although the waiting tile shows a dash for
        // it. The call has not ended, so the talk is a dash, and a single offer is not mentioned.
        QTest::newRow("answered without queue")
            << QJsonObject{{"answeredAt", "2024-03-10T15:00:12Z"}} << 1 << 0
            << "Entrante del " + day + ". Atendida tras 0 s de espera, con — de conversación.";
        QTest::newRow("not answered") << QJsonObject{{"endReason", "ring_timeout"}} << 3 << 0
                                      << "Entrante del " + day
                + ". No llegó a atenderse (agente no respondió), después de 3 ofrecimientos.";
        // An unknown direction falls back to the neutral "Llamada", and a missing end reason to a
        // dash.
        QTest::newRow("no reason") << QJsonObject{{"direction", "sideways"}} << 0 << 0
                                   << "Llamada del " + day + ". No llegó a atenderse (—).";
    }
    void summary()
    {
        QFETCH(QJsonObject, extra);
        QFETCH(int, attempts);
        QFETCH(int, bookings);
        QFETCH(QString, tail);
        // The leading :: is needed because the local int bookings hides the helper function of
        // that name.
        QCOMPARE(HistoryDetailPanel::summary(detail(extra, attempts), ::bookings(bookings)), tail);
    }

    void eventLine_data()
    {
        QTest::addColumn<QString>("at");
        QTest::addColumn<std::optional<QString>>("reason");
        QTest::addColumn<QString>("line");
        // Colombia is five hours behind UTC, so 15:04:07.5 becomes 10:04:07, with the fraction
        // dropped. The reason "hangup" is shown as "Finalizada".
        QTest::newRow("with reason") << "2024-03-10T15:04:07.5Z" << std::optional<QString>("hangup")
                                     << "10:04:07 · pbx · Finalizada";
        // A time that cannot be read leaves its place empty but keeps the separator; a missing
        // reason drops its separator too.
        QTest::newRow("unparsable time") << "luego" << std::optional<QString>() << " · pbx";
    }
    void eventLine()
    {
        QFETCH(QString, at);
        QFETCH(std::optional<QString>, reason);
        QFETCH(QString, line);
        HistoryEvent event{QStringLiteral("e"), QStringLiteral("call.ended"), at, QStringLiteral("pbx"), reason};
        QCOMPARE(HistoryDetailPanel::eventLine(event), line);
    }
};

QTEST_MAIN(TestHistoryDetail)
#include "tst_historydetail.moc"
