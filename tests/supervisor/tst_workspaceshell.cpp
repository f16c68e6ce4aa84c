// The supervisor workspace's frame and filters against the stand-in platform: permission gates, the preset
// queries of the first load, the heading, the loading state, the error lines, the footer, the period buttons,
// the pickers and the applied-filter caption.

#include "pagesfixture.h"

#include "app/glyph.h"
#include "app/unavailablepanel.h"
#include "models/colombiatime.h"

#include <QComboBox>
#include <QDateEdit>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

using namespace pagestest;
using namespace std::chrono_literals;

namespace {

// The query is worked out from the clock at each call, so the expected days move with the day the
// test runs on and nothing here holds a fixed date.
ReportQuery preset(ReportPeriod period)
{
    return period.query(QDateTime::currentDateTimeUtc());
}

// Joins the four parameters as the server received them, so one comparison covers the whole filter
// and a failure prints all of it. The order must stay that of text(), or equal queries would
// compare as different.
QString queryOf(const Request &request)
{
    return request.queryValue("from") + "|" + request.queryValue("to") + "|" + request.queryValue("agent") + "|"
        + request.queryValue("group");
}

// The same four fields in the order of queryOf(), taken from a query of the workspace or the
// client.
QString text(const ReportQuery &q)
{
    return q.from + "|" + q.to + "|" + q.agent + "|" + q.group;
}

// Matches on the visible caption, so a caption changed in the workspace has to change in the tests
// that pass it. The result is nullptr when no button bears the text.
QPushButton *periodButton(SupervisorWorkspace &view, const QString &title)
{
    for (QPushButton *button : view.periodButtons()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

} // namespace

// Each test builds its own Rig and opens its own page, and the class has no fields, so the tests
// share no state through it and can run alone or in another order. The request counts taken right
// after open() rely on the first load being over by then.
class TestWorkspaceShell : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The lock and the number of report requests are separate columns because they do not follow
    // from each other: with operations.read alone the operations page is open and still asks for
    // no report.
    void gates_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("reportRequests");
        QTest::newRow("summary with reports") << "summary" << QStringList{"reports.read"} << false << 1;
        QTest::newRow("summary without reports") << "summary" << QStringList{"operations.read"} << true << 0;
        QTest::newRow("reports without reports") << "reports" << QStringList{"operations.read"} << true << 0;
        QTest::newRow("operations without reports loads nothing")
            << "operations" << QStringList{"operations.read"} << false << 0;
        QTest::newRow("operations with reports loads today") << "operations" << supervisor << false << 1;
        QTest::newRow("operations without operations") << "operations" << QStringList{"reports.read"} << true << 0;
    }

