// The sign-in screen over the real phone model: its own rules (focus, Return, stale state, the remember
// preference, the disabled form) and the sign-in against two test platforms standing for the built-in instances.

#include "app/loginview.h"
#include "app/pbxtheme.h"
#include "phone/sessionfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace tarnel;
using namespace phonetest;

namespace {

// The tests write these preference keys directly to prepare a state, and read them back to see
// what the screen stored.
const QString lastUserKey = QStringLiteral("pbxLastLoginUser");
const QString rememberKey = QStringLiteral("pbxRememberLogin");
const QString wrongCredentials = QStringLiteral("Correo, usuario o contraseña incorrectos.");
// Sent by a test platform with a 409 and expected on the error line word for word.
const QString elsewhere = QStringLiteral("Tu sesión está abierta en otro equipo.");

} // namespace

// Each test gets two new platforms and a new model, and builds its own view over that model. The
// views are locals of the tests, so they are gone before cleanup() destroys the model they watch.
class TestLoginView : public QObject {
    Q_OBJECT
private:
    // Lives for the whole run and is reset before each test, unlike the platforms and the model,
    // which are built anew.
    Environment env;
    std::unique_ptr<TestPlatform> first;
    std::unique_ptr<TestPlatform> second;
    std::unique_ptr<PhoneModel> model;

    // A platform's answer to every sign-in: 200 signs "ana" in, anything else refuses with `text`.
    static void answer(TestPlatform &server, int status, const QString &text = QString(), int delayMs = 0)
    {
        if (status == 200) {
            accept(server, account());
            // The login route is set here, after accept(), so that the reply carries the session
            // cookie and the asked delay.
            server.route("POST", "/api/auth/login",
                Reply::json(200, fixture::bytes(account()))
                    .withHeader("Set-Cookie", fixture::sessionCookie + "; Path=/; HttpOnly")
                    .after(std::chrono::milliseconds(delayMs)));
        } else {
            refuse(server, status, text);
            server.route("POST", "/api/auth/login",
                Reply::json(status, QJsonObject{{"error", text}}).after(std::chrono::milliseconds(delayMs)));
        }
    }

