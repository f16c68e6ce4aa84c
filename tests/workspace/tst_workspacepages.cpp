// The agent workspace pages against the stand-in platform: the load when shown and on a session change,
// "Actualizar" with the busy and error states, the attentions page, and the contacts search with the call
// preparation.

#include "workspacefixture.h"

#include "app/frametimer.h"
#include "app/picturetransition.h"
#include "app/themedlabel.h"
#include "app/webchip.h"
#include "app/webkpi.h"
#include "appointments/bookingdetailpanel.h"
#include "models/colombiatime.h"
#include "support/motioncount.h"
#include "workspace/agentworkspace.h"
#include "workspace/attentionspage.h"
#include "workspace/contactspage.h"
#include "workspace/historyboard.h"
#include "workspace/workspacewidgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

using namespace workspacetest;
using namespace std::chrono_literals;

// The page column of the data table below goes through QVariant, and this declaration makes the
// page type known to it for addColumn and QFETCH.
Q_DECLARE_METATYPE(tarnel::AgentWorkspacePage)

namespace {

// One callback entry without attempts and with no further page. It is not empty on purpose: tests
// read workspaceCallbacks->isEmpty() to tell whether the load has arrived.
QByteArray callbacksBody()
{
    const QJsonObject call{{"id", "c1"}, {"from", "3001234567"}, {"to", "1001"}, {"direction", "inbound"},
        {"createdAt", "2025-03-01T10:00:00Z"}};
    return fixture::bytes(
        {{"entries", QJsonArray{QJsonObject{{"call", call}, {"attempts", QJsonArray{}}}}}, {"more", false}});
}

// The defaults make a booking that counts as the signed-in agent's own. startsAt is the same for
// each booking, so what sorts one in or out of the page's period is createdAt, and what sorts it
// by person is the creator's name. The id is part of the patient's name, which keeps rows apart.
QJsonObject booking(const QString &id, const QString &status, const QString &createdAt, bool relocate = false,
    const QString &by = QStringLiteral("Ana Pérez"))
{
    return {{"id", id}, {"patientId", "p1"}, {"patientName", "Luis Gómez " + id}, {"document", "CC 123"},
        {"doctorName", "Dr. Ruiz"}, {"specialty", "Medicina general"}, {"site", "Centro"},
        {"startsAt", "2025-03-02T13:00:00Z"}, {"endsAt", "2025-03-02T13:20:00Z"}, {"status", status}, {"reason", ""},
        {"cancelReason", ""}, {"callerPhone", "3001234567"}, {"needsRelocation", relocate}, {"createdByName", by},
        {"createdAt", createdAt}, {"version", 1}};
}

// An empty phone list gives a patient who cannot be called. The id is appended to the document
// number, so "p1" shows as "CC 123p1".
QJsonObject patient(const QString &id, const QString &first, const QStringList &phones)
{
    QJsonArray list;
    for (const QString &phone : phones)
        list.append(QJsonObject{{"phone", phone}, {"sms", false}});
    return {{"id", id}, {"documentType", "CC"}, {"documentNumber", "123" + id}, {"firstName", first},
        {"lastName", "Pérez"}, {"sex", "F"}, {"birthDate", "1990-01-01"}, {"phones", list}, {"dataConsent", true},
        {"smsConsent", false}, {"version", 1}};
}

// Company and email may be empty strings; contactList() uses this to see which of the two a card
// shows.
QJsonObject contact(const QString &id, const QString &phone, const QString &company, const QString &email)
{
    return {{"id", id}, {"phone", phone}, {"name", "Contacto " + id}, {"company", company}, {"email", email},
        {"version", 1}};
}

// Showing the view is what starts its load, so routes have to be set before this is called. The
// view works on the session's model and client: declare the session first, so that the view is
// destroyed before it.
std::unique_ptr<AgentWorkspace> shown(Session &session, AgentWorkspacePage page)
{
    auto view = std::make_unique<AgentWorkspace>(*session.model, session.pbx(), page);
    view->resize(1100, 700);
    view->show();
    settle();
    return view;
}

} // namespace

