// The workspace pages with sample data, light and dark, at the desktop sizes: no button clipped and no text cut.
// With TARNEL_PAGE_PICTURES set to a folder, the pictures are also saved there, for looking at them as an agent does.

#include "workspacefixture.h"

#include "appointments/bookingdetailpanel.h"
#include "models/colombiatime.h"
#include "support/fitcheck.h"
#include "support/pictures.h"
#include "workspace/agentworkspace.h"
#include "workspace/attentionspage.h"
#include "workspace/callbacksboard.h"
#include "workspace/contactspage.h"
#include "workspace/historyboard.h"

#include <QLineEdit>
#include <QPalette>

using namespace workspacetest;

namespace {

QJsonObject booking(
    const QString &id, const QString &patient, const QString &status, const QString &createdAt, bool relocate = false)
{
    // The patient's id and document follow from the booking's id, so "2" gives "p2" and "CC
    // 102032". The appointment itself is the same for all, 09:00 to 09:20 in Bogota; only the
    // creation time varies.
    return {{"id", id}, {"patientId", "p" + id}, {"patientName", patient}, {"document", "CC 10203" + id},
        {"doctorName", "Dra. Ruiz"}, {"specialty", "Medicina general"}, {"site", "Sede Norte"},
        {"startsAt", "2026-12-18T14:00:00Z"}, {"endsAt", "2026-12-18T14:20:00Z"}, {"status", status}, {"reason", ""},
        {"cancelReason", ""}, {"callerPhone", "3001234567"}, {"needsRelocation", relocate},
        {"createdByName", "Ana Pérez"}, {"createdAt", createdAt}, {"version", 1}};
}

QJsonObject request(const QString &id, const QString &phone, const QString &createdAt, const QJsonObject &extra = {},
    const QJsonArray &attempts = {})
{
    QJsonObject call{{"id", id}, {"from", phone}, {"to", "601"}, {"direction", "inbound"}, {"createdAt", createdAt}};
    // Inserting replaces a key that already exists, so extra can override the basic fields as well
    // as add new ones.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        call.insert(it.key(), it.value());
    return {{"call", call}, {"attempts", attempts}};
}

// Times are relative to the moment of the call, so the sample records look recent whenever the
// tests run. The result is fixed text: an answer set once keeps its times through all the views of
// a take().
QString ago(int minutes)
{
    return ColombiaTime::instant(QDateTime::currentDateTimeUtc().addSecs(-60 * minutes));
}

} // namespace

class TestWorkspaceShots : public QObject {
    Q_OBJECT

    QString m_dir;

    // A fresh view for each combination keeps selection and open panels from one size out of the
    // next, while the session and its answers are shared. A failed check returns from this
    // function only: the remaining combinations are skipped, but the calling test goes on to its
    // next statement.
    void take(Session &session, AgentWorkspacePage page, const QString &name,
        const std::function<void(AgentWorkspace &)> &prepare = {})
    {
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            // The scheme and the application palette are global, so both are set before the view
            // exists, and its widgets take the right colours from the start. The dark scheme stays
            // set after the loop; the next take() begins by setting light again.
            PBXTheme::setColorScheme(scheme);
            QApplication::setPalette(PBXTheme::palette(scheme));
            for (const tarnel::testing::FitWindow &window : tarnel::testing::fitWindows) {
                AgentWorkspace view(*session.model, session.pbx(), page);
                // The view stands here as a window of its own, so it has to paint the theme's
                // background itself. resolve() picks the colour of the scheme set above, which is
                // why this is repeated for every view.
                view.setAutoFillBackground(true);
                QPalette palette = view.palette();
                palette.setColor(QPalette::Window, PBXTheme::background.resolve());
                view.setPalette(palette);
                // The page gets the room that pageRoom() derives from the window's size, while
                // pictures and messages go by the window.
                view.resize(tarnel::testing::pageRoom(window.size));
                view.show();
                // The first load has to finish before prepare runs, because the rows it presses
                // come from that answer. until() gives up after five seconds, so a stuck load
                // fails here and does not hang.
                QVERIFY(until([&] { return !session.pbx().agentWorkspaceBusy.get(); }));
                if (prepare)
                    prepare(view);
                // The event loop keeps running for these 600 ms, so timers, layouts and repaints
                // started by prepare can finish. settle() then carries out pending deletions, so
                // that discarded widgets are not still children of the view when it is checked.
                QTest::qWait(600);
                settle();
                // The picture first: it shows what a fault is about.
                if (!m_dir.isEmpty())
                    QVERIFY(view.grab().save(
                        tarnel::testing::picturePath(m_dir, name, scheme == ColorScheme::dark, window.size)));
                const QStringList faults = tarnel::testing::fitFaults(&view);
                QVERIFY2(faults.isEmpty(),
                    qPrintable(name + u' ' + QString::fromLatin1(window.name) + u'\n' + faults.join(u'\n')));
            }
        }
    }