    // Types the credentials and presses "Entrar"; returns when the sign-in has ended.
    void signInFrom(LoginView &view, const QString &username = QStringLiteral("ana"))
    {
        type(child<QLineEdit>(view, "user"), username);
        type(child<QLineEdit>(view, "password"), webSecret);
        // The click raises signingIn before it returns. If the flag went up later, the wait below
        // would find it down and end before the sign-in had begun.
        QTest::mouseClick(child<QAbstractButton>(view, "primary"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!model->signingIn.get(), 20000);
    }

    // Returns a view that is on screen and, if the window system allows it, active. The fixed size
    // keeps positions comparable within a test.
    std::unique_ptr<LoginView> show()
    {
        auto view = std::make_unique<LoginView>(*model);
        view->resize(1180, 780);
        view->show();
        view->activateWindow();
        // Keyboard focus needs an active window. Failing to get one only warns, so tests that do
        // not depend on focus can still pass.
        if (!QTest::qWaitForWindowActive(view.get()))
            qWarning("the login window did not become active");
        return view;
    }

    // Finds a widget by its object name, which makes those names part of what the tests rely on. A
    // missing name or a wrong type aborts the run, so callers use the result without checking it.
    template <typename T = QWidget> static T *child(const LoginView &view, const char *name)
    {
        T *widget = view.findChild<T *>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no child %s", name);
        return widget;
    }

    // Returns what the user can read: an empty string while the error line is hidden, whatever
    // text its label still holds.
    static QString errorShown(const LoginView &view)
    {
        if (!child(view, "errorLine")->isVisible())
            return {};
        return child<QLabel>(view, "errorText")->text();
    }

    // Lets pending layouts run.
    static void settle()
    {
        // Several rounds, because handling one layout request can post another.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Sends real key events, so the field reacts as it does to a user. The text is added at the
    // cursor and does not replace what is there unless that is selected.
    static void type(QLineEdit *field, const QString &text)
    {
        field->setFocus();
        QTest::keyClicks(field, text);
    }

private Q_SLOTS:
    // The order matters: the platforms must be listening before their origins are known, and the
    // origins are set before the model is created.
    void init()
    {
        env.reset();
        first = std::make_unique<TestPlatform>();
        second = std::make_unique<TestPlatform>();
        QVERIFY(first->isListening());
        QVERIFY(second->isListening());
        setPresetOrigins(first->origin(), second->origin());
        model = env.model(false);
    }

    // The model goes first, while the platforms it may still be talking to exist.
    void cleanup()
    {
        model.reset();
        first.reset();
        second.reset();
    }

    void firstStartFocusesTheUserField()
    {
        const auto view = show();
        QCOMPARE(view->username(), QString());
        QCOMPARE(view->focusedField(), LoginView::Field::user);
        QVERIFY(child(*view, "primary")->isVisible());
        QVERIFY(!child(*view, "takeOverPanel")->isVisible());
        QCOMPARE(errorShown(*view), QString());
        QCOMPARE(
            child<QCheckBox>(*view, "remember")->text(), QStringLiteral("Recordar mis credenciales en este equipo"));
    }

    void emptyFieldsAreRefused()
    {
        const auto view = show();
        // The click does reach the model, which refuses without starting a sign-in; the view only
        // shows the model's error.
        QTest::mouseClick(child<QAbstractButton>(*view, "primary"), Qt::LeftButton);
        QCOMPARE(errorShown(*view), QStringLiteral("Escribe tu correo y contraseña."));
        QCOMPARE(model->signInError.get(), QStringLiteral("Escribe tu correo y contraseña."));
        QVERIFY(!model->signingIn.get());
    }

    // The error line is there only while there is an error: without one, "Entrar" follows the check box at the
    // column's spacing, with nothing reserved between them.
    void errorLineTakesNoRoomWithoutAnError()
    {
        const auto view = show();
        // The distance from the bottom of the check box to the top of "Entrar", both in the view's
        // coordinates. Pending layouts run first, or the positions would be those from before the
        // change.
        const auto gap = [&view] {
            settle();
            QWidget *remember = child(*view, "remember");
            QWidget *primary = child(*view, "primary");
            return primary->mapTo(view.get(), QPoint(0, 0)).y()
                - (remember->mapTo(view.get(), QPoint(0, 0)).y() + remember->height());
        };
        QVERIFY(!child(*view, "errorLine")->isVisible());
        QCOMPARE(gap(), 18);

        model->signInError.set(QStringLiteral("Correo, usuario o contraseña incorrectos."));
        settle();
        QVERIFY(child(*view, "errorLine")->isVisible());
        // The error line joins the column as one more row, with the spacing of 18 on both sides.
        QCOMPARE(gap(), 18 + child(*view, "errorLine")->height() + 18);

        model->signInError.set(QString());
        // The line disappears as soon as the error is cleared, before any events are processed;
        // only the positions need settling.
        QVERIFY(!child(*view, "errorLine")->isVisible());
        QCOMPARE(gap(), 18);
    }

    void storedUserFocusesThePassword()
    {
        // Stored before the view is built, since it fills in the name when it starts. With a name
        // present, the password is the next thing to type.
        QSettings().setValue(lastUserKey, QStringLiteral("ana@empresa.com.co"));
        const auto view = show();
        QCOMPARE(view->username(), QStringLiteral("ana@empresa.com.co"));
        QCOMPARE(view->password(), QString());
        QCOMPARE(view->focusedField(), LoginView::Field::password);
    }

    void returnInTheUserFieldMovesToThePassword()
    {
        const auto view = show();
        QLineEdit *user = child<QLineEdit>(*view, "user");
        type(user, QStringLiteral("ana"));
        // A submission with an empty password would leave the model's refusal in signInError, so
        // an empty error afterwards shows that none was made.
        QTest::keyClick(user, Qt::Key_Return);
        QCOMPARE(view->focusedField(), LoginView::Field::password);
        // Moving on signs nobody in.
        QCOMPARE(model->signInError.get(), QString());
    }

    void returnInThePasswordFieldSubmits()
    {
        const auto view = show();
        QLineEdit *password = child<QLineEdit>(*view, "password");
        type(password, QStringLiteral("x"));
        QTest::keyClick(password, Qt::Key_Return);
        // The user name is missing: the model's refusal shows.
        QCOMPARE(errorShown(*view), QStringLiteral("Escribe tu correo y contraseña."));
    }

    void editingTheUserClearsStaleState()
    {
        const auto view = show();
        // Error and conflict are set on the model directly, as a failed sign-in would leave them.
        // The conflict puts the take-over panel in the place of "Entrar".
        model->signInError.set(QStringLiteral("No pudimos verificar tu cuenta. Sin conexión"));
        model->signInConflict.set(true);
        QVERIFY(child(*view, "takeOverPanel")->isVisible());
        QVERIFY(!child(*view, "primary")->isVisible());
        // One letter is enough: the error and the offered take-over belonged to the name as it was
        // before, so both go, and the ordinary button returns.
        type(child<QLineEdit>(*view, "user"), QStringLiteral("a"));
        QCOMPARE(model->signInError.get(), QString());
        QCOMPARE(model->signInConflict.get(), false);
        QCOMPARE(errorShown(*view), QString());
        QVERIFY(!child(*view, "takeOverPanel")->isVisible());
        QVERIFY(child(*view, "primary")->isVisible());
    }

    void editingThePasswordClearsNothing()
    {
        const auto view = show();
        model->signInError.set(QStringLiteral("Correo, usuario o contraseña incorrectos."));
        // Unlike the user name, a changed password leaves the last error readable while it is
        // being corrected.
        type(child<QLineEdit>(*view, "password"), QStringLiteral("a"));
        QCOMPARE(errorShown(*view), QStringLiteral("Correo, usuario o contraseña incorrectos."));
    }

    void userNameIsKeptExactlyAsTyped()
    {
        const auto view = show();
        // The spaces at both ends must survive in the preference. Trimming happens only in what is
        // sent to the platform, as rememberDecidesTheKeychain checks.
        type(child<QLineEdit>(*view, "user"), QStringLiteral("  ana@empresa.com.co "));
        QCOMPARE(QSettings().value(lastUserKey).toString(), QStringLiteral("  ana@empresa.com.co "));
    }

    void rememberIsStoredAtOnce()
    {
        const auto view = show();
        QCheckBox *remember = child<QCheckBox>(*view, "remember");
        QVERIFY(remember->isChecked()); // absent key: remember
        QVERIFY(!remember->toolTip().isEmpty());
        // The choice is stored by the click itself; no sign-in is needed. The model's static
        // rememberLogin() must agree with the stored value.
        remember->click();
        QCOMPARE(QSettings().value(rememberKey).toBool(), false);
        QVERIFY(!PhoneModel::rememberLogin());
        remember->click();
        QVERIFY(PhoneModel::rememberLogin());
    }

    void rememberFollowsThePreference()
    {
        QSettings().setValue(rememberKey, false);
        const auto view = show();
        QVERIFY(!child<QCheckBox>(*view, "remember")->isChecked());
    }

    void signingInDisablesTheWholeForm()
    {
        const auto view = show();
        // Raising the flag by hand shows the busy form without any network traffic.
        model->signingIn.set(true);
        // isEnabled() is also false when a parent is disabled, so it does not matter whether the
        // view disables each widget or their container.
        for (const char *name : {"user", "password", "eye", "remember", "primary", "manualLine"})
            QVERIFY2(!child(*view, name)->isEnabled(), name);
        QCOMPARE(child<QAbstractButton>(*view, "primary")->text(), QStringLiteral("Verificando…"));
        model->signingIn.set(false);
        for (const char *name : {"user", "password", "eye", "remember", "primary", "manualLine"})
            QVERIFY2(child(*view, name)->isEnabled(), name);
        QCOMPARE(child<QAbstractButton>(*view, "primary")->text(), QStringLiteral("Entrar"));
    }

    void eyeShowsAndHidesThePassword()
    {
        const auto view = show();
        QLineEdit *password = child<QLineEdit>(*view, "password");
        QAbstractButton *eye = child<QAbstractButton>(*view, "eye");
        // The eye changes only how the text is displayed; the password must come through both
        // clicks intact. Its accessible name says what the next click will do.
        type(password, QStringLiteral("s3cr3t"));
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(eye->accessibleName(), QStringLiteral("Mostrar contraseña"));
        eye->click();
        QCOMPARE(password->echoMode(), QLineEdit::Normal);
        QCOMPARE(eye->accessibleName(), QStringLiteral("Ocultar contraseña"));
        QCOMPARE(password->text(), QStringLiteral("s3cr3t"));
        eye->click();
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(password->text(), QStringLiteral("s3cr3t"));
    }

    void restoringHidesTheForm()
    {
        const auto view = show();
        model->restoringSession.set(true);
        QVERIFY(!child(*view, "form")->isVisible());
        // Return does nothing while the form is away.
        QTest::keyClick(view.get(), Qt::Key_Return);
        // A submission of the empty fields would have left an error here.
        QCOMPARE(model->signInError.get(), QString());
        model->restoringSession.set(false);
        QVERIFY(child(*view, "form")->isVisible());
    }

    void cancelTakeOverBringsBackEntrar()
    {
        const auto view = show();
        model->signInConflict.set(true);
        model->signInError.set(QStringLiteral("Ya tienes una sesión abierta en otro dispositivo."));
        QCOMPARE(errorShown(*view), QStringLiteral("Ya tienes una sesión abierta en otro dispositivo."));
        QCOMPARE(child<QAbstractButton>(*view, "takeOver")->text(), QStringLiteral("Cerrar la otra sesión y entrar"));
        // Cancelling clears the conflict and the error together, so no message about the other
        // session stays beside "Entrar".
        QTest::mouseClick(child<QAbstractButton>(*view, "cancelTakeOver"), Qt::LeftButton);
        QVERIFY(!model->signInConflict.get());
        QCOMPARE(errorShown(*view), QString());
        QVERIFY(child(*view, "primary")->isVisible());
    }

    void returnRunsTheTakeOverWhileItShows()
    {
        const auto view = show();
        model->signInConflict.set(true);
        // Focus in the password field: Return is still the take-over, not a new sign-in.
        QLineEdit *password = child<QLineEdit>(*view, "password");
        type(password, QStringLiteral("x"));
        // The user name is empty, so an ordinary sign-in would answer "Escribe tu correo y
        // contraseña."; the different message below shows that the take-over ran.
        QTest::keyClick(password, Qt::Key_Return);
        // Nothing is pending in the model, which asks for the password again.
        QCOMPARE(model->signInError.get(), QStringLiteral("Vuelve a escribir tu contraseña."));
        // A take-over that cannot go on also withdraws its offer, which brings the ordinary form
        // back for a new attempt.
        QVERIFY(!model->signInConflict.get());
    }

    // ---- against the platform ----

    void outcomes_data()
    {
        QTest::addColumn<int>("firstStatus");
        QTest::addColumn<QString>("firstText");
        QTest::addColumn<int>("secondStatus");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("takeOverOffered");
        QTest::addColumn<bool>("signedIn");
        const QString tooMany = QStringLiteral("Demasiados intentos. Espera un minuto.");
        // A 401 from both gives the general message; the text the second platform sends with its
        // 401 is not shown.
        QTest::newRow("refused everywhere") << 401 << "" << 401 << wrongCredentials << false << false;
        // The 429 outweighs the other platform's 401, and its text is shown unchanged.
        QTest::newRow("too many attempts") << 429 << tooMany << 401 << tooMany << false << false;
        // When both fail, the first platform's text is the one reported, behind a fixed
        // introduction.
        QTest::newRow("failures with texts")
            << 500 << "Base de datos caída" << 500
            << QStringLiteral("No pudimos verificar tu cuenta. Base de datos caída") << false << false;
        // Only a 409 offers the take-over.
        QTest::newRow("open on another device") << 409 << elsewhere << 401 << elsewhere << true << false;
        // One acceptance is enough: the first platform's refusal leaves no error behind.
        QTest::newRow("second instance accepts") << 401 << "" << 200 << "" << false << true;
    }

    void outcomes()
    {
        QFETCH(int, firstStatus);
        QFETCH(QString, firstText);
        QFETCH(int, secondStatus);
        QFETCH(QString, error);
        QFETCH(bool, takeOverOffered);
        QFETCH(bool, signedIn);
        answer(*first, firstStatus, firstText);
        // No row expects "Otro fallo", so a row fails if the second platform's text reaches the
        // screen.
        answer(*second, secondStatus, QStringLiteral("Otro fallo"));
        const auto view = show();

        signInFrom(*view);
        QCOMPARE(errorShown(*view), error);
        QCOMPARE(child(*view, "takeOverPanel")->isVisible(), takeOverOffered);
        // "Entrar" and the take-over panel are never shown together.
        QCOMPARE(child(*view, "primary")->isVisible(), !takeOverOffered);
        QCOMPARE(model->pbx().user->has_value(), signedIn);
        QVERIFY(child(*view, "form")->isEnabled());
        // The password goes once signed in; after a failure both fields stay for a correction.
        QCOMPARE(view->password(), signedIn ? QString() : webSecret);
        QCOMPARE(view->username(), QStringLiteral("ana"));
    }

    // After a failed attempt the keyboard is back in the password field with the password selected, so that
    // typing replaces it; and the error line (however long) or the take-over panel moved no field, so that a
    // click aimed at a field still lands in it.
    void failureGivesTheFocusBackAndMovesNoField_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << 401 << QString();
        QTest::newRow("long error over several lines")
            << 500
            << QStringLiteral("La base de datos de la central no responde en este momento; el equipo de soporte ya "
                              "fue avisado y el servicio volverá en unos minutos.");
        QTest::newRow("open on another device") << 409 << elsewhere;
    }

    void failureGivesTheFocusBackAndMovesNoField()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        answer(*first, status, text);
        answer(*second, status, text);
        const auto view = show();
        // The steps of signInFrom() are written out here because the positions have to be taken
        // between typing and clicking.
        type(child<QLineEdit>(*view, "user"), QStringLiteral("ana"));
        type(child<QLineEdit>(*view, "password"), webSecret);
        settle();
        // Gives a widget's rectangle in the view's coordinates, so that it can be compared before
        // and after the failure even if a container in between has moved.
        const auto place = [&view](const char *name) {
            QWidget *widget = child(*view, name);
            return QRect(widget->mapTo(view.get(), QPoint(0, 0)), widget->size());
        };
        const QRect user = place("user");
        const QRect password = place("password");

        QTest::mouseClick(child<QAbstractButton>(*view, "primary"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!model->signingIn.get(), 20000);
        // Without this check the test could pass on a sign-in that showed no error and so had
        // nothing that could move the fields.
        QVERIFY(!errorShown(*view).isEmpty());
        settle();

        QCOMPARE(view->focusedField(), LoginView::Field::password);
        // The whole password must be selected, not merely focused, or the next keystrokes would be
        // added to it.
        QCOMPARE(child<QLineEdit>(*view, "password")->selectedText(), webSecret);
        QCOMPARE(place("user"), user);
        QCOMPARE(place("password"), password);
        // The error text is laid out whole below the fields.
        QVERIFY(child(*view, "errorText")->height()
            >= child(*view, "errorText")->heightForWidth(child(*view, "errorText")->width()));

        // Typing goes to the password field and replaces the selected password.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("otra"));
        QCOMPARE(view->password(), QStringLiteral("otra"));
    }

    void takeOverFromTheScreen()
    {
        // The conflict on the first platform decides the outcome although the second refuses the
        // credentials.
        answer(*first, 409, elsewhere);
        answer(*second, 401);
        const auto view = show();
        signInFrom(*view);
        QVERIFY(child(*view, "takeOverPanel")->isVisible());

        // The other session is closed by the platform this time; Return is the take-over.
        answer(*first, 200);
        // Forgets the sign-in that met the conflict, so that the requests counted below are those
        // of the take-over alone.
        first->clearRequests();
        QTest::keyClick(child<QLineEdit>(*view, "password"), Qt::Key_Return);
        // The flag is already up when the key event returns, which lets the progress text be
        // checked before any reply is handled.
        QVERIFY(model->signingIn.get());
        QCOMPARE(child<QAbstractButton>(*view, "takeOver")->text(), QStringLiteral("Cerrando la otra sesión…"));
        QTRY_VERIFY_WITH_TIMEOUT(!model->signingIn.get(), 20000);

        const QList<QJsonObject> bodies = loginBodies(*first);
        QCOMPARE(bodies.size(), 1);
        // The flag in the request body is what tells the platform to close the other session; an
        // ordinary sign-in with the same credentials would not show the take-over.
        QCOMPARE(bodies[0].value("takeover").toBool(), true);
        QVERIFY(model->pbx().user->has_value());
        // A take-over ends as any successful sign-in does: password field emptied, error gone and
        // panel hidden.
        QCOMPARE(view->password(), QString());
        QCOMPARE(errorShown(*view), QString());
        QVERIFY(!child(*view, "takeOverPanel")->isVisible());
    }

    void rememberDecidesTheKeychain_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::newRow("remembered") << true;
        QTest::newRow("not remembered") << false;
    }

