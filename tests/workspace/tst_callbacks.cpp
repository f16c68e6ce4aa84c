// The callbacks board and the callback detail against the stand-in platform: counts, filter, new marks,
// names, the call-back button through the phone model, the outbound-call lookup, the result save and the
// recorded names with a player that needs no sound device.

#include "workspacefixture.h"

#include "app/frametimer.h"
#include "app/pbxtheme.h"
#include "app/picturetransition.h"
#include "app/themedlabel.h"
#include "app/webchip.h"
#include "app/webkpi.h"
#include "common/detach.h"
#include "support/motioncount.h"
#include "workspace/callbackdetail.h"
#include "workspace/callbacksboard.h"
#include "workspace/workspacewidgets.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>

using namespace workspacetest;
using namespace std::chrono_literals;
using tarnel::workspace::CallbackName;

namespace {

// Builds one callback entry as `WorkspaceCallbackEntry::fromJson` reads it: the caller's call and
// the attempts made on it. `extra` goes in after the defaults, so a key it shares with them
// replaces the default, while a new one such as `callbackDueAt` or `callbackNameAudio` is added to
// the call.
QJsonObject request(const QString &id, const QString &phone, const QString &createdAt,
    const QList<QJsonObject> &attempts = {}, const QJsonObject &extra = {})
{
    QJsonObject call{{"id", id}, {"from", phone}, {"to", "1001"}, {"direction", "inbound"}, {"createdAt", createdAt}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        call.insert(it.key(), it.value());
    return {{"call", call}, {"attempts", arrayOf(attempts)}};
}

// One logged try at calling back. The tests vary the disposition because it settles the state of
// the task: with "no_answer" the task stays pending, with "contacted" it is listed under the
// "done" filter.
QJsonObject attempt(const QString &callId, const QString &disposition, const QString &at)
{
    return {{"callId", callId}, {"actor", "Ana"}, {"result", "nota"}, {"disposition", disposition}, {"at", at}};
}

// The platform's answer to a fetch of the callbacks list. The save tests pass it no entries, since
// they check that the list is asked for again and not what comes back.
QByteArray listBody(const QList<QJsonObject> &entries)
{
    return fixture::bytes({{"entries", arrayOf(entries)}, {"more", false}});
}

// An outbound call as the history lists it. `state` stays "ended" even with `ended` false, so a
// call still running differs only by its missing `endedAt`; in the same way an unanswered one only
// lacks `answeredAt`. Both times equal `createdAt`, which leaves the start time as the one value a
// test has to choose.
QJsonObject outbound(const QString &id, const QString &createdAt, bool ended = true, bool answered = true)
{
    QJsonObject call{{"id", id}, {"direction", "outbound"}, {"from", "1001"}, {"to", "3001234567"}, {"state", "ended"},
        {"createdAt", createdAt}};
    if (ended)
        call.insert("endedAt", createdAt);
    if (answered)
        call.insert("answeredAt", createdAt);
    return call;
}

// A history page that names a further page through `next`, even when it holds no calls, so the
// lookup gets its result from an answer that says there is more.
QByteArray historyBody(const QList<QJsonObject> &calls)
{
    return fixture::bytes({{"calls", arrayOf(calls)}, {"next", "cursor"}});
}

// Groups the entries as the board does and returns the first group. The entries must form at least
// one group, as `first()` needs an element, and should share one caller: requests from a second
// caller would form another group and be dropped here.
CallbackTask taskOf(const QList<QJsonObject> &entries)
{
    QList<WorkspaceCallbackEntry> list;
    for (const QJsonObject &entry : entries)
        list.append(WorkspaceCallbackEntry::fromJson(entry));
    return CallbackGroups::tasks(list).first();
}

// Keeps the order of the calls, so comparing the result checks the order offered as well as the
// selection.
QStringList ids(const QList<WorkspaceHistoryCall> &calls)
{
    QStringList out;
    for (const WorkspaceHistoryCall &call : calls)
        out << call.id;
    return out;
}

// The usual time of a request. The lookup tests place their outbound calls around it, from one
// second before to an hour after.
const QString t0 = QStringLiteral("2025-03-01T10:00:00Z");

} // namespace

// Each private slot is a test that Qt Test runs by itself, with `init` before it; `board` and
// `detail` stand outside the slots so that they aren't run as tests. A test signs in a `Session`,
// routes the answers it needs, then drives a whole board or a lone detail panel and checks both
// the widget's state and the requests the platform received. The session must outlive the widget,
// which is built on its phone model and client.
class TestCallbacks : public QObject {
    Q_OBJECT

    std::shared_ptr<FakeNameAudio> audio;

    // Shows a board over `entries`. The list belongs to the session and not to the board, so a
    // second call in the same test also changes what an earlier board, if still alive, has to
    // show.
    std::unique_ptr<CallbacksBoard> board(Session &session, const QList<QJsonObject> &entries)
    {
        session.pbx().workspaceCallbacks.set({});
        QList<WorkspaceCallbackEntry> list;
        for (const QJsonObject &entry : entries)
            list.append(WorkspaceCallbackEntry::fromJson(entry));
        // Filled before the board is built, so its first display already has the tasks and no test
        // begins with an empty board that then changes.
        session.pbx().workspaceCallbacks.set(list);
        auto view = std::make_unique<CallbacksBoard>(*session.model, session.pbx());
        view->resize(1100, 700);
        view->show();
        settle();
        return view;
    }

    // Shows a detail panel without a board around it, so the lookup, save and audio tests don't
    // depend on a row being pressed. The name is fixed and the last argument does nothing, as
    // these tests look at neither.
    std::unique_ptr<CallbackDetail> detail(Session &session, const CallbackTask &task)
    {
        auto panel = std::make_unique<CallbackDetail>(
            *session.model, session.pbx(), task, CallbackName{QStringLiteral("Ana"), std::nullopt}, [] {});
        panel->show();
        settle();
        return panel;
    }

private Q_SLOTS:
    // Runs before each test and each data row. A fresh fake player keeps the log and the recording
    // length of one test out of the next, and it has to be installed before a panel plays a name.
    void init()
    {
        audio = std::make_shared<FakeNameAudio>();
        NameAudio::setShared(audio);
    }

