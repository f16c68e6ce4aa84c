// Signing in to the platform from the phone model: the walk over the two built-in instances (two test platforms
// on ports chosen at run time), the answers 429, 409 and 401, the take-over, the single-instance sign-in with
// its choice of line, the instance switch, and what follows a successful sign-in.

#include "sessionfixture.h"

#include "common/networkerror.h"

#include <QTest>

using namespace tarnel;
using namespace phonetest;

// Lets a SIPProfile travel in a QVariant, which QTest::addColumn<SIPProfile> and QFETCH need in
// loginChoosesLine and switchKeepsOrReplacesLine. It has to stand at global scope and ahead of
// those uses.
Q_DECLARE_METATYPE(tarnel::SIPProfile)

namespace {

// This and the texts below are compared whole with what the model shows, so a changed accent or
// full stop in the model's wording fails the tests.
const QString wrongCredentials = QStringLiteral("Correo, usuario o contraseña incorrectos.");
// A prefix, not a full message: the reason is appended directly, hence the space at the end. A 500
// with "Base de datos caída" is expected as "No pudimos verificar tu cuenta. Base de datos caída".
const QString unverified = QStringLiteral("No pudimos verificar tu cuenta. ");
// Expected in two places: alone in the model's message after a refused selectPBXServer(), and
// behind the `unverified` prefix in signInError when a sign-in walk could not leave the current
// instance.
const QString kSwitchRefused
    = QStringLiteral("Guarda los cambios y desconecta la línea antes de cambiar de instancia.");
const QString loginRefused = QStringLiteral("Termina la llamada y guarda los cambios antes de iniciar otra sesión.");
const QString noExtension = QStringLiteral(
    "Tu cuenta no tiene una extensión asignada. Pide a un administrador que te asigne una en Usuarios.");

// These constants are built once, before a platform exists, while the ports differ from run to
// run. The origin therefore has to be looked up at each call to origin(), after init() has set it;
// presetsAreTheTestPlatforms() checks this.
const PBXInstance brisolda(PBXInstance::brisolda);
const PBXInstance kelvast(PBXInstance::kelvast);

// No server: the status the tables use for an instance that cannot be reached.
constexpr int unreachable = 0;

} // namespace

// Each test scripts the two platforms with succeed(), fail() or answer(), builds a model from
// `env`, runs one of its sign-in or switch tasks to the end, and then checks the model's
// properties, the stored settings and the requests received. Qt Test calls a `_data` function
// before init(), so those functions cannot ask the platforms for their origins; they write marks
// such as "@origin" and the test body puts the real value in.
class TestPhoneSignIn : public QObject {
    Q_OBJECT

private:
    // Shared by the whole run and put back by init(). A test that needs a special engine must
    // assign env.engine before it calls env.model(), as lineOfAnotherInstanceStopsFirst() does.
    Environment env;
    // Plays brisolda; `second` plays kelvast. Both are replaced before each data row, so routes,
    // recorded requests and origins last for one row.
    std::unique_ptr<TestPlatform> first;
    std::unique_ptr<TestPlatform> second;
    // The instances that received a sign-in request, in order.
    QStringList attempts;

    // With just two instances in use, whatever is not brisolda goes to `second`. A third instance
    // would need its own branch here, or it would silently be served by kelvast's platform.
    TestPlatform &server(PBXInstance instance) { return instance == brisolda ? *first : *second; }

    // The instance signs in every account as `me`.
    void succeed(PBXInstance instance, const QJsonObject &me = account())
    {
        // The login route is set after accept(), because the tests count on a later route for the
        // same method and path taking the place of an earlier one. takeOver() relies on the same
        // rule when it changes kelvast's answer halfway.
        TestPlatform &platform = server(instance);
        accept(platform, me);
        const QString name = instance.rawValue();
        // The handler runs long after this method has returned, so `name` and `me` are captured by
        // copy. `this` is held as well, since the handler writes to `attempts`.
        platform.route("POST", "/api/auth/login", [this, name, me](const Request &) {
            attempts << name;
            return Reply::json(200, fixture::bytes(me))
                .withHeader("Set-Cookie", fixture::sessionCookie + "; Path=/; HttpOnly");
        });
    }

    // The instance refuses every sign-in with `status` and `text`; `unreachable` closes it.
    void fail(PBXInstance instance, int status, const QString &text = QStringLiteral("Rechazado"))
    {
        TestPlatform &platform = server(instance);
        // A closed platform runs no handler, so an unreachable instance leaves no entry in
        // `attempts` even though the model tried it. Tables with `unreachable` must list their
        // expected attempts accordingly.
        if (status == unreachable) {
            platform.close();
            return;
        }
        refuse(platform, status, text);
        const QString name = instance.rawValue();
        platform.route("POST", "/api/auth/login", [this, name, status, text](const Request &) {
            attempts << name;
            return Reply::json(status, QJsonObject{{"error", text}});
        });
    }

    // Turns a table's status into a script. For 200 the text is ignored and the default account
    // signs in; every other number, `unreachable` included, goes to fail().
    void answer(PBXInstance instance, int status, const QString &text)
    {
        if (status == 200)
            succeed(instance);
        else
            fail(instance, status, text);
    }

    // Success here means that the task ended in time without failing, not that the sign-in was
    // accepted: a refusal also ends the task normally and shows in the model's properties. A
    // failed QVERIFY returns from run() alone, so the calling test goes on to its next line,
    // already marked as failed.
    static void run(QCoro::Task<> task)
    {
        const auto outcome = testing::awaitTask(std::move(task), 20000);
        QVERIFY(outcome.succeeded());
    }

    // Counts from the platforms' own records, not from `attempts`, which holds just what the
    // handlers of these tests noted down. That makes it the right check for "no request was sent
    // at all".
    int loginRequests() const
    {
        return int(
            first->requests("POST", "/api/auth/login").size() + second->requests("POST", "/api/auth/login").size());
    }

private Q_SLOTS:
    // Qt Test runs this before every test function and every data row. Rows depend on the clean
    // start: one that expects no pbxLastInstance would fail if the value written by an earlier
    // accepted sign-in were still there.
    void init()
    {
        env.reset();
        attempts.clear();
        first = std::make_unique<TestPlatform>();
        second = std::make_unique<TestPlatform>();
        // A failed check in init() makes Qt Test skip the test function, so no test runs against a
        // platform that does not listen. The origins are handed over last because the ports are
        // known only once both are listening.
        QVERIFY(first->isListening());
        QVERIFY(second->isListening());
        setPresetOrigins(first->origin(), second->origin());
    }

