// The history board against the stand-in platform: the range asked for, paging through fetched pages of any
// size without skipping or repeating a call, search and range changes with overlapping loads (a late answer is
// dropped), the panel's opening and closing, and the rows' call back through the phone model.

#include "app/focusring.h"
#include "app/frametimer.h"
#include "app/pbxtheme.h"
#include "app/picturetransition.h"
#include "app/themedlabel.h"
#include "app/webempty.h"
#include "historyfixture.h"
#include "models/colombiatime.h"
#include "support/motioncount.h"
#include "workspace/agentworkspace.h"
#include "workspace/historyboard.h"
#include "workspace/historydetailpanel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <cmath>

using namespace historytest;
using namespace std::chrono_literals;
using Period = HistoryBoard::Period;

Q_DECLARE_METATYPE(HistoryBoard::Period)

namespace {

// Fetched pages of the given sizes, chained by the cursors "c1", "c2"...; the calls are numbered k1, k2...
// across pages. Each request is answered with the page its cursor names.
void routePages(TestPlatform &server, const QList<int> &sizes)
{
    server.route("GET", "/api/history", [sizes](const Request &request) {
        const QString cursor = request.queryValue(QStringLiteral("cursor"));
        const int index = cursor.isEmpty() ? 0 : cursor.mid(1).toInt();
        if (index < 0 || index >= sizes.size())
            return Reply::json(404, QByteArray(R"({"error":"sin página"})"));
        int first = 1;
        for (int i = 0; i < index; ++i)
            first += sizes[i];
        QList<QJsonObject> calls;
        for (int n = first; n < first + sizes[index]; ++n)
            calls << callJson(QStringLiteral("k%1").arg(n));
        const std::optional<QString> next
            = index + 1 < sizes.size() ? std::optional<QString>(QStringLiteral("c%1").arg(index + 1)) : std::nullopt;
        return Reply::json(200, pageJson(calls, next));
    });
}

QStringList ids(const QList<WorkspaceHistoryCall> &calls)
{
    QStringList out;
    for (const WorkspaceHistoryCall &call : calls)
        out << call.id;
    return out;
}

QStringList numbered(int first, int last)
{
    QStringList out;
    for (int n = first; n <= last; ++n)
        out << QStringLiteral("k%1").arg(n);
    return out;
}

bool settle(const HistoryBoard &board)
{
    return QTest::qWaitFor([&] { return !board.busy(); }, 10000);
}

} // namespace

class TestHistoryBoard : public QObject {
    Q_OBJECT

    phonetest::Environment env;
    TestPlatform server;
    std::unique_ptr<PhoneModel> model;
    std::unique_ptr<HistoryBoard> board;

    // A board shown on screen: its first load starts.
    HistoryBoard &showBoard()
    {
        board = std::make_unique<HistoryBoard>(*model, model->pbx());
        board->resize(1100, 700);
        board->show();
        return *board;
    }

private Q_SLOTS:
    void init()
    {
        env.reset();
        server.clearRoutes();
        server.clearRequests();
        model = signedInModel(env, server);
        QVERIFY(model);
    }
    void cleanup()
    {
        board.reset();
        model.reset();
    }

    // ---- The range asked for ----
    void range_data()
    {
        QTest::addColumn<Period>("period");
        QTest::addColumn<QString>("customFrom");
        QTest::addColumn<QString>("customTo");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        // 10 March 2024, 20:00 in Bogota (01:00 UTC on the 11th).
        QTest::newRow("today") << Period::today << ""
                               << ""
                               << "2024-03-10"
                               << "2024-03-10";
        QTest::newRow("week") << Period::week << ""
                              << ""
                              << "2024-03-04"
                              << "2024-03-10";
        QTest::newRow("month, leap year") << Period::month << ""
                                          << ""
                                          << "2024-02-10"
                                          << "2024-03-10";
        QTest::newRow("custom in order") << Period::custom << "2024-01-02T15:00:00Z"
                                         << "2024-01-05T15:00:00Z"
                                         << "2024-01-02"
                                         << "2024-01-05";
        QTest::newRow("custom swapped") << Period::custom << "2024-01-05T15:00:00Z"
                                        << "2024-01-02T15:00:00Z"
                                        << "2024-01-02"
                                        << "2024-01-05";
        QTest::newRow("custom in Bogota days") << Period::custom << "2024-01-02T03:00:00Z"
                                               << "2024-01-02T03:00:00Z"
                                               << "2024-01-01"
                                               << "2024-01-01";
    }
    void range()
    {
        QFETCH(Period, period);
        QFETCH(QString, customFrom);
        QFETCH(QString, customTo);
        QFETCH(QString, from);
        QFETCH(QString, to);
        const QDateTime now = *ColombiaTime::date(QStringLiteral("2024-03-11T01:00:00Z"));
        const auto instant = [&](const QString &text) { return text.isEmpty() ? now : *ColombiaTime::date(text); };
        const auto range = HistoryBoard::range(period, instant(customFrom), instant(customTo), now);
        QCOMPARE(range.first, from);
        QCOMPARE(range.second, to);
    }