    void rememberDecidesTheKeychain()
    {
        QFETCH(bool, remember);
        answer(*first, 200);
        // The entry is looked up under the name without spaces, while the test types " ana ", so
        // the name must be trimmed before the password is stored.
        const QString key = SecureStore::webAccount(first->origin(), QStringLiteral("acme"), QStringLiteral("ana"));
        const auto view = show();
        QCheckBox *box = child<QCheckBox>(*view, "remember");
        // With no stored preference the box starts checked, so only the "not remembered" row
        // clicks it.
        if (box->isChecked() != remember)
            box->click();
        signInFrom(*view, QStringLiteral(" ana "));

        QVERIFY(model->pbx().user->has_value());
        // Without the preference the sign-in still succeeds but leaves no entry behind.
        QCOMPARE(SecureStore::read(key), remember ? std::optional<QString>(webSecret) : std::nullopt);
        // The screen keeps the name as typed; the platform got it trimmed; the password is nowhere in the
        // preferences.
        QCOMPARE(QSettings().value(lastUserKey).toString(), QStringLiteral(" ana "));
        QCOMPARE(loginBodies(*first).value(0).value("username").toString(), QStringLiteral("ana"));
        QVERIFY(!storedPreferencesText().contains(webSecret));
    }

    void returnTwiceStartsOneSignIn()
    {
        // The delay of 300 ms keeps the first sign-in under way while the second Return and the
        // click arrive.
        answer(*first, 401, QString(), 300);
        answer(*second, 401, QString(), 300);
        const auto view = show();
        type(child<QLineEdit>(*view, "user"), QStringLiteral("ana"));
        QLineEdit *password = child<QLineEdit>(*view, "password");
        type(password, webSecret);
        QTest::keyClick(password, Qt::Key_Return);
        // Sent to the view and not to the field, so the view's own handling of Return is tested
        // too.
        QTest::keyClick(view.get(), Qt::Key_Return);
        QTest::mouseClick(child<QAbstractButton>(*view, "primary"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!model->signingIn.get(), 20000);
        // One request per platform: a single sign-in asks both, and the repeated attempts must add
        // none.
        QCOMPARE(first->requests("POST", "/api/auth/login").size(), 1);
        QCOMPARE(second->requests("POST", "/api/auth/login").size(), 1);
        QCOMPARE(errorShown(*view), wrongCredentials);
    }

    void manualLineLink()
    {
        const auto view = show();
        // The view only announces the request; opening the manual line is left to whoever listens
        // to the signal.
        QSignalSpy requested(view.get(), &LoginView::manualLineRequested);
        QTest::mouseClick(child<QAbstractButton>(*view, "manualLine"), Qt::LeftButton);
        QCOMPARE(requested.size(), 1);
    }

    void aNewScreenStartsWithTheLastNameAndNoPassword()
    {
        {
            // The inner scope destroys the first view before the second is built, so the name can
            // only come from the stored preference.
            const auto view = show();
            type(child<QLineEdit>(*view, "user"), QStringLiteral("ana"));
            type(child<QLineEdit>(*view, "password"), QStringLiteral("s3cr3t"));
            // The password is left visible on purpose: the next screen must start with it hidden
            // again.
            child<QAbstractButton>(*view, "eye")->click();
        }
        const auto view = show();
        QCOMPARE(view->username(), QStringLiteral("ana"));
        QCOMPARE(view->password(), QString());
        QVERIFY(!view->passwordShown());
        QCOMPARE(child<QLineEdit>(*view, "password")->echoMode(), QLineEdit::Password);
    }
};

QTEST_MAIN(TestLoginView)
#include "tst_loginview.moc"