    // Three callers, one in each state: "a" without an attempt, "b" tried without an answer, "c"
    // contacted. That gives 1 in each tile, while the pending chip counts "a" and "b" together and
    // reads 2.
    void countsFilterAndEmptyStates()
    {
        Session session({"callbacks.read"});
        QVERIFY(session.signedIn);
        auto view = board(session,
            {request("a", "3001111111", "2025-03-01T12:00:00Z"),
                request(
                    "b", "3002222222", "2025-03-01T11:00:00Z", {attempt("o1", "no_answer", "2025-03-01T11:30:00Z")}),
                request(
                    "c", "3003333333", "2025-03-01T10:00:00Z", {attempt("o2", "contacted", "2025-03-01T10:30:00Z")})});
        QStringList tiles;
        for (WebKpi *tile : view->tiles())
            tiles << tile->value();
        QCOMPARE(tiles, (QStringList{"1", "1", "1"}));
        QCOMPARE(view->tiles().at(0)->tone(), PBXTheme::warn);
        QCOMPARE(view->tiles().at(2)->tone(), PBXTheme::ok);
        QCOMPARE(view->chips().at(0)->text(), QStringLiteral("Pendientes 2"));
        QVERIFY(view->chips().at(0)->isPressed());
        QCOMPARE(view->listedKeys(), (QStringList{"3001111111", "3002222222"}));

        // Only the contacted task is left under "done"; "all" then brings back the three of them.
        // The tiles and the first chip were read before this, under the filter a new board starts
        // with.
        view->setFilter("done");
        settle();
        QCOMPARE(view->listedKeys(), QStringList{"3003333333"});
        QVERIFY(view->chips().at(1)->isPressed());
        view->setFilter("all");
        settle();
        QCOMPARE(view->listedKeys().size(), 3);

        // Only the one pending task with attempts: the first tile still warns at 0.
        auto again = board(session,
            {request("b", "3002222222", "2025-03-01T11:00:00Z", {attempt("o1", "no_answer", "2025-03-01T11:30:00Z")})});
        QCOMPARE(again->tiles().at(0)->value(), QStringLiteral("0"));
        QCOMPARE(again->tiles().at(0)->tone(), PBXTheme::warn);
        // The title of an empty list depends on the filter: here a task exists but none is done,
        // while the board below has no tasks at all and shows another title under its starting
        // filter.
        again->setFilter("done");
        settle();
        QCOMPARE(again->emptyTitle(), QStringLiteral("Sin devoluciones"));

        // With nothing pending the first tile goes back to plain ink. Its 0 above still warned
        // because a task that had been tried was waiting, so the tone depends on more than the
        // tile's own number.
        auto empty = board(session, {});
        QCOMPARE(empty->emptyTitle(), QStringLiteral("Nada por devolver"));
        QCOMPARE(empty->tiles().at(0)->tone(), PBXTheme::ink);
        QCOMPARE(empty->chips().at(0)->text(), QStringLiteral("Pendientes 0"));
    }

    // A task is new when it is pending and its request came after the previous visit, whose time
    // is kept in the settings under a key made from the session scope.
    void newMarksSincePreviousVisit()
    {
        Session session({"callbacks.read"});
        QVERIFY(session.signedIn);
        const QString key = CallbacksBoard::seenKey(session.pbx().sessionScope());
        // Two of these can't be new whatever the last visit: "bad" has a time that can't be read,
        // and "done" is the latest of all but has already been contacted. "old" and "new" stand on
        // either side of the 11:00 visit set further down.
        const QList<QJsonObject> entries{request("old", "3001111111", "2025-03-01T10:00:00Z"),
            request("new", "3002222222", "2025-03-01T12:00:00Z"), request("bad", "3003333333", "ayer"),
            request("done", "3004444444", "2025-03-01T12:30:00Z", {attempt("o", "contacted", "2025-03-01T13:00:00Z")})};
        {
            // First visit: every pending task with a readable time is new.
            auto view = board(session, entries);
            // Zero stands for no earlier visit, which holds only while the settings have no value
            // under `key`. The new keys come latest first: 12:00 before 10:00.
            QCOMPARE(view->seenAt(), 0.0);
            QCOMPARE(view->newKeys(), (QStringList{"3002222222", "3001111111"}));
            // The board is still open here, so the visit is stored before it closes. `seenAt`
            // keeps the time the board started from, and so the marks remain during the visit.
            QVERIFY(QSettings().value(key).toDouble() > 0);
        }
        // Puts the previous visit at 11:00 UTC, in seconds since the epoch. It has to come after
        // the first board is gone, which writes its own time on leaving, and before the next one
        // reads the value. The request of 10:00 is then old and the one of 12:00 new.
        QSettings().setValue(
            key, double(QDateTime(QDate(2025, 3, 1), QTime(11, 0), QTimeZone::utc()).toSecsSinceEpoch()));
        auto view = board(session, entries);
        QCOMPARE(view->newKeys(), QStringList{"3002222222"});
        // The visit is written when the board goes.
        view->hide();
        QVERIFY(QSettings().value(key).toDouble() > view->seenAt());
    }

    // Another user signs in while the board is on screen: the visit ending then is the old session's, so
    // the new session still sees its new marks.
    void visitStaysWithItsSession()
    {
        Session session({"callbacks.read"});
        QVERIFY(session.signedIn);
        // Taken before the logout, because the scope, and the key with it, changes with the user
        // who is signed in.
        const QString before = CallbacksBoard::seenKey(session.pbx().sessionScope());
        auto view = board(session, {});
        QVERIFY(testing::awaitTask(session.pbx().logout()).finished);
        fixture::routeSignIn(session.server, fixture::member(QStringLiteral("u2"), {"callbacks.read"}),
            fixture::bytes(fixture::capabilities({}, {})));
        QVERIFY(fixture::signIn(session.pbx(), session.server));
        const QString after = CallbacksBoard::seenKey(session.pbx().sessionScope());
        QVERIFY(after != before);
        // Both keys are cleared while the old board is still alive. What the settings hold after
        // `view.reset()` can then only come from the board's leaving, which must write under the
        // key of the session it was opened in.
        QSettings().remove(after);
        QSettings().remove(before);
        view.reset();
        QVERIFY(QSettings().contains(before));
        QVERIFY(!QSettings().contains(after));
    }