    // A fresh board asks for today, with no number and no cursor; the pager stays hidden until calls arrive.
    void firstLoad()
    {
        routePages(server, {3});
        HistoryBoard &b = showBoard();
        QTRY_VERIFY(!server.requests("GET", "/api/history").isEmpty());
        const Request request = server.requests("GET", "/api/history").first();
        const QString today = ColombiaTime::day(QDateTime::currentDateTime());
        QCOMPARE(request.queryValue("from"), today);
        QCOMPARE(request.queryValue("to"), today);
        QVERIFY(!request.query.hasQueryItem("number"));
        QVERIFY(!request.query.hasQueryItem("cursor"));
        QVERIFY(settle(b));
        QCOMPARE(ids(b.rows()), numbered(1, 3));
        QCOMPARE(b.rangeText(), QStringLiteral("1\u20133 de 3"));
        QVERIFY(!b.backButton()->isEnabled());
        QVERIFY(!b.forwardButton()->isEnabled());
        QCOMPARE(b.rowWidgets().size(), 3);
        // Numbers keep their digits in cells of one width; the parties' line also gives up width with "…".
        for (const QString &name : {QStringLiteral("rowRange"), QStringLiteral("pageLabel")})
            QVERIFY(b.findChild<ThemedLabel *>(name)->hasSteadyDigits());
        const auto *parties = b.rowWidgets().first()->findChild<ThemedLabel *>(QStringLiteral("parties"));
        QVERIFY(parties && parties->hasSteadyDigits());
        QCOMPARE(parties->elideMode(), Qt::ElideRight);
    }