    void presetsAreTheTestPlatforms()
    {
        QCOMPARE(PhoneModel::signInInstances(), (QList<PBXInstance>{brisolda, kelvast}));
        QCOMPARE(brisolda.origin(), first->origin());
        QCOMPARE(kelvast.origin(), second->origin());
        // An origin must survive validation and come back as the same text. Other tests compare
        // baseURL with origin() as strings and use the origin as a key for stored accounts, so a
        // difference such as a trailing slash would break them for no visible reason.
        QCOMPARE(PBXClient::originText(PBXClient::validatedBase(first->origin())), first->origin());
    }

    // ---- signIn ----

    void missingCredentials_data()
    {
        // The user name is judged after trimming, so " \t\n " counts as empty. For the password
        // the rows cover the truly empty text; one with spaces around it is sent as it stands, see
        // passwordUsedAsTyped().
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::newRow("blank user name") << " \t\n " << webSecret;
        QTest::newRow("empty password") << "ana"
                                        << "";
        QTest::newRow("both empty") << ""
                                    << "";
    }

    void missingCredentials()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        // The instance would accept the sign-in, so the zero requests counted at the end show that
        // the model stopped by itself and not that the server turned it away.
        succeed(brisolda);
        const auto model = env.model(false);
        run(model->signIn(username, password));
        QCOMPARE(model->signInError.get(), QStringLiteral("Escribe tu correo y contraseña."));
        QVERIFY(!model->signingIn.get());
        QCOMPARE(loginRequests(), 0);
    }

    void ignoredWhileBusy_data()
    {
        // Each row sets one cause by hand: the flag of a sign-in in progress, or a call state
        // other than "idle". A ringing call blocks a sign-in just as an established one does.
        QTest::addColumn<bool>("signingIn");
        QTest::addColumn<QString>("callState");
        QTest::newRow("a sign-in under way") << true << "idle";
        QTest::newRow("a call up") << false << "active";
        QTest::newRow("a call ringing") << false << "incoming";
    }

    void ignoredWhileBusy()
    {
        QFETCH(bool, signingIn);
        QFETCH(QString, callState);
        succeed(brisolda);
        const auto model = env.model(false);
        model->signingIn.set(signingIn);
        model->callState.set(callState);
        // The old notice is the probe. The ignored call must return before it clears or replaces
        // signInError, and it must leave signingIn as it found it: in the first row that flag
        // belongs to the other sign-in, which is still under way.
        model->signInError.set(QStringLiteral("aviso anterior"));
        run(model->signIn(QStringLiteral("ana"), webSecret));
        QCOMPARE(model->signInError.get(), QStringLiteral("aviso anterior"));
        QCOMPARE(model->signingIn.get(), signingIn);
        QCOMPARE(loginRequests(), 0);
    }

    void instanceOrder_data()
    {
        // A QVariant column lets a row store a value of the wrong type, or, when invalid, nothing
        // at all. Only the text "kelvast" changes the order; "custom", an unknown name and the
        // number 7 fall back to brisolda first.
        QTest::addColumn<QVariant>("lastInstance");
        QTest::addColumn<QStringList>("expected");
        const QStringList usual{"brisolda", "kelvast"};
        QTest::newRow("none remembered") << QVariant() << usual;
        QTest::newRow("kelvast remembered") << QVariant("kelvast") << QStringList{"kelvast", "brisolda"};
        QTest::newRow("brisolda remembered") << QVariant("brisolda") << usual;
        QTest::newRow("custom remembered") << QVariant("custom") << usual;
        QTest::newRow("unknown value") << QVariant("otra") << usual;
        QTest::newRow("not a text") << QVariant(7) << usual;
    }

    void instanceOrder()
    {
        QFETCH(QVariant, lastInstance);
        QFETCH(QStringList, expected);
        // An invalid variant means that the key is absent. Writing it anyway would test a stored
        // empty value, which is another case.
        if (lastInstance.isValid())
            QSettings().setValue(QStringLiteral("pbxLastInstance"), lastInstance);
        // A 401 does not end the walk, so with both instances refusing, each one is reached once
        // and `attempts` shows the full order.
        fail(brisolda, 401);
        fail(kelvast, 401);
        const auto model = env.model(false);
        run(model->signIn(QStringLiteral("ana"), webSecret));
        QCOMPARE(attempts, expected);
        // Each instance is asked for its own company, without take-over.
        for (const PBXInstance instance : {brisolda, kelvast}) {
            const QList<QJsonObject> bodies = loginBodies(server(instance));
            QCOMPARE(bodies.size(), 1);
            QCOMPARE(bodies[0].value("company").toString(), instance.company());
            QCOMPARE(bodies[0].value("username").toString(), QStringLiteral("ana"));
            // The default of true makes a missing field fail too: a plain sign-in has to send
            // "takeover" explicitly as false.
            QCOMPARE(bodies[0].value("takeover").toBool(true), false);
        }
        QCOMPARE(model->signInError.get(), wrongCredentials);
    }

    void outcomes_data()
    {
        // Nothing is remembered here, so brisolda comes first in each row. 429 and 409 end the
        // walk; 401, 500 and a lost connection let it go on. If nobody accepts, one 401 from
        // either instance decides the text, and without a 401 the first failure's reason is shown.
        QTest::addColumn<int>("firstStatus");
        QTest::addColumn<QString>("firstText");
        QTest::addColumn<int>("secondStatus");
        QTest::addColumn<QString>("secondText");
        QTest::addColumn<QStringList>("expectedAttempts");
        QTest::addColumn<QString>("expectedError");
        QTest::addColumn<bool>("conflict");

        const QString tooMany = QStringLiteral("Demasiados intentos. Espera un minuto.");
        const QString elsewhere = QStringLiteral("Tu sesión está abierta en otro equipo.");
        // kelvast is set to answer 401 and would appear in `attempts` if asked. Its absence shows
        // that the walk stopped, and the server's own text is shown without a prefix.
        QTest::newRow("429 ends at the first instance")
            << 429 << tooMany << 401 << "" << QStringList{"brisolda"} << tooMany << false;
        QTest::newRow("409 offers the take-over")
            << 409 << elsewhere << 401 << "" << QStringList{"brisolda"} << elsewhere << true;
        // The server's "Clave mala" is not shown: a 401 gets the model's fixed text. The
        // unreachable second instance does not weaken that verdict.
        QTest::newRow("401 and no network")
            << 401 << "Clave mala" << unreachable << "" << QStringList{"brisolda"} << wrongCredentials << false;
        // The mirror case: the first instance could not be reached, yet the later 401 wins over
        // the network error. Only kelvast is in the attempts, because the closed platform records
        // nothing.
        QTest::newRow("no network and 401")
            << unreachable << "" << 401 << "Clave mala" << QStringList{"kelvast"} << wrongCredentials << false;
        // Two failures that say nothing about the credentials: both instances are asked, and the
        // first reason, "Base de datos caída", is kept over "Otro fallo".
        QTest::newRow("both 500 with texts")
            << 500 << "Base de datos caída" << 500 << "Otro fallo" << QStringList{"brisolda", "kelvast"}
            << unverified + QStringLiteral("Base de datos caída") << false;
        QTest::newRow("500 then 401") << 500 << "Base de datos caída" << 401 << "" << QStringList{"brisolda", "kelvast"}
                                      << wrongCredentials << false;
        // No handler runs, so the list of attempts is empty. The expected reason is built with
        // networkErrorText() for a refused connection, which keeps the row valid if that wording
        // changes.
        QTest::newRow("no network anywhere")
            << unreachable << "" << unreachable << "" << QStringList{}
            << unverified + networkErrorText(QNetworkReply::ConnectionRefusedError) << false;
        QTest::newRow("second instance accepts")
            << 401 << "" << 200 << "" << QStringList{"brisolda", "kelvast"} << "" << false;
        QTest::newRow("first instance accepts") << 200 << "" << 401 << "" << QStringList{"brisolda"} << "" << false;
    }

    void outcomes()
    {
        QFETCH(int, firstStatus);
        QFETCH(QString, firstText);
        QFETCH(int, secondStatus);
        QFETCH(QString, secondText);
        QFETCH(QStringList, expectedAttempts);
        QFETCH(QString, expectedError);
        QFETCH(bool, conflict);
        answer(brisolda, firstStatus, firstText);
        answer(kelvast, secondStatus, secondText);
        const auto model = env.model(false);

        run(model->signIn(QStringLiteral("  ana@acme.co \n"), webSecret));
        QCOMPARE(attempts, expectedAttempts);
        QCOMPARE(model->signInError.get(), expectedError);
        QCOMPARE(model->signInConflict.get(), conflict);
        QVERIFY(!model->signingIn.get());
        // A failed walk reports through signInError. The client's own error has to stay empty, or
        // the same refusal would be held in two places.
        QVERIFY(model->pbx().error->isEmpty());

        // Holds because no row puts a 200 second behind a first answer that ends the walk. A row
        // such as 429 then 200 would make this true although kelvast is never asked.
        const bool accepted = firstStatus == 200 || secondStatus == 200;
        QCOMPARE(model->pbx().user->has_value(), accepted);
        // This is the value that decides the order of the next walk, see instanceOrder(). It must
        // name the instance that accepted, and a failed sign-in must not write it.
        const QVariant lastInstance = QSettings().value(QStringLiteral("pbxLastInstance"));
        if (accepted)
            QCOMPARE(
                lastInstance.toString(), firstStatus == 200 ? QStringLiteral("brisolda") : QStringLiteral("kelvast"));
        else
            QVERIFY(!lastInstance.isValid());

        // An optional pair of user name and password, filled only by a 409. takeOver() needs both
        // to repeat the sign-in without asking the user again.
        const auto pending = PhoneModelTestAccess::pendingTakeover(*model);
        QCOMPARE(pending.has_value(), conflict);
        // The single conflict row has the 409 at brisolda, so the name can be written out here.
        // The setting tells takeOver() which instance to ask; in the other rows it must not exist.
        if (conflict) {
            QCOMPARE(pending->first, QStringLiteral("ana@acme.co"));
            QCOMPARE(pending->second, webSecret);
            QCOMPARE(QSettings().value(QStringLiteral("pbxConflictInstance")).toString(), QStringLiteral("brisolda"));
        } else {
            QVERIFY(!QSettings().contains(QStringLiteral("pbxConflictInstance")));
        }
        // The take-over password is kept in memory only.
        QVERIFY(!storedPreferencesText().contains(webSecret));
    }

    void passwordUsedAsTyped()
    {
        succeed(brisolda);
        const auto model = env.model(false);
        // The user name loses its blanks and the password does not, since spaces can be part of a
        // password. Trimming both alike would lock out such an account.
        const QString typed = QStringLiteral(" clave con espacios ");
        run(model->signIn(QStringLiteral("\tana \n"), typed));
        const QList<QJsonObject> bodies = loginBodies(*first);
        QCOMPARE(bodies.size(), 1);
        QCOMPARE(bodies[0].value("username").toString(), QStringLiteral("ana"));
        QCOMPARE(bodies[0].value("password").toString(), typed);
    }

    // A sign-in overtaken by a session reset (here a sign-out while it waits) is no answer about the
    // credentials: it ends saying nothing and tries no other instance, wherever in the sequence it is caught.
    void overtakenSignInSaysNothing_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        // The three requests in the order a sign-in makes them: login, then the user, then the
        // modules. Catching it at each one covers the points where it waits for the server.
        QTest::newRow("waiting for the sign-in") << QByteArray("POST") << "/api/auth/login";
        QTest::newRow("waiting for the user") << QByteArray("GET") << "/api/auth/me";
        QTest::newRow("waiting for the modules") << QByteArray("GET") << "/api/capabilities";
    }

    void overtakenSignInSaysNothing()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        // Both instances would accept. If the overtaken sign-in went on to the next instance,
        // kelvast would let the user in again just after the sign-out, and the check on `second`
        // at the end would show it.
        succeed(brisolda);
        succeed(kelvast);
        // The first instance holds its answer back long enough for the sign-out to overtake it.
        first->route(method, path, [path](const Request &) {
            // The delayed route replaces the one from succeed(), so it has to give the body that
            // path normally gives: the capabilities for one, the account for the login and the
            // user. A wrong body could end the sign-in for another reason than the sign-out.
            const QByteArray body = path == QLatin1String("/api/capabilities")
                ? fixture::bytes(fixture::capabilities({}, {}))
                : fixture::bytes(account());
            return Reply::json(200, body)
                .withHeader("Set-Cookie", fixture::sessionCookie + "; Path=/; HttpOnly")
                .after(std::chrono::seconds(3));
        });
        const auto model = env.model(false);

        // Started but not awaited, unlike run(): the sign-in has to be still in flight when the
        // sign-out begins.
        auto signingIn = testing::startTask(model->signIn(QStringLiteral("ana@acme.co"), webSecret));
        // Waits until the platform has actually received the request. Signing out earlier would
        // catch the sign-in at some other point than the one the row names.
        QTRY_VERIFY_WITH_TIMEOUT(!first->requests(method, path).isEmpty(), 10000);
        QVERIFY(testing::awaitTask(model->pbx().logout()).succeeded());
        QVERIFY(signingIn.wait(20000));
        QVERIFY(signingIn.outcome().succeeded());

        // Although the held answers are all 200, no user may appear. loginCancelled() is what
        // marks this end as an interruption, while the empty error and the cleared conflict and
        // signingIn flags leave the form ready for another try.
        QCOMPARE(model->signInError.get(), QString());
        QVERIFY(!model->signInConflict.get());
        QVERIFY(!model->signingIn.get());
        QVERIFY(!model->pbx().user->has_value());
        QVERIFY(model->pbx().loginCancelled());
        QCOMPARE(second->requests("POST", "/api/auth/login").size(), 0);
    }

    // ---- take-over ----

    void takeOver_data()
    {
        // The two refusals differ: after a second 409 the offer stays open, whereas a 401
        // withdraws the offer but keeps the pending credentials. For 409 the server's text is
        // shown, for 401 the fixed one.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expectedError");
        QTest::addColumn<bool>("pendingKept");
        QTest::addColumn<bool>("conflict");
        QTest::newRow("accepted") << 200 << "" << false << false;
        QTest::newRow("open elsewhere again") << 409 << "Sigue abierta" << true << true;
        QTest::newRow("credentials refused") << 401 << wrongCredentials << true << false;
    }

    void takeOver()
    {
        QFETCH(int, status);
        QFETCH(QString, expectedError);
        QFETCH(bool, pendingKept);
        QFETCH(bool, conflict);
        // kelvast is remembered, so it is asked first and its 409 ends the walk before brisolda,
        // which has no login script yet, gets a request. It also puts the conflict at the instance
        // that is not the default first, so a take-over that simply began with brisolda would be
        // noticed.
        fail(kelvast, 409, QStringLiteral("Tu sesión está abierta en otro equipo."));
        QSettings().setValue(QStringLiteral("pbxLastInstance"), QStringLiteral("kelvast"));
        const auto model = env.model(false);
        run(model->signIn(QStringLiteral("ana"), webSecret));
        QVERIFY(model->signInConflict.get());
        // QString copies share one buffer until one of them is modified through a call that
        // detaches. This pair and the copy below must therefore stay untouched, and the model must
        // overwrite the buffer in place for the wipe to be seen here.
        const auto pending = PhoneModelTestAccess::pendingTakeover(*model);
        QVERIFY(pending.has_value());
        // A copy sharing the pending password's memory: it shows whether that memory is wiped.
        const QString sharedSecret = pending->second;

        // brisolda gets a script now so that a stray request to it would be noted in `attempts`.
        fail(brisolda, 401);
        answer(kelvast, status, QStringLiteral("Sigue abierta"));
        // The first sign-in left one attempt and one recorded request. Both are dropped, because
        // the checks below expect exactly one from the take-over itself.
        attempts.clear();
        second->clearRequests();
        run(model->takeOver());

        // Only the instance that answered 409 is asked, with take-over.
        QCOMPARE(attempts, QStringList{"kelvast"});
        const QList<QJsonObject> bodies = loginBodies(*second);
        QCOMPARE(bodies.size(), 1);
        QCOMPARE(bodies[0].value("takeover").toBool(), true);
        QCOMPARE(bodies[0].value("password").toString(), webSecret);
        QCOMPARE(model->signInError.get(), expectedError);
        QCOMPARE(model->signInConflict.get(), conflict);
        const auto after = PhoneModelTestAccess::pendingTakeover(*model);
        QCOMPARE(after.has_value(), pendingKept);
        if (pendingKept)
            QCOMPARE(after->second, webSecret);
        // Used by a successful sign-in: the memory that held it is overwritten.
        if (status == 200)
            QCOMPARE(sharedSecret, QString(webSecret.size(), QChar(0)));
    }

    void takeOverWithNothingPending()
    {
        succeed(brisolda);
        const auto model = env.model(false);
        // The flag is set by hand with no credentials behind it. takeOver() must then withdraw the
        // offer and ask for the password again, rather than send a request with an empty one.
        model->signInConflict.set(true);
        run(model->takeOver());
        QVERIFY(!model->signInConflict.get());
        QCOMPARE(model->signInError.get(), QStringLiteral("Vuelve a escribir tu contraseña."));
        QCOMPARE(loginRequests(), 0);
    }

    void takeOverWithoutConflictInstanceTriesBoth()
    {
        fail(brisolda, 401);
        fail(kelvast, 401);
        const auto model = env.model(false);
        // The third argument asks for a take-over, but no pbxConflictInstance is stored, so the
        // walk is the usual one over both instances and each request carries the take-over.
        // value(0) yields an empty object if a body is missing, so the check fails instead of
        // reading past the end.
        run(model->signIn(QStringLiteral("ana"), webSecret, true));
        QCOMPARE(attempts, (QStringList{"brisolda", "kelvast"}));
        QCOMPARE(loginBodies(*first).value(0).value("takeover").toBool(), true);
        QCOMPARE(loginBodies(*second).value(0).value("takeover").toBool(), true);
    }

    // ---- after a successful sign-in ----

    void successRemembersAccount_data()
    {
        // The invalid variant leaves pbxRememberLogin unset, which has to behave like true.
        QTest::addColumn<QVariant>("remember");
        QTest::newRow("remembering by default") << QVariant();
        QTest::newRow("remembering on") << QVariant(true);
        QTest::newRow("remembering off") << QVariant(false);
    }

    void successRemembersAccount()
    {
        QFETCH(QVariant, remember);
        if (remember.isValid())
            QSettings().setValue(QStringLiteral("pbxRememberLogin"), remember);
        const bool remembering = !remember.isValid() || remember.toBool();
        // The key is built with "ana" while the sign-in below types "Ana". The password must be
        // found under this key all the same, although the list of accounts keeps the name as
        // typed.
        const QString key = SecureStore::webAccount(first->origin(), QStringLiteral("acme"), QStringLiteral("ana"));
        // An old password is stored beforehand so that both outcomes are visible: remembering must
        // replace it with the new one, and not remembering must delete it rather than leave it
        // behind.
        SecureStore::save(QStringLiteral("contraseña vieja"), key);
        // Another origin's entry stays as it is.
        writeAccounts(QVariantMap{{QStringLiteral("https://otra.example"), accountEntry("bea", "beta")}});
        succeed(brisolda, account(QStringLiteral("u1"), {"phone.use", "history.read"}));
        const auto model = env.model(false);

        run(model->signIn(QStringLiteral("Ana"), webSecret));
        QVERIFY(model->pbx().user->has_value());
        QCOMPARE(storedAccounts(),
            (QVariantMap{{QStringLiteral("https://otra.example"), accountEntry("bea", "beta")},
                {first->origin(), accountEntry("Ana", "acme")}}));
        QCOMPARE(SecureStore::read(key), remembering ? std::optional<QString>(webSecret) : std::nullopt);
        QCOMPARE(model->section.get(), QStringLiteral("history"));
        QVERIFY(!storedPreferencesText().contains(webSecret));
    }

    void firstPage_data()
    {
        // Every row but the last two also grants the right of a later page, so the table fixes the
        // precedence: summary, operations, callbacks, history, and the phone when none of these is
        // allowed. With "callbacks.read" and "history.read", for example, callbacks opens.
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QString>("section");
        QTest::newRow("reports") << QStringList{"reports.read", "operations.read", "history.read"} << "summary";
        QTest::newRow("operations") << QStringList{"operations.read", "callbacks.read"} << "operations";
        QTest::newRow("callbacks") << QStringList{"callbacks.read", "history.read"} << "callbacks";
        QTest::newRow("history") << QStringList{"history.read"} << "history";
        QTest::newRow("nothing else") << QStringList{"phone.use"} << "phone";
    }

    void firstPage()
    {
        QFETCH(QStringList, permissions);
        QFETCH(QString, section);
        succeed(brisolda, account(QStringLiteral("u1"), permissions));
        const auto model = env.model(false);
        run(model->signIn(QStringLiteral("ana"), webSecret));
        QCOMPARE(model->section.get(), section);
    }

    void lineOfAnotherInstanceStopsFirst_data()
    {
        // The model starts on kelvast with a running line, and the walk begins with brisolda. If
        // the line stops, the switch succeeds and brisolda accepts. If it keeps running, brisolda
        // is not asked; kelvast, already the current instance, needs no switch and answers 500,
        // but the earlier switch refusal is the first failure and gives the text.
        QTest::addColumn<bool>("stops");
        QTest::addColumn<QStringList>("expectedAttempts");
        QTest::addColumn<QString>("expectedError");
        QTest::newRow("the line stops") << true << QStringList{"brisolda"} << "";
        QTest::newRow("the line keeps running") << false << QStringList{"kelvast"} << unverified + kSwitchRefused;
    }

    void lineOfAnotherInstanceStopsFirst()
    {
        QFETCH(bool, stops);
        QFETCH(QStringList, expectedAttempts);
        QFETCH(QString, expectedError);
        // The engine must be in place before env.model() is called. Its `stops` flag decides
        // whether the line really ends when told to, which is the one difference between the two
        // rows.
        auto engine = std::make_shared<StoppingEngine>();
        engine->stops = stops;
        env.engine = engine;
        // Stays at -1 if brisolda's login is not reached, so that case cannot be mistaken for a
        // login with no command before it.
        int commandsAtLogin = -1;
        succeed(brisolda);
        // Replaces the route from succeed() to note how many engine commands had been sent when
        // the request arrived. A 0 would mean that the sign-in went out before the line was told
        // to stop.
        first->route("POST", "/api/auth/login", [this, &commandsAtLogin, engine](const Request &) {
            attempts << QStringLiteral("brisolda");
            commandsAtLogin = int(engine->commands.size());
            return Reply::json(200, fixture::bytes(account()))
                .withHeader("Set-Cookie", fixture::sessionCookie + "; Path=/; HttpOnly");
        });
        fail(kelvast, 500, QStringLiteral("Fallo de kelvast"));

        const auto model = env.model(false);
        // Puts the model on kelvast, so signing in at brisolda requires a change of instance.
        // Without this the running line would not be in the way.
        model->pbx().baseURL.set(kelvast.origin());
        SIPProfile line = manualLine();
        line.host = secondSIPHost;
        line.username = QStringLiteral("1001");
        model->profile.set(line);
        model->engineRunning.set(true);

        run(model->signIn(QStringLiteral("ana"), webSecret));
        QCOMPARE(attempts, expectedAttempts);
        QCOMPARE(model->signInError.get(), expectedError);
        // Both rows send this command first; what differs is whether engineRunning turns false
        // afterwards. The switch must wait for that and not take the command for its result.
        QCOMPARE(engine->commandTexts().value(0), QStringLiteral("7:"));
        QCOMPARE(model->engineRunning.get(), !stops);
        if (stops) {
            // Stopped before the switch, and the manual line is kept.
            QCOMPARE(commandsAtLogin, 1);
            QCOMPARE(model->pbx().baseURL.get(), brisolda.origin());
            QCOMPARE(model->profile.get(), line);
        } else {
            QCOMPARE(model->pbx().baseURL.get(), kelvast.origin());
        }
    }

    // ---- loginPBX ----

    void loginRefusedWhileBusy_data()
    {
        // One cause per row, so each guard is checked on its own. Unlike signIn(), which ignores a
        // busy state silently, loginPBX() explains the refusal, and it does so in `message`.
        QTest::addColumn<QString>("callState");
        QTest::addColumn<bool>("formDirty");
        QTest::addColumn<bool>("workspaceDirty");
        QTest::newRow("call up") << "active" << false << false;
        QTest::newRow("unsaved form") << "idle" << true << false;
        QTest::newRow("unsaved workspace") << "idle" << false << true;
    }

    void loginRefusedWhileBusy()
    {
        QFETCH(QString, callState);
        QFETCH(bool, formDirty);
        QFETCH(bool, workspaceDirty);
        succeed(brisolda);
        const auto model = env.model(false);
        model->callState.set(callState);
        model->formDirty.set(formDirty);
        model->workspaceDirty.set(workspaceDirty);
        run(model->loginPBX(QStringLiteral("ana"), webSecret, QStringLiteral("acme")));
        QCOMPARE(model->message.get(), loginRefused);
        // The refusal must not clear the mark of unsaved changes, or the user could lose them on
        // the next action.
        QCOMPARE(model->formDirty.get(), formDirty);
        QCOMPARE(loginRequests(), 0);
    }

    void loginWithRunningLine_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("lineUser");
        QTest::addColumn<bool>("mismatch");
        QTest::newRow("same extension") << "1001"
                                        << "1001" << false;
        QTest::newRow("account without extension") << ""
                                                   << "1001" << false;
        QTest::newRow("another extension") << "1001"
                                           << "2001" << true;
    }

    void loginWithRunningLine()
    {
        QFETCH(QString, extension);
        QFETCH(QString, lineUser);
        QFETCH(bool, mismatch);
        succeed(brisolda, account(QStringLiteral("u1"), {"phone.use", "history.read"}, extension));
        const auto model = env.model(false);
        SIPProfile line = manualLine();
        line.username = lineUser;
        model->profile.set(line);
        model->password.set(lineSecret);
        model->engineRunning.set(true);
        // A page that no sign-in here would choose. It shows whether the model moved to the
        // account's first page, "history" given these rights, or left the section alone.
        model->section.set(QStringLiteral("recents"));

        run(model->loginPBX(QStringLiteral("ana"), webSecret, QStringLiteral("acme")));
        // On a mismatch the server has already accepted the login, because the extension is known
        // only from its answer. The model then refuses by itself, so the open session has to be
        // closed with one logout request.
        QCOMPARE(model->pbx().user->has_value(), !mismatch);
        QCOMPARE(first->requests("POST", "/api/auth/logout").size(), mismatch ? 1 : 0);
        const QString key = SecureStore::webAccount(first->origin(), QStringLiteral("acme"), QStringLiteral("ana"));
        // The refused account must leave no trace: no entry in the accounts, no stored password,
        // no change of page. The error names both extensions, so the user can tell which account
        // belongs to this line.
        if (mismatch) {
            QCOMPARE(model->pbx().error.get(),
                QStringLiteral("La cuenta de PBX pertenece a la extensión 1001, pero esta línea usa la 2001. Inicia "
                               "sesión con la cuenta de esta línea."));
            QVERIFY(storedAccounts().isEmpty());
            QVERIFY(!SecureStore::read(key));
            QCOMPARE(model->section.get(), QStringLiteral("recents"));
        } else {
            QCOMPARE(storedAccounts().value(first->origin()).toMap(), accountEntry("ana", "acme"));
            QCOMPARE(SecureStore::read(key), std::optional<QString>(webSecret));
            QCOMPARE(model->section.get(), QStringLiteral("history"));
        }
        // The line is never touched here.
        QCOMPARE(model->profile.get(), line);
        QVERIFY(env.engine->commands.isEmpty());
    }

    void loginChoosesLine_data()
    {
        QTest::addColumn<SIPProfile>("current");
        QTest::addColumn<QString>("currentPassword");
        QTest::addColumn<bool>("storeOwnLine");
        QTest::addColumn<int>("expected"); // 0 unchanged, 1 blank, 2 the stored line, 3 company added

        // A mark for the platform's origin, which does not exist yet while the table is being
        // built; loginChoosesLine() replaces it.
        const QString origin = QStringLiteral("@origin");
        // The profiles below differ from the account's own managed line in one field each. A
        // different user, company or origin makes it somebody else's line; an absent company does
        // not, and is filled in instead.
        SIPProfile otherUser = managedLine(origin);
        otherUser.pbxUserID = QStringLiteral("u9");
        SIPProfile otherCompany = managedLine(origin);
        otherCompany.pbxCompany = QStringLiteral("beta");
        SIPProfile otherOrigin = managedLine(QStringLiteral("https://otra.example"));
        SIPProfile noCompany = managedLine(origin);
        noCompany.pbxCompany.reset();
        SIPProfile emptyManual;

        // The own line is stored as well, so this row shows that a manual line with a host takes
        // precedence over it.
        QTest::newRow("manual line with a host is kept") << manualLine() << lineSecret << true << 0;
        QTest::newRow("managed line of another user") << otherUser << lineSecret << false << 1;
        QTest::newRow("managed line of another company") << otherCompany << lineSecret << false << 1;
        QTest::newRow("managed line of another origin") << otherOrigin << lineSecret << false << 1;
        // Without a host the manual line counts as empty and gives way to the stored one.
        QTest::newRow("empty line takes the stored one") << emptyManual << "" << true << 2;
        QTest::newRow("other user's line, own line stored") << otherUser << lineSecret << true << 2;
        QTest::newRow("own line without company gains it") << noCompany << lineSecret << false << 3;
        QTest::newRow("own line without company, no password") << noCompany << "" << false << 3;
    }

    void loginChoosesLine()
    {
        QFETCH(SIPProfile, current);
        QFETCH(QString, currentPassword);
        QFETCH(bool, storeOwnLine);
        QFETCH(int, expected);
        const QString origin = first->origin();
        if (current.pbxOrigin == u"@origin")
            current.pbxOrigin = origin;
        succeed(brisolda);
        const auto model = env.model(false);

        // saveProfile() stores whatever line and password the model holds. The own line is
        // therefore loaded, saved, and then replaced by the row's current line before the sign-in
        // starts.
        SIPProfile own = managedLine(origin);
        own.label = QStringLiteral("Línea guardada");
        if (storeOwnLine) {
            model->profile.set(own);
            model->password.set(QStringLiteral("own-line-secret"));
            model->saveProfile();
        }
        model->profile.set(current);
        model->password.set(currentPassword);

        run(model->loginPBX(QStringLiteral("ana"), webSecret, QStringLiteral("acme")));
        QVERIFY(model->pbx().user->has_value());
        switch (expected) {
        case 0:
            QCOMPARE(model->profile.get(), current);
            QCOMPARE(model->password.get(), currentPassword);
            break;
        case 1: {
            SIPProfile blank;
            // The blank line gets an id that cannot be known in advance, so it is copied for the
            // comparison. The check after it makes sure that it is a new id and not the foreign
            // line's one.
            blank.id = model->profile->id;
            QCOMPARE(model->profile.get(), blank);
            QVERIFY(model->profile->id != current.id);
            QCOMPARE(model->password.get(), QString());
            break;
        }
        case 2:
            QCOMPARE(model->profile.get(), own);
            QCOMPARE(model->password.get(), QStringLiteral("own-line-secret"));
            break;
        case 3: {
            // Everything but the company must stay as it was, the id and the password included.
            SIPProfile withCompany = current;
            withCompany.pbxCompany = QStringLiteral("acme");
            QCOMPARE(model->profile.get(), withCompany);
            QCOMPARE(model->password.get(), currentPassword);
            // Stored again only when there is a password to store with it.
            QCOMPARE(PhoneModel::profiles().contains(withCompany.credentialAccount()), !currentPassword.isEmpty());
            break;
        }
        }
    }

    // ---- selectPBXServer ----

    void sameOriginReturnsAtOnce()
    {
        const auto model = env.model(false);
        // An active call would refuse a real switch. The untouched message shows that the
        // comparison of origins comes before that guard, and the kept pbxCallID that the call's
        // context survives.
        model->callState.set(QStringLiteral("active"));
        model->pbxCallID.set(QStringLiteral("c1"));
        model->message.set(QStringLiteral("aviso"));
        // The leading space and the trailing slash must be normalised away before comparing,
        // otherwise the same server would count as another one.
        run(model->selectPBXServer(QStringLiteral(" ") + first->origin() + QStringLiteral("/")));
        QCOMPARE(model->message.get(), QStringLiteral("aviso"));
        QCOMPARE(model->pbxCallID.get(), QStringLiteral("c1"));
        QVERIFY(first->requests().isEmpty());
    }

    void switchRefused_data()
    {
        // Each row raises a single obstacle, so dropping any one guard fails exactly one row. A
        // line that is still starting blocks the switch like a running one.
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("beginning");
        QTest::addColumn<QString>("callState");
        QTest::addColumn<bool>("formDirty");
        QTest::addColumn<bool>("workspaceDirty");
        QTest::newRow("line running") << true << false << "idle" << false << false;
        QTest::newRow("line starting") << false << true << "idle" << false << false;
        QTest::newRow("call up") << false << false << "dialing" << false << false;
        QTest::newRow("unsaved form") << false << false << "idle" << true << false;
        QTest::newRow("unsaved workspace") << false << false << "idle" << false << true;
    }

    void switchRefused()
    {
        QFETCH(bool, running);
        QFETCH(bool, beginning);
        QFETCH(QString, callState);
        QFETCH(bool, formDirty);
        QFETCH(bool, workspaceDirty);
        const auto model = env.model(false);
        model->engineRunning.set(running);
        // Writes through the reference that the test access returns, since this state is not one
        // of the model's public properties.
        PhoneModelTestAccess::beginning(*model) = beginning;
        model->callState.set(callState);
        model->formDirty.set(formDirty);
        model->workspaceDirty.set(workspaceDirty);
        run(model->selectPBXServer(second->origin()));
        QCOMPARE(model->message.get(), kSwitchRefused);
        // A refusal must leave the old origin in force and send nothing to the new instance.
        QCOMPARE(model->pbx().baseURL.get(), first->origin());
        QVERIFY(second->requests().isEmpty());
    }

    void switchKeepsOrReplacesLine_data()
    {
        QTest::addColumn<SIPProfile>("current");
        QTest::addColumn<bool>("storedForNewOrigin");
        QTest::addColumn<int>("expected"); // 0 unchanged, 1 the new origin's line, 2 blank

        // Marks a managed line of the instance being left; the real origin is filled in by the
        // test body. The choice then follows the host and the management: a manual line with a
        // host stays even if the new origin has one stored, and the others take the stored line or
        // become blank.
        const SIPProfile managedHere = managedLine(QStringLiteral("@first"));
        QTest::newRow("manual line with a host survives") << manualLine() << true << 0;
        QTest::newRow("managed line: the new origin's line") << managedHere << true << 1;
        QTest::newRow("empty line: the new origin's line") << SIPProfile() << true << 1;
        QTest::newRow("managed line, nothing stored there") << managedHere << false << 2;
    }

    void switchKeepsOrReplacesLine()
    {
        QFETCH(SIPProfile, current);
        QFETCH(bool, storedForNewOrigin);
        QFETCH(int, expected);
        if (current.pbxOrigin == u"@first")
            current.pbxOrigin = first->origin();
        const auto model = env.model(false);

        // Stored under the second origin before the switch by way of the model itself, so that it
        // is found there afterwards with its password.
        SIPProfile there = managedLine(second->origin());
        there.label = QStringLiteral("Línea de kelvast");
        if (storedForNewOrigin) {
            model->profile.set(there);
            model->password.set(QStringLiteral("kelvast-line-secret"));
            model->saveProfile();
        }
        model->profile.set(current);
        // An empty line goes without a password, as it would in use; the rows that expect
        // lineSecret to be kept all have a host.
        model->password.set(current.host.isEmpty() ? QString() : lineSecret);
        model->pbxCallID.set(QStringLiteral("c1"));
        model->message.set(QStringLiteral("aviso"));

        run(model->selectPBXServer(second->origin()));
        QCOMPARE(model->pbx().baseURL.get(), second->origin());
        // The call context is cleared.
        QVERIFY(model->pbxCallID->isEmpty());
        QVERIFY(model->message->isEmpty());
        // An empty line has nothing worth storing and is skipped. A managed line is looked up
        // under its own origin, a manual one under the instance being left, since it carries no
        // origin of its own.
        if (!current.host.isEmpty()) {
            // The line stays stored under the origin it was used with.
            QCOMPARE(PhoneModel::lastProfile(current.pbxManaged ? current.pbxOrigin : first->origin()),
                std::optional<SIPProfile>(current));
        }
        switch (expected) {
        case 0:
            QCOMPARE(model->profile.get(), current);
            QCOMPARE(model->password.get(), lineSecret);
            break;
        case 1:
            QCOMPARE(model->profile.get(), there);
            QCOMPARE(model->password.get(), QStringLiteral("kelvast-line-secret"));
            break;
        case 2:
            // Only the fields that make the line blank are checked, because its id is not known
            // beforehand.
            QVERIFY(!model->profile->pbxManaged);
            QVERIFY(model->profile->host.isEmpty());
            QCOMPARE(model->password.get(), QString());
            break;
        }
    }

    void switchFailures_data()
    {
        // The first two rows fail on the address: a scheme other than HTTP or HTTPS, and a path
        // behind the host. The third has a valid address and fails later, when the current line is
        // to be stored before leaving.
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("invalidLine");
        QTest::addColumn<QString>("expectedMessage");
        QTest::newRow("not an origin") << "ftp://pbx.example.com" << false
                                       << "Indica el origen HTTPS de Tarnel, sin ruta ni credenciales. HTTP solo se "
                                          "admite en localhost.";
        QTest::newRow("a path") << "https://pbx.example.com/api" << false
                                << "Indica el origen HTTPS de Tarnel, sin ruta ni credenciales. HTTP solo se admite "
                                   "en localhost.";
        QTest::newRow("the line cannot be stored")
            << "@second" << true << "Revisa dominio/IP, usuario, transporte y puertos.";
    }

    void switchFailures()
    {
        QFETCH(QString, server);
        QFETCH(bool, invalidLine);
        QFETCH(QString, expectedMessage);
        if (server == u"@second")
            server = second->origin();
        const auto model = env.model(false);
        SIPProfile line = manualLine();
        // A transport that validation rejects, so saving the line fails. The switch must then be
        // abandoned, because going on would replace a line that was not stored.
        if (invalidLine)
            line.transport = QStringLiteral("carrier-pigeon");
        model->profile.set(line);
        model->password.set(lineSecret);
        run(model->selectPBXServer(server));
        QCOMPARE(model->message.get(), expectedMessage);
        QCOMPARE(model->pbx().baseURL.get(), first->origin());
        // The failed save must not cost the user the line: it stays in the model exactly as it
        // was, invalid transport included.
        QCOMPARE(model->profile.get(), line);
        QVERIFY(second->requests().isEmpty());
    }

    // ---- finishing the sign-in: the line ----

    void finishSetsUpLine_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<int>("line"); // 0 another user's managed line, 1 own stored line, 2 the same without password
        QTest::addColumn<bool>("serviceOn");
        QTest::addColumn<QString>("expectedMessage");
        QTest::addColumn<QString>("expectedHost");
        QTest::addColumn<int>("passwordRequests");
        QTest::addColumn<bool>("started");

        // Both rights are needed to set up a line. The last row drops "sip.read", and the foreign
        // line is then cleared with no import and no message.
        const QStringList lineRights{"phone.use", "sip.read"};
        QTest::newRow("another user's line: own line imported and connected") << lineRights << "1001" << 0 << true << ""
                                                                              << "pbx.provider.test" << 1 << true;
        // The platform now gives the host "sip2.provider.test". The own line takes it over without
        // asking for the password again, hence 0 password requests, and still connects.
        QTest::newRow("own line refreshed and connected") << lineRights << "1001" << 1 << true << ""
                                                          << "sip2.provider.test" << 0 << true;
        // The foreign line is removed even though the import fails, so the blank line needs a text
        // saying why. In the next row the user's own line stays in place, and the message stays
        // empty.
        QTest::newRow("import refused: blank line keeps the import's text")
            << lineRights << "1001" << 0 << false << "PBX no tiene habilitado el servicio de llamadas SIP."
            << "" << 0 << false;
        QTest::newRow("import refused: own line without password kept") << lineRights << "1001" << 2 << false << ""
                                                                        << "pbx.provider.test" << 0 << false;
        QTest::newRow("account without extension") << lineRights << "" << 0 << true << noExtension << "" << 0 << false;
        QTest::newRow("no sip.read: nothing imported") << QStringList{"phone.use"} << "1001" << 0 << true << ""
                                                       << "" << 0 << false;
    }

    void finishSetsUpLine()
    {
        QFETCH(QStringList, permissions);
        QFETCH(QString, extension);
        QFETCH(int, line);
        QFETCH(bool, serviceOn);
        QFETCH(QString, expectedMessage);
        QFETCH(QString, expectedHost);
        QFETCH(int, passwordRequests);
        QFETCH(bool, started);
        succeed(brisolda, account(QStringLiteral("u1"), permissions, extension));
        // Only the refresh case gets another host; otherwise an ignored refresh would look the
        // same as a successful one.
        QJsonObject service
            = lineServer(line == 1 ? QStringLiteral("sip2.provider.test") : QStringLiteral("pbx.provider.test"));
        // insert() replaces the whole "status" object of the prepared service, so the import finds
        // the calls disabled and must stop before it requests the password.
        if (!serviceOn)
            service.insert("status", QJsonObject{{"enabled", false}});
        provideLine(*first, extension, service);
        const auto model = env.model(false);

        SIPProfile current = managedLine(first->origin());
        QString currentPassword = lineSecret;
        // Changes the owner and the user name so that the line belongs to u9, and does not store
        // it. The signed-in u1 must not inherit it.
        if (line == 0) {
            current.pbxUserID = QStringLiteral("u9");
            current.username = QStringLiteral("1009");
        } else {
            model->profile.set(current);
            model->password.set(lineSecret);
            model->saveProfile();
            if (line == 2) {
                // Stored, but its password is gone from the keychain: imported again, which fails here.
                SecureStore::remove(current.credentialAccount());
                currentPassword.clear();
            }
        }
        model->profile.set(current);
        model->password.set(currentPassword);

        run(model->signIn(QStringLiteral("ana"), webSecret));
        QVERIFY(model->pbx().user->has_value());
        QCOMPARE(model->message.get(), expectedMessage);
        QCOMPARE(model->profile->host, expectedHost);
        // Tells a refresh from an import: the password is fetched only when the line is imported,
        // which happens in the first row.
        QCOMPARE(int(first->requests("GET", "/api/sip/password").size()), passwordRequests);
        // Checks the engine as well as the model's flag: a line must be started at most once, and
        // not at all when no usable line came out of the sign-in.
        QCOMPARE(env.engine->starts.size(), started ? 1 : 0);
        QCOMPARE(model->engineRunning.get(), started);
        if (line == 1) {
            // Refreshed in place: identity and password unchanged.
            QCOMPARE(model->profile->id, current.id);
            QCOMPARE(model->password.get(), lineSecret);
        }
        // A failed import must not damage the own line: even without its password the profile
        // stays equal in every compared field.
        if (line == 2)
            QCOMPARE(model->profile.get(), current);
        // The imported line has to be tied to the signed-in user, because loginChoosesLine()
        // relies on that owner to tell an own line from a foreign one. The engine must receive the
        // fetched password, not an earlier one.
        if (passwordRequests == 1) {
            QVERIFY(model->profile->pbxManaged);
            QCOMPARE(model->profile->pbxUserID, QStringLiteral("u1"));
            QCOMPARE(model->password.get(), lineSecret);
            QCOMPARE(env.engine->starts.value(0).password, lineSecret);
        }
        QVERIFY(!storedPreferencesText().contains(lineSecret));
    }

private:
    // Replaces the whole map, keyed by origin, so a test must pass every entry that it wants to
    // find later.
    static void writeAccounts(const QVariantMap &accounts)
    {
        QSettings().setValue(QStringLiteral("pbxLastAccounts"), accounts);
    }
};

// Runs the tests on a QCoreApplication: no display is needed, and its event loop serves both the
// platforms and the model. The moc file is included below because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestPhoneSignIn)
#include "tst_phonesignin.moc"