    // Pressing a row toggles its panel, and the selection is held by the caller's key, apart from
    // what the filter lists. The history route is there for the lookup the panel makes when it
    // opens.
    void selectionSurvivesFilterAndCloses()
    {
        Session session({"callbacks.read"});
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/history", Reply::json(200, historyBody({})));
        auto view = board(session, {request("a", "3001111111", t0)});
        view->pressRow("3001111111");
        settle();
        QVERIFY(view->detail());
        view->setFilter("done");
        settle();
        QVERIFY(view->listedKeys().isEmpty());
        QVERIFY(view->detail());
        // The row isn't listed under "done", yet pressing its key still closes the panel; a
        // further press opens it again. So the toggle goes by the selected key and not by a
        // visible row.
        view->pressRow("3001111111");
        settle();
        QCOMPARE(view->detail(), nullptr);
        view->pressRow("3001111111");
        settle();
        QVERIFY(view->detail());
        // The group leaves the list: no panel, the selection stays.
        session.pbx().workspaceCallbacks.set({});
        // The panel needs a task to show and goes with it, but `selected` keeps the key, so code
        // that reads the selection must allow for one without a panel.
        settle();
        QCOMPARE(view->detail(), nullptr);
        QCOMPARE(view->selected(), std::optional<QString>("3001111111"));
    }

    // A panel closed goes out as a picture, over the place it held; once gone, nothing of it is left. One
    // replaced by another goes at once.
    // A filter change brings the tasks listed anew down from the top edge and fades out those no longer listed; under
    // reduce motion the list changes at once. At rest the rows show with nothing left over them.
    void rowsMove_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("animated") << false;
        QTest::newRow("reduce motion") << true;
    }
    void rowsMove()
    {
        QFETCH(bool, reduceMotion);
        // The setting holds for the whole process, so the test starts from a known value. The
        // board's first motions then have to end before the row's own value is set, or they would
        // be counted among those of the filter change.
        PBXTheme::setReduceMotion(false);
        Session session({"callbacks.read"});
        QVERIFY(session.signedIn);
        auto view = board(session,
            {request("a", "3001111111", t0),
                request("c", "3003333333", t0, {attempt("o2", "contacted", "2025-03-01T10:30:00Z")})});
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QTRY_COMPARE(PictureTransition::running(), 0);
        PBXTheme::setReduceMotion(reduceMotion);
        // A failed check returns from the test at once; the guard still puts the setting back for
        // the tests that follow.
        const auto restore = qScopeGuard([] { PBXTheme::setReduceMotion(false); });

        // `motions` is the number of rows that move: going to "done" one row leaves and one comes,
        // which makes 2; going on to "all" the contacted task stays and only the pending one
        // comes, which makes 1.
        struct Step {
            QString filter;
            QStringList listed;
            int motions;
        };
        // One goes and one comes; then one more comes and the other stays.
        for (const Step &step : {Step{"done", {"3003333333"}, 2}, Step{"all", {"3001111111", "3003333333"}, 1}}) {
            // A new counter for each step, watching before the filter changes so that motions
            // started at once by the change are counted too.
            tarnel::testing::MotionCount motions;
            motions.watch(view.get());
            view->setFilter(step.filter);
            settle();
            QCOMPARE(motions.count(), reduceMotion ? 0 : step.motions);
            // A row listed anew comes down from the top edge of its place.
            const QList<PictureTransition *> moving = view->findChildren<PictureTransition *>();
            QCOMPARE(
                std::any_of(moving.begin(), moving.end(),
                    [](const PictureTransition *motion) { return motion->kind() == PictureTransition::Kind::topEdge; }),
                !reduceMotion);
            QTRY_COMPARE(PictureTransition::running(), 0);
            // A motion that has ended may still wait for its deferred deletion. Sending those
            // events here makes the next check find leftovers and not objects that are about to
            // go.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(view->findChildren<PictureTransition *>().isEmpty());
            QCOMPARE(view->listedKeys(), step.listed);
            for (workspace::RowButton *row : view->findChildren<workspace::RowButton *>()) {
                QVERIFY(row->isVisible());
                // A fade works through a graphics effect on the row's holder; one left behind
                // would keep the row drawn through it after the motion.
                QCOMPARE(row->parentWidget()->graphicsEffect(), nullptr);
            }
        }
        // The smooth frame timer must stop with the last motion, or it would keep waking the
        // program with nothing to draw.
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
    }

    // The round return-call button holds only its symbol: a switch of appearance restyles it without the text
    // buttons' side padding, which would leave the symbol no room.
    void returnCallButtonKeepsItsFace()
    {
        Session session({"callbacks.read"});
        QVERIFY(session.signedIn);
        auto view = board(session, {request("a", "3001111111", t0)});
        const auto restore = qScopeGuard([] { PBXTheme::setColorScheme(std::nullopt); });
        // Going through dark and then light makes at least one of the two a real switch, whichever
        // appearance the test began with.
        for (const ColorScheme scheme : {ColorScheme::dark, ColorScheme::light}) {
            PBXTheme::setColorScheme(scheme);
            settle();
            // Looked up again after each switch, in case the row was rebuilt, and by accessible
            // name because the button shows a symbol and no text to search for.
            QPushButton *call = nullptr;
            for (QPushButton *button : view->findChildren<QPushButton *>())
                if (button->accessibleName() == QStringLiteral("Devolver llamada"))
                    call = button;
            QVERIFY(call);
            QVERIFY2(call->styleSheet().contains(QStringLiteral("padding:0 0px;")), qPrintable(call->styleSheet()));
        }
    }

