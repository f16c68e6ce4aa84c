// The main window: login screen or workspace, the manual line, the text-size rebuild under an open sheet,
// the appearance, the announcements that follow the session, and animations that stop while nobody sees them.

#include "account/accountsettings.h"
#include "app/audiocheck.h"
#include "app/effects.h"
#include "app/frametimer.h"
#include "app/loginview.h"
#include "app/picturetransition.h"
#include "app/sheet.h"
#include "app/textscalesetting.h"
#include "app/websegmented.h"
#include "platform/platformfixture.h"
#include "window/workspace.h"
#include "windowfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QTest>

using namespace tarnel;
using namespace windowtest;

namespace {

// A sheet is a window-modal dialog of its own over the window (not drawn into the page under it), in the
// kit's look: the kit's sheet with the kit's buttons, none of the toolkit's default push buttons.
void isKitSheet(QDialog *sheet, QWidget *window)
{
    // A failed QVERIFY returns from this helper alone: the test is marked as failed, but the
    // caller goes on with its next line.
    QVERIFY(qobject_cast<Sheet *>(sheet));
    QVERIFY(sheet->isWindow());
    QCOMPARE(sheet->parentWidget(), window);
    QCOMPARE(sheet->windowModality(), Qt::WindowModal);
    // findChildren searches at any depth, so a push button nested in a group or a row of the sheet
    // fails here too.
    QVERIFY(sheet->findChildren<QPushButton *>().isEmpty());
    const QList<QAbstractButton *> buttons = sheet->findChildren<QAbstractButton *>();
    QVERIFY(!buttons.isEmpty());
    for (QAbstractButton *button : buttons) {
        if (qobject_cast<QCheckBox *>(button))
            continue;
        // Only a direct child of the sheet must carry the kit's button effect; a button deeper
        // down passes by the second half of the condition. The button's text is the failure
        // message, to tell which one it was.
        QVERIFY2(qobject_cast<ButtonStyleEffect *>(button->graphicsEffect()) || button->parentWidget() != sheet,
            qPrintable(button->text()));
    }
}

} // namespace

// Qt Test calls init and cleanup around every test function and once more for each data row, so
// each case begins without a window and calls w.start() itself. A case that needs a stored setting
// writes it in the callable it gives to w.start(); the others call it bare.
class TestPhoneWindow : public QObject {
    Q_OBJECT
private:
    WindowSetup w;

private Q_SLOTS:
    // Motion is off by default so that the checks need not wait for animations. The two tests
    // about animation switch it back on themselves.
    void init() { PBXTheme::setReduceMotion(true); }
    void cleanup()
    {
        // Runs after a failed check as well, since that only leaves the test function. The theme's
        // values are static and outlive the window, so whatever a test set there would otherwise
        // reach the next one.
        w.stop();
        PBXTheme::setReduceMotion(false);
        PBXTheme::setColorScheme(std::nullopt);
    }

    void firstStart()
    {
        w.start();
        QVERIFY(w.window->showsLogin());
        QVERIFY(qobject_cast<LoginView *>(w.window->content()));
        QCOMPARE(w.window->windowTitle(), QStringLiteral("Tarnel"));
        QCOMPARE(w.window->state().appearance(), AppearanceChoice(AppearanceChoice::light));
        QCOMPARE(PBXTheme::colorScheme(), std::optional<ColorScheme>(ColorScheme::light));
        QCOMPARE(w.window->contentIdentity(), QStringLiteral("text-1.0"));
        QVERIFY(!w.window->state().collapsed());
        // The expected size is computed from the screen the test runs on, so the check holds on a
        // small screen too.
        QVERIFY(!w.window->state().manualLine());
        // The content's smallest size, as far as the screen allows.
        QCOMPARE(w.window->centralWidget()->minimumSize(),
            PhoneWindow::minimumContentFor(w.window->screen()->availableGeometry().size()));
        QCOMPARE(PhoneWindow::minimumContentFor(QSize(1920, 1080)), PhoneWindow::minimumContentSize);
        // On a 720 pixel high screen the content has to give up height: what remains plus the
        // allowance for the frame may not pass 720.
        QVERIFY(PhoneWindow::minimumContentFor(QSize(1280, 720)).height() + PhoneWindow::kFrameAllowance <= 720);
    }

