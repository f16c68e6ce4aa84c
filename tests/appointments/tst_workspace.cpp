// The back office's screen: tab gating, the reset on a new session scope and on the loss of the managing right,
// the four managing lists, and the block removal with its confirmation.

#include "appointmentsfixture.h"

#include "appointments/appointmenteditor.h"
#include "appointments/appointmentsworkspace.h"

#include "app/unavailablepanel.h"
#include "app/webempty.h"
#include "app/webtabs.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace tarnel;
using namespace appointmentstest;

namespace {

// Titles come back in the order of the bar, so comparing them with an expected list checks the
// order of the tabs as well as which ones are there.
QStringList tabTitles(const AppointmentsWorkspace &workspace)
{
    QStringList titles;
    for (const WebTabs::Item &item : workspace.tabBar()->items())
        titles << item.title;
    return titles;
}

// Matches the whole visible text and gives null when no button carries it. Callers click the
// result straight away, so the title passed in has to be the dialog's caption letter for letter.
QAbstractButton *dialogButton(QMessageBox *box, const QString &title)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == title)
            return button;
    }
    return nullptr;
}

} // namespace

// Each test builds its own Office and a workspace over it, so nothing carries over from one test
// to the next. The workspace is declared after the office and is therefore destroyed first, while
// the model it was given still exists.
class WorkspaceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tabGating_data();
    void tabGating();
    void demoNotice();
    void sessionChangeResets();
    void manageLost_data();
    void manageLost();
    void managerLists();
    void nonManagerLists();
    void emptyCatalogue_data();
    void emptyCatalogue();
    void newItemOpensEditor();
    void removalConfirmed();
    void removalBack();
    void removalRefused();
    void removalDroppedOnScopeChange();
};

void WorkspaceTest::tabGating_data()
{
    QTest::addColumn<QStringList>("permissions");
    QTest::addColumn<bool>("module");
    QTest::addColumn<QStringList>("tabs");
    // All the rights are granted here, so the missing module alone must be enough to lock the
    // screen.
    QTest::newRow("no module") << everything << false << QStringList{};
    // The managing right opens nothing by itself: without the reading right the screen stays
    // locked, the same as with no module.
    QTest::newRow("no reading right") << QStringList{"appointments.manage"} << true << QStringList{};
    QTest::newRow("reading only") << reader << true << QStringList{"Agenda"};
    QTest::newRow("booking") << booker << true << QStringList{"Agenda", "Citas", "Pacientes", "Prioritarias"};
    QTest::newRow("managing") << manager << true
                              << QStringList{"Agenda", "Profesionales", "Horarios", "Bloqueos", "Catálogos"};
    // With both rights the booking tabs come before the managing ones, and "Agenda", which both
    // groups contain, appears once.
    QTest::newRow("both") << everything << true
                          << QStringList{"Agenda", "Citas", "Pacientes", "Prioritarias", "Profesionales", "Horarios",
                                 "Bloqueos", "Catálogos"};
}

void WorkspaceTest::tabGating()
{
    QFETCH(QStringList, permissions);
    QFETCH(bool, module);
    QFETCH(QStringList, tabs);
    Office office(permissions, module);
    AppointmentsWorkspace workspace(office.model(), office.pbx());
    // Nothing is loaded before the screen is shown.
    appointmentstest::settle();
    QCOMPARE(office.loads(), 0);
    workspace.show();
    appointmentstest::settle();
    // The screen is locked exactly when the row expects no tabs, so the empty list serves as the
    // expected lock state too.
    QCOMPARE(workspace.isLocked(), tabs.isEmpty());
    if (tabs.isEmpty()) {
        QCOMPARE(workspace.lockedPanel()->title(), QStringLiteral("Agendas no disponibles"));
        QVERIFY(!workspace.lockedPanel()->isHidden());
        // There is no event to wait for when nothing should happen. The pause gives a load started
        // by mistake the time to reach the server before the count is checked.
        QTest::qWait(50);
        QCOMPARE(office.loads(), 0);
        return;
    }
    QCOMPARE(tabTitles(workspace), tabs);
    // The request is awaited before the busy flag, because the flag could also read false at a
    // moment when the load has not started yet.
    QVERIFY(office.server.waitForRequests(1));
    QTRY_VERIFY(!office.pbx().appointmentsBusy());
    QCOMPARE(office.loads(), 1);
    // The templates belong to the managing tabs: a manager's first load asks for them once, while
    // a reader's or booker's must not ask at all.
    const bool manages = permissions.contains("appointments.manage");
    QCOMPARE(office.server.requests("GET", "/api/appointments/templates").size(), manages ? 1 : 0);
}

