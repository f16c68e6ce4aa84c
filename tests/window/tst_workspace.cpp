// The workspace end to end: each section's page, the fall-back to the softphone page when a permission
// disappears, the recent calls marked seen, the call strip and the notice line, the softphone page's module
// area and in-call mode, and the section titles of the top bar.

#include "app/callstrip.h"
#include "app/themedlabel.h"
#include "app/topbar.h"
#include "app/transitions.h"
#include "app/unavailablepanel.h"
#include "appointments/appointmentsworkspace.h"
#include "softphone/incallbar.h"
#include "softphone/recentview.h"
#include "softphone/websoftphoneview.h"
#include "supervisor/supervisorworkspace.h"
#include "window/phonepage.h"
#include "window/workspace.h"
#include "windowfixture.h"
#include "wizard/appointmentcallwizard.h"
#include "workspace/agentworkspace.h"

#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <QTest>

using namespace tarnel;
using namespace windowtest;

namespace {

// Permissions alone do not open every section: the appointments module is granted separately
// through the module list, so the rows that need it pass it next to this list.
const QStringList everything{"reports.read", "operations.read", "callbacks.read", "history.read", "crm.read",
    "appointments.read", "appointments.book", "phone.use"};

// The class of the page on screen, or of the phone page's module when `module` is asked for.
QString pageClass(Workspace *workspace)
{
    // The name comes from the meta object, so it is that of the page's actual class. The namespace
    // is stripped to let data rows write plain names such as "AccountView", and a missing page
    // gives an empty string that matches no row.
    QWidget *page = workspace->page();
    return page ? QString::fromLatin1(page->metaObject()->className()).remove(QStringLiteral("tarnel::")) : QString();
}

} // namespace

// A test starts the window itself, through openOn or directly through w.start when a setting has
// to be written first, and cleanup stops it. Changes go in through the phone and PBX models;
// settle then lets the window react before the widgets are inspected, so a check placed before
// settle would see the previous screen.
class TestWorkspace : public QObject {
    Q_OBJECT
private:
    WindowSetup w;

    Workspace *workspace() { return w.window->workspace(); }

    // A signed-in window on `section`.
    void openOn(const QString &section, const QStringList &permissions, const QStringList &modules = {})
    {
        w.start();
        // Signing in comes before the section is chosen, so the section is selected under the
        // permissions being tested and no later session change can move it away.
        signIn(w.pbx(), permissions, modules);
        w.phone().section.set(section);
        settle();
        QVERIFY(workspace());
    }

private Q_SLOTS:
    // Reduced motion lets one settle be enough for pages and strips to reach their final state.
    // Only animatedChanges turns motion back on, and it polls instead.
    void init() { PBXTheme::setReduceMotion(true); }
    void cleanup()
    {
        w.stop();
        PBXTheme::setReduceMotion(false);
    }