    // "closed" presses the open row again, which only takes the panel away; "replaced" presses the
    // other row, which puts a new panel in its place.
    void closedPanelLeaves_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("closed") << false;
        QTest::newRow("replaced") << true;
    }
    void closedPanelLeaves()
    {
        QFETCH(bool, replaced);
        PBXTheme::setReduceMotion(false);
        Session session({"callbacks.read"});
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/history", Reply::json(200, historyBody({})));
        auto view = board(session, {request("a", "3001111111", t0), request("b", "3002222222", t0)});
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->pressRow("3001111111");
        settle();
        // The pointer turns null when the panel is deleted. That is how the test tells that the
        // widget itself has gone at once and that what still moves is only a picture of it.
        const QPointer<CallbackDetail> first = view->detail();
        QVERIFY(first);
        // The opening motion must be over before the place is measured and the motions are
        // counted; otherwise it could shift the first and add to the second.
        QTRY_COMPARE(PictureTransition::running(), 0);
        // Places are compared where they stand on the board: a leaving picture may be carried up to an ancestor
        // that still holds its whole place.
        const auto onBoard
            = [&view](const QWidget *widget) { return QRect(widget->mapTo(view.get(), QPoint(0, 0)), widget->size()); };
        // Measured now, since the panel no longer exists after the next press.
        const QRect place = onBoard(first);

        view->pressRow(replaced ? QStringLiteral("3002222222") : QStringLiteral("3001111111"));
        settle();
        QVERIFY(!first);
        QCOMPARE(view->detail() != nullptr, replaced);
        const QList<PictureTransition *> motions = view->findChildren<PictureTransition *>();
        // One motion in both cases: either the closed panel's picture or the new panel coming in.
        // A replaced panel gets no picture of its own, or there would be two.
        QCOMPARE(motions.size(), 1);
        // Closed: the picture of the panel where it was; replaced: the new panel comes in where it stands.
        QCOMPARE(onBoard(motions.first()), replaced ? onBoard(view->detail()) : place);
        // When the panel was closed `detail()` is null, and the lookup by widget has to answer
        // null for it as well.
        QCOMPARE(PictureTransition::of(view->detail()) != nullptr, replaced);

        QTRY_COMPARE(PictureTransition::running(), 0);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(view->findChildren<PictureTransition *>().isEmpty());
        if (replaced)
            QCOMPARE(view->detail()->graphicsEffect(), nullptr);
    }

    // A task with more requests than the page shows: the panel keeps to the page's height and scrolls its own
    // content, so the end of it is reachable; the page does not grow for it.
    void tallPanelScrolls()
    {
        // Without motion the sizes read below are final ones and not steps on the way.
        PBXTheme::setReduceMotion(true);
        const auto restore = qScopeGuard([] { PBXTheme::setReduceMotion(false); });
        Session session({"callbacks.read"});
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/history", Reply::json(200, historyBody({})));
        QList<WorkspaceCallbackEntry> entries;
        // All sixteen requests come from one number, so they form a single task with a long panel.
        // The minute is padded to two digits to keep the time readable: 7 gives 10:07.
        for (int i = 0; i < 16; ++i) {
            entries.append(WorkspaceCallbackEntry::fromJson(request(QStringLiteral("r%1").arg(i), "3001111111",
                QStringLiteral("2025-03-01T10:%1:00Z").arg(i, 2, 10, QLatin1Char('0')))));
        }
        session.pbx().workspaceCallbacks.set(entries);
        // The board in a scrolling page, as the workspace holds it.
        QScrollArea page;
        // The holder takes the width of the viewport and grows only as its content asks, so the
        // page's scroll range shows whether the panel made the board taller.
        page.setWidgetResizable(true);
        auto *holder = new QWidget;
        auto *column = new QVBoxLayout(holder);
        // Owned by `holder`, which the page takes over in `setWidget`. The page is declared after
        // the session and so destroyed first, and the board goes before the model and client it
        // uses.
        auto *view = new CallbacksBoard(*session.model, session.pbx(), holder);
        column->addWidget(view);
        column->addStretch(1);
        page.setWidget(holder);
        page.resize(1100, 560);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        settle();
        view->pressRow("3001111111");
        settle();
        CallbackDetail *panel = view->detail();
        QVERIFY(panel);
        // The history holds no outbound call, so the panel settles on asking for the call to be
        // returned first. The wait makes sure that hint, the label searched for below, is there.
        QTRY_COMPARE(panel->resultState(), QStringLiteral("returnFirst"));
        auto *scroll = panel->findChild<QScrollArea *>();
        QVERIFY(scroll);
        const QLabel *last = nullptr;
        for (const QLabel *label : panel->findChildren<QLabel *>()) {
            if (label->text().startsWith(QStringLiteral("Primero devuelve la llamada")))
                last = label;
        }
        QVERIFY(last);
        // Maps the hint into the viewport's coordinates and asks for the whole of it to be inside;
        // a label cut off at the edge doesn't count as shown.
        const auto shown = [&] {
            const QRect place(last->mapTo(scroll->viewport(), QPoint()), last->size());
            return scroll->viewport()->rect().contains(place);
        };
        // The overflow must land in the panel's own scroll bar, with the page's range still at 0.
        // The hint is then out of sight at the top and in sight once the panel is scrolled to its
        // end.
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        QCOMPARE(page.verticalScrollBar()->maximum(), 0);
        QVERIFY(panel->height() < scroll->widget()->height());
        QVERIFY(panel->geometry().bottom() < page.viewport()->height());
        QVERIFY(!shown());
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QVERIFY(shown());
    }

    // `remade` says whether the write may replace the widgets. Only a further request from the
    // same caller alters what is shown; the other three rows write something and must leave the
    // widgets in place.
    void widgetsOutliveWritesThatChangeNothingShown_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("remade");
        QTest::newRow("the same list again") << "same list" << false;
        QTest::newRow("a notice of the phone model") << "notice" << false;
        QTest::newRow("another list of the client") << "other list" << false;
        QTest::newRow("a second request of the caller") << "new request" << true;
    }

    void widgetsOutliveWritesThatChangeNothingShown()
    {
        QFETCH(QString, write);
        QFETCH(bool, remade);
        Session session({"callbacks.read"});
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/history",
            Reply::json(200, historyBody({outbound("o1", t0), outbound("o2", "2025-03-01T11:00:00Z")})));
        const QList<QJsonObject> entries{request("a", "3001111111", t0)};
        auto view = board(session, entries);
        view->pressRow("3001111111");
        // Waits for the history answer before any widget is noted, so that a change seen later
        // comes from the write under test and not from the lookup finishing.
        QVERIFY(until([&] { return view->detail() && view->detail()->resultState() == u"form"; }));
        settle();
        const QPointer<workspace::RowButton> row = view->findChild<workspace::RowButton *>();
        QLabel *requests = nullptr;
        for (QLabel *label : view->detail()->findChildren<QLabel *>()) {
            if (label->text().startsWith(QStringLiteral("Solicitudes")))
                requests = label;
        }
        const QPointer<QLabel> requestsHeading = requests;
        QVERIFY(row && requestsHeading);
        QVERIFY(row->findChild<ThemedLabel *>(QStringLiteral("phone"))->hasSteadyDigits());
        // A request's origin line takes two lines at most.
        QCOMPARE(view->detail()->findChild<ThemedLabel *>(QStringLiteral("requestOrigin"))->maximumLines(), 2);
        auto *picker = view->detail()->findChild<QComboBox *>();
        // An open popup is what a user would lose if the picker were rebuilt in the middle of a
        // choice, so it is opened before the write and checked after it.
        picker->showPopup();
        QVERIFY(picker->view()->isVisible());

        // Decoded a second time, so the list written back is equal in content but made of new
        // objects: the board has to compare what they hold.
        QList<WorkspaceCallbackEntry> list;
        for (const QJsonObject &entry : entries)
            list.append(WorkspaceCallbackEntry::fromJson(entry));
        if (write == u"same list") {
            session.pbx().workspaceCallbacks.set(list);
        } else if (write == u"notice") {
            session.model->message.set(QStringLiteral("Aviso"));
        } else if (write == u"other list") {
            session.pbx().workspaceContacts.set({});
        } else {
            // Same number, so it joins the existing task: no row is added, but the task now has
            // two requests, and both its row and the heading of its requests are replaced.
            list.append(WorkspaceCallbackEntry::fromJson(request("b", "3001111111", "2025-03-01T12:00:00Z")));
            session.pbx().workspaceCallbacks.set(list);
        }
        settle();
        QCOMPARE(row.isNull(), remade);
        QCOMPARE(requestsHeading.isNull(), remade);
        if (!remade)
            QVERIFY(picker->view()->isVisible());
        picker->hidePopup();
    }

    // The number appears in two forms. The task's key drops the country code and the punctuation,
    // "3001111111", while dialling keeps the code and its plus sign, "+573001111111". A request
    // without a number gets a key from its call, "call:n", and can't be called back even with a
    // line registered.
    void callBackGoesThroughThePhoneModel()
    {
        Session session({"callbacks.read"});
        QVERIFY(session.signedIn);
        auto view = board(session, {request("a", "+57 (300) 111-1111", t0), request("n", "", "2025-03-01T09:00:00Z")});
        QVERIFY(!view->callBackEnabled("3001111111"));
        session.registerLine();
        settle();
        QVERIFY(view->callBackEnabled("3001111111"));
        QVERIFY(!view->callBackEnabled("call:n"));
        view->callBack(view->tasks().first());
        QCOMPARE(session.model->dial(), QStringLiteral("+573001111111"));
        QCOMPARE(session.model->section.get(), QStringLiteral("phone"));
        QCOMPARE(session.env.engine->commands.size(), 1);
        QCOMPARE(session.env.engine->commands.first().first, 1);
        QCOMPARE(session.model->callState.get(), QStringLiteral("dialing"));
        settle();
        // A call is up: the button is disabled and pressing does nothing.
        QVERIFY(!view->callBackEnabled("3001111111"));
        // The dial field is emptied first so that a second call-back would show there as well as
        // in the engine's commands. `callBack` is invoked directly and not through the disabled
        // button, which proves that the method itself refuses while a call is up.
        session.model->setDial(QString());
        view->callBack(view->tasks().first());
        QCOMPARE(session.env.engine->commands.size(), 1);
        QCOMPARE(session.model->dial(), QString());
    }

    // Names come from several sources. A transcribed name is used without asking; otherwise a
    // number of full length is looked up among the patients, and a patient found takes the place
    // of the "name in audio" title.
    void patientNames()
    {
        Session session({"callbacks.read", "appointments.read", "appointments.book"}, {"appointments"});
        QVERIFY(session.signedIn);
        const QJsonObject patient{{"id", "p1"}, {"documentType", "CC"}, {"documentNumber", "1"}, {"firstName", "Ana"},
            {"lastName", "Pérez"}, {"sex", "F"}, {"birthDate", "1990-01-01"},
            {"phones", QJsonArray{QJsonObject{{"phone", "+57 300 111 1111"}, {"sms", false}}}}, {"dataConsent", true},
            {"smsConsent", false}, {"version", 1}};
        // Knows one number and fails for the rest, so the same run covers a lookup that finds a
        // patient and one that ends in an error.
        session.server.route("GET", "/api/appointments/patients", [patient](const Request &r) {
            if (r.queryValue("q") == u"3001111111")
                return Reply::json(200, QJsonObject{{"patients", QJsonArray{patient}}});
            return Reply::json(500, QJsonObject{{"error", "no"}});
        });
        auto view = board(session,
            {request("a", "3001111111", t0, {}, {{"callbackNameAudio", "a.wav"}}),
                request("b", "3002222222", "2025-03-01T09:00:00Z", {}, {{"callbackName", "Beto"}}),
                request("c", "3003333333", "2025-03-01T08:00:00Z"), request("d", "12345", "2025-03-01T07:00:00Z")});
        QCOMPARE(view->name(view->tasks().first()).title, QStringLiteral("Nombre en audio"));
        QVERIFY(until([&] { return view->patientNames().contains("3001111111"); }));
        // The second lookup is the one that fails. It is waited for, so that the checks below, on
        // who was asked about and on how many names are known, don't run before it was sent.
        QVERIFY(until([&] { return session.server.requests("GET", "/api/appointments/patients").size() == 2; }));
        QCOMPARE(view->name(view->tasks().first()), (CallbackName{QStringLiteral("Ana Pérez"), std::nullopt}));
        QStringList asked;
        for (const Request &r : session.server.requests("GET", "/api/appointments/patients"))
            asked << r.queryValue("q");
        // The transcribed name and the short number are never looked up; a failure is silent.
        QCOMPARE(asked, (QStringList{"3001111111", "3003333333"}));
        // The failed lookup leaves no entry, not even an empty name, so the map holds the one
        // patient found.
        QCOMPARE(view->patientNames().size(), 1);
    }

    // Differs from the session in `patientNames` by the missing "appointments.book": the module
    // and the right to read are not enough to ask for patients.
    void noLookupWithoutTheBookingRight()
    {
        Session session({"callbacks.read", "appointments.read"}, {"appointments"});
        QVERIFY(session.signedIn);
        auto view = board(session, {request("a", "3001111111", t0)});
        settle();
        QVERIFY(session.server.requests("GET", "/api/appointments/patients").isEmpty());
    }

    // `number` is what the history is asked for and `offered` the calls left after filtering, in
    // order. Calls count from a base time: the callback's due time if it has one, else the end of
    // the request's call, else its creation. A call at exactly the base time is included.
    void outboundLookup_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QStringList>("offered");
        // The base is 10:00:00Z. "fraction", at 10:00:00.5Z, isn't expected although it is half a
        // second later: compared as text, "." sorts before "Z", so it ranks below the base. The
        // country code is dropped from the number sent.
        QTest::newRow("country prefix, by created time")
            << "+57 300 123 4567" << QJsonObject() << "3001234567" << QStringList{"same", "later"};
        QTest::newRow("short number sent whole") << "12345" << QJsonObject() << "12345" << QStringList{"same", "later"};
        // The due time of 11:00 wins over the end at 09:00, so only the call of 11:00 is left.
        // With the end time as base all four ended calls would be offered.
        QTest::newRow("due time before end")
            << "3001234567"
            << QJsonObject{{"callbackDueAt", "2025-03-01T11:00:00Z"}, {"endedAt", "2025-03-01T09:00:00Z"}}
            << "3001234567" << QStringList{"later"};
        // With 09:59:59 as base the equal "earlier" call is let in, and "fraction" ranks above the
        // base as well. "live" is missing from all four rows because it has no end time.
        QTest::newRow("end time") << "3001234567" << QJsonObject{{"endedAt", "2025-03-01T09:59:59Z"}} << "3001234567"
                                  << QStringList{"earlier", "fraction", "same", "later"};
    }

    void outboundLookup()
    {
        QFETCH(QString, phone);
        QFETCH(QJsonObject, extra);
        QFETCH(QString, number);
        QFETCH(QStringList, offered);
        Session session({"callbacks.read"});
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/history",
            Reply::json(200,
                historyBody(
                    {outbound("earlier", "2025-03-01T09:59:59Z"), outbound("fraction", "2025-03-01T10:00:00.5Z"),
                        outbound("same", t0), outbound("live", "2025-03-01T10:30:00Z", false),
                        outbound("later", "2025-03-01T11:00:00Z", true, false)})));
        const auto panel = detail(session, taskOf({request("r1", phone, t0, {}, extra)}));
        // The value is empty until the history has answered, which keeps "not known yet" apart
        // from an answer without calls.
        QVERIFY(until([&] { return panel->outbound().has_value(); }));
        settle();
        const Request sent = session.server.requests("GET", "/api/history").first();
        QCOMPARE(sent.queryValue("direction"), QStringLiteral("outbound"));
        QCOMPARE(sent.queryValue("number"), number);
        QCOMPARE(ids(*panel->outbound()), offered);
        // The first call offered is picked beforehand, so the form can be saved without touching
        // the picker.
        QCOMPARE(panel->callId(), offered.first());
        QCOMPARE(panel->resultState(), QStringLiteral("form"));
        QVERIFY(panel->saveButton()->isEnabled());
    }

    // Without digits there is nothing to search for or to dial: the panel goes straight to asking
    // for the call, with its button disabled, and sends no request.
    void noDigitsNoLookup()
    {
        Session session({"callbacks.read"});
        QVERIFY(session.signedIn);
        const auto panel = detail(session, taskOf({request("r1", "", t0)}));
        QCOMPARE(panel->resultState(), QStringLiteral("returnFirst"));
        QVERIFY(!panel->returnCallButton()->isEnabled());
        QVERIFY(session.server.requests("GET", "/api/history").isEmpty());
    }

    // A failed lookup shows its error and leaves the panel as if no call had been made, since
    // there is no call to link a result to.
    void lookupFailureGivesWayToALaterSuccess()
    {
        Session session({"callbacks.read"});
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/history", Reply::json(500, QJsonObject{{"error", "Historial caído"}}));
        const QJsonObject first = request("r1", "3001234567", t0);
        const auto panel = detail(session, taskOf({first}));
        QVERIFY(until([&] { return !panel->error().isEmpty(); }));
        QCOMPARE(panel->resultState(), QStringLiteral("returnFirst"));
        // A new attempt restarts the lookup; its success does not keep the old failure on screen.
        session.server.route("GET", "/api/history", Reply::json(200, historyBody({outbound("o1", t0)})));
        // The route is changed before this, because a task with a new attempt starts the lookup
        // again. The panel is the same one, so its old error has to be cleared by the success.
        panel->setTask(taskOf({request("r1", "3001234567", t0, {attempt("x", "no_answer", "2025-03-01T10:05:00Z")})}),
            CallbackName{QStringLiteral("Ana"), std::nullopt});
        QVERIFY(until([&] { return panel->resultState() == u"form"; }));
        QCOMPARE(panel->error(), QString());
    }

    // The id holds a space, a slash and a question mark. Unless they are escaped, the slash would
    // split the path and the question mark would begin a query; the request target is checked for
    // the escaped form.
    void saveLinksThePickedCall()
    {
        Session session({"callbacks.read"});
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/history",
            Reply::json(200, historyBody({outbound("o1", t0), outbound("o2", "2025-03-01T11:00:00Z")})));
        // The delay keeps the save open long enough for the busy state and the button's text to be
        // seen.
        session.server.route("POST", "/api/callbacks/c 1/x?y/attempts", Reply::json(204, QByteArray()).after(200ms));
        session.server.route("GET", "/api/callbacks", Reply::json(200, listBody({})));
        const auto panel = detail(session, taskOf({request("c 1/x?y", "3001234567", t0)}));
        QVERIFY(until([&] { return panel->resultState() == u"form"; }));
        panel->setCallId("o2");
        panel->setDisposition("voicemail");
        // A note of blanks alone is sent as it was typed, neither trimmed nor refused; it is the
        // `result` of the posted body.
        panel->setNote("  ");
        // Two saves in a row, as from a double click: the second must find the first one running
        // and send nothing, or the platform would store the attempt twice.
        detach(panel->save());
        detach(panel->save());
        settle();
        QVERIFY(panel->busy());
        QVERIFY(!panel->saveButton()->isEnabled());
        QCOMPARE(panel->saveButton()->text(), QStringLiteral("Guardando…"));
        // Saved and no longer busy are waited for one after the other, as they needn't happen at
        // the same moment. The list is fetched again once after a save, which the last check
        // counts.
        QVERIFY(until([&] { return panel->saved(); }));
        QVERIFY(until([&] { return !panel->busy(); }));
        const QList<Request> posts = session.server.requests("POST", "/api/callbacks/c 1/x?y/attempts");
        QCOMPARE(posts.size(), 1);
        QVERIFY(posts.first().target.startsWith("/api/callbacks/c%201%2Fx%3Fy/attempts"));
        QCOMPARE(posts.first().json(), (QJsonObject{{"callId", "o2"}, {"disposition", "voicemail"}, {"result", "  "}}));
        QCOMPARE(panel->resultState(), QStringLiteral("saved"));
        QCOMPARE(session.server.requests("GET", "/api/callbacks").size(), 1);
    }

    // `setCallId` accepts an id that isn't among the calls offered, so `save` is where it must be
    // stopped: no request goes out and the panel doesn't turn busy.
    void saveRefusesACallNotOffered()
    {
        Session session({"callbacks.read"});
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/history", Reply::json(200, historyBody({outbound("o1", t0)})));
        const auto panel = detail(session, taskOf({request("c1", "3001234567", t0)}));
        QVERIFY(until([&] { return panel->resultState() == u"form"; }));
        panel->setCallId("somewhere-else");
        detach(panel->save());
        settle();
        QVERIFY(!panel->busy());
        QVERIFY(session.server.requests("POST", "/api/callbacks/c1/attempts").isEmpty());
    }

    // The second row is a failure despite its status of 200, because the body isn't JSON. An empty
    // 204 and a 200 with an empty object, used by other tests here, do count as saved.
    void saveErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("refused") << 422 << QByteArray(R"({"error":"La llamada no corresponde"})");
        QTest::newRow("not json") << 200 << QByteArray("ok");
    }

    void saveErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        Session session({"callbacks.read"});
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/history", Reply::json(200, historyBody({outbound("o1", t0)})));
        session.server.route("POST", "/api/callbacks/c1/attempts", Reply::raw(status, body, "application/json"));
        const auto panel = detail(session, taskOf({request("c1", "3001234567", t0)}));
        QVERIFY(until([&] { return panel->resultState() == u"form"; }));
        panel->setNote("nota");
        detach(panel->save());
        QVERIFY(until([&] { return !panel->error().isEmpty(); }));
        QVERIFY(!panel->busy());
        QVERIFY(!panel->saved());
        // After a failure the form is still there with the note as typed, so the user can try
        // again without writing it a second time.
        QCOMPARE(panel->resultState(), QStringLiteral("form"));
        QCOMPARE(panel->note(), QStringLiteral("nota"));
        if (status == 422)
            QVERIFY(panel->error().contains(u"La llamada no corresponde"));
    }

    // The panel is destroyed while its save waits for the answer. The request and the list fetch
    // that follows must still complete, so the code after the wait can't depend on the panel being
    // alive.
    void saveFinishesAfterThePanelWent()
    {
        Session session({"callbacks.read"});
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/history", Reply::json(200, historyBody({outbound("o1", t0)})));
        session.server.route("POST", "/api/callbacks/c1/attempts", Reply::json(200, QByteArray("{}")).after(200ms));
        session.server.route("GET", "/api/callbacks", Reply::json(200, listBody({})));
        auto panel = detail(session, taskOf({request("c1", "3001234567", t0)}));
        QVERIFY(until([&] { return panel->resultState() == u"form"; }));
        detach(panel->save());
        panel.reset();
        QVERIFY(until([&] { return session.server.requests("GET", "/api/callbacks").size() == 1; }));
    }

    // The panel's own button follows the same rules as the board's: disabled without a registered
    // line, disabled again while a call is up. The punctuation is stripped before dialling: "(300)
    // 123-4567" becomes "3001234567".
    void returnCall()
    {
        Session session({"callbacks.read"});
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/history", Reply::json(200, historyBody({})));
        const auto panel = detail(session, taskOf({request("c1", "(300) 123-4567", t0)}));
        QVERIFY(!panel->returnCallButton()->isEnabled());
        session.registerLine();
        settle();
        QVERIFY(panel->returnCallButton()->isEnabled());
        panel->returnCallButton()->click();
        QCOMPARE(session.model->dial(), QStringLiteral("3001234567"));
        QCOMPARE(session.model->section.get(), QStringLiteral("phone"));
        QCOMPARE(session.env.engine->commands.size(), 1);
        settle();
        QVERIFY(!panel->returnCallButton()->isEnabled());
    }

    // One panel goes through the life of its recordings: play, switch, stop, a body that can't be
    // played, the end of a recording, and a failure while another one plays. The steps build on
    // each other, as the log and the error carry over.
    void recordedNames()
    {
        Session session({"callbacks.read"});
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/history", Reply::json(200, historyBody({})));
        session.server.route("GET", "/api/callbacks/a 1/name-audio", Reply::raw(200, "RIFFana", "audio/wav"));
        session.server.route("GET", "/api/callbacks/b/name-audio", Reply::raw(200, "RIFFbeto", "audio/wav"));
        session.server.route("GET", "/api/callbacks/bad/name-audio", Reply::raw(200, "not audio", "audio/wav"));
        // All four requests share a number and so form one task, whose panel has a separate name
        // button for each request.
        const auto panel = detail(session,
            taskOf({request("a 1", "3001234567", "2025-03-01T12:00:00Z", {}, {{"callbackNameAudio", "a.wav"}}),
                request("b", "3001234567", "2025-03-01T11:00:00Z", {}, {{"callbackNameAudio", "b.wav"}}),
                request("bad", "3001234567", "2025-03-01T10:00:00Z", {}, {{"callbackNameAudio", "x.wav"}}),
                request("none", "3001234567", "2025-03-01T09:00:00Z", {}, {{"callbackNameAudio", ""}})}));
        QCOMPARE(panel->nameButtonText("none"), QString());
        QCOMPARE(panel->nameButtonText("a 1"), QStringLiteral("Nombre"));

        detach(panel->toggleAudio("a 1"));
        QVERIFY(until([&] { return panel->playing() == u"a 1"; }));
        QCOMPARE(session.server.requests("GET", "/api/callbacks/a 1/name-audio").first().target,
            QByteArray("/api/callbacks/a%201/name-audio"));
        QCOMPARE(panel->nameButtonText("a 1"), QStringLiteral("Detener"));
        // Switch: B plays, A shows "Nombre".
        detach(panel->toggleAudio("b"));
        // Switching stops the first recording before the second starts, as the order of the log
        // confirms further down: "ana:stop" comes before "beto:play".
        QVERIFY(until([&] { return panel->playing() == u"b"; }));
        QCOMPARE(panel->nameButtonText("a 1"), QStringLiteral("Nombre"));
        QCOMPARE(panel->nameButtonText("b"), QStringLiteral("Detener"));
        // Stop at once.
        detach(panel->toggleAudio("b"));
        // Checked without waiting: stopping needs no fetch, so it must be done by the time the
        // call returns.
        QCOMPARE(panel->playing(), QString());
        QCOMPARE(audio->log, (QStringList{"ana:play", "ana:stop", "beto:play", "beto:stop"}));

        // Bytes that cannot play: the message, nothing else changes.
        detach(panel->toggleAudio("bad"));
        QVERIFY(until([&] { return !panel->error().isEmpty(); }));
        QCOMPARE(panel->error(), QStringLiteral("No se pudo reproducir el nombre."));
        QCOMPARE(panel->playing(), QString());

        // After the recording's length the button reads "Nombre" again; the failure's message is gone.
        audio->duration = 10ms;
        detach(panel->toggleAudio("a 1"));
        QVERIFY(until([&] { return panel->playing() == u"a 1"; }));
        QCOMPARE(panel->error(), QString());
        QVERIFY(until([&] { return panel->playing().isEmpty(); }));

        // A name that plays, then a tap on one that fails: the first keeps playing and still reads "Nombre" once
        // it ends.
        audio->duration = 300ms;
        detach(panel->toggleAudio("a 1"));
        QVERIFY(until([&] { return panel->playing() == u"a 1"; }));
        detach(panel->toggleAudio("bad"));
        QVERIFY(until([&] { return !panel->error().isEmpty(); }));
        QCOMPARE(panel->playing(), QStringLiteral("a 1"));
        QVERIFY(until([&] { return panel->playing().isEmpty(); }));
        QCOMPARE(panel->nameButtonText("a 1"), QStringLiteral("Nombre"));
    }

    void recordingStopsWithThePanel()
    {
        Session session({"callbacks.read"});
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/history", Reply::json(200, historyBody({})));
        session.server.route("GET", "/api/callbacks/a/name-audio", Reply::raw(200, "RIFFana", "audio/wav"));
        // Delayed so that this fetch is still on its way when the panel is destroyed.
        session.server.route(
            "GET", "/api/callbacks/b/name-audio", Reply::raw(200, "RIFFbeto", "audio/wav").after(200ms));
        auto panel = detail(session,
            taskOf({request("a", "3001234567", t0, {}, {{"callbackNameAudio", "a.wav"}}),
                request("b", "3001234567", "2025-03-01T09:00:00Z", {}, {{"callbackNameAudio", "b.wav"}})}));
        detach(panel->toggleAudio("a"));
        QVERIFY(until([&] { return panel->playing() == u"a"; }));
        // A fetch still running when the panel goes never plays.
        detach(panel->toggleAudio("b"));
        panel.reset();
        // Checked right after the reset: destroying the panel stops the recording itself, with no
        // help from the event loop.
        QCOMPARE(audio->log, (QStringList{"ana:play", "ana:stop"}));
        QVERIFY(session.server.waitForRequests(2));
        // Twice the delay of the second recording, so its answer has had time to arrive. An
        // unchanged log then means that it was dropped, and not merely late.
        QTest::qWait(400);
        QCOMPARE(audio->log, (QStringList{"ana:play", "ana:stop"}));
    }
};

// Supplies `main` with an application object, which widgets need before they can be made. The
// class is declared in a source file, so its generated meta-object code has to be included after
// it.
QTEST_MAIN(TestCallbacks)
#include "tst_callbacks.moc"