void WorkspaceTest::demoNotice()
{
    // Office and workspace are created inside the loop, so the second mode starts from a fresh
    // screen and cannot inherit the notice of the first.
    for (const QString &mode : {QStringLiteral("demo"), QStringLiteral("live")}) {
        Office office(everything, true, mode);
        AppointmentsWorkspace workspace(office.model(), office.pbx());
        workspace.show();
        appointmentstest::settle();
        QCOMPARE(workspace.showsDemoNotice(), mode == u"demo");
    }
}

// Piles up everything a session can leave on the screen (a selected tab, an error message, an open
// editor, the dirty flag), then signs in as another user and checks that each of these is gone.
void WorkspaceTest::sessionChangeResets()
{
    Office office;
    office.publish(catalogJson(), {}, {blockJson("k1")});
    office.server.route("DELETE", "/api/appointments/blocks/k1",
        Reply::json(409, QByteArray(R"({"error":"El bloqueo tiene citas."})")));
    AppointmentsWorkspace workspace(office.model(), office.pbx());
    workspace.show();
    appointmentstest::settle();
    QTRY_VERIFY(!office.pbx().appointmentsBusy());
    workspace.setTab(AgendaTab::blocks);
    // A refused removal leaves its message, which belongs to the old session.
    workspace.askRemoval(AppointmentBlock::fromJson(blockJson("k1")));
    workspace.confirmRemoval();
    QTRY_VERIFY(!workspace.removingBusy());
    // The text is the "error" member of the 409 body, so the server's own words reach the screen
    // unchanged.
    QCOMPARE(workspace.mutationError(), QStringLiteral("El bloqueo tiene citas."));
    workspace.openEditor({NewBlock()});
    appointmentstest::settle();
    QVERIFY(workspace.editor());
    QVERIFY(office.model().workspaceDirty());
    // Taken just before the sign-in, so that any growth seen afterwards belongs to the new session
    // and not to the loads above.
    const int loads = office.loads();

    office.signInAs(QStringLiteral("u2"));
    appointmentstest::settle();
    // The enum value is wrapped in AgendaTab because QCOMPARE needs both operands to be of the
    // same type.
    QCOMPARE(workspace.tab(), AgendaTab(AgendaTab::agenda));
    QVERIFY(!workspace.editing());
    // The editing state must be gone at once, but the editor widget is polled for, since it may
    // outlive that state for a few turns of the event loop.
    QTRY_VERIFY(!workspace.editor());
    QVERIFY(!office.model().workspaceDirty());
    QVERIFY(workspace.mutationError().isEmpty());
    // A new load of today's week for the new session.
    QTRY_VERIFY(office.loads() > loads);
    QCOMPARE(workspace.query().from, AppointmentQuery().from);
}

void WorkspaceTest::manageLost_data()
{
    // Tabs travel through the table as int and are turned back into AgendaTab in the test.
    // "editorStays" covers both the open editor and the dirty flag, which must agree.
    QTest::addColumn<int>("selected");
    QTest::addColumn<QStringList>("permissions");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("editorStays");
    // The selected tab decides the outcome. On schedules, losing the managing right moves the
    // screen to the agenda and closes the editor; in the next row the same loss on bookings leaves
    // both tab and editor alone.
    QTest::newRow("on schedules") << int(AgendaTab::schedules) << booker << int(AgendaTab::agenda) << false;
    QTest::newRow("on bookings, booking kept")
        << int(AgendaTab::bookings) << booker << int(AgendaTab::bookings) << true;
    // Here the managing right is kept and the booking right goes. The stored tab stays on bookings
    // although the managing row of tabGating does not list that tab, and the editor stays open.
    QTest::newRow("booking lost on bookings")
        << int(AgendaTab::bookings) << manager << int(AgendaTab::bookings) << true;
}