    void firstPlaceInsideTheFrame_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<bool>("placed");
        // The margins in the rows are left, top, right, bottom. With the minimum of 920x709 used
        // below, the first row's frame needs 922x734 in all, which fits in 1280x800.
        const QRect laptop(0, 0, 1280, 800);
        QTest::newRow("title bar and borders") << laptop << QMargins(1, 20, 1, 5) << true;
        // The tightest row that still gets a place: the minimum height of 709 plus 20 and 5 of
        // frame is 734, and 736 are available. The area begins at y = 32, so a place computed from
        // 0 would fail the containment check.
        QTest::newRow("below a panel") << QRect(0, 32, 1366, 736) << QMargins(1, 20, 1, 5) << true;
        QTest::newRow("no frame yet") << laptop << QMargins() << false;
        // What the window measures while the window manager's new frame is still 1x1 around it.
        QTest::newRow("frame still being built") << laptop << QMargins(0, 0, -1199, -719) << false;
        // Sized, but the window not yet moved into it.
        QTest::newRow("window at the frame's corner") << laptop << QMargins(0, 0, 2, 25) << false;
        // 709 plus 30 and 4 makes 743 of 800, and 920 plus 4 and 4 makes 928 of 1280.
        QTest::newRow("thick frame") << laptop << QMargins(4, 30, 4, 4) << true;
        // The top margin alone takes the 720 pixels of the screen, which leaves nothing for a
        // content of at least 709, so no place may be returned.
        QTest::newRow("frame larger than the screen") << QRect(0, 0, 1280, 720) << QMargins(1, 720, 1, 0) << false;
    }

    // The first window's place once the window manager reports its frame: the whole frame on the screen, and no
    // place at all from a frame that is not there yet.
    void firstPlaceInsideTheFrame()
    {
        QFETCH(QRect, available);
        QFETCH(QMargins, frame);
        QFETCH(bool, placed);
        const QSize minimum(920, 709);
        const std::optional<QRect> place
            = PhoneWindow::placeFramed(available, frame, PhoneWindow::defaultSize, minimum);
        QCOMPARE(place.has_value(), placed);
        // Rows that expect no place end here; the checks below read the rectangle.
        if (!place)
            return;
        // The returned top left is the frame's corner while the returned size is the content's, so
        // the margins are added to the size only: 920x709 with margins 1, 20, 1, 5 covers 922x734
        // from that corner.
        QVERIFY(available.contains(QRect(place->topLeft(), place->size().grownBy(frame))));
        // Fitting the frame on the screen may shrink the default size, but not below the minimum.
        QVERIFY(place->width() >= minimum.width() && place->height() >= minimum.height());
    }

    void screenChoice_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("manualLine");
        QTest::addColumn<bool>("login");
        QTest::newRow("nobody, no manual line") << false << false << true;
        QTest::newRow("manual line") << false << true << false;
        QTest::newRow("signed in") << true << false << false;
        QTest::newRow("signed in with a stale manual line") << true << true << false;
    }

    void screenChoice()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, manualLine);
        QFETCH(bool, login);
        // The flag is written on every row, false included, so no row depends on a value left in
        // the settings.
        w.start([&] { QSettings().setValue(QStringLiteral("pbxManualLine"), manualLine); });
        if (signedIn)
            signIn(w.pbx(), {QStringLiteral("phone.use")});
        settle();
        // The three checks say one thing from different sides: either the login view is the
        // content and there is no workspace, or the reverse.
        QCOMPARE(w.window->showsLogin(), login);
        QCOMPARE(qobject_cast<LoginView *>(w.window->content()) != nullptr, login);
        QCOMPARE(w.window->workspace() != nullptr, !login);
        // A platform user replaces the manual line.
        if (signedIn)
            QVERIFY(!w.window->state().manualLine());
    }

    void manualLineOpensWorkspaceAndSettings()
    {
        w.start();
        auto *login = qobject_cast<LoginView *>(w.window->content());
        QVERIFY(login);
        // Emits the view's own signal in place of a click, so the test does not depend on how the
        // login screen lays out its controls.
        Q_EMIT login->manualLineRequested();
        settle();
        QVERIFY(w.window->workspace());
        QVERIFY(w.window->state().manualLine());
        QVERIFY(w.window->state().settings());
        // A guarded pointer, because the check after closing is that the sheet was deleted and not
        // merely hidden.
        QPointer<QDialog> sheet = w.window->settingsSheet();
        QVERIFY(qobject_cast<AccountSettings *>(sheet.data()));
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        // Closing the sheet leaves the workspace.
        qobject_cast<AccountSettings *>(sheet.data())->doneButton()->click();
        settle();
        QVERIFY(!sheet);
        QVERIFY(!w.window->state().settings());
        QVERIFY(w.window->workspace());
        // The choice is stored, which is what lets the next start open the workspace directly, as
        // the "manual line" row of screenChoice does.
        QVERIFY(QSettings().value(QStringLiteral("pbxManualLine")).toBool());
    }

    void animationsStopWhileNobodySeesThem_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("sign-in screen") << false;
        QTest::newRow("workspace, line registered") << true;
    }

    void animationsStopWhileNobodySeesThem()
    {
        QFETCH(bool, signedIn);
        // init() switched motion off; it has to be on before the window starts, or there would be
        // no running timers to count.
        PBXTheme::setReduceMotion(false);
        w.start();
        if (signedIn) {
            signIn(w.pbx(), {QStringLiteral("phone.use")});
            // Set by hand on the model, so the registered state is shown without a telephone
            // server.
            w.phone().registered.set(true);
            settle();
            QVERIFY(w.window->workspace());
        }
        // Timers of the frame clocks: the brand mark, the level bars, the live markers...
        const auto running
            = [] { return FrameTimer::running(FrameTimer::calm) + FrameTimer::running(FrameTimer::smooth); };
        // Without this baseline the zeros below would also hold for a window that never animates.
        QVERIFY(running() > 0);
        w.window->showMinimized();
        // Read with no event loop turn in between, so the timers must stop while the window is
        // being minimised and not some time later. The same goes for the checks that follow.
        QCOMPARE(running(), 0);
        w.window->showNormal();
        QVERIFY(running() > 0);
        w.window->hide();
        QCOMPARE(running(), 0);
        w.window->show();
        QVERIFY(running() > 0);
    }

    void signOutAfterManualLineShowsLogin()
    {
        w.start([] { QSettings().setValue(QStringLiteral("pbxManualLine"), true); });
        QVERIFY(w.window->workspace());
        signIn(w.pbx(), {QStringLiteral("phone.use")});
        settle();
        // Signing in must clear the stored flag. If it stayed up, signing out would lead back to
        // the manual line's workspace instead of the login screen.
        QVERIFY(!w.window->state().manualLine());
        QVERIFY(w.window->workspace());
        signOut(w.pbx());
        settle();
        QVERIFY(w.window->showsLogin());
        QVERIFY(qobject_cast<LoginView *>(w.window->content()));
    }

    void sheetFlagsPresentAndDismiss()
    {
        w.start([] { QSettings().setValue(QStringLiteral("pbxManualLine"), true); });
        // The real sheet, over no devices at all.
        w.window->setAudioCheckFactory([](QWidget *parent) { return new AudioCheckView(AudioCheckSystem{}, parent); });
        // The flag and the sheet follow each other: raising it opens the sheet before set()
        // returns, and closing the sheet lowers it.
        w.window->state().audioCheck.set(true);
        QPointer<QDialog> audio = w.window->audioCheckSheet();
        QVERIFY(audio && audio->isVisible());
        isKitSheet(audio, w.window.get());
        // The way Escape closes a dialog, so the flag must fall without any button being pressed.
        audio->reject();
        settle();
        QVERIFY(!w.window->state().audioCheck());
        // Lowering the flag closes the sheet too.
        w.window->state().settings.set(true);
        QPointer<QDialog> settings = w.window->settingsSheet();
        QVERIFY(settings && settings->isVisible());
        QVERIFY(settings->isWindow());
        QCOMPARE(settings->windowModality(), Qt::WindowModal);
        w.window->state().settings.set(false);
        settle();
        // Either outcome will do: the sheet already deleted, or still there but hidden.
        QVERIFY(!settings || !settings->isVisible());
    }

    void contentIdentity_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("identity");
        // The number keeps at least one decimal and no needless zeros: 1.0 and 2.0 keep theirs,
        // while 1.12 shows both of its digits.
        QTest::newRow("normal") << 1.0 << "text-1.0";
        QTest::newRow("large") << 1.12 << "text-1.12";
        QTest::newRow("larger") << 1.25 << "text-1.25";
        QTest::newRow("largest") << 1.4 << "text-1.4";
        QTest::newRow("small") << 0.9 << "text-0.9";
        QTest::newRow("two") << 2.0 << "text-2.0";
    }

    void contentIdentity()
    {
        QFETCH(double, scale);
        QFETCH(QString, identity);
        QCOMPARE(PhoneWindow::contentIdentity(scale), identity);
    }

    void textScaleRebuildsUnderTheOpenSheet()
    {
        w.start([] { QSettings().setValue(QStringLiteral("pbxManualLine"), true); });
        w.phone().setDial(QStringLiteral("3001234"));
        w.window->state().settings.set(true);
        auto *sheet = qobject_cast<AccountSettings *>(w.window->settingsSheet());
        QVERIFY(sheet);
        // Turns null when the old content is deleted, which is how the rebuild is recognised
        // below.
        QPointer<QWidget> before = w.window->content();

        // The sheet's "Grande".
        Q_EMIT sheet->textSizeControl()->selectionWritten(1.12);
        settle();
        QCOMPARE(QSettings().value(QStringLiteral("pbxTextScale")).toDouble(), 1.12);
        QCOMPARE(w.window->contentIdentity(), QStringLiteral("text-1.12"));
        QVERIFY(!before);
        QVERIFY(w.window->workspace());
        // The same object as before, so the open sheet was kept while the content under it was
        // replaced.
        QCOMPARE(w.window->settingsSheet(), sheet);
        QVERIFY(sheet->isVisible());
        // What the user typed lives in the model, not in the rebuilt widgets.
        QCOMPARE(w.phone().dial(), QStringLiteral("3001234"));

        // The same size again rebuilds nothing.
        QPointer<QWidget> current = w.window->content();
        // Goes through the shared setting this time, with the value it already holds.
        TextScaleSetting::shared().set(1.12);
        settle();
        QVERIFY(current);
        QCOMPARE(w.window->content(), current.data());
    }

    void appearance_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<ColorScheme>("desktop");
        QTest::addColumn<ColorScheme>("shown");
        // In the light and dark rows the desktop says the opposite, so the right result can only
        // come from the user's choice.
        QTest::newRow("light") << int(AppearanceChoice::light) << ColorScheme::dark << ColorScheme::light;
        QTest::newRow("dark") << int(AppearanceChoice::dark) << ColorScheme::light << ColorScheme::dark;
        QTest::newRow("system follows a dark desktop")
            << int(AppearanceChoice::system) << ColorScheme::dark << ColorScheme::dark;
        QTest::newRow("system follows a light desktop")
            << int(AppearanceChoice::system) << ColorScheme::light << ColorScheme::light;
    }

    void appearance()
    {
        QFETCH(int, choice);
        QFETCH(ColorScheme, desktop);
        QFETCH(ColorScheme, shown);
        w.start();
        // Plays the part of the desktop's preference, so the result does not depend on the machine
        // running the test.
        PBXTheme::setDesktopScheme(desktop);
        w.window->state().appearance.set(AppearanceChoice(AppearanceChoice::Case(choice)));
        QCOMPARE(PBXTheme::scheme(), shown);
        // The whole application is restyled at once.
        QCOMPARE(QApplication::palette().color(QPalette::Window), PBXTheme::background.resolve(shown));
        QCOMPARE(QSettings().value(QStringLiteral("pbxAppearance")).toString(),
            AppearanceChoice(AppearanceChoice::Case(choice)).rawValue());
        // cleanup() resets the motion and the colour scheme but not this value, so it is put back
        // here.
        PBXTheme::setDesktopScheme(ColorScheme::light);
    }

    // The day/night switch recolours the whole window in one cross-fade, at once under reduce motion; at rest
    // nothing is left over the window.
    void appearanceRecolours_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("animated") << false;
        QTest::newRow("reduce motion") << true;
    }
    void appearanceRecolours()
    {
        QFETCH(bool, reduceMotion);
        w.start();
        QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
        settle();
        // Any fade from the start must be over first; otherwise the one looked for below could be
        // a leftover.
        QTRY_COMPARE(PictureTransition::running(), 0);
        PBXTheme::setReduceMotion(reduceMotion);
        // The guard runs on every way out, including an early return from a failed check.
        const auto restore = qScopeGuard([] {
            PBXTheme::setReduceMotion(false);
            PBXTheme::setColorScheme(std::nullopt);
        });
        w.window->state().appearance.set(AppearanceChoice(AppearanceChoice::dark));
        QCOMPARE(PBXTheme::scheme(), ColorScheme::dark);
        // Looked at directly after the change: animated, a transition must already lie over the
        // content; under reduce motion none may have been made.
        QCOMPARE(PictureTransition::of(w.window->centralWidget()) != nullptr, !reduceMotion);
        QTRY_COMPARE(PictureTransition::running(), 0);
        QCOMPARE(w.window->centralWidget()->graphicsEffect(), nullptr);
        // A finished fade must also have given its frame timer back, or the window would keep
        // waking up while nothing moves.
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
    }

    void announcementsFollowTheSession()
    {
        // The window's client signs in against a platform with one announcement.
        testing::TestPlatform server;
        fixture::routeSignIn(server);
        server.route("GET", "/api/announcements/active",
            testing::Reply::json(200, QByteArray("[{\"id\":\"a1\",\"message\":\"  Mantenimiento a las 18:00 \"}]")));
        w.start();
        // This sign-in goes through the platform's routes, unlike the signIn() of the other tests,
        // which is handed a list of permissions.
        QVERIFY(fixture::signIn(w.pbx(), server));
        settle();
        // Two waits, for two steps: the request reaching the platform, then its answer arriving in
        // the model.
        QTRY_VERIFY(!server.requests("GET", "/api/announcements/active").isEmpty());
        QTRY_COMPARE(w.pbx().announcements->size(), 1);
        // Signed out, the announcements are gone.
        testing::awaitTask(w.pbx().logout());
        settle();
        QVERIFY(w.pbx().announcements->isEmpty());
    }
};

QTEST_MAIN(TestPhoneWindow)
#include "tst_phonewindow.moc"