    void gates()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, permissions);
        QFETCH(bool, locked);
        QFETCH(int, reportRequests);
        Rig rig(permissions);
        QVERIFY(rig.signedIn);
        // The result is dereferenced unchecked, so a row's page must be a raw value that
        // SupervisorPage knows.
        auto view = rig.open(*SupervisorPage::fromRawValue(page));
        QCOMPARE(view->isLocked(), locked);
        // The panel has to exist on open pages too, only hidden. That is why its title can be
        // checked in every row.
        auto *panel = view->findChild<UnavailablePanel *>();
        QVERIFY(panel);
        QCOMPARE(panel->isVisible(), locked);
        QCOMPARE(panel->title(), QStringLiteral("Acceso restringido"));
        QCOMPARE(rig.server.requests("GET", "/api/reports").size(), reportRequests);
        // first() needs a request to look at, hence the condition. Today's preset fits every row
        // that loads, since none of them opens the reports page with reports.read.
        if (reportRequests)
            QCOMPARE(queryOf(rig.server.requests("GET", "/api/reports").first()), text(preset(ReportPeriod::today)));
    }

    // The second row returns to exactly the rights the page was opened with, which shows that the
    // new load does not depend on the rights differing from the first ones.
    void permissionChangesWhileOpen_data()
    {
        QTest::addColumn<QStringList>("regained");
        QTest::newRow("other rights") << QStringList{"reports.read", "reports.export"};
        QTest::newRow("the same rights") << QStringList{"reports.read"};
    }
    void permissionChangesWhileOpen()
    {
        QFETCH(QStringList, regained);
        Rig rig({"reports.read"});
        auto view = rig.open(SupervisorPage::summary);
        QVERIFY(!view->isLocked());
        QCOMPARE(rig.server.requests("GET", "/api/reports").size(), 1);
        // Lost: the locked screen at once, nothing requested.
        PBXUser user = *rig.client->user.get();
        // `user` is a copy, so the client learns of the change only when the whole value is set
        // again.
        user.permissions = QStringList{"operations.read"};
        rig.client->user.set(user);
        view->redrawNow();
        QVERIFY(view->isLocked());
        QVERIFY(view->findChild<UnavailablePanel *>()->isVisible());
        // Gained again, the same rights or others: the page and a new load.
        user.permissions = regained;
        rig.client->user.set(user);
        view->redrawNow();
        QVERIFY(!view->isLocked());
        // The total of two is one load from opening and one from the regained right; the locked
        // spell in between has added none.
        QVERIFY(rig.settled());
        QCOMPARE(rig.server.requests("GET", "/api/reports").size(), 2);
    }

    // The period travels through the table as an int, and the test turns it back into a
    // ReportPeriod::Case.
    void presetQueries_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("period");
        QTest::newRow("summary: today") << "summary" << int(ReportPeriod::today);
        QTest::newRow("reports: this month") << "reports" << int(ReportPeriod::month);
    }

    void presetQueries()
    {
        QFETCH(QString, page);
        QFETCH(int, period);
        Rig rig(supervisor);
        auto view = rig.open(*SupervisorPage::fromRawValue(page));
        const ReportQuery expected = preset(ReportPeriod::Case(period));
        QCOMPARE(text(view->query()), text(expected));
        // The selected period is today on both pages. On the reports page only the query starts as
        // the month, so period() cannot be used to tell which days are asked for.
        QCOMPARE(view->period(), ReportPeriod(ReportPeriod::today));
        QCOMPARE(queryOf(rig.server.requests("GET", "/api/reports").first()), text(expected));
        QCOMPARE(text(*rig.client->appliedReportQuery.get()), text(expected));
        // Checks the preset itself, which the comparisons above take for granted. A month starts
        // on a day ending in "-01"; for today both ends share the last three characters, so a `to`
        // of 2026-03-09 needs a `from` ending in "-09".
        QVERIFY(expected.from.endsWith(page == "reports" ? "-01" : expected.to.right(3)));
    }

    void heading_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("exportMenu");
        QTest::newRow("summary") << "summary" << supervisor << "Acme S.A.S."
                                 << "Resumen de operación"
                                 << "Acme S.A.S." << true;
        QTest::newRow("reports without export") << "reports" << QStringList{"reports.read"} << "Acme S.A.S."
                                                << "Reportes y estadísticas"
                                                << "Acme S.A.S." << false;
        // An empty company gives the fixed subtitle. The summary row has the same permissions and
        // does get an export menu, so here it is the page that withholds it.
        QTest::newRow("operations, no company") << "operations" << supervisor << ""
                                                << "Operación en vivo"
                                                << "Tarnel" << false;
    }

    void heading()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, permissions);
        QFETCH(QString, company);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(bool, exportMenu);
        Rig rig(permissions, company);
        auto view = rig.open(*SupervisorPage::fromRawValue(page));
        QCOMPARE(view->headingTitle(), title);
        QCOMPARE(view->headingSubtitle(), subtitle);
        // A missing button and a hidden one both count as no export menu.
        QCOMPARE(view->exportButton() && view->exportButton()->isVisible(), exportMenu);
        QCOMPARE(view->consultButton() != nullptr, page != "operations");
        if (view->consultButton()) {
            const QSize side(16, 16);
            // QIcon has no equality operator, so both icons are drawn at 16 by 16 and compared
            // pixel by pixel. A change of glyph, colour, size or weight in the workspace has to be
            // repeated here.
            QCOMPARE(view->consultButton()->icon().pixmap(side).toImage(),
                glyphIcon(QStringLiteral("arrow.clockwise"), PBXTheme::ink, 13, QFont::Normal).pixmap(side).toImage());
        }
        if (exportMenu) {
            QCOMPARE(view->exportButton()->text(), QStringLiteral("Exportar Excel"));
            QStringList items;
            for (QAction *action : view->exportButton()->menu()->actions())
                items.append(action->text());
            // The comparison covers order as well as wording, so moving a menu entry fails it.
            QCOMPARE(items,
                (QStringList{"Llamadas · detalle", "Llamadas · resumen", "Estados · resumen", "Cambios de estado",
                    "Desbordes"}));
            QVERIFY(view->exportButton()->isEnabled());
        }
        QVERIFY(!view->showsDemoNotice());
        // The flag is switched on an open page: the notice has to follow it at the next redraw,
        // without opening the page again.
        rig.client->isDemo.set(true);
        view->redrawNow();
        QVERIFY(view->showsDemoNotice());
    }

    // Checks the page before, during and after a load. The first block gives the settled state
    // that the last block must return to.
    void loadingState()
    {
        Rig rig(supervisor);
        auto view = rig.open(SupervisorPage::summary);
        QVERIFY(view->reportArea());
        QVERIFY(view->footer().startsWith("Consulta: "));
        QVERIFY(view->footer().endsWith(" · Hora de Bogotá. Los reportes se actualizan al consultar."));
        QVERIFY(!view->showsProgress());

        // A slow answer: everything of the previous report goes while the load runs.
        rig.server.route("GET", "/api/reports", Reply::json(200, fixture::bytes(reportAnswer())).after(400ms));
        // The delayed route was set after open(), so it slows only this second load. The checks
        // down to the empty footer have to run within its 400 ms, before settled() waits for the
        // answer.
        view->consult();
        view->redrawNow();
        QVERIFY(rig.client->reportsLoading.get());
        QVERIFY(view->showsProgress());
        QVERIFY(!view->consultButton()->isEnabled());
        QVERIFY(!view->exportButton()->isEnabled());
        QVERIFY(!view->reportArea());
        QVERIFY(view->footer().isEmpty());
        QVERIFY(rig.settled());
        view->redrawNow();
        QVERIFY(!view->showsProgress());
        QVERIFY(view->consultButton()->isEnabled());
        QVERIFY(view->reportArea());
    }

    // "Consultar" pressed from the keyboard: while the load runs the focus is on no filter (one key would reset the
    // filters just applied), and it comes back to "Consultar" afterwards.
    void consultKeepsTheFocus()
    {
        Rig rig(supervisor);
        auto view = rig.open(SupervisorPage::summary);
        // A widget has the keyboard focus only in an active window. Without this wait the later
        // check that no period button has the focus could pass without proving anything.
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        rig.server.route("GET", "/api/reports", Reply::json(200, fixture::bytes(reportAnswer())).after(400ms));
        view->consultButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(view->consultButton(), Qt::Key_Space);
        view->redrawNow();
        QVERIFY(rig.client->reportsLoading.get());
        // Qt moves the focus on when the focused widget is disabled, and the next widget in the
        // chain could be a filter. That is the case the loop below guards against.
        QVERIFY(!view->consultButton()->isEnabled());
        for (QPushButton *period : view->periodButtons())
            QVERIFY(!period->hasFocus());
        QVERIFY(rig.settled());
        view->redrawNow();
        QVERIFY(view->consultButton()->hasFocus());
    }

    void errorLines()
    {
        // The failing routes are set before the page opens, so the first load already meets them.
        Rig rig(supervisor);
        rig.server.route(
            "GET", "/api/reports/overflows", Reply::json(500, QByteArray("{\"error\":\"Sin desbordes.\"}")));
        rig.server.route("GET", "/api/reports/agents", Reply::json(503, QByteArray("{}")));
        auto view = rig.open(SupervisorPage::reports);
        // The two failures take different paths: the 500 carries an error text, which is shown as
        // it is, while the 503 has an empty object and gets a sentence made from the status.
        // Agents come before overflows although their route was set second.
        QCOMPARE(view->errorLines(), (QStringList{"Agentes: PBX respondió HTTP 503.", "Desbordes: Sin desbordes."}));
        // The sections that loaded are shown beside the lines.
        QVERIFY(view->reportArea());
        // The sections are found by object name, so these names must match the ones the report
        // area gives its widgets.
        QVERIFY(view->reportArea()->findChild<QWidget *>("agentStates"));
        QVERIFY(!view->reportArea()->findChild<QWidget *>("overflows"));
        // The failed agent list leaves "Todos" alone in the picker.
        QCOMPARE(view->agentPicker()->count(), 1);
        QCOMPARE(view->agentPicker()->itemText(0), QStringLiteral("Todos"));
    }

    void periodButtonsOnTheSummaryLoadAtOnce()
    {
        Rig rig(supervisor);
        auto view = rig.open(SupervisorPage::summary);
        // Forgets the requests made by opening the page, so the count of one below belongs to the
        // button alone.
        rig.server.clearRequests();
        periodButton(*view, "Semana actual")->click();
        QCOMPARE(view->period(), ReportPeriod(ReportPeriod::week));
        QVERIFY(rig.settled());
        QCOMPARE(rig.server.requests("GET", "/api/reports").size(), 1);
        QCOMPARE(queryOf(rig.server.requests("GET", "/api/reports").first()), text(preset(ReportPeriod::week)));
        view->redrawNow();
        // The caption is compared in full: both days, the text for no agent filter and the time
        // zone.
        QCOMPARE(view->appliedCaption(),
            preset(ReportPeriod::week).from + " al " + preset(ReportPeriod::week).to
                + " · Todos los agentes · Hora de Bogotá");
        QVERIFY(!view->filtersChanged());
    }

    // On this page a period button changes the query and sends nothing until consult(). The week
    // and the month may coincide on some dates, so the notice expected after the click is computed
    // and not fixed at true.
    void periodButtonsOnTheReportsPageOnlyEdit()
    {
        Rig rig(supervisor);
        auto view = rig.open(SupervisorPage::reports);
        rig.server.clearRequests();
        // An agent and a grouping first; the period button resets both.
        QCOMPARE(view->agentPicker()->count(), 3);
        QCOMPARE(view->agentPicker()->itemText(1), QStringLiteral("Ana · 201"));
        view->agentPicker()->setCurrentIndex(1);
        // QComboBox emits activated only for a user's choice, not for setCurrentIndex(), so the
        // test emits it by hand to act as the user.
        Q_EMIT view->agentPicker()->activated(1);
        view->groupPicker()->setCurrentIndex(2);
        Q_EMIT view->groupPicker()->activated(2);
        QCOMPARE(view->query().agent, QStringLiteral("201"));
        QCOMPARE(view->query().group, QStringLiteral("month"));
        QVERIFY(view->filtersChanged());
        periodButton(*view, "Semana actual")->click();
        QCOMPARE(text(view->query()), text(preset(ReportPeriod::week)));
        // Gives a request sent by mistake time to reach the server. The check below then counts
        // requests of every kind, not only reports.
        QTest::qWait(50);
        QCOMPARE(rig.server.requests().size(), 0);
        // The notice shows while the edited query differs from the applied month.
        QCOMPARE(view->filtersChanged(), preset(ReportPeriod::week) != preset(ReportPeriod::month));

        // Consulting applies it; the caption names the agent.
        ReportQuery edited = view->query();
        // The period button cleared the agent, so it is put back before consulting.
        edited.agent = QStringLiteral("201");
        view->editQuery(edited);
        view->consult();
        QVERIFY(rig.settled());
        view->redrawNow();
        QVERIFY(!view->filtersChanged());
        QVERIFY(view->appliedCaption().contains(" · Ext. 201 · "));
    }

    // A query filtered by an agent the loaded list lacks: the picker names that agent, never "Todos".
    void agentMissingFromTheList()
    {
        Rig rig(supervisor);
        auto view = rig.open(SupervisorPage::reports);
        ReportQuery edited = view->query();
        edited.agent = QStringLiteral("777");
        // editQuery() changes the filters without a load, so the agent list is still the one
        // fetched on opening.
        view->editQuery(edited);
        QCOMPARE(view->agentPicker()->currentText(), QStringLiteral("Ext. 777"));
        QCOMPARE(view->agentPicker()->currentData().toString(), QStringLiteral("777"));
        // The three loaded items plus the one added for 777. Its data is the bare extension, while
        // the text shown carries the "Ext." prefix.
        QCOMPARE(view->agentPicker()->count(), 4);
        // Back to all agents: the extra item goes.
        edited.agent.clear();
        view->editQuery(edited);
        QCOMPARE(view->agentPicker()->currentText(), QStringLiteral("Todos"));
        QCOMPARE(view->agentPicker()->count(), 3);
    }

    void datePickers()
    {
        Rig rig(supervisor);
        auto view = rig.open(SupervisorPage::reports);
        const ReportQuery month = preset(ReportPeriod::month);
        // The query keeps its days as yyyy-MM-dd text, so the picker's date is formatted the same
        // way before comparing.
        QCOMPARE(view->fromPicker()->date().toString("yyyy-MM-dd"), month.from);
        QCOMPARE(view->toPicker()->date().toString("yyyy-MM-dd"), month.to);
        // Unlike the combo boxes, a date edit reports a change made from code, so no signal has to
        // be emitted by hand.
        view->fromPicker()->setDate(QDate(2026, 3, 9));
        QCOMPARE(view->query().from, QStringLiteral("2026-03-09"));
        // An unreadable day shows today.
        ReportQuery edited = view->query();
        edited.to = QStringLiteral("2026-1-5");
        view->editQuery(edited);
        // "2026-1-5" lacks the zero padding of the format. The fallback day is the Colombian one:
        // at 03:00 UTC on the 10th it is still the 9th in Bogotá.
        QCOMPARE(view->toPicker()->date(), ColombiaTime::calendar().date(QDateTime::currentDateTimeUtc()));
    }

    void permissionRefusalShowsThePlatformText()
    {
        // The session still holds the permission, the platform no longer grants it: the page stays, and its
        // line shows the platform's own words for the refusal.
        Rig rig(supervisor);
        rig.server.route("GET", "/api/reports/overflows",
            Reply::json(403, QByteArray("{\"error\":\"Permiso requerido: reports.read\"}")));
        auto view = rig.open(SupervisorPage::reports);
        // The lock follows the permissions held in the session, not the answers of the server, so
        // one refused section does not close the page.
        QVERIFY(!view->isLocked());
        QCOMPARE(view->errorLines(), QStringList{"Desbordes: Permiso requerido: reports.read"});
    }

    void rejectedQuery()
    {
        Rig rig(supervisor);
        auto view = rig.open(SupervisorPage::reports);
        rig.server.clearRequests();
        view->toPicker()->setDate(QDate(2026, 1, 1));
        // The range is now inverted, from 2 January to 1 January, which makes the query invalid.
        view->fromPicker()->setDate(QDate(2026, 1, 2));
        view->consult();
        QVERIFY(rig.settled());
        view->redrawNow();
        QCOMPARE(view->errorLines(),
            QStringList{"Consulta: Revisa las fechas (hasta 367 días), la extensión y la agrupación del reporte."});
        // The refusal happens on the client's side: the error line appears without one request
        // being sent.
        QCOMPARE(rig.server.requests().size(), 0);
        QVERIFY(!view->reportArea());
        QVERIFY(view->appliedCaption().isEmpty());
        // With the refused query no report is applied any more, so there is nothing for the edited
        // filters to differ from, even though they are no longer the month that was loaded.
        QVERIFY(!view->filtersChanged());
        QVERIFY(!view->exportButton()->isEnabled());
        // The filters keep what was typed.
        QCOMPARE(view->query().from, QStringLiteral("2026-01-02"));
    }
};

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestWorkspaceShell)
#include "tst_workspaceshell.moc"
