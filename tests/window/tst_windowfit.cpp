// The window at the small desktop sizes agents use (1280x720, 1366x768): on the softphone page every button of
// every call state can be seen, directly or by scrolling the panel, and no text of the panel is cut off
// without an ellipsis; every page and sheet fits the same way; every Tab stop shows the focus ring; Return and
// Escape do what the page says; the window opens on the screen and keeps its place between starts.

#include "account/accountkit.h"
#include "account/accountsettings.h"
#include "account/accountview.h"
#include "account/pbxconnectionview.h"
#include "app/focusring.h"
#include "app/sidebar.h"
#include "app/themedlabel.h"
#include "app/usercard.h"
#include "app/websegmented.h"
#include "app/webtabs.h"
#include "ringcheck.h"
#include "softphone/consultbanner.h"
#include "softphone/dialpad.h"
#include "softphone/incallbar.h"
#include "softphone/softphonecontrols.h"
#include "softphone/websoftphoneview.h"
#include "support/childprocess.h"
#include "support/fitcheck.h"
#include "support/privatedisplay.h"
#include "window/workspace.h"
#include "windowfixture.h"
#include "windowsize.h"
#include "workspace/historyboard.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace tarnel;
using namespace windowtest;

namespace {

// An upper bound only: the window manager's answers come in their own time, later on a loaded machine.
constexpr int kWindowManagerWait = 30000;

using Setup = std::function<void(PhoneModel &)>;

const QString longPeer = QStringLiteral("sip:paciente-con-un-nombre-largo@central.clinicanorte.example.co:5060");

void putInState(PhoneModel &model, const QString &state)
{
    model.profile.set(phonetest::manualLine());
    model.registered.set(true);
    model.engineRunning.set(true);
    if (state != u"idle") {
        model.peer.set(longPeer);
        model.sipID.set(QStringLiteral("call-1"));
    }
    if (state == u"active")
        model.startedAt.set(QDateTime::currentDateTimeUtc());
    model.callState.set(state);
}

using tarnel::testing::enclosingScrollArea;

// The controls of `top` a pointer can press now: buttons, menus and fields that show and are enabled. The keys of the
// dial pad are left out (typing the digit presses them), and so are the parts of a field or menu (its clear button,
// its list): the field takes the keys for them.
QList<QWidget *> pressable(QWidget *top)
{
    QList<QWidget *> controls;
    for (QWidget *w : top->findChildren<QWidget *>()) {
        if (w->window() != top || !w->isVisible() || !w->isEnabled()
            || w->testAttribute(Qt::WA_TransparentForMouseEvents) || tarnel::testing::shownRect(w).isEmpty())
            continue;
        const auto *line = qobject_cast<QLineEdit *>(w);
        const auto *text = qobject_cast<QPlainTextEdit *>(w);
        // The kit's tabs and segments are pressed with the pointer like buttons.
        if (!(qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w) || (line && !line->isReadOnly())
                || (text && !text->isReadOnly()) || qobject_cast<WebTabs *>(w) || qobject_cast<WebSegmented *>(w)))
            continue;
        if (qobject_cast<DialPadView *>(w->parentWidget()))
            continue;
        bool part = false;
        for (QWidget *p = w->parentWidget(); p && p != top; p = p->parentWidget())
            part = part || qobject_cast<QLineEdit *>(p) || qobject_cast<QComboBox *>(p);
        if (!part)
            controls << (w->focusProxy() ? w->focusProxy() : w);
    }
    return controls;
}

// Every permission and the clinic's module: every page of the workspace has its entry.
const QStringList everything{"reports.read", "reports.export", "operations.read", "callbacks.read", "history.read",
    "crm.read", "appointments.read", "appointments.book", "phone.use", "sip.read"};
const QStringList clinic{"appointments"};

QString sizeName(QSize size)
{
    return QString::number(size.width()) + u'x' + QString::number(size.height());
}

