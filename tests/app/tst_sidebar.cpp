/*
 * Checks the navigation column at three levels: the static functions that turn the phone model
 * into groups, labels and counts; single rows drawn on their own without a model; and a whole
 * Sidebar bound to a phone model and a WindowState. Clicks write to the model or the window state,
 * and the rows then follow those values, so tests usually let events settle between changing a
 * value and reading a row. Colours are read from single pixels at computed places, which ties
 * those tests to the column's geometry. Reduce motion and the stored settings outlive a single
 * widget, so the fixture is reset before each test and motion is restored after it.
 */
#include "app/frametimer.h"
#include "app/picturetransition.h"
#include "app/sidebar.h"
#include "app/statusdot.h"
#include "app/themedlabel.h"
#include "app/usercard.h"
#include "app/windowstate.h"
#include "chromefixture.h"
#include "support/motioncount.h"

#include <QApplication>
#include <QDateTime>
#include <QSettings>
#include <QTest>

using namespace tarnel;
using namespace chrometest;

namespace {

// The groups as "Title:id,id|Title:id".
QString outline(const QList<NavGroup> &groups)
{
    // One string lets a data row state both which entries appear and in what order. A group
    // without entries would still show, as "Title:".
    QStringList blocks;
    for (const NavGroup &group : groups) {
        QStringList ids;
        for (const NavEntry &entry : group.entries)
            ids << entry.id;
        blocks << group.title + QLatin1Char(':') + ids.join(QLatin1Char(','));
    }
    return blocks.join(QLatin1Char('|'));
}

// The result points into `groups` and is valid only while that list lives, so callers that pass a
// fresh list read the field within the same expression. It is null when no entry has the id, and
// most callers dereference it directly, so a missing entry crashes the test instead of failing it.
const NavEntry *find(const QList<NavGroup> &groups, const QString &id)
{
    for (const NavGroup &group : groups) {
        for (const NavEntry &entry : group.entries) {
            if (entry.id == id)
                return &entry;
        }
    }
    return nullptr;
}

// Takes milliseconds, while the "seen at" marks it is compared with are in seconds: 2'000'000 here
// is 2000.0 there. The peer is the same for each call because these tests depend only on
// direction, answer and time.
RecentCall recent(bool inbound, bool answered, qint64 msecs)
{
    RecentCall call;
    call.peer = QStringLiteral("sip:3001@pbx.test");
    call.inbound = inbound;
    call.answered = answered;
    call.date = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    return call;
}

} // namespace

class TestSidebar : public QObject {
    Q_OBJECT
private:
    phonetest::Environment env;

private Q_SLOTS:
    void init() { env.reset(); }
    // Runs after a failed check too, so a test that returns early under reduce motion does not
    // change how the next one behaves.
    void cleanup() { PBXTheme::setReduceMotion(false); }

