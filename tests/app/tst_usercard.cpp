/*
 * Drives a UserCard through a phone model and a WindowState, then checks the texts, colours,
 * buttons and layout it ends up with. The card tests set properties on those two objects, let
 * phonetest::settle() run so that the change reaches the widgets, and then read the card's
 * accessors; a check moved ahead of the settle may still see the old state. The rules that need no
 * widget, such as the title, the status colour and the initials, are called directly with tables
 * of input. The environment is reset before every row, so no row builds on the model of another.
 */
#include "app/frametimer.h"
#include "app/iconbutton.h"
#include "app/picturetransition.h"
#include "app/statusdot.h"
#include "app/useravatar.h"
#include "app/usercard.h"
#include "app/windowstate.h"
#include "chromefixture.h"
#include "models/appversion.h"
#include "support/motioncount.h"

#include <QLabel>
#include <QTest>

using namespace tarnel;
using namespace chrometest;

// Test columns travel through QVariant, so the pointer type has to be declared as a meta type.
// With a pointer, a row can name a PBXTheme token itself.
Q_DECLARE_METATYPE(const ThemeColor *)

namespace {

// Fills just the label and the user name, the two fields the texts() table varies; the rest of the
// profile keeps its defaults.
SIPProfile line(const QString &label, const QString &username)
{
    SIPProfile profile;
    profile.label = label;
    profile.username = username;
    return profile;
}

// Every user made here has the same id, so rows differ by name and role alone.
PBXUser user(const QString &name, const QString &role)
{
    PBXUser u;
    u.id = QStringLiteral("u1");
    u.name = name;
    u.role = role;
    return u;
}

// The colour a widget and its children draw at a point, over nothing: grab() would fill a widget's window background
// first, which a child on screen never draws (the sidebar shows through).
QColor drawnAt(QWidget *widget, const QPoint &point)
{
    // The image is sized in device pixels while render() keeps drawing in logical ones, so the
    // point has to be scaled as well: at a ratio of 2 the point (10, 8) is read from pixel (20,
    // 16).
    const qreal dpr = widget->devicePixelRatioF();
    QImage image(widget->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // A new QImage holds uninitialised memory. Clearing it to transparent is what lets a caller
    // take alpha 0 to mean that nothing was drawn at the point.
    image.fill(Qt::transparent);
    // Passing DrawChildren alone replaces the default flags, which also contain
    // DrawWindowBackground.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(QPoint(int(point.x() * dpr), int(point.y() * dpr)));
}

} // namespace

// Qt Test runs the private slots in order of declaration. A slot whose name ends in _data fills
// the table that its namesake fetches one row at a time, and init() and cleanup() run around each
// row, not just around each function.
class TestUserCard : public QObject {
    Q_OBJECT
private:
    // Shared by all the tests of the class. A test that needs a model takes it from here, before
    // it builds the card that refers to it.
    phonetest::Environment env;

private Q_SLOTS:
    void init() { env.reset(); }
    // Runs after a failed row too, so a row that turned reduce motion on cannot pass it on to the
    // next.
    void cleanup() { PBXTheme::setReduceMotion(false); }

    // Signed out, the title comes from the line's label; signed in, it is the user's name and the
    // label is ignored, as in the admin rows where "Mi línea" appears nowhere in the result. In
    // both cases the extension is added only when there is a user name, and without one the
    // separator goes as well.
    void texts_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("avatarName");
        QTest::newRow("manual line") << false << ""
                                     << "Mi línea"
                                     << "1001"
                                     << "Mi línea"
                                     << "Línea manual · Ext. 1001"
                                     << "Mi línea";
        // With no label the title falls back to a fixed text, but the avatar's name stays empty
        // and does not take the fallback; initials_data() shows what an empty name yields.
        QTest::newRow("manual line without label") << false << ""
                                                   << ""
                                                   << "1001"
                                                   << "Sin cuenta"
                                                   << "Línea manual · Ext. 1001"
                                                   << "";
        QTest::newRow("manual line without user name") << false << ""
                                                       << "Casa"
                                                       << ""
                                                       << "Casa"
                                                       << "Línea manual"
                                                       << "Casa";
        QTest::newRow("admin with extension") << true << "admin"
                                              << "Mi línea"
                                              << "201"
                                              << "Ana Pérez"
                                              << "Administrador · Ext. 201"
                                              << "Ana Pérez";
        QTest::newRow("admin without extension") << true << "admin"
                                                 << "Mi línea"
                                                 << ""
                                                 << "Ana Pérez"
                                                 << "Administrador"
                                                 << "Ana Pérez";
        // A role other than admin is shown as its own word with a capital first letter:
        // "coordinador" becomes "Coordinador".
        QTest::newRow("other role") << true << "coordinador"
                                    << ""
                                    << "305"
                                    << "Ana Pérez"
                                    << "Coordinador · Ext. 305"
                                    << "Ana Pérez";
    }