// The pages and sheets of the window: a section of a signed-in user, the sign-in screen ("login"), the instance
// sign-in page of a manual line ("connection"), and the line settings sheet signed in ("settings") and with a
// manual line ("manual settings").
const QStringList everyPage{"login", "connection", "settings", "manual settings", "phone", "recent", "pbx", "summary",
    "operations", "reports", "attentions", "callbacks", "appointments", "history", "contacts"};

} // namespace

Q_DECLARE_METATYPE(Setup)

class TestWindowFit : public QObject {
    Q_OBJECT
private:
    WindowSetup w;

    WebSoftphoneView *panel() const { return w.window->findChild<WebSoftphoneView *>(); }

    QSize sizeOn(QSize desktop) const { return windowtest::sizeOn(*w.window, desktop); }
    void resizeAs(QSize size, QSize desktop) { windowtest::resizeAs(*w.window, size, desktop); }

    // The window on one of `everyPage`: maximised on a desktop of `size`, or, with a `desktop`, at `size` as on that
    // desktop.
    void open(const QString &page, QSize size, QSize desktop = QSize())
    {
        const bool manual = page == u"connection" || page == u"manual settings";
        w.start([manual] {
            if (manual)
                QSettings().setValue(QStringLiteral("pbxManualLine"), true);
        });
        if (desktop.isEmpty()) {
            size = sizeOn(size);
            w.window->resize(size);
        } else {
            resizeAs(size, desktop);
        }
        if (page != u"login" && !manual)
            signIn(w.pbx(), everything, clinic);
        if (page == u"connection")
            w.phone().section.set(QStringLiteral("pbx"));
        else if (page != u"login" && !page.endsWith(u"settings"))
            w.phone().section.set(page);
        settle();
        if (page.endsWith(u"settings")) {
            // The window manager has given the window the focus before the sheet comes: the sheet's own activation is
            // the last.
            QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
            w.window->state().settings.set(true);
            settle();
        }
        w.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
        settle();
    }

    // The window or, while one is open, the sheet over it.
    QWidget *front() const
    {
        if (QDialog *sheet = w.window->settingsSheet())
            return sheet;
        return w.window.get();
    }

private Q_SLOTS:
    void init() { PBXTheme::setReduceMotion(true); }
    void cleanup() { w.stop(); }

