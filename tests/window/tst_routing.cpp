// The workspace's decisions on plain values: which page a section shows under which identity, the softphone
// page's module area and in-call mode, the call strip's condition and the fall-backs to the softphone page.

#include "window/routing.h"

#include <QTest>

using namespace tarnel;

// Checks the routing functions with tables of plain values, without building a window or a model.
// Each test slot has a partner ending in _data, except identityFollowsTheSession(), and runs once
// per row of it. The access() helper turns a row's list of flag names into a WorkspaceAccess,
// which is handed to the function under test together with a section or module. Declaring the
// enums as metatypes here, outside any namespace, lets them be used as table columns.
Q_DECLARE_METATYPE(PageRoute::Kind)
Q_DECLARE_METATYPE(ModuleArea)
Q_DECLARE_METATYPE(WorkspaceModule)

namespace {

// Parts joined by "|", matching the "||" that access() uses for a signed-out session, where the
// parts are empty.
const QString scope = QStringLiteral("https://pbx.example.com|acme|u1");

// Access from a list of the flags that hold ("signedIn", "reports", ...).
WorkspaceAccess access(const QStringList &flags, WorkspaceModule module = WorkspaceModule::unavailable)
{
    // A flag holds only if its name is in the list, and names are compared exactly. No flag
    // implies another, so a row may grant "reports" without "signedIn".
    WorkspaceAccess a;
    a.signedIn = flags.contains(u"signedIn");
    a.reports = flags.contains(u"reports");
    a.operations = flags.contains(u"operations");
    a.appointments = flags.contains(u"appointments");
    a.appointmentsBook = flags.contains(u"appointmentsBook");
    a.callbacks = flags.contains(u"callbacks");
    a.history = flags.contains(u"history");
    a.contacts = flags.contains(u"contacts");
    a.forms = flags.contains(u"forms");
    a.module = module;
    // The scope follows from signedIn alone. Signed out it is "||", not an empty text, which is
    // why a signed-out identity reads "callbacks||" in the route table.
    a.sessionScope = a.signedIn ? scope : QStringLiteral("||");
    return a;
}

} // namespace