private Q_SLOTS:
    // Runs once before all the tests. The font has to be registered before any page is built,
    // because text widths, and so every result of the fit check, depend on it.
    void initTestCase()
    {
        m_dir = tarnel::testing::picturesFolder();
        PBXTheme::registerFont();
    }

    void attentions()
    {
        // The page needs both the rights and the company's appointments module. Session only
        // records whether signing in worked, so each test checks that first; otherwise a failed
        // sign-in would show up later as an empty page.
        Session session({"appointments.read", "appointments.book", "callbacks.read"}, {"appointments"});
        QVERIFY(session.signedIn);
        // The rows cover live, attended and cancelled bookings and one that needs relocation, so
        // that their different labels and marks are all measured. The last two put an overlong
        // text of several words and one single long word in the name.
        session.server.route("GET", "/api/appointments/bookings",
            Reply::json(200,
                QJsonObject{{"bookings",
                    arrayOf({booking("1", "María Fernanda Ríos", "confirmed", ago(20)),
                        booking("2", "Carlos Andrés Gómez", "scheduled", ago(50), true),
                        booking("3", "Luisa Martínez", "attended", ago(90)),
                        booking("4", "Jorge Iván Pardo", "cancelled", ago(120)),
                        booking("5", "Sandra Milena Torres", "scheduled", ago(150)),
                        // Names as the platform may send them: they give up width, never the row's controls.
                        booking("6", tarnel::testing::longName, "scheduled", ago(160)),
                        booking("7", tarnel::testing::longWord, "confirmed", ago(170))})}}));
        take(session, AgentWorkspacePage::attentions, "workspace-attentions");

        // With the detail panel of the second booking open.
        const QJsonObject booked{{"at", ago(50)}, {"actorName", "Ana Pérez"}, {"action", "booked"}, {"detail", ""}};
        // This answer is needed only once a row is pressed, so it is added after the plain list
        // has been taken. It repeats the list's booking 2, so that row and panel show the same
        // record.
        session.server.route("GET", "/api/appointments/bookings/2",
            Reply::json(200,
                QJsonObject{{"booking", booking("2", "Carlos Andrés Gómez", "scheduled", ago(50), true)},
                    {"events", QJsonArray{booked}},
                    {"reminders",
                        QJsonArray{
                            QJsonObject{{"kind", "confirmation"}, {"dueAt", ago(45)}, {"status", "delivered"}}}}}));
        take(session, AgentWorkspacePage::attentions, "workspace-attentions-detail", [](AgentWorkspace &view) {
            auto *page = qobject_cast<AttentionsPage *>(view.content());
            QVERIFY(page);
            page->pressRow("2");
            // The panel appears at once, but its file comes with a second request. Without this
            // wait the picture and the fit check could run on a panel that is still empty.
            QVERIFY(until([&] { return page->detail() && page->detail()->file().has_value(); }));
        });
    }

    void callbacks()
    {
        Session session({"callbacks.read"});
        QVERIFY(session.signedIn);
        // "c1" and "c2" come from the same number in two spellings, with and without the country
        // prefix. "c4" has an unanswered attempt and "c5" a successful one, so the board holds
        // tasks in different states; each attempt is later than its request, as in 180 and 120
        // minutes ago.
        session.server.route("GET", "/api/callbacks",
            Reply::json(200,
                fixture::bytes({{"more", false},
                    {"entries",
                        arrayOf({request("c1", "+57 300 123 4567", ago(5),
                                     {{"callbackName", "Marta Lucía"}, {"callbackNameAudio", "c1.wav"},
                                         {"ivrRoute", "callback"}, {"callbackTopic", "Resultados de laboratorio"}}),
                            request("c2", "3001234567", ago(70), {{"callbackOrigin", "after_hours"}}),
                            request("c3", "6014445566", ago(95), {{"callbackOrigin", "appointment_unconfirmed"}}),
                            request("c4", "3157778899", ago(180), {{"callbackNameAudio", "c4.wav"}},
                                QJsonArray{QJsonObject{{"callId", "o1"}, {"actor", "Ana Pérez"},
                                    {"result", "No contestó"}, {"disposition", "no_answer"}, {"at", ago(120)}}}),
                            // A caller's own name and number at any length.
                            request("c6", tarnel::testing::longNumber, ago(620),
                                {{"callbackName", tarnel::testing::longName}, {"ivrRoute", "callback"},
                                    {"callbackTopic", tarnel::testing::longWord}}),
                            request("c7", "3114445566", ago(640), {{"callbackName", tarnel::testing::longWord}}),
                            request("c5", "3209990011", ago(600), {},
                                QJsonArray{QJsonObject{{"callId", "o2"}, {"actor", "Ana Pérez"},
                                    {"result", "Agendó cita"}, {"disposition", "contacted"}, {"at", ago(500)}}})})}})));
        // An outbound call to the number of "c1" and "c2", made 2 minutes ago and so after the
        // newer of their requests, 5 minutes ago.
        session.server.route("GET", "/api/history",
            Reply::json(200,
                QJsonObject{{"calls",
                    arrayOf({QJsonObject{{"id", "o9"}, {"direction", "outbound"}, {"from", "1001"},
                        {"to", "3001234567"}, {"state", "ended"}, {"createdAt", ago(2)}, {"endedAt", ago(1)},
                        {"answeredAt", ago(2)}}})}}));
        // Without a registered line the call buttons could not call, and the pictures would show
        // them only in that state.
        session.registerLine();
        take(session, AgentWorkspacePage::callbacks, "workspace-callbacks", [](AgentWorkspace &view) {
            auto *board = qobject_cast<CallbacksBoard *>(view.content());
            // The row is addressed by the ten-digit form of the number, not by the id of a
            // request.
            board->pressRow("3001234567");
        });
    }

    // The history with a call's detail open beside the list: a caller's number and names from the platform at any
    // length.
    void history()
    {
        // The appointments right and module are needed beside history.read because the patient and
        // the bookings in the detail come from the appointments routes set below.
        Session session({"history.read", "appointments.read"}, {"appointments"});
        QVERIFY(session.signedIn);
        // The times give a one-minute wait in the queue, from 30 to 29 minutes ago, and a
        // nine-minute conversation up to 20 minutes ago. The overlong number is in "from", while
        // contactPhone keeps a normal one.
        const QJsonObject call{{"id", "c1"}, {"direction", "inbound"}, {"from", tarnel::testing::longNumber},
            {"fromName", tarnel::testing::longName}, {"to", "1001"}, {"toName", tarnel::testing::longWord},
            {"contactPhone", "3001234567"}, {"state", "ended"}, {"createdAt", ago(30)}, {"queueEnteredAt", ago(30)},
            {"answeredAt", ago(29)}, {"endedAt", ago(20)}, {"endReason", tarnel::testing::longWord}};
        session.server.route("GET", "/api/history", Reply::json(200, QJsonObject{{"calls", arrayOf({call})}}));
        const QJsonObject event{{"id", "e1"}, {"type", "call.answered"}, {"at", ago(29)},
            {"actor", tarnel::testing::longName}, {"reason", tarnel::testing::longWord}};
        const QJsonObject offer{
            {"extension", tarnel::testing::longNumber}, {"offeredAt", ago(30)}, {"result", tarnel::testing::longWord}};
        session.server.route("GET", "/api/history/c1",
            Reply::json(
                200, QJsonObject{{"call", call}, {"events", QJsonArray{event}}, {"attempts", QJsonArray{offer}}}));
        // The phone repeats the call's contactPhone, so that the patient and the caller are the
        // same person.
        const QJsonObject patient{{"id", "p1"}, {"documentType", "CC"}, {"documentNumber", "1"},
            {"firstName", tarnel::testing::longWord}, {"lastName", tarnel::testing::longName}, {"sex", "F"},
            {"birthDate", "1990-01-01"}, {"phones", QJsonArray{QJsonObject{{"phone", "3001234567"}, {"sms", false}}}},
            {"dataConsent", true}, {"smsConsent", false}, {"version", 1}};
        session.server.route(
            "GET", "/api/appointments/patients", Reply::json(200, QJsonObject{{"patients", QJsonArray{patient}}}));
        // The call id ties this booking to the call, and its creation 25 minutes ago falls within
        // the conversation. The inserts replace the builder's short texts with overlong ones.
        QJsonObject made = booking("9", tarnel::testing::longName, "scheduled", ago(25));
        made.insert("callId", "c1");
        made.insert("doctorName", tarnel::testing::longWord);
        made.insert("site", tarnel::testing::longName);
        made.insert("reason", tarnel::testing::longWord);
        session.server.route(
            "GET", "/api/appointments/bookings", Reply::json(200, QJsonObject{{"bookings", arrayOf({made})}}));
        take(session, AgentWorkspacePage::history, "workspace-history-detail", [](AgentWorkspace &view) {
            auto *board = qobject_cast<HistoryBoard *>(view.content());
            QVERIFY(board);
            // Rows exist only once the list has been answered and built, so toggling "c1" has to
            // wait for the first of them.
            QVERIFY(until([&] { return !board->findChildren<HistoryRow *>().isEmpty(); }));
            board->toggleRow(QStringLiteral("c1"));
            // The patient's name and the bookings come from separate requests that can finish in
            // either order, so both are awaited; otherwise the long texts might be missing from
            // the check.
            QVERIFY(until([&] {
                return board->detailPanel() && board->detailPanel()->personName()
                    && !board->detailPanel()->bookings().isEmpty();
            }));
        });
    }

    void contacts()
    {
        Session session({"crm.read"});
        QVERIFY(session.signedIn);
        // The contacts go from complete to nearly bare: "k2" has no company, and "k3" has only a
        // name, without a number to call. "k4" is overlong in name, company and mail address at
        // once.
        session.server.route("GET", "/api/crm/contacts",
            Reply::json(200,
                QJsonObject{{"contacts",
                    arrayOf({QJsonObject{{"id", "k1"}, {"phone", "+57 601 555 1234"}, {"name", "Laboratorio Central"},
                                 {"company", "Clínica Norte"}, {"email", "lab@clinicanorte.co"}, {"version", 1}},
                        QJsonObject{{"id", "k2"}, {"phone", "3104445566"}, {"name", "Patricia Vélez"}, {"company", ""},
                            {"email", "pvelez@correo.co"}, {"version", 1}},
                        QJsonObject{{"id", "k3"}, {"phone", ""}, {"name", "Recepción Sede Sur"}, {"company", ""},
                            {"email", ""}, {"version", 1}},
                        // A platform name of any length gives up width, never the call button.
                        QJsonObject{{"id", "k4"}, {"phone", "3001234567"}, {"name", tarnel::testing::longName},
                            {"company", tarnel::testing::longName},
                            {"email", "atencion.integral.de.pacientes.cronicos@clinicanorte.example.co"},
                            {"version", 1}}})}}));
        // The list alone is the subject here, so no step is passed and the page is checked as it
        // loads.
        take(session, AgentWorkspacePage::contacts, "workspace-contacts");
    }
};

QTEST_MAIN(TestWorkspaceShots)
#include "tst_workspaceshots.moc"