void WorkspaceTest::manageLost()
{
    QFETCH(int, selected);
    QFETCH(QStringList, permissions);
    QFETCH(int, expected);
    QFETCH(bool, editorStays);
    Office office;
    AppointmentsWorkspace workspace(office.model(), office.pbx());
    workspace.show();
    appointmentstest::settle();
    workspace.setTab(AgendaTab(AgendaTab::Value(selected)));
    workspace.openEditor({AppointmentTemplate()});
    appointmentstest::settle();
    // The rights change on the user who is already signed in, without signInAs, so what follows is
    // caused by the permissions and not by a different user.
    office.pbx().user.modify([&](std::optional<PBXUser> &user) { user->permissions = permissions; });
    appointmentstest::settle();
    QCOMPARE(int(workspace.tab().value()), expected);
    QCOMPARE(workspace.editing().has_value(), editorStays);
    QCOMPARE(office.model().workspaceDirty(), editorStays);
}

void WorkspaceTest::managerLists()
{
    Office office;
    // The second schedule and the second block are the special cases: t2 gives the rows "Domingo"
    // and "Sin fecha final", while k2, made with "gone" and 1, shows the generic "Profesional" and
    // a count of 1.
    office.publish(
        catalogJson(), {templateJson("t1"), templateJson("t2", 0, "")}, {blockJson("k1"), blockJson("k2", "gone", 1)});
    AppointmentsWorkspace workspace(office.model(), office.pbx());
    workspace.show();
    appointmentstest::settle();

    workspace.setTab(AgendaTab::doctors);
    // The redraw is forced after each change of tab, so that the labels read next are those of the
    // tab just selected.
    workspace.redrawNow();
    QCOMPARE(labelTexts(workspace.tabContent(), "rowTitle"), (QStringList{"Dra. Ruiz", "Dr. Mora"}));
    QCOMPARE(labelTexts(workspace.tabContent(), "rowSubtitle").first(), QStringLiteral("Registro: RM-123 · Activo"));

    workspace.setTab(AgendaTab::schedules);
    workspace.redrawNow();
    QCOMPARE(labelTexts(workspace.tabContent(), "rowTitle"), (QStringList{"Dra. Ruiz · Lunes", "Dra. Ruiz · Domingo"}));
    QVERIFY(labelTexts(workspace.tabContent(), "rowSubtitle").at(1).contains("Sin fecha final"));
    QVERIFY(buttonTitled(workspace.tabContent(), "Nuevo horario")->isEnabled());

    workspace.setTab(AgendaTab::blocks);
    workspace.redrawNow();
    QCOMPARE(labelTexts(workspace.tabContent(), "rowTitle"), (QStringList{"Dra. Ruiz", "Profesional"}));
    QCOMPARE(labelTexts(workspace.tabContent(), "rowReason"), (QStringList{"Congreso", "Congreso"}));
    // The count is put before a fixed plural, so a block with one affected slot reads "1 horarios
    // afectados".
    QCOMPARE(labelTexts(workspace.tabContent(), "rowSubtitle"),
        (QStringList{"12 horarios afectados", "1 horarios afectados"}));
    QCOMPARE(workspace.tabContent()->findChildren<QPushButton *>("removeBlock").size(), 2);
    // Blocks can be removed but not edited, so their rows offer "removeBlock" and no "Editar".
    QVERIFY(!buttonTitled(workspace.tabContent(), "Editar"));

    workspace.setTab(AgendaTab::catalog);
    workspace.redrawNow();
    // Specialties come first and sites after them in one list. Inactive entries are listed too,
    // and the subtitle starts with the minutes for a specialty and with the address for a site.
    QCOMPARE(
        labelTexts(workspace.tabContent(), "rowTitle"), (QStringList{"Medicina general", "Pediatría", "Sede Norte"}));
    QCOMPARE(labelTexts(workspace.tabContent(), "rowSubtitle"),
        (QStringList{"20 minutos · Activa", "5 minutos · Inactiva", "Calle 10 # 5-20 · Activa"}));

    // "Editar" opens a copy of the listed record.
    buttonTitled(workspace.tabContent(), "Editar")->click();
    QVERIFY(workspace.editing());
    // The click went to the first "Editar" found, which has to be that of the first row. The id
    // joins the kind of record and the record's own id, here "specialty" and "sp1".
    QCOMPARE(workspace.editing()->id(), QStringLiteral("specialty-sp1"));
    QVERIFY(office.model().workspaceDirty());
}