    // Known roles match by exact spelling and get a fixed name. Anything else is shown word by
    // word with a capital first letter and the rest in lower case, so "ADMIN" gives "Admin" and
    // not "Administrador". The accented row makes sure that capitalising goes beyond ASCII.
    void roleName_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("name");
        QTest::newRow("admin") << "admin"
                               << "Administrador";
        QTest::newRow("supervisor") << "supervisor"
                                    << "Supervisor";
        QTest::newRow("agent") << "agent"
                               << "Agente";
        QTest::newRow("lawyer") << "lawyer"
                                << "Orientación jurídica";
        QTest::newRow("other role") << "coordinador"
                                    << "Coordinador";
        QTest::newRow("case-sensitive") << "ADMIN"
                                        << "Admin";
        QTest::newRow("several words") << "jefe de TURNO"
                                       << "Jefe De Turno";
        QTest::newRow("accented first letter") << "árbitro"
                                               << "Árbitro";
        QTest::newRow("empty") << ""
                               << "";
    }

    void roleName()
    {
        QFETCH(QString, role);
        QFETCH(QString, name);
        PBXUser user;
        user.role = role;
        // The namespace is needed: inside this class the plain name would find the test slot
        // instead of the function.
        QCOMPARE(tarnel::roleName(user), name);
    }

    // No user at all is a different case from a user with an empty role, which gives an empty
    // name.
    void roleNameWithoutUser() { QCOMPARE(tarnel::roleName(std::nullopt), QStringLiteral("Línea manual")); }

    // A permission and its module are both needed for the module's entries. "contacts" comes with
    // the forms module or with the right to book: "appointments.read" alone gives "attentions" and
    // "appointments", and adding "appointments.book" brings in "contacts". The entries keep one
    // order whatever the order of the permissions.
    void groupsByPermission_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<QString>("groups");
        // These two pieces appear in each expected outline, signed out included: the phone, the
        // recent calls and the account entry depend on no permission.
        const QString phone = QStringLiteral("Trabajo:phone");
        const QString telephony = QStringLiteral("Telefonía:recent,pbx");
        QTest::newRow("signed out") << false << QStringList() << QStringList() << phone + u'|' + telephony;
        QTest::newRow("no permissions") << true << QStringList() << QStringList() << phone + u'|' + telephony;
        // "reports.read" alone opens the supervision group with its summary; the live operations
        // entry needs "operations.read" as well.
        QTest::newRow("reports only") << true << QStringList{"reports.read"} << QStringList()
                                      << "Supervisión:summary,reports|" + phone + u'|' + telephony;
        QTest::newRow("supervisor") << true << QStringList{"reports.read", "operations.read"} << QStringList()
                                    << "Supervisión:summary,operations,reports|" + phone + u'|' + telephony;
        QTest::newRow("forms alone") << true << QStringList{"crm.read"} << QStringList{"forms"}
                                     << "Trabajo:phone,attentions,contacts|" + telephony;
        QTest::newRow("appointments alone") << true << QStringList{"appointments.read"} << QStringList{"appointments"}
                                            << "Trabajo:phone,attentions,appointments|" + telephony;
        QTest::newRow("appointments and booking")
            << true << QStringList{"appointments.read", "appointments.book"} << QStringList{"appointments"}
            << "Trabajo:phone,attentions,appointments,contacts|" + telephony;
        // "attentions" and "contacts" can each be earned through either module and must still be
        // listed once.
        QTest::newRow("both modules") << true << QStringList{"appointments.read", "crm.read"}
                                      << QStringList{"appointments", "forms"}
                                      << "Trabajo:phone,attentions,appointments,contacts|" + telephony;
        // The permission is there but the module is not, so the outline equals the one for a user
        // with no permissions.
        QTest::newRow("module not enabled")
            << true << QStringList{"appointments.read"} << QStringList() << phone + u'|' + telephony;
        QTest::newRow("agent") << true << QStringList{"callbacks.read", "history.read"} << QStringList()
                               << "Trabajo:phone,callbacks,history|" + telephony;
    }

    void groupsByPermission()
    {
        QFETCH(bool, signedIn);
        QFETCH(QStringList, permissions);
        QFETCH(QStringList, modules);
        QFETCH(QString, groups);
        auto phone = env.model();
        if (signedIn)
            signIn(phone->pbx(), permissions, modules);
        // The groups come from a static function of the model, so no Sidebar has to be built. The
        // second argument is the time the recent calls were last seen; with 0 nothing counts as
        // seen.
        QCOMPARE(outline(Sidebar::groups(*phone, 0)), groups);
    }

    void labelsAndIcons()
    {
        auto phone = env.model();
        // Chosen so that each entry the column can offer in these tests appears at once:
        // "appointments.book" is there to bring in "contacts" without the forms module.
        signIn(phone->pbx(),
            {"reports.read", "operations.read", "callbacks.read", "history.read", "appointments.read",
                "appointments.book"},
            {"appointments"});
        const QList<NavGroup> groups = Sidebar::groups(*phone, 0);
        const QList<NavEntry> expected{
            {"summary", "Resumen", "chart.pie"},
            {"operations", "Operación en vivo", "dot.radiowaves.left.and.right"},
            {"reports", "Reportes", "chart.bar.xaxis"},
            {"phone", "Mi softphone", "phone"},
            {"callbacks", "Devoluciones", "arrow.uturn.backward"},
            {"attentions", "Mis atenciones", "person.crop.rectangle.stack"},
            {"appointments", "Citas", "calendar"},
            {"history", "Histórico", "clock.arrow.circlepath"},
            {"contacts", "Contactos", "person.2"},
            {"recent", "Recientes en este dispositivo", "clock"},
            {"pbx", "Mi cuenta", "person.crop.circle"},
        };
        // Joining the groups drops their borders but keeps the order, so this checks the sequence
        // of entries; which group holds what is covered by groupsByPermission.
        QList<NavEntry> all;
        for (const NavGroup &group : groups)
            all += group.entries;
        QCOMPARE(all, expected);

        // The account entry keeps its id when the user signs out; only its label changes. Code
        // must therefore look it up by id.
        signOut(phone->pbx());
        QCOMPARE(find(Sidebar::groups(*phone, 0), QStringLiteral("pbx"))->label, QStringLiteral("Iniciar sesión"));
    }

    void missedCallBadge_data()
    {
        QTest::addColumn<double>("seenAt");
        QTest::addColumn<int>("count");
        // Missed calls at 1000 s and 2000 s, an answered inbound call and an outgoing call at 3000 s.
        QTest::newRow("never seen") << 0.0 << 2;
        // 1500 lies between the missed calls at 1000 and 2000, so only the later one is left to
        // count.
        QTest::newRow("seen between") << 1500.0 << 1;
        // A call at exactly the seen time counts as seen, so the comparison is strict.
        QTest::newRow("seen exactly at the newest") << 2000.0 << 0;
        // The fraction matters: rounded to whole seconds, 1999.999 would become 2000 and the call
        // at 2000 would no longer count.
        QTest::newRow("seen just before the newest") << 1999.999 << 1;
    }

    void missedCallBadge()
    {
        QFETCH(double, seenAt);
        QFETCH(int, count);
        // The list is deliberately not in date order. The answered and the outgoing call are later
        // than both missed ones, so if either were counted, the row seen at 2000 would give more
        // than 0.
        const QList<RecentCall> history{recent(true, false, 2'000'000), recent(true, true, 3'000'000),
            recent(false, false, 3'000'000), recent(true, false, 1'000'000)};
        QCOMPARE(Sidebar::unseenMissed(history, seenAt), count);

        auto phone = env.model();
        phone->history.set(history);
        // The same number must also reach the entry, with the seen time passed on unchanged.
        QCOMPARE(find(Sidebar::groups(*phone, seenAt), QStringLiteral("recent"))->badge, count);
    }

    void callbackBadgeAndLiveMarker()
    {
        auto phone = env.model();
        signIn(phone->pbx(), {"callbacks.read"});
        QCOMPARE(find(Sidebar::groups(*phone, 0), QStringLiteral("callbacks"))->badge, 0);
        phone->pbx().pendingCallbackKeys.set({"a", "b", "c"});
        // The badge is the number of pending keys. The groups are built anew on each call, so
        // there is no need to let events settle first.
        QCOMPARE(find(Sidebar::groups(*phone, 0), QStringLiteral("callbacks"))->badge, 3);

        QVERIFY(!find(Sidebar::groups(*phone, 0), QStringLiteral("phone"))->live);
        // A call that is still ringing already marks the phone entry as live.
        phone->callState.set(QStringLiteral("incoming"));
        QVERIFY(find(Sidebar::groups(*phone, 0), QStringLiteral("phone"))->live);
    }

    void badgeText_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << 1 << "1";
        QTest::newRow("nine") << 9 << "9";
        // The number is written out in full, neither as "12.345" nor cut off at some maximum.
        QTest::newRow("no grouping") << 12345 << "12345";
    }

    void badgeText()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        QCOMPARE(Sidebar::badgeText(count), text);
    }

    // A single digit fits within the badge's height of 20, and from two digits on the badge must
    // grow sideways. Zero means no badge at all.
    void badgeShape_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("wider");
        QTest::newRow("zero") << 0 << false << false;
        QTest::newRow("nine") << 9 << true << false;
        QTest::newRow("ten") << 10 << true << true;
        QTest::newRow("hundreds") << 250 << true << true;
    }

    void badgeShape()
    {
        QFETCH(int, count);
        QFETCH(bool, shown);
        QFETCH(bool, wider);
        NavRow row({QStringLiteral("callbacks"), QStringLiteral("Devoluciones"), QStringLiteral("arrow.uturn.backward"),
            false, count});
        row.resize(196, 36);
        // Calculated from the row's size and entry, so the row need not be shown; it does have to
        // be resized first.
        const QRectF badge = row.badgeRect();
        QCOMPARE(!badge.isEmpty(), shown);
        // Without a badge there is no rectangle to measure and no pixel to read. The accessible
        // description must be empty too, so that a screen reader does not announce zero pending
        // items.
        if (!shown) {
            QVERIFY(row.accessibleDescription().isEmpty());
            return;
        }
        QCOMPARE(badge.height(), 20.0);
        QCOMPARE(badge.width() > 20.0, wider);
        // For a count of 10 the description reads "10 pendientes", built from the same text that
        // the badge shows.
        QCOMPARE(row.accessibleDescription(), Sidebar::badgeText(count) + QStringLiteral(" pendientes"));
        // The badge is drawn in its fixed red.
        QCOMPARE(
            pixel(&row, QPointF(badge.left() + 3, badge.center().y()).toPoint()).rgb(), Sidebar::badgeColor().rgb());
    }

    void liveRowShowsNoBadge()
    {
        // Both live and with a count of 4: the marker wins and the badge is left out.
        NavRow row({QStringLiteral("phone"), QStringLiteral("Mi softphone"), QStringLiteral("phone"), true, 4});
        row.resize(196, 36);
        row.show();
        QVERIFY(row.badgeRect().isEmpty());
        QVERIFY(row.liveMarker()->isVisible());
        QCOMPARE(row.liveMarker()->accessibleName(), QStringLiteral("Llamada en curso"));
        // Active and ticking are separate states: the pulse is active while the marker is live and
        // shown, but it ticks only when motion is allowed.
        QVERIFY(row.liveMarker()->pulse()->isActive());
        QVERIFY(row.liveMarker()->pulse()->isTicking());

        PBXTheme::setReduceMotion(true);
        // The pulse must stop as soon as the setting changes; no events are processed in between.
        QVERIFY(!row.liveMarker()->pulse()->isTicking());
        PBXTheme::setReduceMotion(false);

        row.setCollapsed(true);
        QVERIFY(!row.liveMarker()->isVisible());
        // The dot is placed from the row's right edge, and the row is still 196 wide because
        // collapsing it does not resize it. The dot is 8 wide and starts at 196 - 12 = 184, so its
        // centre is at 188, 10, which is the pixel read next.
        QCOMPARE(row.cornerDotRect(), QRectF(196 - 12, 6, 8, 8));
        QCOMPARE(pixel(&row, QPoint(196 - 8, 10)).rgb(), PBXTheme::ok.resolve().rgb());
        // A collapsed row has no room for its label, so the tooltip carries it; an expanded row
        // must not repeat it.
        QCOMPARE(row.toolTip(), QStringLiteral("Mi softphone"));
        row.setCollapsed(false);
        QVERIFY(row.toolTip().isEmpty());
    }

    // The corner dot replaces both the badge and the live marker while the row is collapsed, so
    // either reason is enough to show it.
    void collapsedCornerDot_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<int>("badge");
        QTest::addColumn<bool>("dot");
        QTest::newRow("plain") << false << 0 << false;
        QTest::newRow("badge") << false << 3 << true;
        QTest::newRow("live") << true << 0 << true;
    }

    void collapsedCornerDot()
    {
        QFETCH(bool, live);
        QFETCH(int, badge);
        QFETCH(bool, dot);
        NavRow row({QStringLiteral("recent"), QStringLiteral("Recientes en este dispositivo"), QStringLiteral("clock"),
            live, badge});
        row.setCollapsed(true);
        // The dot follows the new width: 48 - 12 = 36 is its left edge, and 48 - 8 = 40 its
        // centre.
        row.resize(48, 36);
        QCOMPARE(!row.cornerDotRect().isEmpty(), dot);
        QVERIFY(row.badgeRect().isEmpty());
        // The red is checked only for a badge, because a live row's dot has a different colour,
        // checked in liveRowShowsNoBadge.
        if (dot && !live)
            QCOMPARE(pixel(&row, QPoint(48 - 8, 10)).rgb(), Sidebar::badgeColor().rgb());
    }

    void rowsSelectTheirSection()
    {
        auto phone = env.model();
        signIn(phone->pbx(), {"history.read"});
        WindowState window;
        Sidebar sidebar(*phone, window);
        sidebar.resize(240, 800);
        sidebar.show();

        // The selection is right from construction, before any event has been processed.
        QVERIFY(sidebar.row(QStringLiteral("phone"))->isSelected());
        QTest::mouseClick(sidebar.row(QStringLiteral("history")), Qt::LeftButton);
        // The click writes the section at once, while the highlight follows the model; hence the
        // settling before the rows are asked which one is selected.
        QCOMPARE(phone->section.get(), QStringLiteral("history"));
        phonetest::settle();
        QVERIFY(sidebar.row(QStringLiteral("history"))->isSelected());
        QVERIFY(!sidebar.row(QStringLiteral("phone"))->isSelected());

        // Opening the recent calls does not itself mark them seen: the workspace does that.
        QTest::mouseClick(sidebar.row(QStringLiteral("recent")), Qt::LeftButton);
        QCOMPARE(phone->section.get(), QStringLiteral("recent"));
        // 0 is the initial value, so a write from the sidebar would show here.
        QCOMPARE(window.recentsSeenAt.get(), 0.0);

        QTest::mouseClick(sidebar.row(QStringLiteral("pbx")), Qt::LeftButton);
        QCOMPARE(phone->section.get(), QStringLiteral("pbx"));
        phonetest::settle();
        QCOMPARE(sidebar.row(QStringLiteral("pbx"))->entry().label, QStringLiteral("Mi cuenta"));
    }

    // How far left of the row's edge the accent bar starts, which differs because the padding of
    // the column does. The test reads one pixel inside the bar, at -14 + 1 = -13 when expanded and
    // at -10 + 1 = -9 when collapsed.
    void selectionHighlight_data()
    {
        QTest::addColumn<bool>("collapsed");
        QTest::addColumn<int>("barShift");
        QTest::newRow("expanded") << false << 14;
        QTest::newRow("collapsed") << true << 10;
    }

    void selectionHighlight()
    {
        QFETCH(bool, collapsed);
        QFETCH(int, barShift);
        // With motion on, the highlight could still be on its way when the pixels are read; under
        // reduce motion it is in place after one pass of the event loop.
        PBXTheme::setReduceMotion(true);
        auto phone = env.model();
        signIn(phone->pbx(), {"history.read"});
        WindowState window;
        // Set before the Sidebar is built, so that it starts in this state and targetWidth()
        // already gives the matching width.
        window.collapsed.set(collapsed);
        Sidebar sidebar(*phone, window);
        sidebar.resize(sidebar.targetWidth(), 800);
        sidebar.show();
        phone->section.set(QStringLiteral("history"));
        QApplication::processEvents();

        NavRow *row = sidebar.row(QStringLiteral("history"));
        const QPoint origin = row->mapTo(&sidebar, QPoint(0, 0));
        // The accent bar lies in the column's padding, left of the row; the soft fill lies under the row.
        QCOMPARE(
            pixel(&sidebar, origin + QPoint(-barShift + 1, row->height() / 2)).rgb(), PBXTheme::accent.resolve().rgb());
        // Read close to the right end at mid-height, away from the icon and the start of the
        // label, so that the fill itself is sampled.
        QCOMPARE(pixel(&sidebar, origin + QPoint(row->width() - 3, row->height() / 2)).rgb(),
            PBXTheme::soft.resolve().rgb());
        // The row left behind has neither.
        NavRow *phoneRow = sidebar.row(QStringLiteral("phone"));
        const QPoint old = phoneRow->mapTo(&sidebar, QPoint(0, 0));
        QVERIFY(pixel(&sidebar, old + QPoint(-barShift + 1, phoneRow->height() / 2)).rgb()
            != PBXTheme::accent.resolve().rgb());
    }

    // Both cases start with the manual line on and the history section open, so each expected row
    // names one value that changes and one that must not.
    void signInEntryWithoutUser_data()
    {
        QTest::addColumn<bool>("engineRunning");
        QTest::addColumn<QString>("section");
        QTest::addColumn<bool>("manualLine");
        QTest::newRow("line stopped: back to the sign-in screen") << false << "history" << false;
        QTest::newRow("line running: the connection page") << true << "pbx" << true;
    }

    // With the engine stopped, the click turns the manual line off and leaves the section at
    // "history". With it running, the line stays on and the section becomes "pbx".
    void signInEntryWithoutUser()
    {
        QFETCH(bool, engineRunning);
        QFETCH(QString, section);
        QFETCH(bool, manualLine);
        auto phone = env.model();
        WindowState window;
        window.manualLine.set(true);
        phone->section.set(QStringLiteral("history"));
        phone->engineRunning.set(engineRunning);
        Sidebar sidebar(*phone, window);
        sidebar.show();
        QCOMPARE(sidebar.row(QStringLiteral("pbx"))->entry().label, QStringLiteral("Iniciar sesión"));
        QTest::mouseClick(sidebar.row(QStringLiteral("pbx")), Qt::LeftButton);
        QCOMPARE(phone->section.get(), section);
        QCOMPARE(window.manualLine.get(), manualLine);
    }

    // One sidebar lives through all these changes, so this checks that it updates its rows itself,
    // not just that a new one would be built correctly.
    void rowsFollowPermissionsAndCounts()
    {
        auto phone = env.model();
        WindowState window;
        Sidebar sidebar(*phone, window);
        sidebar.show();
        // row() gives null for an entry that is not offered, so callers need to check for it
        // wherever a permission may be missing.
        QVERIFY(!sidebar.row(QStringLiteral("callbacks")));
        QCOMPARE(sidebar.companyText(), QString());

        signIn(phone->pbx(), {"callbacks.read"});
        phonetest::settle();
        QVERIFY(sidebar.row(QStringLiteral("callbacks")));
        QCOMPARE(sidebar.companyText(), QStringLiteral("Clínica Norte"));
        phone->pbx().pendingCallbackKeys.set({"k1", "k2"});
        phonetest::settle();
        QCOMPARE(sidebar.row(QStringLiteral("callbacks"))->entry().badge, 2);

        phone->history.set({recent(true, false, QDateTime::currentMSecsSinceEpoch())});
        phonetest::settle();
        QCOMPARE(sidebar.row(QStringLiteral("recent"))->entry().badge, 1);
        // One second ahead, in seconds, so the mark lies after the call made just above even when
        // both fall within the same millisecond.
        window.recentsSeenAt.set(QDateTime::currentMSecsSinceEpoch() / 1000.0 + 1);
        phonetest::settle();
        QCOMPARE(sidebar.row(QStringLiteral("recent"))->entry().badge, 0);

        phone->callState.set(QStringLiteral("dialing"));
        phonetest::settle();
        QVERIFY(sidebar.row(QStringLiteral("phone"))->entry().live);
        QVERIFY(sidebar.row(QStringLiteral("phone"))->liveMarker()->isVisible());
        phone->callState.set(QStringLiteral("idle"));
        phonetest::settle();
        QVERIFY(!sidebar.row(QStringLiteral("phone"))->liveMarker()->isVisible());
    }

    void collapseToggle()
    {
        // The order of these locals matters: the workspace is declared last and so destroyed
        // first, and if a check fails early it takes the sidebar with it while the model and the
        // window state still exist.
        auto phone = env.model();
        WindowState window;
        QWidget workspace;
        workspace.resize(900, 700);
        auto *sidebar = new Sidebar(*phone, window, &workspace);
        sidebar->move(0, 0);
        sidebar->resize(Sidebar::expandedWidth, 700);
        workspace.show();

        // The toggle lives beside the column, its centre on the trailing border, 48 points down.
        QAbstractButton *toggle = sidebar->collapseToggle();
        // The toggle is a child of the workspace, not of the sidebar, since half of it lies
        // outside the column and would be clipped there.
        QCOMPARE(toggle->parentWidget(), &workspace);
        // QRect::center() works from the last pixel inside, so for an even size it falls one
        // short: a rectangle at 0 that is 24 wide gives 11. Adding 1 gives the true middle, 12.
        QCOMPARE(toggle->geometry().center() + QPoint(1, 1), QPoint(sidebar->width(), 48));
        QCOMPARE(toggle->toolTip(), QStringLiteral("Colapsar menú"));
        QCOMPARE(sidebar->width(), Sidebar::expandedWidth);

        PBXTheme::setReduceMotion(true);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(window.collapsed.get());
        phonetest::settle();
        // The choice is also written to the settings, from which storedCollapseIsShownAtOnce
        // expects it back.
        QVERIFY(QSettings().value(QStringLiteral("pbxSidebarCollapsed")).toBool());
        // Under reduce motion the width changes at once.
        QCOMPARE(sidebar->width(), Sidebar::collapsedWidth);
        QCOMPARE(toggle->toolTip(), QStringLiteral("Expandir menú"));
        QCOMPARE(toggle->accessibleName(), QStringLiteral("Expandir menú"));
        // The toggle must move along with the border when the width changes.
        QCOMPARE(toggle->geometry().center() + QPoint(1, 1), QPoint(Sidebar::collapsedWidth, 48));
        QVERIFY(sidebar->row(QStringLiteral("phone"))->isCollapsed());
        QCOMPARE(sidebar->row(QStringLiteral("phone"))->toolTip(), QStringLiteral("Mi softphone"));

        // With motion the width glides to the new value.
        PBXTheme::setReduceMotion(false);
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!window.collapsed.get());
        phonetest::settle();
        // targetWidth() gives the final value immediately, while width() is still gliding towards
        // it and has to be waited for.
        QCOMPARE(sidebar->targetWidth(), Sidebar::expandedWidth);
        QTRY_COMPARE(sidebar->width(), Sidebar::expandedWidth);
        QVERIFY(!sidebar->row(QStringLiteral("phone"))->isCollapsed());

        // A sibling added later does not cover the toggle.
        auto *page = new QWidget(&workspace);
        // The page starts at the column's border, where the toggle has its centre. A new sibling
        // is stacked on top, so it would take the clicks unless the toggle is raised again.
        page->setGeometry(sidebar->width(), 0, 660, 700);
        page->show();
        QTRY_COMPARE(workspace.childAt(toggle->geometry().center()), toggle);

        // Since the workspace owns the toggle, deleting the sidebar does not remove it by itself;
        // the sidebar has to do so. The pointer is only compared afterwards, never followed.
        delete sidebar;
        QVERIFY(!workspace.findChildren<QAbstractButton *>().contains(toggle));
    }

    // The group titles fade out as the column collapses and in as it expands; under reduce motion they go and come at
    // once. At rest the titles show only in the wide column, with nothing left over them.
    void groupTitlesFade_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("animated") << false;
        QTest::newRow("reduce motion") << true;
    }
    void groupTitlesFade()
    {
        QFETCH(bool, reduceMotion);
        auto phone = env.model();
        WindowState window;
        QWidget workspace;
        workspace.resize(900, 700);
        auto *sidebar = new Sidebar(*phone, window, &workspace);
        sidebar->resize(Sidebar::expandedWidth, 700);
        workspace.show();
        QVERIFY(QTest::qWaitForWindowExposed(&workspace));
        phonetest::settle();
        QStringList titles;
        for (const NavGroup &group : sidebar->shownGroups())
            titles << group.title;
        QVERIFY(!titles.isEmpty());
        // Searches again on each call instead of keeping pointers, because the labels may have
        // been replaced or hidden by a collapse in the meantime.
        const auto shownTitles = [sidebar, &titles] {
            QList<ThemedLabel *> shown;
            for (ThemedLabel *label : sidebar->findChildren<ThemedLabel *>())
                if (titles.contains(label->text()) && label->isVisible())
                    shown << label;
            return shown;
        };
        QCOMPARE(shownTitles().size(), titles.size());
        // Two levels above a row is the widget that holds the groups. The transitions are looked
        // for beneath it, so a change in this nesting would make the checks look in the wrong
        // place.
        QWidget *list = sidebar->row(QStringLiteral("phone"))->parentWidget()->parentWidget();
        // Kept from before the collapse, to show at the end that fading the titles out and in has
        // not shifted the rows.
        const QPoint rowPlace = sidebar->row(QStringLiteral("phone"))->mapTo(sidebar, QPoint(0, 0));
        PBXTheme::setReduceMotion(reduceMotion);

        testing::MotionCount leaving;
        // Watching has to begin before the click, or transitions started by it would be missed.
        leaving.watch(list);
        sidebar->collapseToggle()->click();
        phonetest::settle();
        // One transition for each title, and none under reduce motion.
        QCOMPARE(leaving.count(), reduceMotion ? 0 : int(titles.size()));
        QTRY_COMPARE(PictureTransition::running(), 0);
        // Widgets released with deleteLater() exist until this event is delivered. Sending it now
        // keeps them from being found by the checks below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(shownTitles().isEmpty());
        QVERIFY(list->findChildren<PictureTransition *>().isEmpty());

        sidebar->collapseToggle()->click();
        phonetest::settle();
        const QList<ThemedLabel *> entering = shownTitles();
        QCOMPARE(entering.size(), titles.size());
        // The titles are back in the column right after expanding, and with motion each must have
        // a transition of its own; under reduce motion none may have one.
        for (const ThemedLabel *title : entering)
            QCOMPARE(PictureTransition::of(title) != nullptr, !reduceMotion);
        QTRY_COMPARE(PictureTransition::running(), 0);
        QTRY_COMPARE(sidebar->width(), Sidebar::expandedWidth);
        // An effect left on a label would keep it drawing through an extra picture after the fade
        // is over, so it has to be removed and not merely set to full opacity.
        for (const ThemedLabel *title : shownTitles())
            QCOMPARE(title->graphicsEffect(), nullptr);
        // Back in the places they had.
        QTRY_COMPARE(sidebar->row(QStringLiteral("phone"))->mapTo(sidebar, QPoint(0, 0)), rowPlace);
        // The width and the fades have all come to rest, so no frame clock may still be running.
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
        delete sidebar;
    }

    void storedCollapseIsShownAtOnce()
    {
        // Written before the window state and the sidebar are built, because this is about the
        // first state they take on.
        QSettings().setValue(QStringLiteral("pbxSidebarCollapsed"), true);
        auto phone = env.model();
        WindowState window;
        Sidebar sidebar(*phone, window);
        // Read without settling or waiting: a stored collapse must not appear as a glide from the
        // wide column when the window opens.
        QCOMPARE(sidebar.width(), Sidebar::collapsedWidth);
        QVERIFY(sidebar.row(QStringLiteral("recent"))->isCollapsed());
    }
};

QTEST_MAIN(TestSidebar)
#include "tst_sidebar.moc"