    // Whatever size the platform gives its pages, stepping forward shows every call once, in order, numbered
    // across pages, and stepping back shows them again.
    void paging_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<QStringList>("ranges");
        QTest::newRow("50 then 13") << QList<int>{50, 13} << QStringList{"1–25", "26–50", "51–63 de 63"};
        QTest::newRow("20 then 30 (short page)") << QList<int>{20, 30} << QStringList{"1–20", "21–45", "46–50 de 50"};
        QTest::newRow("60 then 5 (long page)")
            << QList<int>{60, 5} << QStringList{"1–25", "26–50", "51–60", "61–65 de 65"};
        QTest::newRow("25 exactly") << QList<int>{25} << QStringList{"1–25 de 25"};
        QTest::newRow("26") << QList<int>{26} << QStringList{"1–25", "26–26 de 26"};
        QTest::newRow("24, 25, 26") << QList<int>{24, 25, 26} << QStringList{"1–24", "25–49", "50–74", "75–75 de 75"};
        QTest::newRow("empty page with a next")
            << QList<int>{50, 0, 3} << QStringList{"1–25", "26–50", "", "51–53 de 53"};
    }
    void paging()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(QStringList, ranges);
        routePages(server, sizes);
        HistoryBoard &b = showBoard();
        QVERIFY(settle(b));

        QStringList seen;
        QStringList shownRanges;
        QList<QStringList> pages;
        for (int step = 0; step < 20; ++step) {
            seen << ids(b.rows());
            pages << ids(b.rows());
            shownRanges << (b.rows().isEmpty() ? QString() : b.rangeText());
            QCOMPARE(b.page(), step + 1);
            QCOMPARE(b.pageText(), QStringLiteral("Página %1").arg(step + 1));
            if (!b.canGoForward())
                break;
            QVERIFY(!b.emptyState()->isVisibleTo(&b));
            QVERIFY(b.forwardButton()->isEnabled());
            b.forward();
            QVERIFY(settle(b));
        }
        int total = 0;
        for (int size : sizes)
            total += size;
        QCOMPARE(seen, numbered(1, total));
        QCOMPARE(shownRanges, ranges);
        QVERIFY(!b.forwardButton()->isEnabled());

        // And back to the first page, the same calls on the same pages.
        for (qsizetype page = pages.size() - 1; page > 0; --page) {
            QVERIFY(b.backButton()->isEnabled());
            b.previous();
            QVERIFY(settle(b));
            QCOMPARE(b.page(), int(page));
            QCOMPARE(ids(b.rows()), pages.at(page - 1));
        }
        QVERIFY(!b.canGoBack());
    }

    // A step inside a fetched page loads nothing; a step to another fetched page loads it with its cursor.
    void cursorsAndRequests()
    {
        routePages(server, {50, 13});
        HistoryBoard &b = showBoard();
        QVERIFY(settle(b));
        b.forward();
        QCOMPARE(server.requests("GET", "/api/history").size(), 1);
        b.forward();
        QVERIFY(b.busy());
        // While the next fetched page is on its way no call of the previous one is shown under new numbers.
        QVERIFY(b.rows().isEmpty());
        QVERIFY(!b.backButton()->isEnabled() && !b.forwardButton()->isEnabled());
        QVERIFY(settle(b));
        const QList<Request> requests = server.requests("GET", "/api/history");
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.last().queryValue("cursor"), QStringLiteral("c1"));
        // Back into the first fetched page: it loads again and shows its second half.
        b.previous();
        QVERIFY(settle(b));
        QCOMPARE(server.requests("GET", "/api/history").size(), 3);
        QVERIFY(!server.requests("GET", "/api/history").last().query.hasQueryItem("cursor"));
        QCOMPARE(ids(b.rows()), numbered(26, 50));
    }

    // Search and cursor values are percent-encoded; only letters and digits stay as they are.
    void encoding()
    {
        server.route("GET", "/api/history", [](const Request &request) {
            if (request.query.hasQueryItem("cursor"))
                return Reply::json(200, pageJson({callJson("b1")}));
            return Reply::json(200, pageJson({callJson("a1")}, QStringLiteral("p/2&x=1 ñ")));
        });
        HistoryBoard &b = showBoard();
        QVERIFY(settle(b));
        b.setNumber(QStringLiteral(" \t+57 300\u00A0 "));
        QCOMPARE(server.requests("GET", "/api/history").size(), 1);
        b.submitSearch();
        QCOMPARE(b.applied(), QStringLiteral("+57 300"));
        QCOMPARE(b.number(), QStringLiteral(" \t+57 300\u00A0 "));
        QVERIFY(settle(b));
        QVERIFY(server.requests("GET", "/api/history").last().target.contains("&number=%2B57%20300"));
        b.forward();
        QVERIFY(settle(b));
        QVERIFY(server.requests("GET", "/api/history").last().target.contains("&cursor=p%2F2%26x%3D1%20%C3%B1"));
        QCOMPARE(server.requests("GET", "/api/history").last().queryValue("cursor"), QStringLiteral("p/2&x=1 ñ"));
        QCOMPARE(ids(b.rows()), QStringList{"b1"});
    }

    // Only spaces is no search: the same key loads nothing again and the paging goes back to page 1.
    void blankSearchAndEmptyState()
    {
        server.route("GET", "/api/history", Reply::json(200, pageJson({})));
        HistoryBoard &b = showBoard();
        QVERIFY(settle(b));
        QVERIFY(b.calls().has_value());
        QVERIFY(b.emptyState()->isVisibleTo(&b));
        QCOMPARE(b.emptyState()->text(), QStringLiteral("Cambia el periodo para ver más actividad."));
        b.setNumber(QStringLiteral("   "));
        b.submitSearch();
        QCOMPARE(b.applied(), QString());
        QCOMPARE(server.requests("GET", "/api/history").size(), 1);
        b.setNumber(QStringLiteral("555"));
        b.submitSearch();
        QVERIFY(settle(b));
        QCOMPARE(b.emptyState()->text(), QStringLiteral("Prueba otro número o quita el filtro."));
        b.clearSearch();
        QVERIFY(settle(b));
        QCOMPARE(b.number(), QString());
        QCOMPARE(server.requests("GET", "/api/history").size(), 3);
        QVERIFY(!server.requests("GET", "/api/history").last().query.hasQueryItem("number"));
    }

    // A load that ends after a newer one started is dropped: neither its calls nor its end of "busy" count.
    void staleAnswerDropped()
    {
        int served = 0;
        server.route("GET", "/api/history", [&served](const Request &request) {
            ++served;
            const bool week = request.queryValue("from") != request.queryValue("to");
            // Today's answers come at once; the week's takes its time.
            Reply reply = Reply::json(
                200, pageJson({callJson(QStringLiteral("%1-%2").arg(week ? "week" : "today").arg(served))}));
            if (week)
                reply.after(1500ms);
            return reply;
        });
        HistoryBoard &b = showBoard();
        QVERIFY(settle(b));
        QCOMPARE(ids(b.rows()), QStringList{"today-1"});

        b.choosePeriod(Period::week);
        QVERIFY(b.busy());
        // A second load of the same key ("Actualizar") overlaps the first: only the newest one publishes.
        auto newer = testing::startTask(b.load());
        QVERIFY(newer.wait());
        QVERIFY(settle(b));
        QCOMPARE(served, 3);
        QCOMPARE(ids(b.rows()), QStringList{"week-3"});
        QCOMPARE(b.error(), QString());
    }

    // An answer for a range the board no longer shows never lands, even when it arrives last.
    void lateAnswerOfAnotherRange()
    {
        server.route("GET", "/api/history", [](const Request &request) {
            const bool week = request.queryValue("from") != request.queryValue("to");
            Reply reply = Reply::json(200, pageJson({callJson(week ? "week" : "today")}));
            if (!week)
                reply.after(1200ms);
            return reply;
        });
        HistoryBoard &b = showBoard();
        QTRY_VERIFY(!server.requests("GET", "/api/history").isEmpty());
        b.choosePeriod(Period::week);
        QVERIFY(QTest::qWaitFor([&] { return b.calls().has_value(); }, 5000));
        QCOMPARE(ids(b.rows()), QStringList{"week"});
        // The today answer comes later and is dropped; busy ended with the week's load.
        QVERIFY(!b.busy());
        QTest::qWait(1500);
        QCOMPARE(ids(b.rows()), QStringList{"week"});
        QVERIFY(!b.busy());
    }

    // A failed reload keeps the rows and shows its error; the next good load clears it.
    void failureKeepsRows()
    {
        bool fail = false;
        server.route("GET", "/api/history", [&fail](const Request &) {
            if (fail)
                return Reply::json(500, QByteArray(R"({"error":"Historial no disponible."})"));
            return Reply::json(200, pageJson({callJson("a")}));
        });
        HistoryBoard &b = showBoard();
        QVERIFY(settle(b));
        fail = true;
        b.refresh();
        QVERIFY(settle(b));
        QCOMPARE(b.error(), QStringLiteral("Historial no disponible."));
        QCOMPARE(ids(b.rows()), QStringList{"a"});
        fail = false;
        b.refresh();
        QVERIFY(settle(b));
        QCOMPARE(b.error(), QString());
    }

    // Opening and closing the detail: the row toggles it, paging keeps it, a reset closes it.
    void selection()
    {
        routePages(server, {30});
        server.route("GET", "/api/history/k2", Reply::json(500, QByteArray(R"({"error":"x"})")));
        HistoryBoard &b = showBoard();
        QVERIFY(settle(b));
        QTest::mouseClick(b.rowWidgets().at(1), Qt::LeftButton);
        QCOMPARE(b.selected(), std::optional<QString>("k2"));
        QVERIFY(b.detailPanel());
        QCOMPARE(b.detailPanel()->callId(), QStringLiteral("k2"));
        b.toggleRow(QStringLiteral("k3"));
        QCOMPARE(b.detailPanel()->callId(), QStringLiteral("k3"));
        b.forward();
        QVERIFY(b.detailPanel());
        b.toggleRow(QStringLiteral("k3"));
        QVERIFY(!b.detailPanel());
        b.toggleRow(QStringLiteral("k1"));
        b.choosePeriod(Period::today);
        QVERIFY(!b.selected());
        QCOMPARE(b.page(), 1);
        QVERIFY(!b.detailPanel());
    }

    // The panel comes in and goes out with motion, the list moves when the fetched calls change and on a step between
    // the pages of one fetch; every motion comes to rest with nothing left over the page, on it or ticking.
    void contentMotion_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("panelMoves");
        QTest::addColumn<bool>("panelLeaves");
        QTest::addColumn<bool>("listMoves");
        QTest::newRow("a row opens its panel") << "open" << true << false << false;
        QTest::newRow("another row replaces it") << "other" << true << false << false;
        QTest::newRow("the open row closes it") << "close" << false << true << false;
        QTest::newRow("other calls fetched") << "refetch" << false << false << true;
        QTest::newRow("the same calls fetched again") << "refresh" << false << false << false;
        QTest::newRow("the next page of one fetch") << "forward" << false << false << true;
        QTest::newRow("back within one fetch") << "previous" << false << false << true;
    }
    void contentMotion()
    {
        QFETCH(QString, action);
        QFETCH(bool, panelMoves);
        QFETCH(bool, panelLeaves);
        QFETCH(bool, listMoves);
        PBXTheme::setReduceMotion(false);
        bool other = false;
        server.route("GET", "/api/history", [&other](const Request &) {
            QList<QJsonObject> calls;
            for (int n = 1; n <= 30; ++n)
                calls << callJson((other ? QStringLiteral("o%1") : QStringLiteral("k%1")).arg(n));
            return Reply::json(200, pageJson(calls, std::nullopt));
        });
        server.route("GET", "/api/history/k1", Reply::json(500, QByteArray(R"({"error":"x"})")));
        server.route("GET", "/api/history/k2", Reply::json(500, QByteArray(R"({"error":"x"})")));
        HistoryBoard &b = showBoard();
        QVERIFY(QTest::qWaitForWindowExposed(&b));
        QVERIFY(settle(b));
        if (action != u"open")
            b.toggleRow(QStringLiteral("k1"));
        if (action == u"previous")
            b.forward();
        QTRY_COMPARE(PictureTransition::running(), 0);
        const QPointer<HistoryDetailPanel> first = b.detailPanel();
        // Where the panel stands on the board: a leaving picture may be carried up to an ancestor that still holds
        // its whole place, so places are compared in the board's coordinates.
        const QRect place = first ? QRect(first->mapTo(&b, QPoint(0, 0)), first->size()) : QRect();
        const int listBefore = b.listCard()->width();
        tarnel::testing::MotionCount motions;
        motions.watch(&b);
        // The panel's place beside the list holds its motions.
        for (QWidget *child : b.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            motions.watch(child);

        if (action == u"open" || action == u"other")
            b.toggleRow(QStringLiteral("k2"));
        else if (action == u"close")
            b.toggleRow(QStringLiteral("k1"));
        else if (action == u"forward")
            b.forward();
        else if (action == u"previous")
            b.previous();
        else {
            other = action == u"refetch";
            b.refresh();
            QVERIFY(settle(b));
        }
        QCoreApplication::processEvents();
        const int listDuring = b.listCard()->width();
        QCOMPARE(PictureTransition::of(b.detailPanel()) != nullptr, panelMoves);
        QCOMPARE(PictureTransition::of(b.listCard()) != nullptr, listMoves);
        if (panelLeaves) {
            QVERIFY(!b.detailPanel());
            const QList<PictureTransition *> leaving = b.findChildren<PictureTransition *>();
            QCOMPARE(leaving.size(), 1);
            QCOMPARE(QRect(leaving.first()->mapTo(&b, QPoint(0, 0)), leaving.first()->size()), place);
        }
        if (action == u"other") {
            // The panel replaced goes at once, without motion.
            QVERIFY(first.isNull() || first->isHidden());
            QVERIFY(!PictureTransition::of(first));
        }
        QCOMPARE(motions.count(), int(panelMoves) + int(panelLeaves) + int(listMoves));

        QTRY_COMPARE(PictureTransition::running(), 0);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(b.findChildren<PictureTransition *>().isEmpty());
        QCOMPARE(b.listCard()->graphicsEffect(), nullptr);
        if (b.detailPanel())
            QCOMPARE(b.detailPanel()->graphicsEffect(), nullptr);
        QCOMPARE(b.detailPanel() != nullptr, action != u"close");

        // The list makes room for a panel that opens and takes it back from one that closes with the page's spring,
        // so just after the change it is still nearer its old width than its new one; otherwise it keeps its width.
        const int span = 18 + HistoryDetailPanel::kWidth + HistoryDetailPanel::shadowMargins().right();
        const int listAfter = action == u"open" ? listBefore - span
            : action == u"close"                ? listBefore + span
                                                : listBefore;
        QTRY_COMPARE(b.listCard()->width(), listAfter);
        if (listAfter != listBefore)
            QVERIFY2(std::abs(listDuring - listBefore) < span / 2,
                qPrintable(QStringLiteral("%1 → %2 → %3").arg(listBefore).arg(listDuring).arg(listAfter)));
    }

    // The panel beside the list, in the workspace's scrolling page, is as high as what it shows once its detail
    // has come.
    void panelFollowsItsContent()
    {
        PBXTheme::setReduceMotion(false);
        routePages(server, {3});
        QJsonArray events;
        for (int i = 0; i < 6; ++i)
            events.append(QJsonObject{{"id", QStringLiteral("e%1").arg(i)}, {"type", "call.queued"},
                {"at", "2025-03-01T10:00:0" + QString::number(i) + "Z"}, {"actor", "pbx"}});
        server.route("GET", "/api/history/k1",
            Reply::json(200,
                fixture::bytes(QJsonObject{{"call", callJson("k1")}, {"events", events}, {"attempts", QJsonArray{}}})));
        AgentWorkspace page(*model, model->pbx(), AgentWorkspacePage::history);
        page.resize(1100, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        HistoryBoard &b = *qobject_cast<HistoryBoard *>(page.content());
        QVERIFY(settle(b));
        b.toggleRow(QStringLiteral("k1"));
        HistoryDetailPanel *panel = b.detailPanel();
        QVERIFY(panel);
        QTRY_VERIFY(!server.requests("GET", "/api/history/k1").isEmpty());
        QTRY_VERIFY2(panel->height() > 2 * panel->minimumSizeHint().height(),
            qPrintable(QStringLiteral("%1 of %2").arg(panel->height()).arg(panel->sizeHint().height())));
        QTRY_COMPARE(panel->height(), panel->sizeHint().height());
    }

    // Opening a row in the scrolling page leaves the page where it was: the row keeps the focus and the filters stay
    // in view.
    void openingARowKeepsThePage()
    {
        routePages(server, {30});
        QScrollArea page;
        page.setWidgetResizable(true);
        auto *content = new HistoryBoard(*model, model->pbx());
        page.setWidget(content);
        page.resize(1100, 600);
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page));
        QVERIFY(settle(*content));
        QCoreApplication::processEvents();
        QScrollBar *bar = page.verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        bar->setValue(0);
        HistoryRow *row = content->rowWidgets().at(1);
        row->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row, Qt::Key_Space);
        QCOMPARE(content->selected(), std::optional<QString>("k2"));
        QCoreApplication::processEvents();
        QCOMPARE(content->rowWidgets().at(1), row);
        QVERIFY(row->isSelected());
        QVERIFY(row->hasFocus());
        QCOMPARE(bar->value(), 0);
    }

    // "Personalizado" opens the range popover; picking days reloads at once, "Aplicar" only resets the paging.
    void customRange()
    {
        routePages(server, {3});
        HistoryBoard &b = showBoard();
        QVERIFY(settle(b));
        b.toggleRow(QStringLiteral("k1"));
        b.choosePeriod(Period::custom);
        QVERIFY(b.showCustom());
        QVERIFY(b.customRangePopover()->isVisible());
        QVERIFY(settle(b));
        const int before = int(server.requests("GET", "/api/history").size());
        b.toggleRow(QStringLiteral("k1"));
        b.setCustomFrom(*ColombiaTime::date(QStringLiteral("2024-01-05T15:00:00Z")));
        b.setCustomTo(*ColombiaTime::date(QStringLiteral("2024-01-02T15:00:00Z")));
        QVERIFY(settle(b));
        QCOMPARE(server.requests("GET", "/api/history").last().queryValue("from"), QStringLiteral("2024-01-02"));
        QCOMPARE(server.requests("GET", "/api/history").last().queryValue("to"), QStringLiteral("2024-01-05"));
        QVERIFY(b.detailPanel());
        QCOMPARE(int(server.requests("GET", "/api/history").size()), before + 2);
        b.applyCustomRange();
        QVERIFY(!b.showCustom());
        QVERIFY(!b.customRangePopover()->isVisible());
        QVERIFY(!b.detailPanel());
        QCOMPARE(int(server.requests("GET", "/api/history").size()), before + 2);
    }

    // A day picked with the keyboard is written and loaded, as a click's is.
    void customRangeByKeyboard_data()
    {
        QTest::addColumn<QString>("picker");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("days");
        QTest::newRow("from, left and Return") << "fromPicker" << QList<int>{Qt::Key_Left, Qt::Key_Return} << -1;
        QTest::newRow("from, up") << "fromPicker" << QList<int>{Qt::Key_Up} << -7;
        QTest::newRow("to, up, left and Return")
            << "toPicker" << QList<int>{Qt::Key_Up, Qt::Key_Left, Qt::Key_Return} << -8;
    }

    void customRangeByKeyboard()
    {
        QFETCH(QString, picker);
        QFETCH(QList<int>, keys);
        QFETCH(int, days);
        routePages(server, {3});
        HistoryBoard &b = showBoard();
        QVERIFY(settle(b));
        b.choosePeriod(Period::custom);
        QVERIFY(b.customRangePopover()->isVisible());
        QVERIFY(settle(b));
        auto *calendar = b.customRangePopover()->findChild<QCalendarWidget *>(picker);
        QVERIFY(calendar);
        const bool from = picker == u"fromPicker";
        const QDateTime before = from ? b.customFrom() : b.customTo();
        const QDate expected = ColombiaTime::calendar().date(before).addDays(days);
        auto *grid = calendar->findChild<QAbstractItemView *>();
        QVERIFY(grid);
        for (const int key : keys)
            QTest::keyClick(grid, Qt::Key(key));
        const QDateTime after = from ? b.customFrom() : b.customTo();
        QCOMPARE(ColombiaTime::calendar().date(after), expected);
        // The clock time of the instant it replaces stays.
        QCOMPARE(ColombiaTime::calendar().time(after), ColombiaTime::calendar().time(before));
        QVERIFY(settle(b));
        // Loaded at once (the range puts the earlier day first, whichever picker holds it).
        const auto request = server.requests("GET", "/api/history").last();
        QVERIFY(QStringList({request.queryValue("from"), request.queryValue("to")})
                    .contains(expected.toString(Qt::ISODate)));
    }

    // The range opens with the first calendar focused and ringed: the arrows pick its days without a Tab first.
    void customRangeTakesTheFocus()
    {
        routePages(server, {3});
        HistoryBoard &b = showBoard();
        QVERIFY(settle(b));
        b.openCustomRange();
        QWidget *popover = b.customRangePopover();
        QVERIFY(popover->isVisible());
        auto *calendar = popover->findChild<QCalendarWidget *>(QStringLiteral("fromPicker"));
        QVERIFY(calendar);
        auto *grid = calendar->findChild<QAbstractItemView *>();
        QVERIFY(grid);
        QTRY_COMPARE(QApplication::focusWidget(), grid);
        auto *ring = popover->findChild<FocusRing *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(ring);
        QTRY_COMPARE(ring->target(), grid);
        const QDate before = ColombiaTime::calendar().date(b.customFrom());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QCOMPARE(ColombiaTime::calendar().date(b.customFrom()), before.addDays(-1));
    }

    // The agent workspace's history page holds the board, and only that page.
    void agentWorkspacePage()
    {
        routePages(server, {1});
        AgentWorkspace history(*model, model->pbx(), AgentWorkspacePage::history);
        QVERIFY(qobject_cast<HistoryBoard *>(history.content()));
        history.show();
        QTRY_VERIFY(!server.requests("GET", "/api/history").isEmpty());
        AgentWorkspace callbacks(*model, model->pbx(), AgentWorkspacePage::callbacks);
        QVERIFY(!qobject_cast<HistoryBoard *>(callbacks.content()));
    }

    // The range popover inside the workspace page, with the window's palette and control style sheet: a past
    // day's cell is drawn on the card, its digits and the navigation bar's year stand out from their background.
    void customRangeReadsInWorkspace_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void customRangeReadsInWorkspace()
    {
        QFETCH(bool, dark);
        const ColorScheme scheme = dark ? ColorScheme::dark : ColorScheme::light;
        const QPalette previousPalette = QApplication::palette();
        const QString previousSheet = qApp->styleSheet();
        const auto restore = qScopeGuard([&] {
            qApp->setStyleSheet(previousSheet);
            QApplication::setPalette(previousPalette);
            PBXTheme::setColorScheme(std::nullopt);
        });
        PBXTheme::setColorScheme(scheme);
        QApplication::setPalette(PBXTheme::palette(scheme));
        qApp->setStyleSheet(PBXTheme::controlStyleSheet(scheme));
        routePages(server, {1});
        AgentWorkspace page(*model, model->pbx(), AgentWorkspacePage::history);
        auto *board = qobject_cast<HistoryBoard *>(page.content());
        QVERIFY(board);
        page.resize(1000, 700);
        page.show();
        QVERIFY(settle(*board));
        // January 2024 shown, the 20th picked: the 1st is a past day of the month, not the picked one.
        board->setCustomFrom(*ColombiaTime::date(QStringLiteral("2024-01-05T15:00:00Z")));
        board->setCustomTo(*ColombiaTime::date(QStringLiteral("2024-01-20T15:00:00Z")));
        board->choosePeriod(Period::custom);
        QVERIFY(board->customRangePopover()->isVisible());
        auto *calendar = board->customRangePopover()->findChild<QCalendarWidget *>(QStringLiteral("toPicker"));
        QVERIFY(calendar);
        QWidget *popover = board->customRangePopover();
        const QImage picture = popover->grab().toImage();
        const auto contrast = [](QColor a, QColor b) {
            const auto luminance = [](QColor c) {
                const auto channel
                    = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
                return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
            };
            const qreal la = luminance(a), lb = luminance(b);
            return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
        };
        // The colour in `box` that stands out most from `ground`.
        const auto strongest = [&](QRect box, QColor ground) {
            QColor best = ground;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    if (const QColor c = picture.pixelColor(x, y); contrast(c, ground) > contrast(best, ground))
                        best = c;
            return best;
        };
        auto *grid = calendar->findChild<QAbstractItemView *>();
        QVERIFY(grid);
        QModelIndex first;
        for (int column = 0; column < grid->model()->columnCount() && !first.isValid(); ++column)
            if (grid->model()->index(1, column).data().toString() == u"1")
                first = grid->model()->index(1, column);
        QVERIFY(first.isValid());
        const QRect cell = grid->visualRect(first).translated(grid->viewport()->mapTo(popover, QPoint(0, 0)));
        const QColor cellGround = picture.pixelColor(cell.topLeft() + QPoint(2, 2));
        const QColor card = PBXTheme::card.resolve(scheme);
        QVERIFY2(std::abs(cellGround.lightness() - card.lightness()) < 24,
            qPrintable(QStringLiteral("day cell %1, card %2").arg(cellGround.name(), card.name())));
        QVERIFY(contrast(strongest(cell, cellGround), cellGround) >= 4.5);
        auto *year = calendar->findChild<QWidget *>(QStringLiteral("qt_calendar_yearbutton"));
        QVERIFY(year);
        const QRect yearBox(year->mapTo(popover, QPoint(0, 0)), year->size());
        const QColor barGround = picture.pixelColor(yearBox.topLeft() + QPoint(1, 1));
        QVERIFY2(contrast(strongest(yearBox.adjusted(2, 2, -2, -2), barGround), barGround) >= 3.0,
            qPrintable(QStringLiteral("year on %1").arg(barGround.name())));
    }

    // ---- Call back ----
    void callBackNumber_data()
    {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<QString>("dial");
        QTest::newRow("inbound from") << QJsonObject{{"from", "300-123 4567"}} << "3001234567";
        QTest::newRow("inbound, empty contact") << QJsonObject{{"contactPhone", ""}} << "3001234567";
        QTest::newRow("outbound to") << QJsonObject{{"direction", "outbound"}, {"to", "(1) 602"}, {"contactPhone", ""}}
                                     << "1602";
        QTest::newRow("contact with symbols")
            << QJsonObject{{"contactPhone", "+57 (300) 123-45 ext 67"}} << "+573001234567";
    }
    void callBackNumber()
    {
        QFETCH(QJsonObject, extra);
        QFETCH(QString, dial);
        QCOMPARE(HistoryRow::callBackNumber(WorkspaceHistoryCall::fromJson(callJson("c", extra))), dial);
    }

    // The call back goes through the phone model like a call from the dial pad; with the line down or a call
    // up it only fills the dial field.
    void callBack_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("direction");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("dials");
        QTest::newRow("idle") << true << "idle"
                              << "inbound" << true << true;
        QTest::newRow("line down") << false << "idle"
                                   << "inbound" << false << false;
        QTest::newRow("during a call") << true << "active"
                                       << "inbound" << false << false;
        QTest::newRow("internal call") << true << "idle"
                                       << "internal" << false << true;
    }
    void callBack()
    {
        QFETCH(bool, registered);
        QFETCH(QString, state);
        QFETCH(QString, direction);
        QFETCH(bool, enabled);
        QFETCH(bool, dials);
        model->profile.set(phonetest::manualLine());
        model->registered.set(registered);
        model->engineRunning.set(registered);
        if (state != u"idle")
            phonetest::establish(*model);
        model->section.set(QStringLiteral("history"));
        const int commandsBefore = int(env.engine->commands.size());
        const WorkspaceHistoryCall call = WorkspaceHistoryCall::fromJson(
            callJson("c", QJsonObject{{"direction", direction}, {"from", "3001234567"}, {"to", "3001234567"}}));
        HistoryRow row(*model, call, false);
        QCOMPARE(row.callBackButton()->isEnabled(), enabled);
        HistoryRow::callBack(*model, call);
        QCOMPARE(model->dial(), QStringLiteral("3001234567"));
        QCOMPARE(model->section.get(), QStringLiteral("phone"));
        const auto commands = env.engine->commands.mid(commandsBefore);
        if (dials) {
            QCOMPARE(commands.size(), 1);
            QCOMPARE(commands.first().first, 1);
            QCOMPARE(model->callState.get(), QStringLiteral("dialing"));
        } else {
            QVERIFY(commands.isEmpty());
        }
    }

    // The button follows the line and the call state at once.
    void callBackButtonFollowsPhone()
    {
        model->profile.set(phonetest::manualLine());
        HistoryRow row(*model, WorkspaceHistoryCall::fromJson(callJson("c")), false);
        QVERIFY(!row.callBackButton()->isEnabled());
        model->registered.set(true);
        QVERIFY(row.callBackButton()->isEnabled());
        phonetest::establish(*model);
        QVERIFY(!row.callBackButton()->isEnabled());
        // The board lives on the history page: a click on the disabled button leaves the agent there.
        model->section.set(QStringLiteral("history"));
        QTest::mouseClick(row.callBackButton(), Qt::LeftButton);
        QCOMPARE(model->section.get(), QStringLiteral("history"));
        QCOMPARE(model->dial(), QString());
    }

    // What a row shows.
    void rowTexts_data()
    {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("missed");
        QTest::addColumn<QString>("parties");
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<QString>("talk");
        QTest::addColumn<QString>("result");
        QTest::newRow("missed inbound") << QJsonObject{{"queueEnteredAt", "2024-03-10T15:00:00Z"},
            {"endedAt", "2024-03-10T15:00:42Z"}, {"endReason", "queue_timeout"}}
                                        << "phone.arrow.down.left" << true << "300 123 4567  →  1001"
                                        << "0:42"
                                        << "—"
                                        << "Espera agotada";
        QTest::newRow("answered inbound with contact")
            << QJsonObject{{"contactPhone", "+57 310 000 0000"}, {"queueEnteredAt", "2024-03-10T15:00:00Z"},
                   {"answeredAt", "2024-03-10T15:00:05Z"}, {"endedAt", "2024-03-10T15:12:39Z"}, {"endReason", "hangup"}}
            << "phone.arrow.down.left" << false << "310 000 0000  →  1001"
            << "0:05"
            << "12:34"
            << "Finalizada";
        QTest::newRow("outbound") << QJsonObject{{"direction", "outbound"}, {"from", "1001"}, {"fromName", "Ana"},
            {"to", "3001112222"}, {"state", "active"}}
                                  << "phone.arrow.up.right" << false << "Ana · Ext. 1001  →  300 111 2222"
                                  << "—"
                                  << "—"
                                  << "Activa";
        QTest::newRow("internal, still ringing in queue")
            << QJsonObject{{"direction", "internal"}, {"to", ""}, {"state", "ringing"},
                   {"queueEnteredAt", "2024-03-10T15:00:00Z"}}
            << "arrow.left.arrow.right" << false << "300 123 4567  →  Cola"
            << "—"
            << "—"
            << "Timbrando";
        QTest::newRow("unknown state") << QJsonObject{{"state", "parked"}} << "phone.arrow.down.left" << true
                                       << "300 123 4567  →  1001"
                                       << "—"
                                       << "—"
                                       << "parked";
    }
    void rowTexts()
    {
        QFETCH(QJsonObject, extra);
        QFETCH(QString, symbol);
        QFETCH(bool, missed);
        QFETCH(QString, parties);
        QFETCH(QString, waiting);
        QFETCH(QString, talk);
        QFETCH(QString, result);
        const WorkspaceHistoryCall call = WorkspaceHistoryCall::fromJson(callJson("c", extra));
        QCOMPARE(HistoryRow::symbol(call), symbol);
        QCOMPARE(HistoryRow::missed(call), missed);
        QCOMPARE(HistoryRow::partiesText(call), parties);
        QCOMPARE(HistoryRow::waitingText(call), waiting);
        QCOMPARE(HistoryRow::talkText(call), talk);
        QCOMPARE(HistoryRow::resultText(call), result);
    }
};

QTEST_MAIN(TestHistoryBoard)
#include "tst_historyboard.moc"