    void texts()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, role);
        QFETCH(QString, label);
        QFETCH(QString, username);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, avatarName);
        // The helpers tell a manual line from an account by whether the optional holds a user, not
        // by empty fields in it.
        const std::optional<PBXUser> who
            = signedIn ? std::optional(user(QStringLiteral("Ana Pérez"), role)) : std::nullopt;
        const SIPProfile profile = line(label, username);
        // The static helpers are checked first and the built card afterwards with the same input,
        // which separates a wrong text rule from a wrong connection to the model.
        QCOMPARE(UserCard::title(who, profile), title);
        QCOMPARE(UserCard::subtitle(who, profile), subtitle);
        QCOMPARE(UserCard::avatarName(who, profile), avatarName);

        auto phone = env.model();
        WindowState window;
        // Profile and user are in the model before the card exists, and nothing settles before the
        // checks, so the constructor has to pick up the current values by itself.
        phone->profile.set(profile);
        if (signedIn)
            phone->pbx().user.set(who);
        UserCard card(*phone, window);
        QCOMPARE(card.titleText(), title);
        QCOMPARE(card.subtitleText(), subtitle);
    }

    // The rows give the order of precedence. A call wins over everything, so all three flags set
    // yields warn; registered wins over a merely running engine; an engine running without
    // registration is warn again, and dim is left for when all are off.
    void statusColour_data()
    {
        QTest::addColumn<bool>("inCall");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("engineRunning");
        QTest::addColumn<const ThemeColor *>("colour");
        QTest::newRow("call") << true << true << true << &PBXTheme::warn;
        QTest::newRow("registered") << false << true << true << &PBXTheme::ok;
        QTest::newRow("starting") << false << false << true << &PBXTheme::warn;
        QTest::newRow("stopped") << false << false << false << &PBXTheme::dim;
    }

    void statusColour()
    {
        QFETCH(bool, inCall);
        QFETCH(bool, registered);
        QFETCH(bool, engineRunning);
        QFETCH(const ThemeColor *, colour);
        QVERIFY(UserCard::statusColor(inCall, registered, engineRunning) == *colour);
    }

    // Takes one card from disconnected to registered, into a call and back, to show that it
    // follows later changes and not just the values it was built with.
    void statusFollowsTheLine()
    {
        auto phone = env.model();
        WindowState window;
        UserCard card(*phone, window);
        card.show();
        QCOMPARE(card.statusText(), QStringLiteral("Sin conectar"));
        QVERIFY(card.statusDot()->color() == PBXTheme::dim);
        // Not registered: the dot does not pulse.
        QVERIFY(!card.statusDot()->pulse()->isActive());

        // Text and colour have separate sources: the text is whatever registration holds, while
        // the dot goes by the two flags. All three are set before the single settle, so the card
        // is checked in its final state only.
        phone->engineRunning.set(true);
        phone->registration.set(QStringLiteral("Disponible"));
        phone->registered.set(true);
        phonetest::settle();
        QCOMPARE(card.statusText(), QStringLiteral("Disponible"));
        QVERIFY(card.statusDot()->color() == PBXTheme::ok);
        QVERIFY(card.statusDot()->pulse()->isActive());

        phone->callState.set(QStringLiteral("active"));
        phonetest::settle();
        QCOMPARE(card.statusText(), QStringLiteral("En llamada"));
        QVERIFY(card.statusDot()->color() == PBXTheme::warn);

        // Ending the call brings the registration text back without setting it again, so the call
        // text only covers it for the time being.
        phone->callState.set(QStringLiteral("idle"));
        phonetest::settle();
        QCOMPARE(card.statusText(), QStringLiteral("Disponible"));
    }

    // A new status text morphs from the old one, unless reduce motion is on; at rest the pill shows the new text with
    // nothing left over it.
    void statusTextMorphs_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("animated") << false;
        QTest::newRow("reduce motion") << true;
    }
    void statusTextMorphs()
    {
        QFETCH(bool, reduceMotion);
        auto phone = env.model();
        WindowState window;
        UserCard card(*phone, window);
        card.show();
        // The change has to happen on a window that is really on screen, so the test waits for
        // exposure before touching the text.
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        PBXTheme::setReduceMotion(reduceMotion);
        testing::MotionCount motions;
        // The count begins right before the text change, so it covers that one change: 1 when
        // animated, 0 under reduce motion.
        motions.watch(card.statusPill()->parentWidget());
        phone->registration.set(QStringLiteral("Disponible"));
        phonetest::settle();
        QCOMPARE(motions.count(), reduceMotion ? 0 : 1);
        // A morph takes time, so this polls until no transition is running. The checks after it
        // describe the pill at rest and could fail if they ran earlier.
        QTRY_COMPARE(PictureTransition::running(), 0);
        QCOMPARE(card.statusText(), QStringLiteral("Disponible"));
        QCOMPARE(card.statusPill()->graphicsEffect(), nullptr);
        // No smooth frame timer may keep ticking once the morph is over.
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
    }

    void buttonsWithoutUser()
    {
        auto phone = env.model();
        WindowState window;
        // Starts as true so that the click on the sign-in button at the end has something to turn
        // off; that flag is how the click is observed.
        window.manualLine.set(true);
        UserCard card(*phone, window);
        card.show();
        QVERIFY(card.settingsButton()->isVisible());
        QVERIFY(card.signInButton()->isVisible());
        QVERIFY(!card.signOutButton()->isVisible());
        QCOMPARE(card.settingsButton()->toolTip(), QStringLiteral("Ajustes"));
        QCOMPARE(card.signInButton()->accessibleName(), QStringLiteral("Iniciar sesión"));
        QVERIFY(card.signInButton()->isEnabled());

        // Without a user the account button does nothing.
        QTest::mouseClick(card.accountButton(), Qt::LeftButton);
        QCOMPARE(phone->section.get(), QStringLiteral("phone"));
        QCOMPARE(card.accountButton()->toolTip(), QStringLiteral("Mi cuenta: foto, datos y contraseña"));

        QTest::mouseClick(card.settingsButton(), Qt::LeftButton);
        QVERIFY(window.settings.get());

        // A running engine blocks signing in. It has to be stopped and settled before the click
        // below, because a disabled button ignores the mouse.
        phone->engineRunning.set(true);
        phonetest::settle();
        QVERIFY(!card.signInButton()->isEnabled());
        phone->engineRunning.set(false);
        phonetest::settle();
        QTest::mouseClick(card.signInButton(), Qt::LeftButton);
        QVERIFY(!window.manualLine.get());
    }

    // Every blocking condition is tried alone with the other two at rest, so a failing row points
    // at one cause. An incoming call blocks just like an active one.
    void signOutEnabled_data()
    {
        QTest::addColumn<QString>("callState");
        QTest::addColumn<bool>("formDirty");
        QTest::addColumn<bool>("workspaceDirty");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("idle") << "idle" << false << false << true;
        QTest::newRow("ringing") << "incoming" << false << false << false;
        QTest::newRow("in a call") << "active" << false << false << false;
        QTest::newRow("unsaved form") << "idle" << true << false << false;
        QTest::newRow("unsaved workspace") << "idle" << false << true << false;
    }

    void signOutEnabled()
    {
        QFETCH(QString, callState);
        QFETCH(bool, formDirty);
        QFETCH(bool, workspaceDirty);
        QFETCH(bool, enabled);
        auto phone = env.model();
        WindowState window;
        // The user is signed in before the card is built, while the call state and the dirty flags
        // change afterwards, so the button has to react to updates.
        signIn(phone->pbx(), {}, {}, QStringLiteral("admin"));
        UserCard card(*phone, window);
        card.show();
        phone->callState.set(callState);
        phone->formDirty.set(formDirty);
        phone->workspaceDirty.set(workspaceDirty);
        phonetest::settle();
        QVERIFY(!card.signInButton()->isVisible());
        QVERIFY(card.signOutButton()->isVisible());
        QCOMPARE(card.signOutButton()->isEnabled(), enabled);
        // A greyed button says what holds it; its name stays the action's.
        QCOMPARE(card.signOutButton()->toolTip(),
            enabled ? QStringLiteral("Cerrar sesión")
                    : QStringLiteral("Termina la llamada y guarda los cambios antes de cerrar sesión."));
        QCOMPARE(card.signOutButton()->accessibleName(), QStringLiteral("Cerrar sesión"));
    }

    void accountButtonOpensTheAccountPage()
    {
        auto phone = env.model();
        WindowState window;
        signIn(phone->pbx(), {});
        UserCard card(*phone, window);
        card.show();
        QTest::mouseClick(card.accountButton(), Qt::LeftButton);
        QCOMPARE(phone->section.get(), QStringLiteral("pbx"));
        // The click has already changed the section at this point; the button's background follows
        // it and is looked at after the settle.
        phonetest::settle();
        // The open account page keeps the button's soft background.
        const QColor behind = drawnAt(card.accountButton(), QPoint(card.accountButton()->width() - 4, 8));
        // QColor::rgb() always reports full alpha, so this compares the colour channels alone. A
        // point with nothing drawn would read as black and not match.
        QCOMPARE(behind.rgb(), PBXTheme::soft.resolve().rgb());
        phone->section.set(QStringLiteral("phone"));
        phonetest::settle();
        QVERIFY(drawnAt(card.accountButton(), QPoint(card.accountButton()->width() - 4, 8)).alpha() == 0);
    }

    void collapsedForm()
    {
        auto phone = env.model();
        WindowState window;
        signIn(phone->pbx(), {});
        UserCard card(*phone, window);
        card.show();
        QCOMPARE(card.versionText(), AppVersion::label());
        QVERIFY(card.statusPill()->isVisible());
        QVERIFY(card.versionText().startsWith(QStringLiteral("Linux ")));

        // Collapsing swaps the version for its short form and hides the pill, yet the dot stays
        // visible, so the line's status can still be seen.
        window.collapsed.set(true);
        phonetest::settle();
        QCOMPARE(card.versionText(), AppVersion::shortVersion());
        QVERIFY(!card.statusPill()->isVisible());
        QVERIFY(card.statusDot()->isVisible());
        QVERIFY(card.settingsButton()->isVisible());
        QVERIFY(card.signOutButton()->isVisible());
        // The buttons stack in one column.
        QTRY_VERIFY(card.signOutButton()->y() > card.settingsButton()->y());
    }

    void textsTakeTheirThemeColours()
    {
        // The labels sit inside the account button: they must still draw in their own tokens.
        PBXTheme::setColorScheme(ColorScheme::dark);
        auto phone = env.model();
        WindowState window;
        signIn(phone->pbx(), {}, {}, QStringLiteral("admin"));
        UserCard card(*phone, window);
        card.show();
        // Finds a label by the text it shows and reads the colour from its palette through its
        // foreground role, which avoids depending on how glyphs are rendered.
        const auto colourOf = [&card](const QString &text) {
            for (QLabel *label : card.findChildren<QLabel *>()) {
                if (label->text() == text)
                    return label->palette().color(label->foregroundRole()).rgb();
            }
            // No opaque colour equals 0, since rgb() sets the alpha bits, so a label that is not
            // found fails the comparison.
            return QRgb(0);
        };
        QCOMPARE(colourOf(card.titleText()), PBXTheme::ink.resolve(ColorScheme::dark).rgb());
        QCOMPARE(colourOf(card.subtitleText()), PBXTheme::muted.resolve(ColorScheme::dark).rgb());
        // The labels already on screen have to change with the scheme; there is no settle between
        // the switch and the check.
        PBXTheme::setColorScheme(ColorScheme::light);
        QCOMPARE(colourOf(card.titleText()), PBXTheme::ink.resolve(ColorScheme::light).rgb());
        // Lifts the forced scheme here, as cleanup() resets reduce motion only.
        PBXTheme::setColorScheme(std::nullopt);
    }

    // Takes the first letter of each of the first two words, in upper case. Words are split at
    // spaces, and empty pieces between or around them do not count.
    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("two words") << "Ana Pérez"
                                   << "AP";
        // The third word is dropped: "ana maría pérez" gives A and M, not A and P.
        QTest::newRow("three words") << "ana maría pérez"
                                     << "AM";
        QTest::newRow("runs of spaces") << "  ana    pérez  "
                                        << "AP";
        QTest::newRow("one word") << "soporte"
                                  << "S";
        QTest::newRow("accented") << "álvaro"
                                  << "Á";
        // The letter and its combining accent are two code units but one visible character. They
        // stay together, where taking one QChar would lose the accent.
        QTest::newRow("combining accent") << QStringLiteral("a\u0301lvaro") << QStringLiteral("A\u0301");
        QTest::newRow("tab is no separator") << "ana\tpérez"
                                             << "A";
        // A name with no word in it, whether empty or only spaces, gives a fixed pair of letters,
        // so the avatar is not left blank.
        QTest::newRow("empty") << ""
                               << "PB";
        QTest::newRow("only spaces") << "   "
                                     << "PB";
    }

    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        QCOMPARE(UserAvatar::initials(name), initials);
    }
};

// Creates the QApplication that widgets need and runs the slots. The class is declared in a source
// file, so its moc output has to be included below.
QTEST_MAIN(TestUserCard)
#include "tst_usercard.moc"