void WorkspaceTest::nonManagerLists()
{
    Office office(booker);
    AppointmentsWorkspace workspace(office.model(), office.pbx());
    workspace.show();
    appointmentstest::settle();
    QTRY_VERIFY(!office.pbx().appointmentsBusy());
    QVERIFY(!workspace.visibleTabs().contains(AgendaTab::blocks));
    QVERIFY(office.pbx().appointmentTemplates->isEmpty());
    QVERIFY(office.pbx().appointmentBlocks->isEmpty());
    // The lists checked above are empty because the client never asked for them, not because the
    // server answered with nothing.
    QCOMPARE(office.server.requests("GET", "/api/appointments/blocks").size(), 0);
}

void WorkspaceTest::emptyCatalogue_data()
{
    // The first three columns choose which parts the catalogue contains; the last two say whether
    // the buttons for a new schedule and a new block are enabled.
    QTest::addColumn<bool>("doctors");
    QTest::addColumn<bool>("specialties");
    QTest::addColumn<bool>("sites");
    QTest::addColumn<bool>("newSchedule");
    QTest::addColumn<bool>("newBlock");
    QTest::newRow("empty") << false << false << false << false << false;
    // Tells the two buttons apart: a schedule needs a site and stays disabled, while a block can
    // be made without one.
    QTest::newRow("no site") << true << true << false << false << true;
    QTest::newRow("complete") << true << true << true << true << true;
}

void WorkspaceTest::emptyCatalogue()
{
    QFETCH(bool, doctors);
    QFETCH(bool, specialties);
    QFETCH(bool, sites);
    Office office;
    office.publish(catalogJson(doctors, specialties, sites));
    AppointmentsWorkspace workspace(office.model(), office.pbx());
    // The screen is never shown in this test. tabGating checks that a hidden screen loads nothing,
    // so what gets drawn is the published catalogue.
    workspace.redrawNow();
    workspace.setTab(AgendaTab::schedules);
    workspace.redrawNow();
    // QTEST compares with the column of that name in the current row, which is why the two button
    // columns are not fetched above.
    QTEST(buttonTitled(workspace.tabContent(), "Nuevo horario")->isEnabled(), "newSchedule");
    QVERIFY(workspace.tabContent()->findChild<WebEmpty *>());
    workspace.setTab(AgendaTab::blocks);
    workspace.redrawNow();
    QTEST(buttonTitled(workspace.tabContent(), "Bloquear agenda")->isEnabled(), "newBlock");
    workspace.setTab(AgendaTab::doctors);
    workspace.redrawNow();
    QCOMPARE(workspace.tabContent()->findChild<WebEmpty *>() != nullptr, !doctors);
    workspace.setTab(AgendaTab::catalog);
    workspace.redrawNow();
    // Unlike the other lists, the catalogue tab shows no placeholder even when it has no entries,
    // and a new site can be created in every row, including the empty one.
    QVERIFY(!workspace.tabContent()->findChild<WebEmpty *>());
    QVERIFY(buttonTitled(workspace.tabContent(), "Nueva sede")->isEnabled());
}