// Holds no members and needs no setup, so rows cannot influence each other.
class TestRouting : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Raw values must match exactly: another case, a leading blank or an empty text gives no page
    // instead of a nearest guess.
    void supervisorPage_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<int>("page"); // -1: none
        QTest::newRow("summary") << "summary" << int(SupervisorPage::summary);
        QTest::newRow("operations") << "operations" << int(SupervisorPage::operations);
        QTest::newRow("reports") << "reports" << int(SupervisorPage::reports);
        QTest::newRow("other case") << "Reports" << -1;
        QTest::newRow("blanks") << " summary" << -1;
        QTest::newRow("empty") << "" << -1;
    }

    // Checks both directions: text to page, and for a valid page back to the same text. "Reports"
    // gives no page, so it is compared as -1 and the way back is skipped.
    void supervisorPage()
    {
        QFETCH(QString, raw);
        QFETCH(int, page);
        const std::optional<SupervisorPage> parsed = SupervisorPage::fromRawValue(raw);
        QCOMPARE(parsed ? int(parsed->value()) : -1, page);
        if (parsed)
            QCOMPARE(parsed->rawValue(), raw);
    }

    // The identity is the section name followed by the session scope for most pages, the scope
    // alone for the account page, and empty for the phone, recent and connection pages.
    void route_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<PageRoute::Kind>("kind");
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("subpage"); // the supervisor or agent page, empty when none

        const QStringList none;
        const QStringList signedIn{"signedIn"};
        QTest::newRow("phone") << "phone" << signedIn << PageRoute::phone << ""
                               << "";
        // This row and the next two show that a section the router does not know leads to the
        // softphone page, without an error. "Recent" counts as unknown because of its capital
        // letter.
        QTest::newRow("empty text") << "" << signedIn << PageRoute::phone << ""
                                    << "";
        QTest::newRow("unlisted text") << "settings" << signedIn << PageRoute::phone << ""
                                       << "";
        QTest::newRow("other case") << "Recent" << signedIn << PageRoute::phone << ""
                                    << "";
        // Needs no session: the flag list is empty and the page is still shown.
        QTest::newRow("recent") << "recent" << none << PageRoute::recent << ""
                                << "";
        // The one section here whose page kind depends on being signed in: "pbx" gives the
        // connection page without a session and the account page with one.
        QTest::newRow("pbx signed out") << "pbx" << none << PageRoute::connection << ""
                                        << "";
        QTest::newRow("pbx signed in") << "pbx" << signedIn << PageRoute::account << scope << "";
        // Supervisor pages are built even without the permission: they show their own locked state.
        QTest::newRow("summary") << "summary" << signedIn << PageRoute::supervisor << "summary" + scope << "summary";
        QTest::newRow("operations") << "operations" << signedIn << PageRoute::supervisor << "operations" + scope
                                    << "operations";
        QTest::newRow("reports") << "reports" << QStringList{"signedIn", "reports"} << PageRoute::supervisor
                                 << "reports" + scope << "reports";
        // The "appointments" flag decides this section. With it the agent page is shown; with
        // "forms" alone, as in the next row, the softphone page takes its place under an empty
        // identity.
        QTest::newRow("attentions with appointments")
            << "attentions" << QStringList{"signedIn", "appointments"} << PageRoute::agentWorkspace
            << "attentions" + scope << "attentions";
        QTest::newRow("attentions with forms only")
            << "attentions" << QStringList{"signedIn", "forms"} << PageRoute::phone << ""
            << "";
        // Granted only "signedIn", yet the page is routed. The router does not check the
        // "callbacks" flag; leaving a section whose permission was lost is the job of
        // sessionFallback().
        QTest::newRow("callbacks") << "callbacks" << signedIn << PageRoute::agentWorkspace << "callbacks" + scope
                                   << "callbacks";
        // Has a page kind of its own and therefore no agent subpage, though its identity is built
        // like theirs.
        QTest::newRow("appointments") << "appointments" << signedIn << PageRoute::appointments << "appointments" + scope
                                      << "";
        QTest::newRow("history") << "history" << signedIn << PageRoute::agentWorkspace << "history" + scope
                                 << "history";
        QTest::newRow("contacts") << "contacts" << signedIn << PageRoute::agentWorkspace << "contacts" + scope
                                  << "contacts";
        // Being signed out does not redirect either: the route stays on the agent page, and the
        // identity is "callbacks" plus the empty scope "||".
        QTest::newRow("callbacks signed out") << "callbacks" << none << PageRoute::agentWorkspace << "callbacks||"
                                              << "callbacks";
    }

    void route()
    {
        QFETCH(QString, section);
        QFETCH(QStringList, flags);
        QFETCH(PageRoute::Kind, kind);
        QFETCH(QString, identity);
        QFETCH(QString, subpage);
        const PageRoute route = routeSection(section, access(flags));
        QCOMPARE(route.kind, kind);
        QCOMPARE(route.identity, identity);
        // Folds the two optional pages into one text to fit the single subpage column. It stays
        // empty when the route carries neither, as for "phone" or "appointments".
        QString page;
        if (route.supervisorPage)
            page = route.supervisorPage->rawValue();
        if (route.agentPage)
            page = route.agentPage->rawValue();
        QCOMPARE(page, subpage);
    }

    // Two accesses that differ only in the scope's last part, u1 against u2, must give different
    // routes wherever the page belongs to a session, and equal ones where it does not.
    void identityFollowsTheSession()
    {
        WorkspaceAccess first = access({"signedIn"});
        WorkspaceAccess other = first;
        other.sessionScope = QStringLiteral("https://pbx.example.com|acme|u2");
        // Covers each form of scoped identity: an agent page, a supervisor page, the account page
        // with the bare scope, and the appointments page.
        for (const QString &section : QStringList{"callbacks", "summary", "pbx", "appointments"})
            QVERIFY2(!(routeSection(section, first) == routeSection(section, other)), qPrintable(section));
        // These identities leave the scope out, so a change of user gives the same route.
        for (const QString &section : QStringList{"phone", "recent"})
            QCOMPARE(routeSection(section, first), routeSection(section, other));
    }

    // The module chooses first, then one flag settles the rest: booking rights separate the wizard
    // from the office view, and being signed in separates "no modules" from "signed out".
    void moduleArea_data()
    {
        QTest::addColumn<WorkspaceModule>("module");
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<ModuleArea>("area");
        QTest::newRow("forms") << WorkspaceModule::forms << QStringList{"signedIn", "forms"} << ModuleArea::forms;
        QTest::newRow("appointments with booking")
            << WorkspaceModule::appointments << QStringList{"signedIn", "appointments", "appointmentsBook"}
            << ModuleArea::callWizard;
        QTest::newRow("appointments without booking")
            << WorkspaceModule::appointments << QStringList{"signedIn", "appointments"}
            << ModuleArea::appointmentsOffice;
        QTest::newRow("no module, signed in")
            << WorkspaceModule::unavailable << QStringList{"signedIn"} << ModuleArea::noModules;
        QTest::newRow("no module, signed out")
            << WorkspaceModule::unavailable << QStringList{} << ModuleArea::signedOut;
    }

    void moduleArea()
    {
        QFETCH(WorkspaceModule, module);
        QFETCH(QStringList, flags);
        QFETCH(ModuleArea, area);
        // The qualified name is needed because this slot has the same name as the function and
        // hides it inside the class. The other tests written with "tarnel::" do it for the same
        // reason.
        QCOMPARE(tarnel::moduleArea(access(flags, module)), area);
    }

    // Wizard mode needs three things together: a call, the appointments module and the right to
    // book. The first row has all three, and each later row takes away exactly one.
    void inCallWizardMode_data()
    {
        QTest::addColumn<bool>("inCall");
        QTest::addColumn<WorkspaceModule>("module");
        QTest::addColumn<bool>("book");
        QTest::addColumn<bool>("wizardMode");
        QTest::newRow("call, appointments, booking") << true << WorkspaceModule::appointments << true << true;
        QTest::newRow("idle") << false << WorkspaceModule::appointments << true << false;
        QTest::newRow("no booking") << true << WorkspaceModule::appointments << false << false;
        QTest::newRow("forms") << true << WorkspaceModule::forms << true << false;
        QTest::newRow("no module") << true << WorkspaceModule::unavailable << true << false;
    }

    void inCallWizardMode()
    {
        QFETCH(bool, inCall);
        QFETCH(WorkspaceModule, module);
        QFETCH(bool, book);
        QFETCH(bool, wizardMode);
        WorkspaceAccess a = access({"signedIn", "appointments"}, module);
        // Set from its own column after access() has built the rest, so booking varies while the
        // other flags stay fixed.
        a.appointmentsBook = book;
        QCOMPARE(tarnel::inCallWizardMode(inCall, a), wizardMode);
    }

    // The strip depends on the section's text, not on the page that ends up being shown.
    // "attentions" may be routed to the softphone page and still gets the strip, and so does an
    // unlisted section; only the exact text "phone" goes without it during a call.
    void callStrip_data()
    {
        QTest::addColumn<bool>("inCall");
        QTest::addColumn<QString>("section");
        QTest::addColumn<bool>("shown");
        QTest::newRow("call on phone page") << true << "phone" << false;
        QTest::newRow("call on callbacks") << true << "callbacks" << true;
        QTest::newRow("call on attentions shown as phone page") << true << "attentions" << true;
        QTest::newRow("call on unlisted section") << true << "elsewhere" << true;
        QTest::newRow("idle") << false << "callbacks" << false;
    }

    void callStrip()
    {
        QFETCH(bool, inCall);
        QFETCH(QString, section);
        QFETCH(bool, shown);
        QCOMPARE(showsCallStrip(inCall, section), shown);
    }

    // "summary" and "reports" both hang on the "reports" flag, and "operations" on its own. The
    // rows cross the flags over, so having the other supervisor permission must not keep a section
    // open.
    void supervisionFallback_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<bool>("backToPhone");
        QTest::newRow("summary without reports") << "summary" << QStringList{"operations"} << true;
        QTest::newRow("reports without reports") << "reports" << QStringList{} << true;
        QTest::newRow("summary with reports") << "summary" << QStringList{"reports"} << false;
        QTest::newRow("operations without operations") << "operations" << QStringList{"reports"} << true;
        QTest::newRow("operations with operations") << "operations" << QStringList{"operations"} << false;
        // An agent section gets no fallback here even with no flags at all; its permission is
        // watched by sessionFallback().
        QTest::newRow("callbacks is not the supervision guard's") << "callbacks" << QStringList{} << false;
    }

    void supervisionFallback()
    {
        QFETCH(QString, section);
        QFETCH(QStringList, flags);
        QFETCH(bool, backToPhone);
        // An empty result means stay where you are; a value names the section to go to. No row
        // grants "signedIn", so the decision rests on the permission flags alone.
        const std::optional<QString> fallback = tarnel::supervisionFallback(section, access(flags));
        QCOMPARE(fallback.has_value(), backToPhone);
        if (fallback)
            QCOMPARE(*fallback, QStringLiteral("phone"));
    }

    // Each agent section is kept by the flag of its own name. The "lost" rows mostly grant some
    // other flag, to show that it does not help.
    void sessionFallback_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<bool>("backToPhone");
        QTest::newRow("appointments lost") << "appointments" << QStringList{"callbacks"} << true;
        QTest::newRow("appointments kept") << "appointments" << QStringList{"appointments"} << false;
        QTest::newRow("callbacks lost") << "callbacks" << QStringList{"history"} << true;
        QTest::newRow("callbacks kept") << "callbacks" << QStringList{"callbacks"} << false;
        QTest::newRow("history lost") << "history" << QStringList{} << true;
        QTest::newRow("history kept") << "history" << QStringList{"history"} << false;
        QTest::newRow("contacts lost") << "contacts" << QStringList{"forms"} << true;
        QTest::newRow("contacts kept") << "contacts" << QStringList{"contacts"} << false;
        QTest::newRow("attentions lost") << "attentions" << QStringList{"callbacks"} << true;
        // "attentions" has no flag of its own and is kept by either "forms" or "appointments".
        // With "forms" alone the section stays selected although routeSection() shows the
        // softphone page for it.
        QTest::newRow("attentions kept by forms") << "attentions" << QStringList{"forms"} << false;
        QTest::newRow("attentions kept by appointments") << "attentions" << QStringList{"appointments"} << false;
        // The counterpart of the last row in supervisionFallback_data(): each guard leaves the
        // other's sections alone, so "reports" without any flag yields nothing here.
        QTest::newRow("supervisor sections are not the session guard's") << "reports" << QStringList{} << false;
        // Tied to no permission, so losing all of them does not move the user away from it.
        QTest::newRow("recent") << "recent" << QStringList{} << false;
    }

    void sessionFallback()
    {
        QFETCH(QString, section);
        QFETCH(QStringList, flags);
        QFETCH(bool, backToPhone);
        // Compares only whether there is a fallback; supervisionFallback() also checks the section
        // it names.
        QCOMPARE(tarnel::sessionFallback(section, access(flags)).has_value(), backToPhone);
    }
};

// The guiless main creates a QCoreApplication only, which is enough for plain values and lets the
// test run without a display.
QTEST_GUILESS_MAIN(TestRouting)
#include "tst_routing.moc"