    void softphonePageFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("keypad");
        QTest::addColumn<bool>("consult");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QSize>("desktop");
        const QString failed = QStringLiteral("La operación SIP falló (114).");
        for (const tarnel::testing::FitWindow &window : tarnel::testing::fitWindows) {
            const QByteArray at(window.name);
            const QSize size = window.size;
            const QSize desktop = window.desktop;
            QTest::newRow(at + " idle") << size << "idle" << false << false << QString() << desktop;
            QTest::newRow(at + " idle, an error shown") << size << "idle" << false << false << failed << desktop;
            QTest::newRow(at + " ringing") << size << "incoming" << false << false << QString() << desktop;
            QTest::newRow(at + " ringing, an error shown") << size << "incoming" << false << false << failed << desktop;
            QTest::newRow(at + " in a call") << size << "active" << false << false << QString() << desktop;
            QTest::newRow(at + " in a call, keypad open") << size << "active" << true << false << QString() << desktop;
            QTest::newRow(at + " consulting, the caller parked")
                << size << "active" << false << true << QString() << desktop;
        }
    }

    void softphonePageFits()
    {
        QFETCH(QSize, size);
        QFETCH(QString, state);
        QFETCH(bool, keypad);
        QFETCH(bool, consult);
        QFETCH(QString, notice);
        QFETCH(QSize, desktop);
        w.start([] { QSettings().setValue(QStringLiteral("pbxManualLine"), true); });
        signIn(w.pbx(), {QStringLiteral("phone.use")});
        resizeAs(size, desktop);
        settle();
        // The window can be that small: nothing below it forces a taller window than the screen.
        QCOMPARE(w.window->size(), size);
        QVERIFY(panel() && panel()->isVisible());

        putInState(w.phone(), state);
        if (consult) {
            Consult parked;
            parked.heldPeer = longPeer;
            parked.heldSince = QDateTime::currentDateTimeUtc();
            parked.to = QStringLiteral("1002");
            w.phone().consult.set(parked);
        }
        w.phone().message.set(notice);
        settle();
        if (keypad) {
            auto *toggle = panel()->findChild<QAbstractButton *>(QStringLiteral("keypadToggle"));
            QVERIFY(toggle && toggle->isVisible());
            toggle->click();
            QVERIFY(panel()->showDTMF());
        }
        settle();

        // The page's own control ("Llamar", "Contestar", "Colgar") is in view by itself; before the in-call keypad
        // or a consult asks for more room, with the call's icon (and its rings) above it.
        ControlCell *main = panel()->controlCell(state == u"idle" ? WebSoftphoneView::ControlKind::call
                : state == u"incoming"                            ? WebSoftphoneView::ControlKind::answer
                                                                  : WebSoftphoneView::ControlKind::hangup);
        QVERIFY(main);
        QCOMPARE(main->visibleRegion().boundingRect(), main->rect());
        if (!keypad && !consult) {
            auto *icon = panel()->findChild<QWidget *>(QStringLiteral("callIcon"));
            QVERIFY(icon);
            QCOMPARE(icon->visibleRegion().boundingRect(), icon->rect());
        }

        // Every button of the window can be seen: where it is, or by scrolling the area that holds it.
        const QRect windowRect = w.window->rect();
        int buttons = 0;
        for (QAbstractButton *button : w.window->findChildren<QAbstractButton *>()) {
            if (!button->isVisible() || button->window() != w.window.get() || button->size().isEmpty())
                continue;
            ++buttons;
            if (QScrollArea *scroll = enclosingScrollArea(button, w.window.get())) {
                scroll->ensureWidgetVisible(button, 0, 0);
                settle();
            }
            const QRect shown = button->visibleRegion().boundingRect();
            QVERIFY2(shown == button->rect(),
                qPrintable(QStringLiteral("«%1» (%2) shows %3x%4 of %5x%6")
                               .arg(button->accessibleName().isEmpty() ? button->text() : button->accessibleName(),
                                   QString::fromLatin1(button->metaObject()->className()))
                               .arg(shown.width())
                               .arg(shown.height())
                               .arg(button->width())
                               .arg(button->height())));
            QVERIFY(windowRect.contains(QRect(button->mapTo(w.window.get(), QPoint(0, 0)), button->size())));
        }
        QVERIFY(buttons > 5);

        // No text of the panel is cut: single lines either fit or end in "…".
        for (QLabel *label : panel()->findChildren<QLabel *>()) {
            if (!label->isVisible() || label->wordWrap() || label->text().isEmpty())
                continue;
            auto *themed = qobject_cast<ThemedLabel *>(label);
            if (themed && themed->elideMode() != Qt::ElideNone) {
                const QString shown = themed->shownText();
                QVERIFY2(shown == label->text() || shown.endsWith(QChar(0x2026)), qPrintable(shown));
                continue;
            }
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            QVERIFY2(label->contentsRect().width() + 1 >= needed,
                qPrintable(QStringLiteral("«%1» has %2 of %3").arg(label->text()).arg(label->width()).arg(needed)));
        }

        if (consult) {
            // The parked caller's row: the long address shows whole over several lines, the way back whole beside it.
            auto *banner = panel()->findChild<ConsultBanner *>();
            QVERIFY(banner && banner->isVisible());
            auto *peer = banner->findChild<ThemedLabel *>(QStringLiteral("heldPeer"));
            QVERIFY(peer);
            QCOMPARE(peer->text(), longPeer);
            QVERIFY(!peer->shortened());
            QVERIFY(peer->height() >= peer->heightForWidth(peer->width()));
            QVERIFY(banner->rect().contains(
                QRect(banner->returnButton()->mapTo(banner, QPoint(0, 0)), banner->returnButton()->size())));
        }
    }

    void everyPageFits_data() { windowtest::addFitRows("page", everyPage); }

    // Every button shows whole (directly or by scrolling its area), no single line is cut without "…", every
    // wrapped text is shown whole; a sheet is no taller than the window it covers.
    void everyPageFits()
    {
        QFETCH(QString, page);
        QFETCH(QSize, size);
        QFETCH(QSize, desktop);
        open(page, size, desktop);
        QCOMPARE(w.window->size(), size);
        // Sidebar entries below its visible end are announced by the cue.
        if (auto *sidebar = w.window->findChild<Sidebar *>(); sidebar && sidebar->isVisible()) {
            const QScrollBar *bar = sidebar->findChild<QScrollArea *>()->verticalScrollBar();
            QCOMPARE(sidebar->scrollCue()->isVisible(), bar->value() < bar->maximum());
        }
        QWidget *shown = front();
        if (shown != w.window.get())
            QVERIFY2(shown->height() <= size.height(), qPrintable(QString::number(shown->height())));
        const QStringList faults = tarnel::testing::fitFaults(shown);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    void inCallBarFits_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("colleague");
        QTest::addColumn<QSize>("desktop");
        for (const tarnel::testing::FitWindow &window : tarnel::testing::fitWindows) {
            const QByteArray at(window.name);
            QTest::newRow(at + ", a colleague's long name")
                << window.size << QStringLiteral("sip:1002@pbx.provider.test") << tarnel::testing::longName
                << window.desktop;
            QTest::newRow(at + ", a 60-digit number")
                << window.size << QStringLiteral("sip:%1@pbx.provider.test").arg(tarnel::testing::longNumber)
                << QString() << window.desktop;
        }
    }

    // The bar over the call wizard: whoever is on the line, the call's controls stay in view and the name or number
    // ends in "…".
    void inCallBarFits()
    {
        QFETCH(QSize, size);
        QFETCH(QString, peer);
        QFETCH(QString, colleague);
        QFETCH(QSize, desktop);
        w.start([] { QSettings().setValue(QStringLiteral("pbxManualLine"), true); });
        signIn(w.pbx(), everything, clinic);
        resizeAs(size, desktop);
        w.phone().section.set(QStringLiteral("phone"));
        if (!colleague.isEmpty())
            w.phone().agentNames.set({{QStringLiteral("1002"), colleague}});
        putInState(w.phone(), QStringLiteral("active"));
        w.phone().peer.set(peer);
        settle();
        QCOMPARE(w.window->size(), size);
        auto *bar = w.window->findChild<InCallBar *>();
        QVERIFY(bar && bar->isVisible());
        const QStringList faults = tarnel::testing::fitFaults(bar);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        auto *title = bar->findChild<ThemedLabel *>(QStringLiteral("title"));
        QVERIFY(title);
        QVERIFY(title->shownText().endsWith(QChar(0x2026)));
        QCOMPARE(title->text(), colleague.isEmpty() ? tarnel::testing::longNumber : colleague);
    }

    void everyTabStopShowsTheRing_data()
    {
        QTest::addColumn<QString>("page");
        for (const QString &page : everyPage)
            QTest::newRow(qPrintable(page)) << page;
    }

    // Tab walks every control of the page once round; each one can be seen and wears the kit's ring (or draws its
    // own), which shows on its fill and whole; and every control a pointer can press takes a Tab turn.
    void everyTabStopShowsTheRing()
    {
        QFETCH(QString, page);
        open(page, QSize(1366, 768));
        QWidget *top = front();
        // The window manager hands the focus over in its own time: the page's window has it, and keeps it.
        int kept = 0;
        QVERIFY(QTest::qWaitFor([&] {
            if (QApplication::activeWindow() != top) {
                top->activateWindow();
                kept = 0;
            }
            return ++kept > 20;
        }));
        auto *ring = top->findChild<FocusRing *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(ring);
        QList<QWidget *> seen;
        for (int step = 0; step < 400; ++step) {
            QWidget *from = QApplication::focusWidget();
            QTest::keyClick(from ? from : top, Qt::Key_Tab);
            settle();
            QWidget *focused = QApplication::focusWidget();
            QVERIFY2(focused, "Tab leaves no control with the focus");
            // A date field takes Tab from one of its parts to the next before it lets the keys go.
            if (focused == from && qobject_cast<QAbstractSpinBox *>(focused))
                continue;
            if (seen.contains(focused))
                break;
            seen.append(focused);
            const QString name = tarnel::testing::widgetName(focused);
            QVERIFY2(focused->isVisible() && focused->window() == top,
                qPrintable(name + QStringLiteral(" is not on screen")));
            QVERIFY2(!tarnel::testing::shownRect(focused).isEmpty(),
                qPrintable(name + QStringLiteral(" takes the focus out of sight")));
            // An area around controls is scrolled by them: a turn of its own would only ring the whole area.
            if (auto *area = qobject_cast<QScrollArea *>(focused); area && area->widget()) {
                const QList<QWidget *> inside = area->widget()->findChildren<QWidget *>();
                QVERIFY2(std::none_of(inside.cbegin(), inside.cend(),
                             [](const QWidget *c) { return c->isVisible() && (c->focusPolicy() & Qt::TabFocus); }),
                    qPrintable(name + QStringLiteral(" takes a Tab turn of its own around its controls")));
            }
            const QString unseen = ringFault(focused);
            QVERIFY2(unseen.isEmpty(), qPrintable(name + QStringLiteral(" shows no ring that can be seen: ") + unseen));
            if (focused->property("tarnelOwnFocusRing").toBool())
                continue;
            QVERIFY2(ring->target() == focused, qPrintable(name + QStringLiteral(" shows no focus ring")));
            QVERIFY(ring->isVisible());
        }
        QVERIFY(!seen.isEmpty());
        for (QWidget *control : pressable(top)) {
            QVERIFY2(seen.contains(control),
                qPrintable(tarnel::testing::widgetName(control)
                    + QStringLiteral(" can be pressed with the pointer, and Tab never reaches it")));
        }
        // Tab follows the sidebar from its top: each entry below the one before, the user card after the entries.
        int lastEntry = -1;
        qsizetype lastEntryStop = -1;
        qsizetype firstCardStop = -1;
        auto *sidebar = top->findChild<Sidebar *>();
        for (qsizetype i = 0; i < seen.size(); ++i) {
            QWidget *stop = seen.at(i);
            if (qobject_cast<NavRow *>(stop)) {
                const int y = stop->mapTo(top, QPoint(0, 0)).y();
                QVERIFY2(
                    y > lastEntry, qPrintable(tarnel::testing::widgetName(stop) + QStringLiteral(" out of order")));
                lastEntry = y;
                lastEntryStop = i;
            } else if (sidebar && sidebar->userCard()->isAncestorOf(stop) && firstCardStop < 0) {
                firstCardStop = i;
            }
        }
        if (lastEntryStop >= 0 && firstCardStop >= 0)
            QVERIFY2(firstCardStop > lastEntryStop, "the user card comes before the sidebar's entries");
    }

    void returnAndEscape_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("action");
        QTest::newRow("Return on a sidebar entry opens it") << "phone"
                                                            << "sidebar";
        QTest::newRow("Return on a focused button presses it") << "summary"
                                                               << "button";
        QTest::newRow("Return in the password form submits it") << "pbx"
                                                                << "password";
        QTest::newRow("Return in the instance sign-in form submits it") << "connection"
                                                                        << "sign-in";
        QTest::newRow("Escape closes the line settings sheet") << "settings"
                                                               << "sheet";
        QTest::newRow("Return dials a number prepared on another page") << "contacts"
                                                                        << "prepared";
    }

    void returnAndEscape()
    {
        QFETCH(QString, page);
        QFETCH(QString, action);
        open(page, QSize(1366, 768));
        if (action == u"sidebar") {
            NavRow *row = w.window->findChild<Sidebar *>()->row(QStringLiteral("history"));
            QVERIFY(row);
            row->setFocus(Qt::TabFocusReason);
            QTest::keyClick(row, Qt::Key_Return);
            settle();
            QCOMPARE(w.phone().section(), QStringLiteral("history"));
        } else if (action == u"button") {
            // A period preset, then Return: the filters change as with a click.
            QPushButton *week = nullptr;
            for (QPushButton *button : w.window->findChildren<QPushButton *>()) {
                if (button->text() == u"Semana actual" && button->isVisible())
                    week = button;
            }
            QVERIFY(week);
            bool changed = false;
            QObject guard;
            QObject::connect(week, &QAbstractButton::clicked, &guard, [&changed] { changed = true; });
            week->setFocus(Qt::TabFocusReason);
            QTest::keyClick(week, Qt::Key_Return);
            QVERIFY(changed);
        } else if (action == u"password") {
            auto *account = w.window->findChild<AccountView *>();
            QVERIFY(account);
            account->setTab(AccountView::Tab::password);
            settle();
            account->currentPasswordField()->setText(QStringLiteral("una-clave-de-prueba"));
            account->newPasswordField()->setText(QStringLiteral("otra-clave-de-prueba-1"));
            account->confirmationField()->setText(QStringLiteral("otra-clave-de-prueba-2"));
            settle();
            QTest::keyClick(account->confirmationField(), Qt::Key_Return);
            settle();
            QCOMPARE(account->passwordError(), QStringLiteral("Las contraseñas nuevas no coinciden."));
        } else if (action == u"sign-in") {
            auto *connection = w.window->findChild<PBXConnectionView *>();
            QVERIFY(connection);
            bool attempted = false;
            QObject guard;
            w.pbx().busy.subscribe(&guard, [&attempted] { attempted = true; });
            QTest::keyClicks(connection->userField(), QStringLiteral("ana"));
            QTest::keyClicks(connection->passwordField(), QStringLiteral("una-clave-de-prueba"));
            settle();
            QVERIFY(connection->signInButton()->isEnabled());
            QTest::keyClick(connection->passwordField(), Qt::Key_Return);
            settle();
            QVERIFY(attempted);
        } else if (action == u"prepared") {
            // As "Preparar llamada" does: the number goes to the softphone, whose page opens.
            w.phone().profile.set(phonetest::manualLine());
            w.phone().registered.set(true);
            w.phone().engineRunning.set(true);
            w.phone().setDial(QStringLiteral("3001234567"));
            w.phone().section.set(QStringLiteral("phone"));
            settle();
            QWidget *focused = QApplication::focusWidget();
            QVERIFY(focused && panel() && (focused == panel() || panel()->isAncestorOf(focused)));
            QTest::keyClick(focused, Qt::Key_Return);
            settle();
            QCOMPARE(w.phone().callState(), QStringLiteral("dialing"));
        } else if (action == u"sheet") {
            QDialog *sheet = w.window->settingsSheet();
            QVERIFY(sheet && sheet->isVisible());
            QTest::keyClick(sheet->focusWidget() ? sheet->focusWidget() : sheet, Qt::Key_Escape);
            settle();
            QVERIFY(!w.window->state().settings());
            QVERIFY(!w.window->settingsSheet());
        }
    }

    void focusStaysInThePage_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a pressed button disables itself") << "disabled";
        QTest::newRow("right after sign-in") << "sign-in";
    }

    // The focus is never thrown to the sidebar's first stop when its control goes away under it: it moves on in the
    // page, as Tab would.
    void focusStaysInThePage()
    {
        QFETCH(QString, how);
        // With motion: a reloaded list or a new page is a moving picture for a while, its controls hidden.
        PBXTheme::setReduceMotion(false);
        open(how == u"sign-in" ? QStringLiteral("login") : QStringLiteral("history"), QSize(1366, 768));
        auto *top = w.window.get();
        if (how == u"disabled") {
            auto *board = top->findChild<HistoryBoard *>();
            QVERIFY(board);
            QAbstractButton *refresh = board->refreshButton();
            QVERIFY(QTest::qWaitFor([&] { return refresh->isEnabled(); }));
            refresh->setFocus(Qt::TabFocusReason);
            QCOMPARE(QApplication::focusWidget(), refresh);
            refresh->click();
            QVERIFY(!refresh->isEnabled());
        } else {
            QWidget *field = QApplication::focusWidget();
            QVERIFY(field);
            signIn(w.pbx(), everything, clinic);
            settle();
        }
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        auto *sidebar = top->findChild<Sidebar *>();
        QVERIFY(sidebar);
        QVERIFY2(!sidebar->isAncestorOf(focused) && focused != sidebar->collapseToggle(),
            qPrintable(tarnel::testing::widgetName(focused)));
    }

    // The window opens inside the screen's available area, its minimum below it, and comes back at the size,
    // place and maximised state the user left.
    void opensOnTheScreenAndKeepsItsPlace()
    {
        w.start();
        const QRect available = w.window->screen()->availableGeometry();
        QVERIFY2(available.contains(w.window->frameGeometry()),
            qPrintable(QStringLiteral("%1,%2 %3x%4 on %5,%6 %7x%8")
                           .arg(w.window->frameGeometry().x())
                           .arg(w.window->frameGeometry().y())
                           .arg(w.window->frameGeometry().width())
                           .arg(w.window->frameGeometry().height())
                           .arg(available.x())
                           .arg(available.y())
                           .arg(available.width())
                           .arg(available.height())));
        QVERIFY(w.window->minimumSizeHint().height() <= available.height());
        QVERIFY(w.window->minimumSizeHint().width() <= available.width());

        // Moved and made a little larger than its smallest size by the user.
        w.window->setGeometry(QRect(available.topLeft() + QPoint(3, 40), w.window->minimumSizeHint() + QSize(6, 10)));
        settle();
        const QRect placed = w.window->geometry();
        QVERIFY(placed.size() != w.window->minimumSizeHint());
        w.window.reset();
        w.open();
        QCOMPARE(w.window->geometry(), placed);

        w.window->showMaximized();
        // The window manager answers in its own time, which on a loaded machine can be seconds.
        // Its inside spans the screen: Qt may keep the frame's former side borders in frameGeometry() a while after
        // the window manager has taken them away.
        QVERIFY2(QTest::qWaitFor(
                     [&] { return w.window->isMaximized() && w.window->geometry().width() == available.width(); },
                     kWindowManagerWait),
            qPrintable(QStringLiteral("maximised %1, inside %2 wide, the screen's available area %3")
                           .arg(w.window->isMaximized())
                           .arg(w.window->geometry().width())
                           .arg(available.width())));
        settle();
        w.window.reset();
        w.open();
        QVERIFY(QTest::qWaitFor([&] { return w.window->isMaximized(); }, kWindowManagerWait));
    }

    void firstStartFramesTheWindowOnTheScreen_data()
    {
        QTest::addColumn<QSize>("screen");
        // The frame's bottom border asked of the window manager's theme; 0 keeps its own.
        QTest::addColumn<int>("bottomBorder");
        for (const QSize screen : {QSize(1366, 768), QSize(1280, 800), QSize(1280, 720)})
            QTest::newRow(qPrintable(sizeName(screen))) << screen << 0;
        for (const QSize screen : {QSize(1366, 768), QSize(1280, 720)})
            QTest::newRow(qPrintable(sizeName(screen) + QStringLiteral(", a thick bottom border"))) << screen << 16;
    }

    // The real program's first window on a desktop of that size: the window manager's whole frame, title bar and
    // bottom border included, lies inside the work area once the window has settled, so the window can be dragged
    // by its title and nothing of it is under the screen's edge.
    void firstStartFramesTheWindowOnTheScreen()
    {
        QFETCH(QSize, screen);
        QFETCH(int, bottomBorder);
        tarnel::test::PrivateDisplay desktop;
        if (const std::optional<QString> failure = desktop.start(screen, bottomBorder))
            QFAIL(qPrintable(*failure));
        QProcess app;
        tarnel::test::endWithTest(app);
        app.setProcessEnvironment(desktop.environment());
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(TARNEL_BINARY_DIR "/src/tarnel"), {});
        QVERIFY(app.waitForStarted());
        // The program's window that the window manager manages (it has a frame); Qt's own helper windows bear the
        // program's name too.
        QString window;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QList<QByteArray> ids
                             = desktop.run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Tarnel$"})
                                   .value_or(QByteArray())
                                   .split('\n');
                         for (const QByteArray &id : ids) {
                             const QString candidate = QString::fromLatin1(id.trimmed());
                             if (!candidate.isEmpty()
                                 && desktop.run(QStringLiteral("xprop"), {"-id", candidate, "_NET_FRAME_EXTENTS"})
                                        .value_or(QByteArray())
                                        .contains('='))
                                 window = candidate;
                         }
                         return !window.isEmpty() || app.state() != QProcess::Running;
                     },
                     30000)
                && !window.isEmpty(),
            "the window never showed");
        // The frame as the window manager draws it: the inside's place on the screen and size, and what the frame
        // adds around it.
        const auto frame = [&] {
            const QByteArray inside = desktop.run(QStringLiteral("xwininfo"), {"-id", window}).value_or(QByteArray());
            const QByteArray extents
                = desktop.run(QStringLiteral("xprop"), {"-id", window, "_NET_FRAME_EXTENTS"}).value_or(QByteArray());
            QMap<QByteArray, int> values;
            for (const QByteArray &line : inside.split('\n')) {
                if (const qsizetype colon = line.indexOf(':'); colon > 0)
                    values.insert(line.left(colon).trimmed(), line.mid(colon + 1).trimmed().toInt());
            }
            const QList<QByteArray> sides = extents.mid(extents.indexOf('=') + 1).split(',');
            if (sides.size() != 4 || !values.contains("Height"))
                return QRect();
            return QRect(
                values["Absolute upper-left X"], values["Absolute upper-left Y"], values["Width"], values["Height"])
                .adjusted(-sides[0].trimmed().toInt(), -sides[2].trimmed().toInt(), sides[1].trimmed().toInt(),
                    sides[3].trimmed().toInt());
        };
        // The work area as the window manager publishes it (the whole screen on this desktop without panels).
        QRect workArea(QPoint(0, 0), screen);
        const QList<QByteArray> area = desktop.run(QStringLiteral("xprop"), {"-root", "_NET_WORKAREA"})
                                           .value_or(QByteArray())
                                           .split('=')
                                           .last()
                                           .split(',');
        if (area.size() >= 4)
            workArea = QRect(area[0].trimmed().toInt(), area[1].trimmed().toInt(), area[2].trimmed().toInt(),
                area[3].trimmed().toInt());
        QRect outer;
        // The window settles where the program puts it once the window manager has framed it: the same frame seen
        // several times in a row, each look a round trip to the display server.
        QRect last;
        int same = 0;
        const bool inside = QTest::qWaitFor(
            [&] {
                outer = frame();
                same = outer == last ? same + 1 : 0;
                last = outer;
                return outer.height() > 0 && same >= 4 && workArea.contains(outer);
            },
            30000);
        QVERIFY2(inside,
            qPrintable(QStringLiteral("the frame %1,%2 %3x%4 on a screen of %5")
                           .arg(outer.x())
                           .arg(outer.y())
                           .arg(outer.width())
                           .arg(outer.height())
                           .arg(sizeName(screen))));
        if (bottomBorder > 0) {
            const QByteArray extents
                = desktop.run(QStringLiteral("xprop"), {"-id", window, "_NET_FRAME_EXTENTS"}).value_or(QByteArray());
            QVERIFY2(extents.split(',').last().trimmed().toInt() >= bottomBorder, extents.constData());
        }
        app.kill();
        app.waitForFinished();
    }
};

// The window is framed as on a user's desktop.
int main(int argc, char **argv)
{
    return windowtest::runFramed<TestWindowFit>(argc, argv);
}
#include "tst_windowfit.moc"