void WorkspaceTest::newItemOpensEditor()
{
    Office office;
    office.publish();
    AppointmentsWorkspace workspace(office.model(), office.pbx());
    workspace.show();
    workspace.setTab(AgendaTab::schedules);
    workspace.redrawNow();
    bool dirtyFirst = false;
    // Records whether the dirty flag was ever raised while editing() was still empty. That proves
    // the order on opening: first the flag, then the editor, so there is no moment with an open
    // editor and a clean flag.
    office.model().workspaceDirty.subscribe(&workspace, [&] {
        if (office.model().workspaceDirty() && !workspace.editing())
            dirtyFirst = true;
    });
    buttonTitled(workspace.tabContent(), "Nuevo horario")->click();
    QVERIFY(dirtyFirst);
    QVERIFY(workspace.editor());
    const AppointmentTemplate &schedule = workspace.editor()->schedule();
    QCOMPARE(schedule.weekday, 1);
    QCOMPARE(schedule.startTime, QStringLiteral("08:00"));
    QCOMPARE(schedule.endTime, QStringLiteral("12:00"));
    // The sheet going away for any reason clears the dirty flag.
    workspace.editor()->dismiss();
    appointmentstest::settle();
    QVERIFY(!workspace.editing());
    QVERIFY(!office.model().workspaceDirty());
}

void WorkspaceTest::removalConfirmed()
{
    Office office;
    // The slash in the id is deliberate. Placed in the path as it is, it would split the id into
    // two segments, so it has to be sent as "%2F".
    office.publish(catalogJson(), {}, {blockJson("k/1")});
    // The route is given with the plain slash, and the delay of 100 ms keeps the removal in flight
    // long enough to look at the busy state below.
    office.server.route("DELETE", "/api/appointments/blocks/k/1",
        Reply::json(200, QByteArray("{}")).after(std::chrono::milliseconds(100)));
    AppointmentsWorkspace workspace(office.model(), office.pbx());
    workspace.show();
    appointmentstest::settle();
    QTRY_VERIFY(!office.pbx().appointmentsBusy());
    workspace.setTab(AgendaTab::blocks);
    workspace.redrawNow();
    const int loads = office.loads();
    workspace.tabContent()->findChild<QPushButton *>("removeBlock")->click();
    QVERIFY(workspace.removing());
    QMessageBox *dialog = workspace.removalDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->text(), QStringLiteral("¿Retirar este bloqueo de agenda?"));
    QCOMPARE(
        dialog->informativeText(), QStringLiteral("Se liberarán los horarios afectados que no tengan otro bloqueo."));
    dialogButton(dialog, "Retirar bloqueo")->click();
    // Confirming moves the removal from pending to busy at once: the pending block is cleared
    // before the server has answered.
    QVERIFY(!workspace.removing());
    QVERIFY(workspace.removingBusy());
    // The buttons take up the busy state only when drawn, so the redraw has to come before they
    // are checked.
    workspace.redrawNow();
    QVERIFY(!workspace.refreshButton()->isEnabled());
    QVERIFY(!workspace.tabContent()->findChild<QPushButton *>("removeBlock")->isEnabled());
    QTRY_VERIFY(!workspace.removingBusy());
    const QList<Request> deletes = office.server.requests("DELETE", "/api/appointments/blocks/k/1");
    QCOMPARE(deletes.size(), 1);
    // The lookup by path finds the request under its decoded form; the raw target is what shows
    // the encoding, with "k/1" sent as "k%2F1".
    QCOMPARE(deletes.first().target, QByteArray("/api/appointments/blocks/k%2F1"));
    QTRY_VERIFY(office.loads() > loads);
}