// Each test builds its own Session with its own server, so routes and request counts do not carry
// over. The reduce-motion setting of PBXTheme is the exception: it is shared by the whole process,
// and the motion tests set it themselves.
class TestWorkspacePages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row names a page, the path that page must ask for, and the tenant list it needs. Only
    // the attentions page needs "appointments" there.
    void loadWhenShown_data()
    {
        QTest::addColumn<AgentWorkspacePage>("page");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("tenant");
        QTest::newRow("callbacks") << AgentWorkspacePage(AgentWorkspacePage::callbacks) << "/api/callbacks"
                                   << QStringList();
        QTest::newRow("contacts") << AgentWorkspacePage(AgentWorkspacePage::contacts) << "/api/crm/contacts"
                                  << QStringList();
        QTest::newRow("attentions") << AgentWorkspacePage(AgentWorkspacePage::attentions)
                                    << "/api/appointments/bookings" << QStringList{"appointments"};
    }

    // Follows one load from start to end: nothing on construction, busy after showing, idle after
    // the answer, and exactly one request on the page's own path.
    void loadWhenShown()
    {
        QFETCH(AgentWorkspacePage, page);
        QFETCH(QString, path);
        QFETCH(QStringList, tenant);
        // The permissions for all three pages are granted in each row, so the request that arrives
        // is decided by the page and not by what the user may read.
        Session session({"callbacks.read", "crm.read", "appointments.read"}, tenant);
        QVERIFY(session.signedIn);
        // The 300 ms delay holds the answer back, so the busy state still stands when it is
        // checked after settle(). With an immediate answer the load could be over by then.
        session.server.route("GET", "/api/callbacks", Reply::json(200, callbacksBody()).after(300ms));
        session.server.route(
            "GET", "/api/crm/contacts", Reply::json(200, QJsonObject{{"contacts", QJsonArray{}}}).after(300ms));
        session.server.route("GET", "/api/appointments/bookings",
            Reply::json(200, QJsonObject{{"bookings", QJsonArray{}}}).after(300ms));

        AgentWorkspace view(*session.model, session.pbx(), page);
        // Building the view must not send anything. The view is made here directly, not through
        // shown(), to be able to look between construction and show().
        QVERIFY(session.server.requests().isEmpty());
        view.show();
        settle();
        // Busy while the load runs: the spinner shows and "Actualizar" waits.
        QVERIFY(view.busyShown());
        QVERIFY(!view.refreshButton()->isEnabled());
        // The client's flag drops first; the settle() after it lets the view follow before its
        // spinner and button are read.
        QVERIFY(until([&] { return !session.pbx().agentWorkspaceBusy.get(); }));
        settle();
        QVERIFY(!view.busyShown());
        QVERIFY(view.refreshButton()->isEnabled());
        QCOMPARE(session.server.requests("GET", path).size(), 1);
        // With no search text the parameter is left out altogether, not sent as an empty "q".
        QVERIFY(!session.server.requests("GET", path).first().query.hasQueryItem("q"));

        // Other changes of the client start no second load.
        session.pbx().agentWorkspaceError.set(QString());
        // Gives a wrongly triggered second load time to reach the server, without which the count
        // below would prove nothing.
        settle();
        QCOMPARE(session.server.requests("GET", path).size(), 1);
    }

    // The first load fails with a 500, the second succeeds. The error line has to vanish at the
    // start of the second load, not at its end.
    void errorThenSuccessClearsTheLine()
    {
        Session session({"callbacks.read"});
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/callbacks", Reply::json(500, QJsonObject{{"error", "Servicio caído"}}));
        auto view = shown(session, AgentWorkspacePage::callbacks);
        QVERIFY(until([&] { return view->errorShown(); }));
        QVERIFY(!view->errorText().isEmpty());
        QVERIFY(session.pbx().workspaceCallbacks->isEmpty());

        // Routing the same method and path again replaces the failing answer. The 200 ms delay
        // leaves a window in which the load is running and the line must already be gone.
        session.server.route("GET", "/api/callbacks", Reply::json(200, callbacksBody()).after(200ms));
        view->refreshButton()->click();
        settle();
        // The line goes as soon as the new load starts.
        QVERIFY(!view->errorShown());
        QVERIFY(until([&] { return !session.pbx().workspaceCallbacks->isEmpty(); }));
        settle();
        QVERIFY(!view->errorShown());
        // One request from showing the view and one from the click: the failed load is not retried
        // on its own.
        QCOMPARE(session.server.requests("GET", "/api/callbacks").size(), 2);
    }

    void historyPageHasNoHeaderAndLoadsNothing()
    {
        Session session({"history.read"});
        QVERIFY(session.signedIn);
        // The error is put on the client before the view exists, so the view has to read the value
        // it finds and cannot rely on a later change signal.
        session.pbx().agentWorkspaceError.set(QStringLiteral("Falló la carga anterior"));
        auto view = shown(session, AgentWorkspacePage::history);
        // No header means no refresh button at all: the accessor gives null here, so callers must
        // not use it on this page without a check.
        QCOMPARE(view->refreshButton(), nullptr);
        QVERIFY(!view->busyShown());
        QVERIFY(qobject_cast<HistoryBoard *>(view->content()));
        QVERIFY(view->errorShown());
        QCOMPARE(view->errorText(), QStringLiteral("Falló la carga anterior"));
        // Lets any load that showing the page started reach the server before the request log is
        // read.
        settle();
        // The board loads the history itself; the workspace's own loader stays idle.
        for (const auto &request : session.server.requests())
            QVERIFY2(request.path.startsWith(u"/api/history"), qPrintable(request.path));
    }

    // Typing alone sends nothing; the refresh button takes the text that is in the field at that
    // moment.
    void refreshSendsTheContactsSearch()
    {
        Session session({"crm.read"});
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/crm/contacts", Reply::json(200, QJsonObject{{"contacts", QJsonArray{}}}));
        auto view = shown(session, AgentWorkspacePage::contacts);
        QVERIFY(until([&] { return session.server.requests("GET", "/api/crm/contacts").size() == 1; }));
        // The button is disabled while the first load runs, and click() on a disabled button does
        // nothing, so the test waits for it.
        QVERIFY(until([&] { return view->refreshButton()->isEnabled(); }));
        auto *page = qobject_cast<ContactsPage *>(view->content());
        QVERIFY(page);
        // The text holds "&" and spaces to check the encoding. Unencoded, the "&" would end the
        // parameter and the server would read only "Ana " as "q".
        QTest::keyClicks(page->searchField(), QStringLiteral("Ana & Co"));
        settle();
        QCOMPARE(session.server.requests("GET", "/api/crm/contacts").size(), 1);
        view->refreshButton()->click();
        QVERIFY(until([&] { return session.server.requests("GET", "/api/crm/contacts").size() == 2; }));
        QCOMPARE(
            session.server.requests("GET", "/api/crm/contacts").last().queryValue("q"), QStringLiteral("Ana & Co"));
    }

    // A second user signs in while the same view stays open. The view must notice through its load
    // key and load again without being shown anew.
    void sessionChangeRestartsTheLoad()
    {
        Session session({"callbacks.read"});
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/callbacks", Reply::json(200, callbacksBody()));
        auto view = shown(session, AgentWorkspacePage::callbacks);
        QVERIFY(until([&] { return session.server.requests("GET", "/api/callbacks").size() == 1; }));
        const QString before = view->loadKey();
        fixture::routeSignIn(session.server, fixture::member(QStringLiteral("u2"), {"callbacks.read"}));
        QVERIFY(fixture::signIn(session.pbx(), session.server));
        // At least two, not exactly two: the test asks for a new load after the sign-in and leaves
        // open how many the change of session sets off.
        QVERIFY(until([&] { return session.server.requests("GET", "/api/callbacks").size() >= 2; }));
        QVERIFY(view->loadKey() != before);
        // The page's name closes the key and stays; the part in front of it is what changed with
        // the session.
        QVERIFY(view->loadKey().endsWith(u"callbacks"));
    }

    // Walks through the page in order: figures, the closed list, the detail panel with a
    // confirmation, and the empty text. Later steps build on the state the earlier ones leave,
    // such as the closed filter that stays on to the end.
    void attentionsPage()
    {
        Session session({"appointments.read"}, {"appointments"});
        QVERIFY(session.signedIn);
        // Creation times of now put the bookings in the period the page opens with, which its
        // first tile labels "hoy".
        const QString now = ColombiaTime::instant(QDateTime::currentDateTimeUtc());
        session.server.route("GET", "/api/appointments/bookings",
            Reply::json(200,
                QJsonObject{{"bookings",
                    arrayOf({booking("b1", "confirmed", now), booking("b2", "scheduled", now, true),
                        booking("b3", "cancelled", now), booking("b4", "scheduled", now, false, "Otra persona"),
                        booking("b5", "scheduled", "2020-01-01T00:00:00Z")})}}));
        auto view = shown(session, AgentWorkspacePage::attentions);
        auto *page = qobject_cast<AttentionsPage *>(view->content());
        QVERIFY(page);
        // Two rows are left of five: b1 and b2. b3 is cancelled and waits behind the toggle, b4
        // was made by another person, and b5 was created in 2020.
        QVERIFY(until([&] { return page->listedIds().size() == 2; }));
        QStringList values;
        for (WebKpi *tile : page->tiles())
            values << tile->label() + u'=' + tile->value() + u'|' + tile->tag();
        // b1, b2 and b3 make the 3 booked. b1 is the one confirmed and b2 the one unconfirmed. The
        // last tile counts 2, the cancelled b3 and b2, which needs relocation; its tag names b2
        // again as the 1 to relocate.
        QCOMPARE(values,
            (QStringList{"Citas agendadas=3|hoy", "Confirmadas=1|por SMS o en llamada",
                "Sin confirmar=1|pendientes de confirmar", "Canceladas o movidas=2|1 por reubicar"}));
        QCOMPARE(page->tiles().at(3)->tone(), PBXTheme::accent);
        // The metric tiles: on the soft fill without an outline, the bigger value, wider spacing.
        for (const WebKpi *tile : page->tiles()) {
            QVERIFY(tile->look().softFill);
            QCOMPARE(tile->look().radius, 12.0);
            QCOMPARE(tile->look().valueSize, 28.0);
            QCOMPARE(tile->look().spacing, 8.0);
            QCOMPARE(tile->look().tagLines, 2);
        }
        // The appointment's date line keeps its digits in cells of one width and still gives way with "…".
        const QList<ThemedLabel *> dates = page->findChildren<ThemedLabel *>(QStringLiteral("when"));
        QVERIFY(!dates.isEmpty());
        for (const ThemedLabel *date : dates)
            QVERIFY(date->hasSteadyDigits() && date->elideMode() == Qt::ElideRight);

        // The toggle swaps the list instead of adding to it: only b3 remains. The tiles count the
        // whole period and keep their 3.
        page->toggleClosed();
        settle();
        QCOMPARE(page->listedIds(), QStringList{"b3"});
        QCOMPARE(page->tiles().at(0)->value(), QStringLiteral("3"));

        // The panel reads the booking's file and confirms it on the platform.
        QJsonObject scheduled = booking("b1", "scheduled", now);
        // The list says b1 is confirmed, but its file says scheduled. The panel goes by the file,
        // which is why it can offer "Confirmar" further down.
        session.server.route("GET", "/api/appointments/bookings/b1",
            Reply::json(
                200, QJsonObject{{"booking", scheduled}, {"events", QJsonArray{}}, {"reminders", QJsonArray{}}}));
        // Changed only after the GET reply was built. That reply holds its own copy, so the file
        // keeps answering "scheduled" while the POST answers "confirmed".
        scheduled.insert("status", "confirmed");
        session.server.route("POST", "/api/appointments/bookings/b1/confirm", Reply::json(200, scheduled));

        // Select, reselect to close; another row opens a fresh panel.
        page->pressRow("b3");
        settle();
        QVERIFY(page->detail());
        QCOMPARE(page->detail()->bookingId(), QStringLiteral("b3"));
        page->pressRow("b3");
        settle();
        QCOMPARE(page->detail(), nullptr);
        // b1 is not among the rows listed now, as the toggle shows closed bookings only; the panel
        // opens for it all the same.
        page->pressRow("b1");
        settle();
        QCOMPARE(page->detail()->bookingId(), QStringLiteral("b1"));
        // A change in the panel reloads the list and keeps the panel.
        QVERIFY(until([&] { return page->detail()->file().has_value(); }));
        // The card is 360 wide; its shadow is drawn in a margin around it.
        const QMargins shadow = BookingDetailPanel::shadowMargins();
        QCOMPARE(page->detail()->width() - shadow.left() - shadow.right(), 360);
        QVERIFY(shadow.bottom() > 0);
        QAbstractButton *confirm = page->detail()->button(QStringLiteral("Confirmar"));
        QVERIFY(confirm);
        confirm->click();
        // The first request came from showing the page. The second can only follow the
        // confirmation, since neither the toggle nor the pressed rows load the list.
        QVERIFY(until([&] { return session.server.requests("GET", "/api/appointments/bookings").size() == 2; }));
        QCOMPARE(session.server.requests("POST", "/api/appointments/bookings/b1/confirm").size(), 1);
        settle();
        QCOMPARE(page->detail()->bookingId(), QStringLiteral("b1"));
        page->detail()->closeButton()->click();
        settle();
        QCOMPARE(page->detail(), nullptr);

        // The toggle on with nothing closed in the period.
        page->setPeriod(0);
        // The only booking left is a confirmed one. With the closed filter still on, the list has
        // nothing to show and must say so in the words for closed bookings.
        session.server.route("GET", "/api/appointments/bookings",
            Reply::json(200, QJsonObject{{"bookings", arrayOf({booking("b1", "confirmed", now)})}}));
        // The reload after the confirmation may still be running, and a click on the disabled
        // button would be lost.
        QVERIFY(until([&] { return view->refreshButton()->isEnabled(); }));
        view->refreshButton()->click();
        QVERIFY(until([&] { return page->listedIds().isEmpty(); }));
        QCOMPARE(page->emptyText(), QStringLiteral("No hay canceladas ni reprogramadas."));
    }

    // Rows listed anew come in one after another, rows no longer listed fade out from their place; under reduce
    // motion the list changes at once. At rest the rows show with nothing left over them.
    void attentionRowsMove_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("animated") << false;
        QTest::newRow("reduce motion") << true;
    }
    // Switches between the open and the closed list and back, and counts the motions started
    // inside the card that holds the rows.
    void attentionRowsMove()
    {
        QFETCH(bool, reduceMotion);
        // Both data rows begin with motion on, so the page comes up the same way; the value under
        // test is set once the entrance has come to rest.
        PBXTheme::setReduceMotion(false);
        Session session({"appointments.read"}, {"appointments"});
        QVERIFY(session.signedIn);
        const QString now = ColombiaTime::instant(QDateTime::currentDateTimeUtc());
        session.server.route("GET", "/api/appointments/bookings",
            Reply::json(200,
                QJsonObject{{"bookings",
                    arrayOf({booking("b1", "confirmed", now), booking("b2", "scheduled", now),
                        booking("b3", "cancelled", now)})}}));
        auto view = shown(session, AgentWorkspacePage::attentions);
        auto *page = qobject_cast<AttentionsPage *>(view->content());
        QVERIFY(page);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QVERIFY(until([&] { return page->listedIds().size() == 2; }));
        // The rows' entrance and the tiles' first figures come to rest.
        QTRY_COMPARE(FrameTimer::running(FrameTimer::smooth), 0);
        PBXTheme::setReduceMotion(reduceMotion);
        // A failed check returns from the function early. The guard restores the shared setting on
        // that path too, so later tests do not inherit it.
        const auto restore = qScopeGuard([] { PBXTheme::setReduceMotion(false); });
        // Two levels up from a row button: first the row's own wrapper, then the card around the
        // rows. It is looked up once, before the toggle, because the rows are replaced while the
        // card stays.
        QWidget *card = page->findChildren<workspace::RowButton *>().first()->parentWidget()->parentWidget();

        const auto rowsShown = [page] {
            const QList<workspace::RowButton *> rows = page->findChildren<workspace::RowButton *>();
            return std::all_of(rows.begin(), rows.end(), [](const QWidget *row) { return row->isVisible(); });
        };
        // The first pass goes from b1 and b2 to b3, the second from b3 back to b1 and b2. Either
        // way three rows move.
        for (const bool closed : {true, false}) {
            QTRY_VERIFY(rowsShown());
            QTRY_COMPARE(PictureTransition::running(), 0);
            // A new counter per pass, attached only after the previous transitions ended, so that
            // each pass counts from zero.
            tarnel::testing::MotionCount motions;
            motions.watch(card);
            page->toggleClosed();
            settle();
            // Two rows go and one comes, then the other way round.
            QCOMPARE(motions.count(), reduceMotion ? 0 : 3);
            QTRY_COMPARE(PictureTransition::running(), 0);
            // An object released with deleteLater() stays a child until its DeferredDelete event
            // is delivered. Sending those events here makes the search below see only what was
            // really left behind.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(card->findChildren<PictureTransition *>().isEmpty());
            QCOMPARE(page->listedIds(), closed ? QStringList{"b3"} : QStringList({"b1", "b2"}));
            QTRY_VERIFY(rowsShown());
            // The wrapper is what would carry an effect during the motion; one left on it would
            // keep altering how the row is drawn.
            for (workspace::RowButton *row : page->findChildren<workspace::RowButton *>())
                QCOMPARE(row->parentWidget()->graphicsEffect(), nullptr);
        }
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
    }

    // A write of the platform client that changes nothing a page shows (the callbacks' refresh every few seconds
    // among them) keeps the page's rows: the one holding the keyboard focus keeps it. A change of what a row shows
    // makes the rows anew.
    void rowsOutliveWritesThatChangeNothingShown_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("remade");
        // Four kinds of write for each of the two pages give eight rows. Only a changed name may
        // remake the rows.
        for (const char *page : {"attentions", "contacts"}) {
            QTest::addRow("%s, the same list again", page) << page << "same list" << false;
            QTest::addRow("%s, the callbacks refreshed", page) << page << "callbacks" << false;
            QTest::addRow("%s, another list of the client", page) << page << "other list" << false;
            QTest::addRow("%s, a name shown changes", page) << page << "name" << true;
        }
    }
    void rowsOutliveWritesThatChangeNothingShown()
    {
        QFETCH(QString, page);
        QFETCH(QString, write);
        QFETCH(bool, remade);
        const bool attentions = page == u"attentions";
        Session session(attentions ? QStringList{"appointments.read"} : QStringList{"crm.read"},
            attentions ? QStringList{"appointments"} : QStringList{});
        QVERIFY(session.signedIn);
        const QString now = ColombiaTime::instant(QDateTime::currentDateTimeUtc());
        session.server.route("GET", "/api/appointments/bookings",
            Reply::json(200,
                QJsonObject{
                    {"bookings", arrayOf({booking("b1", "confirmed", now), booking("b2", "scheduled", now)})}}));
        session.server.route("GET", "/api/crm/contacts",
            Reply::json(200,
                QJsonObject{
                    {"contacts", arrayOf({contact("c1", "6015551234", "", ""), contact("c2", "123", "", "")})}}));
        auto view = shown(session, attentions ? AgentWorkspacePage::attentions : AgentWorkspacePage::contacts);
        QWidget *content = view->content();
        // Exactly one of the two casts succeeds, depending on the page; the other pointer stays
        // null and must not be used.
        auto *attentionsPage = qobject_cast<AttentionsPage *>(content);
        auto *contactsPage = qobject_cast<ContactsPage *>(content);
        QVERIFY(attentions ? attentionsPage != nullptr : contactsPage != nullptr);
        QVERIFY(until(
            [&] { return attentions ? attentionsPage->listedIds().size() == 2 : contactsPage->cards().size() == 2; }));
        settle();
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        // value(0) gives null on an empty list where first() would assert, and the check below
        // reports it. Contacts are searched inside the results area, which keeps other buttons of
        // the page out. The casts give both branches one type.
        QWidget *first = attentions
            ? static_cast<QWidget *>(attentionsPage->findChildren<workspace::RowButton *>().value(0))
            : static_cast<QWidget *>(contactsPage->resultsArea()->findChildren<QPushButton *>().value(0));
        QVERIFY(first && first->focusPolicy() != Qt::NoFocus);
        // A QPointer turns null when its widget is destroyed. That is how the test tells a kept
        // row from one made anew, even if the new one looks the same.
        const QPointer<QWidget> row(first);
        row->setFocus(Qt::TabFocusReason);
        QVERIFY(row->hasFocus());

        PBXClient &pbx = session.pbx();
        // Writes the client's value back unchanged, as a refresh with the same answer would.
        if (write == u"same list") {
            if (attentions)
                pbx.appointmentBookings.set(pbx.appointmentBookings.get());
            else
                pbx.workspaceContacts.set(pbx.workspaceContacts.get());
        } else if (write == u"callbacks") {
            pbx.workspaceCallbacks.set(pbx.workspaceCallbacks.get());
        } else if (write == u"other list") {
            // Empties the list that belongs to the other page; this page shows nothing of it.
            if (attentions)
                pbx.workspaceContacts.set({});
            else
                pbx.appointmentBookings.set({});
        } else if (attentions) {
            // The second entry changes while the watched button is the first one found: a change
            // in one entry remakes the other rows as well.
            pbx.appointmentBookings.modify([](QList<AppointmentBooking> &list) { list[1].patientName = "Otro"; });
        } else {
            pbx.workspaceContacts.modify([](QList<WorkspaceContact> &list) { list[1].name = "Otro"; });
        }
        settle();
        QCOMPARE(row.isNull(), remade);
        if (!remade) {
            QVERIFY(row->hasFocus());
            QCOMPARE(QApplication::focusWidget(), row.data());
        }
    }

    // With the appointments tenant the contacts page searches patients, not CRM contacts. The test
    // goes from the opening hint through a search to preparing a call.
    void patientSearchAndCallPreparation()
    {
        Session session({"appointments.read", "appointments.book"}, {"appointments"});
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/appointments/patients",
            Reply::json(200,
                QJsonObject{
                    {"patients", arrayOf({patient("p1", "Ana", {"+57 300 123 4567"}), patient("p2", "Beto", {})})}}));
        // An active call and the contacts section are set up front, so that the end can show that
        // preparing a call changes the section and leaves the call alone.
        session.model->callState.set(QStringLiteral("active"));
        session.model->section.set(QStringLiteral("contacts"));
        auto view = shown(session, AgentWorkspacePage::contacts);
        auto *page = qobject_cast<ContactsPage *>(view->content());
        QVERIFY(page);
        // The automatic load sends nothing for patients: the page opens on the hint.
        QVERIFY(until([&] { return !session.pbx().agentWorkspaceBusy.get(); }));
        settle();
        QCOMPARE(page->stateTitle(), QStringLiteral("Busca un paciente"));
        QCOMPARE(page->searchField()->placeholderText(), QStringLiteral("Nombre, documento o teléfono"));
        QVERIFY(!page->searchButton()->isEnabled());
        QVERIFY(session.server.requests("GET", "/api/appointments/patients").isEmpty());

        // Two characters are typed but one is a trailing space, and the button stays off. After
        // "na" the field holds "a na", the button turns on, and the inner space reaches the
        // server.
        QTest::keyClicks(page->searchField(), QStringLiteral("a "));
        settle();
        QCOMPARE(page->stateTitle(), QStringLiteral("Sin resultados"));
        QVERIFY(!page->searchButton()->isEnabled());
        QTest::keyClicks(page->searchField(), QStringLiteral("na"));
        settle();
        QVERIFY(page->searchButton()->isEnabled());
        page->searchButton()->click();
        QVERIFY(until([&] { return page->cards().size() == 2; }));
        QCOMPARE(session.server.requests("GET", "/api/appointments/patients").first().queryValue("q"),
            QStringLiteral("a na"));
        QCOMPARE(page->stateTitle(), QString());
        // The card shows only the last four digits: "+57 300 123 4567" becomes "•••• 4567". A
        // patient without phones gets an empty text.
        QCOMPARE(page->cards().at(0), (QStringList{"Ana Pérez", "CC 123p1", "•••• 4567"}));
        QVERIFY(page->findChild<ThemedLabel *>(QStringLiteral("maskedPhone"))->hasSteadyDigits());
        QCOMPARE(page->cards().at(1), (QStringList{"Beto Pérez", "CC 123p2", ""}));

        // No number: nothing to prepare. With one: the dial text and the softphone page, the call untouched.
        QVERIFY(!page->prepare(1));
        // The index is that of cards(): 0 is Ana, 1 is Beto. The dial text gets the full number,
        // not the masked one from the card.
        QVERIFY(page->prepare(0));
        QCOMPARE(session.model->dial(), QStringLiteral("+57 300 123 4567"));
        QCOMPARE(session.model->section.get(), QStringLiteral("phone"));
        QCOMPARE(session.model->callState.get(), QStringLiteral("active"));
        // The engine got no command: preparing fills in the number, and placing the call is left
        // to the user.
        QVERIFY(session.env.engine->commands.isEmpty());
    }

    // Without the appointments tenant the same page lists CRM contacts and loads them on its own.
    // The search button is on even with an empty field, unlike in the patient search.
    void contactList()
    {
        Session session({"crm.read"});
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/crm/contacts",
            Reply::json(200,
                QJsonObject{
                    {"contacts", arrayOf({contact("c1", "6015551234", "", ""), contact("c2", "123", "", "c@x.co")})}}));
        auto view = shown(session, AgentWorkspacePage::contacts);
        auto *page = qobject_cast<ContactsPage *>(view->content());
        QVERIFY(until([&] { return page->cards().size() == 2; }));
        QCOMPARE(page->searchField()->placeholderText(), QStringLiteral("Nombre, empresa o teléfono"));
        QVERIFY(page->searchButton()->isEnabled());
        // "6015551234" is masked down to its last four digits, while "123" is too short to hide
        // anything and shows whole. The second card has no company, so the email takes that place.
        QCOMPARE(page->cards().at(0), (QStringList{"Contacto c1", "", "•••• 1234"}));
        QCOMPARE(page->cards().at(1), (QStringList{"Contacto c2", "c@x.co", "123"}));
    }

    // Other results move in their own region, below the search field: what the user types meanwhile shows in the
    // field as it is typed, and no key is lost. Results that stay the same do not move.
    void resultsMoveBelowTheField_data()
    {
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<bool>("moves");
        QTest::newRow("other contacts") << QStringList{"c3"} << true;
        QTest::newRow("the same contacts") << QStringList{"c1", "c2"} << false;
    }
    // The results are written straight to the client, not fetched, which fixes the moment of the
    // change and lets the test type while the motion runs.
    void resultsMoveBelowTheField()
    {
        QFETCH(QStringList, found);
        QFETCH(bool, moves);
        PBXTheme::setReduceMotion(false);
        Session session({"crm.read"});
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/crm/contacts",
            Reply::json(200,
                QJsonObject{
                    {"contacts", arrayOf({contact("c1", "6015551234", "", ""), contact("c2", "123", "", "")})}}));
        auto view = shown(session, AgentWorkspacePage::contacts);
        auto *page = qobject_cast<ContactsPage *>(view->content());
        QVERIFY(until([&] { return page->cards().size() == 2; }));
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        QLineEdit *field = page->searchField();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("Con"));
        // The transition of the first results has to end before the counter is attached, or it
        // would be counted with the one under test.
        QTRY_COMPARE(PictureTransition::running(), 0);
        tarnel::testing::MotionCount motions;
        motions.watch(page);

        QList<WorkspaceContact> answer;
        // In the "same contacts" row the ids and names match what the server sent, but the numbers
        // differ, "601555c1" against "6015551234". The results still must not move.
        for (const QString &id : found)
            answer.append(WorkspaceContact{id, QStringLiteral("601555") + id, QStringLiteral("Contacto ") + id});
        session.pbx().workspaceContacts.set(answer);
        // Only a short settle: the transition has to be still running for the checks that follow.
        settle(1);
        // The results area moves as one picture, so two contacts giving way to one count as 1, not
        // one per card as in the attentions list.
        QCOMPARE(motions.count(), int(moves));
        const PictureTransition *running = PictureTransition::of(page->resultsArea());
        QCOMPARE(running != nullptr, moves);
        if (running) {
            // Both rectangles are mapped to the page, as positions taken from different parents
            // could not be compared.
            const QRect over(running->mapTo(page, QPoint(0, 0)), running->size());
            QVERIFY(!over.intersects(QRect(field->mapTo(page, QPoint(0, 0)), field->size())));
        }
        // Typed during the motion. Joined to the earlier "Con" it must read "Contacto 3"; a lost
        // key or a lost focus would show in the text.
        QTest::keyClicks(field, QStringLiteral("tacto 3"));
        QCOMPARE(field->text(), QStringLiteral("Contacto 3"));
        QVERIFY(field->hasFocus());
        QVERIFY(field->isVisible());
        QCOMPARE(field->graphicsEffect(), nullptr);

        QTRY_COMPARE(PictureTransition::running(), 0);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
        // Delivers the pending deleteLater() calls, so a finished transition is not mistaken for
        // one left over.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(page->findChildren<PictureTransition *>().isEmpty());
        QCOMPARE(page->resultsArea()->graphicsEffect(), nullptr);
        QCOMPARE(page->cards().size(), found.size());
        QCOMPARE(field->text(), QStringLiteral("Contacto 3"));
        QVERIFY(field->hasFocus());
    }
};

// Runs the test slots under an application object. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestWorkspacePages)
#include "tst_workspacepages.moc"