    void pages_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<QString>("page");
        QTest::newRow("phone") << "phone" << everything << QStringList{} << "PhonePage";
        // An unknown or empty section is not an error: it shows the softphone page, while the
        // section value itself stays as it was set.
        QTest::newRow("unlisted") << "nowhere" << everything << QStringList{} << "PhonePage";
        QTest::newRow("empty") << "" << everything << QStringList{} << "PhonePage";
        QTest::newRow("recent") << "recent" << everything << QStringList{} << "RecentView";
        QTest::newRow("pbx") << "pbx" << everything << QStringList{} << "AccountView";
        QTest::newRow("summary") << "summary" << everything << QStringList{} << "SupervisorWorkspace";
        QTest::newRow("operations") << "operations" << everything << QStringList{} << "SupervisorWorkspace";
        QTest::newRow("reports") << "reports" << everything << QStringList{} << "SupervisorWorkspace";
        QTest::newRow("attentions") << "attentions" << everything << QStringList{"appointments"} << "AgentWorkspace";
        // Holding crm.read with the forms module allows the attentions section but gives it no
        // page of its own, so the softphone page stands in for it. With the appointments module
        // and the full permissions, the row above gets AgentWorkspace instead.
        QTest::newRow("attentions with forms only")
            << "attentions" << QStringList{"crm.read"} << QStringList{"forms"} << "PhonePage";
        QTest::newRow("callbacks") << "callbacks" << everything << QStringList{} << "AgentWorkspace";
        QTest::newRow("appointments") << "appointments" << everything << QStringList{"appointments"}
                                      << "AppointmentsWorkspace";
        QTest::newRow("history") << "history" << everything << QStringList{} << "AgentWorkspace";
        QTest::newRow("contacts") << "contacts" << everything << QStringList{} << "AgentWorkspace";
    }

    void pages()
    {
        QFETCH(QString, section);
        QFETCH(QStringList, permissions);
        QFETCH(QStringList, modules);
        QFETCH(QString, page);
        openOn(section, permissions, modules);
        QCOMPARE(pageClass(workspace()), page);
        // The choice of page must not rewrite the section. For "nowhere" the page is PhonePage and
        // the section still reads "nowhere".
        QCOMPARE(w.phone().section(), section);
        // One workspace class serves several sections, so the class name cannot tell them apart.
        // For "history" the class is AgentWorkspace and its inner page must also read "history";
        // the supervisor pages get the same check below.
        if (auto *agent = qobject_cast<AgentWorkspace *>(workspace()->page()))
            QCOMPARE(agent->page().rawValue(), section);
        if (auto *supervisor = qobject_cast<SupervisorWorkspace *>(workspace()->page()))
            QCOMPARE(supervisor->page().rawValue(), section);
    }

    void connectionPageWithoutUser()
    {
        // The manual line setting is written by the callback handed to start, and nobody signs in.
        // The "pbx" section therefore has to resolve without a session.
        w.start([] { QSettings().setValue(QStringLiteral("pbxManualLine"), true); });
        w.phone().section.set(QStringLiteral("pbx"));
        settle();
        QCOMPARE(pageClass(workspace()), QStringLiteral("PBXConnectionView"));
        // Signing in turns the same section into the account page.
        signIn(w.pbx(), {QStringLiteral("phone.use")});
        settle();
        QCOMPARE(pageClass(workspace()), QStringLiteral("AccountView"));
    }

    void pageIdentity()
    {
        openOn(QStringLiteral("callbacks"), everything);
        // A QPointer turns null when its widget is destroyed, which lets this test tell a page
        // that was thrown away from one that is only hidden.
        QPointer<QWidget> first = workspace()->page();
        // Redraws and unrelated changes keep the page and its view state.
        w.phone().message.set(QStringLiteral("Aviso"));
        w.pbx().announcements.set({});
        settle();
        QCOMPARE(workspace()->page(), first.data());
        // Another user of the platform gets a fresh page.
        signIn(w.pbx(), everything, {}, QStringLiteral("u2"));
        settle();
        // The replacement has the same class as the old page, so only the null pointer proves that
        // the view state of the previous user is gone.
        QVERIFY(!first);
        QCOMPARE(pageClass(workspace()), QStringLiteral("AgentWorkspace"));
        // A new section, even one shown by the same kind of page, gets a page of its own; the one left waits off
        // screen and comes back when its section does.
        QPointer<QWidget> second = workspace()->page();
        w.phone().section.set(QStringLiteral("history"));
        settle();
        QVERIFY(second);
        QVERIFY(!second->isVisible());
        QPointer<QWidget> history = workspace()->page();
        // Both sections are shown by AgentWorkspace. Comparing the objects is what shows that
        // "history" did not simply reuse the page of "callbacks".
        QVERIFY(history && history != second);
        QCOMPARE(pageClass(workspace()), QStringLiteral("AgentWorkspace"));
        w.phone().section.set(QStringLiteral("callbacks"));
        settle();
        QCOMPARE(workspace()->page(), second.data());
        QVERIFY(second->isVisible());
        // Pages are kept in both directions: returning to "callbacks" hides the history page
        // without deleting it. That leaves two live pages for the session change below to drop.
        QVERIFY(history && !history->isVisible());
        // Another user's session drops every kept page, not only the one on screen.
        signIn(w.pbx(), everything, {}, QStringLiteral("u3"));
        settle();
        QVERIFY(!second);
        QVERIFY(!history);
    }

    void softphonePageKeptWhenItsStandInSectionGetsAPage()
    {
        // Without appointments the softphone page stands in for "attentions".
        openOn(QStringLiteral("attentions"), {QStringLiteral("crm.read")}, {QStringLiteral("forms")});
        // This page is first created while the section is "attentions". If it belonged to that
        // section alone, it would be lost once "attentions" gets a different page, and the last
        // comparison would fail.
        QPointer<QWidget> softphone = workspace()->page();
        QCOMPARE(pageClass(workspace()), QStringLiteral("PhonePage"));
        w.phone().section.set(QStringLiteral("recent"));
        settle();
        // The same user gains the appointments: "attentions" now has a page of its own, the softphone page
        // is still the softphone section's.
        signIn(w.pbx(), {QStringLiteral("crm.read"), QStringLiteral("appointments.read")},
            {QStringLiteral("forms"), QStringLiteral("appointments")});
        settle();
        QVERIFY(softphone);
        w.phone().section.set(QStringLiteral("phone"));
        settle();
        QCOMPARE(workspace()->page(), softphone.data());
    }

    void operationsWithoutPermissionIsLocked()
    {
        // With reports.read alone the section still opens its supervisor page, but locked: the
        // missing operations.read shows up as a panel inside the page, not as a different page.
        openOn(QStringLiteral("operations"), {QStringLiteral("reports.read")});
        auto *page = qobject_cast<SupervisorWorkspace *>(workspace()->page());
        QVERIFY(page);
        QVERIFY(page->isLocked());
        auto *locked = page->findChild<UnavailablePanel *>();
        QVERIFY(locked && locked->isVisible());
        QCOMPARE(locked->title(), QStringLiteral("Acceso restringido"));
        QCOMPARE(locked->description(), QStringLiteral("Tu sesión no tiene el permiso necesario para este panel."));
        // The section moves only when the supervision key next changes.
        QCOMPARE(w.phone().section(), QStringLiteral("operations"));
        // The new list still lacks operations.read; what differs is the added history.read. That
        // is enough to change the supervision key, so the section is judged again and this time
        // falls back to "phone".
        signIn(w.pbx(), {QStringLiteral("reports.read"), QStringLiteral("history.read")});
        settle();
        QCOMPARE(w.phone().section(), QStringLiteral("phone"));
        QCOMPARE(pageClass(workspace()), QStringLiteral("PhonePage"));
    }

    void reportsStartOnTheMonth()
    {
        openOn(QStringLiteral("reports"), everything);
        auto *reports = qobject_cast<SupervisorWorkspace *>(workspace()->page());
        QVERIFY(reports && !reports->isLocked());
        // Only the day part is checked, so the test holds in whichever month it runs. The summary
        // page below starts on a single day, with both ends of its range equal.
        QVERIFY(reports->query().from.endsWith(QStringLiteral("-01")));
        w.phone().section.set(QStringLiteral("summary"));
        settle();
        auto *summary = qobject_cast<SupervisorWorkspace *>(workspace()->page());
        QVERIFY(summary);
        QCOMPARE(summary->query().from, summary->query().to);
    }

    // A permission that disappears while its section is open: same user (the supervision key changes) or
    // another user of the same company (the session scope changes too).
    void fallback_data()
    {
        // The module list is the same before and after, so a row varies only the permissions and
        // the user. The expected column is the section left after the second sign-in.
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("expected");
        const QString same = QStringLiteral("u1");
        const QString other = QStringLiteral("u2");
        // The remaining operations.read does not help here, since the summary depends on
        // reports.read. The row that keeps only reports.read stays on "summary".
        QTest::newRow("summary loses reports")
            << "summary" << everything << QStringList{} << QStringList{"operations.read"} << same << "phone";
        QTest::newRow("reports loses reports")
            << "reports" << everything << QStringList{} << QStringList{} << same << "phone";
        QTest::newRow("operations loses operations")
            << "operations" << everything << QStringList{} << QStringList{"reports.read"} << same << "phone";
        QTest::newRow("summary keeps reports")
            << "summary" << everything << QStringList{} << QStringList{"reports.read"} << same << "summary";
        QTest::newRow("callbacks, new user without callbacks")
            << "callbacks" << everything << QStringList{} << QStringList{"history.read"} << other << "phone";
        QTest::newRow("callbacks, new user with callbacks")
            << "callbacks" << everything << QStringList{} << QStringList{"callbacks.read"} << other << "callbacks";
        QTest::newRow("history, new user without history")
            << "history" << everything << QStringList{} << QStringList{} << other << "phone";
        QTest::newRow("contacts, new user without contacts")
            << "contacts" << everything << QStringList{} << QStringList{"history.read"} << other << "phone";
        // The company still has the appointments module in this row. The section is lost because
        // the new user brings only crm.read, so a module without its permission is not enough.
        QTest::newRow("appointments, new user without appointments")
            << "appointments" << everything << QStringList{"appointments"} << QStringList{"crm.read"} << other
            << "phone";
        // The other user also holds crm.read and the forms module is still on, so the section
        // survives even though the session scope is new. Taking crm.read away, as the next row
        // does, ends it.
        QTest::newRow("attentions kept by forms") << "attentions" << QStringList{"crm.read"} << QStringList{"forms"}
                                                  << QStringList{"crm.read"} << other << "attentions";
        QTest::newRow("attentions with nothing left")
            << "attentions" << QStringList{"crm.read"} << QStringList{"forms"} << QStringList{} << other << "phone";
        // Only the session guard judges these sections, and the same user keeps the session scope.
        QTest::newRow("callbacks, same user loses callbacks")
            << "callbacks" << everything << QStringList{} << QStringList{"history.read"} << same << "callbacks";
    }

    void fallback()
    {
        QFETCH(QString, section);
        QFETCH(QStringList, before);
        QFETCH(QStringList, modules);
        QFETCH(QStringList, after);
        QFETCH(QString, user);
        QFETCH(QString, expected);
        openOn(section, before, modules);
        // Confirms that the first sign-in allowed the section. Without this, a row expecting
        // "phone" could pass on a section that never opened.
        QCOMPARE(w.phone().section(), section);
        // Gives the session a linked call and unsaved form changes before the second sign-in, so
        // that clearing them and keeping them can be told apart.
        w.phone().pbxCallID.set(QStringLiteral("call-7"));
        w.phone().formDirty.set(true);
        signIn(w.pbx(), after, modules, user);
        settle();
        QCOMPARE(w.phone().section(), expected);
        // A new session scope unlinks the current attention's form; the same session keeps it.
        const bool newScope = user != u"u1";
        // For "u2" the scope is new: the call ID must be empty and the form no longer dirty. For
        // "u1" both must remain, even in rows where the section itself fell back to "phone".
        QCOMPARE(w.phone().pbxCallID().isEmpty(), newScope);
        QCOMPARE(w.phone().formDirty(), !newScope);
        if (expected == u"phone")
            QCOMPARE(pageClass(workspace()), QStringLiteral("PhonePage"));
    }

    void signOutUnlinksTheForm()
    {
        w.start([] { QSettings().setValue(QStringLiteral("pbxManualLine"), true); });
        signIn(w.pbx(), everything);
        settle();
        // A default FormEntry still counts as a value, so has_value is true from here on and the
        // check after signing out proves that the entry was removed.
        w.phone().entry.set(FormEntry{});
        w.phone().pbxCallID.set(QStringLiteral("call-1"));
        // The line is in manual mode when the session ends, and the workspace is expected to stay
        // up without a user. The form link must go all the same, because it belonged to the
        // session.
        w.window->state().manualLine.set(true);
        signOut(w.pbx());
        settle();
        QVERIFY(workspace());
        QVERIFY(!w.phone().entry().has_value());
        QVERIFY(w.phone().pbxCallID().isEmpty());
    }

    void recentMarkedSeen()
    {
        openOn(QStringLiteral("phone"), {QStringLiteral("phone.use")});
        double now = 1'700'000'000.5;
        // The clock captures the variable by reference, so adding to it later moves the
        // workspace's time without installing a new clock.
        workspace()->setClock([&now] { return now; });
        // Opening on the softphone page has marked nothing yet, so a later value can only come
        // from entering the recent calls.
        QCOMPARE(w.window->state().recentsSeenAt(), 0.0);
        w.phone().section.set(QStringLiteral("recent"));
        settle();
        QCOMPARE(w.window->state().recentsSeenAt(), now);
        // The mark is also written to the settings, and the half second must survive the trip
        // through them for the two doubles to compare equal.
        QCOMPARE(QSettings().value(QStringLiteral("pbxRecentsSeenAt")).toDouble(), now);
        // Selecting it again changes nothing: the watcher runs on changes only.
        const double seen = now;
        // Time moves from 1700000000.5 to 1700000060.5 while the section is set to the value it
        // already has. The mark must stay at the first figure; the second is stored only after
        // leaving and coming back.
        now += 60;
        w.phone().section.set(QStringLiteral("recent"));
        settle();
        QCOMPARE(w.window->state().recentsSeenAt(), seen);
        // Leaving and entering again marks the new time.
        w.phone().section.set(QStringLiteral("phone"));
        settle();
        w.phone().section.set(QStringLiteral("recent"));
        settle();
        QCOMPARE(w.window->state().recentsSeenAt(), now);
    }

    void callStrip_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("callState");
        QTest::addColumn<bool>("shown");
        QTest::newRow("incoming on callbacks") << "callbacks"
                                               << "incoming" << true;
        QTest::newRow("active on history") << "history"
                                           << "active" << true;
        QTest::newRow("active on phone") << "phone"
                                         << "active" << false;
        // The strip depends on the section, not on the class of the page. The permissions used
        // here leave "attentions" to the softphone page, yet the strip shows, because the section
        // is not "phone".
        QTest::newRow("phone page standing in for attentions") << "attentions"
                                                               << "ringing" << true;
        QTest::newRow("idle on callbacks") << "callbacks"
                                           << "idle" << false;
    }

    void callStrip()
    {
        QFETCH(QString, section);
        QFETCH(QString, callState);
        QFETCH(bool, shown);
        openOn(section, {QStringLiteral("callbacks.read"), QStringLiteral("history.read")});
        w.phone().callState.set(callState);
        settle();
        QCOMPARE(workspace()->callStrip()->isRevealed(), shown);
        // A hidden strip must also hold no content. With reduced motion the content is gone after
        // one settle, so both can be checked at once.
        QCOMPARE(qobject_cast<CallStrip *>(workspace()->callStrip()->content()) != nullptr, shown);
        // Opening the phone page removes it.
        w.phone().section.set(QStringLiteral("phone"));
        settle();
        QVERIFY(!workspace()->callStrip()->isRevealed());
        QVERIFY(!workspace()->callStrip()->content());
    }

    void noticeLine()
    {
        openOn(QStringLiteral("phone"), {QStringLiteral("phone.use")});
        QVERIFY(!workspace()->notice()->isRevealed());
        w.phone().message.set(QStringLiteral("No se pudo iniciar SIP (57)."));
        settle();
        QVERIFY(workspace()->notice()->isRevealed());
        auto *notice = qobject_cast<NoticeLine *>(workspace()->notice()->content());
        QVERIFY(notice);
        // The close button works through the model: it empties the phone's message, and the line
        // hides because there is nothing left to show. Hiding only the widget would fail the
        // message check below.
        notice->closeButton()->click();
        settle();
        QVERIFY(w.phone().message().isEmpty());
        QVERIFY(!workspace()->notice()->isRevealed());
    }

    void phonePageModule_data()
    {
        // The emptyTitle column is read only when the module is an UnavailablePanel, so the empty
        // strings in the other rows are placeholders and are not compared.
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("emptyTitle");
        QTest::newRow("forms") << QStringList{"crm.read"} << QStringList{"forms"} << true << "FormWorkspace"
                               << "";
        QTest::newRow("wizard") << QStringList{"appointments.read", "appointments.book"} << QStringList{"appointments"}
                                << true << "AppointmentCallWizard"
                                << "";
        // Reading appointments without being able to book them gives the back office in place of
        // the wizard. Adding appointments.book, as in the row above, is the whole difference.
        QTest::newRow("back office without booking")
            << QStringList{"appointments.read"} << QStringList{"appointments"} << true << "AppointmentsWorkspace"
            << "";
        QTest::newRow("no modules") << QStringList{"phone.use"} << QStringList{} << true << "UnavailablePanel"
                                    << "Sin módulos habilitados";
        QTest::newRow("manual line") << QStringList{} << QStringList{} << false << "UnavailablePanel"
                                     << "Tu espacio de trabajo";
    }

    void phonePageModule()
    {
        QFETCH(QStringList, permissions);
        QFETCH(QStringList, modules);
        QFETCH(bool, signedIn);
        QFETCH(QString, module);
        QFETCH(QString, emptyTitle);
        // Every row starts with the manual line setting on, including those that sign in, so the
        // signed-in rows also show that a session's modules take precedence over the manual line
        // panel.
        w.start([] { QSettings().setValue(QStringLiteral("pbxManualLine"), true); });
        if (signedIn)
            signIn(w.pbx(), permissions, modules);
        settle();
        auto *page = qobject_cast<PhonePage *>(workspace()->page());
        QVERIFY(page);
        QVERIFY(page->module());
        QCOMPARE(
            QString::fromLatin1(page->module()->metaObject()->className()).remove(QStringLiteral("tarnel::")), module);
        if (auto *empty = qobject_cast<UnavailablePanel *>(page->module())) {
            QCOMPARE(empty->title(), emptyTitle);
            QCOMPARE(empty->symbol(), QStringLiteral("building.2"));
            // The whole explanation shows, wrapped.
            QLabel *text = empty->descriptionLabel();
            QVERIFY(text->isVisible());
            // A wrapping label needs more height as it gets narrower. Comparing with
            // heightForWidth at the present width catches a layout that gives it one line and cuts
            // off the rest.
            QVERIFY(text->height() >= text->heightForWidth(text->width()));
        }
        // Outside a call the dial panel column stands beside the module area.
        QVERIFY(page->softphoneColumn()->isRevealed());
        // The column must hold a real softphone view, since a revealed but empty box would pass
        // the check before it.
        QVERIFY(page->softphoneColumn()->content()->findChild<WebSoftphoneView *>());
        QVERIFY(!page->inCallBar()->isRevealed());
    }

    void inCallWizardMode_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<bool>("wizardMode");
        // In-call wizard mode needs the booking permission as well as the module. The other two
        // rows have a different module on the page and keep the normal layout during a call.
        QTest::newRow("appointments with booking")
            << QStringList{"appointments.read", "appointments.book"} << QStringList{"appointments"} << true;
        QTest::newRow("appointments without booking")
            << QStringList{"appointments.read"} << QStringList{"appointments"} << false;
        QTest::newRow("forms") << QStringList{"crm.read"} << QStringList{"forms"} << false;
    }

    void inCallWizardMode()
    {
        QFETCH(QStringList, permissions);
        QFETCH(QStringList, modules);
        QFETCH(bool, wizardMode);
        openOn(QStringLiteral("phone"), permissions, modules);
        auto *page = qobject_cast<PhonePage *>(workspace()->page());
        QVERIFY(page);
        // Remembered before the call so that the later comparison can show the module was neither
        // rebuilt nor replaced, which would lose what the agent had entered.
        QPointer<QWidget> module = page->module();
        phonetest::establish(w.phone());
        settle();
        QCOMPARE(page->inCallWizardMode(), wizardMode);
        QCOMPARE(page->inCallBar()->isRevealed(), wizardMode);
        QCOMPARE(qobject_cast<InCallBar *>(page->inCallBar()->content()) != nullptr, wizardMode);
        // The bar and the softphone column exclude each other. In wizard mode the bar is revealed
        // and the column hidden; in the other rows it is the reverse.
        QCOMPARE(page->softphoneColumn()->isRevealed(), !wizardMode);
        // The module is the same view, widened for the call.
        QCOMPARE(page->module(), module.data());
        // The cast is null for the forms and back office rows, which skip the width check; they
        // have no wizard to widen.
        if (auto *wizard = qobject_cast<AppointmentCallWizard *>(page->module()))
            QCOMPARE(wizard->isWide(), wizardMode);
        // The call strip never shows on the phone page.
        QVERIFY(!workspace()->callStrip()->isRevealed());

        // Ends the call with a closed event followed by the idle state. Whatever the row did
        // during the call, the layout must return to the column without the bar.
        w.phone().receive(QStringLiteral("closed"), QString(), QStringLiteral("call-1"), 0);
        w.phone().callState.set(QStringLiteral("idle"));
        settle();
        QVERIFY(page->softphoneColumn()->isRevealed());
        QVERIFY(!page->inCallBar()->isRevealed());
    }

    void wizardIdentityFollowsTheSession()
    {
        const QStringList booking{"appointments.read", "appointments.book"};
        openOn(QStringLiteral("phone"), booking, {QStringLiteral("appointments")});
        auto *page = qobject_cast<PhonePage *>(workspace()->page());
        QPointer<QWidget> wizard = page->module();
        QVERIFY(qobject_cast<AppointmentCallWizard *>(wizard.data()));
        signIn(w.pbx(), booking, {QStringLiteral("appointments")}, QStringLiteral("u2"));
        settle();
        // The permissions and modules are the same for both users, so the class of the module does
        // not change. The null pointer is what shows that the first user's wizard was destroyed.
        QVERIFY(!wizard);
        QVERIFY(qobject_cast<AppointmentCallWizard *>(page->module()));
    }

    void sectionTitles_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("title");
        QTest::newRow("phone") << "phone"
                               << "Mi softphone";
        // An unlisted section takes the title of the softphone page, in line with the page it is
        // given.
        QTest::newRow("unlisted") << "nowhere"
                                  << "Mi softphone";
        QTest::newRow("recent") << "recent"
                                << "Recientes en este dispositivo";
        QTest::newRow("pbx") << "pbx"
                             << "Mi cuenta";
        QTest::newRow("reports") << "reports"
                                 << "Reportes y estadísticas";
        QTest::newRow("summary") << "summary"
                                 << "Resumen de operación";
        QTest::newRow("operations") << "operations"
                                    << "Operación en vivo";
        QTest::newRow("attentions") << "attentions"
                                    << "Mis atenciones";
        QTest::newRow("callbacks") << "callbacks"
                                   << "Devoluciones";
        QTest::newRow("appointments") << "appointments"
                                      << "Citas";
        QTest::newRow("history") << "history"
                                 << "Histórico";
        QTest::newRow("contacts") << "contacts"
                                  << "Contactos";
    }

    void sectionTitles()
    {
        QFETCH(QString, section);
        QFETCH(QString, title);
        // All permissions and the appointments module are granted so that no title is tested on a
        // section that fell back. The section check below guards this: a fall-back to "phone"
        // would otherwise surface only as a puzzling title mismatch.
        openOn(section, everything, {QStringLiteral("appointments")});
        auto *bar = qobject_cast<TopBar *>(workspace()->topBar());
        QVERIFY(bar);
        QCOMPARE(w.phone().section(), section);
        QCOMPARE(bar->title(), title);
    }

    void animatedChanges()
    {
        // With motion on, the new page takes input at once while the picture of the old one fades out; the
        // call strip slides in and settles with the live strip in place.
        PBXTheme::setReduceMotion(false);
        // Motion is switched on before the window opens, overriding what init set, so the window
        // runs with animations from its start. The following cleanup switches it on again anyway.
        openOn(QStringLiteral("callbacks"), everything);
        QPointer<QWidget> old = workspace()->page();
        w.phone().section.set(QStringLiteral("history"));
        settle();
        // The old page itself leaves the screen at once (kept for the way back); only its picture fades.
        QVERIFY(old && !old->isVisible());
        QVERIFY(workspace()->page()->isVisible());
        w.phone().callState.set(QStringLiteral("incoming"));
        settle();
        RevealBox *strip = workspace()->callStrip();
        QVERIFY(strip->isRevealed());
        QVERIFY(strip->content());
        // The slide takes real time, so its end is polled for, up to five seconds. The height is
        // compared only afterwards, once the box has settled to the size of the strip inside it.
        QTRY_VERIFY_WITH_TIMEOUT(!strip->isMoving(), 5000);
        QVERIFY(strip->content()->isVisible());
        QCOMPARE(strip->height(), strip->content()->height());
        w.phone().callState.set(QStringLiteral("idle"));
        settle();
        // When the strip slides out, its content may stay until the movement ends, so its removal
        // is polled for too. Only then must the box itself be invisible and take no room.
        QTRY_VERIFY_WITH_TIMEOUT(!strip->content(), 5000);
        QVERIFY(!strip->isVisible());
    }
};

QTEST_MAIN(TestWorkspace)
#include "tst_workspace.moc"