void WorkspaceTest::removalBack()
{
    Office office;
    office.publish(catalogJson(), {}, {blockJson("k1")});
    AppointmentsWorkspace workspace(office.model(), office.pbx());
    workspace.show();
    workspace.askRemoval(AppointmentBlock::fromJson(blockJson("k1")));
    dialogButton(workspace.removalDialog(), "Volver")->click();
    appointmentstest::settle();
    QVERIFY(!workspace.removing());
    // "Retirar bloqueo" without a pending block does nothing.
    workspace.confirmRemoval();
    QVERIFY(!workspace.removingBusy());
    // Leaves time for a stray DELETE to arrive, since a count of zero taken at once would prove
    // little.
    QTest::qWait(50);
    QCOMPARE(office.server.requests("DELETE", "/api/appointments/blocks/k1").size(), 0);
}

void WorkspaceTest::removalRefused()
{
    Office office;
    office.publish(catalogJson(), {}, {blockJson("k1"), blockJson("k2")});
    office.server.route("DELETE", "/api/appointments/blocks/k1",
        Reply::json(409, QByteArray(R"({"error":"El bloqueo tiene citas."})")));
    office.server.route("DELETE", "/api/appointments/blocks/k2", Reply::json(200, QByteArray("{}")));
    AppointmentsWorkspace workspace(office.model(), office.pbx());
    workspace.show();
    appointmentstest::settle();
    QTRY_VERIFY(!office.pbx().appointmentsBusy());
    // Baseline for the refusal: a failed removal changed nothing on the server, so it must not
    // cause a reload.
    const int loads = office.loads();
    workspace.askRemoval(AppointmentBlock::fromJson(blockJson("k1")));
    workspace.confirmRemoval();
    QTRY_VERIFY(!workspace.removingBusy());
    QCOMPARE(workspace.mutationError(), QStringLiteral("El bloqueo tiene citas."));
    workspace.redrawNow();
    QCOMPARE(workspace.errorLines(), QStringList{"El bloqueo tiene citas."});
    QTest::qWait(50);
    QCOMPARE(office.loads(), loads);

    // A later success: the earlier failure is no longer shown beside it.
    workspace.askRemoval(AppointmentBlock::fromJson(blockJson("k2")));
    workspace.confirmRemoval();
    QTRY_VERIFY(!workspace.removingBusy());
    QVERIFY(workspace.mutationError().isEmpty());

    // Without the managing right the client refuses before sending.
    office.pbx().user.modify([](std::optional<PBXUser> &user) { user->permissions = booker; });
    // k2 was already removed above with one DELETE. Asking for it again must leave that count at
    // 1, which shows that this refusal was made before anything was sent.
    workspace.askRemoval(AppointmentBlock::fromJson(blockJson("k2")));
    workspace.confirmRemoval();
    QTRY_VERIFY(!workspace.removingBusy());
    QCOMPARE(workspace.mutationError(), QStringLiteral("Tu sesión no permite retirar estos bloqueos."));
    QCOMPARE(office.server.requests("DELETE", "/api/appointments/blocks/k2").size(), 1);
}

void WorkspaceTest::removalDroppedOnScopeChange()
{
    Office office;
    office.publish(catalogJson(), {}, {blockJson("k1")});
    // The failure is held back for 300 ms so that it comes in after the change of user, when its
    // message would land in the wrong session.
    office.server.route("DELETE", "/api/appointments/blocks/k1",
        Reply::json(500, QByteArray(R"({"error":"falló"})")).after(std::chrono::milliseconds(300)));
    AppointmentsWorkspace workspace(office.model(), office.pbx());
    workspace.show();
    workspace.askRemoval(AppointmentBlock::fromJson(blockJson("k1")));
    workspace.confirmRemoval();
    QVERIFY(office.server.waitForRequests(1));
    office.signInAs(QStringLiteral("u2"));
    QTRY_VERIFY(!workspace.removingBusy());
    // Longer than the 300 ms delay of the answer, so the late failure has had its chance to show
    // up before the error is checked.
    QTest::qWait(400);
    workspace.redrawNow();
    QVERIFY(workspace.mutationError().isEmpty());
    QVERIFY(workspace.errorLines().isEmpty());
}

// Creates a QApplication, which the widgets need. The moc output is included after it because the
// Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(WorkspaceTest)
#include "tst_workspace.moc"
