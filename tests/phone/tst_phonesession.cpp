// The platform session outside the sign-in: the silent restore at start-up from the remembered account and the
// keychain, the 10-second session watch, the two sign-outs, the manual identity change of a managed line and
// stopping the engine. The built-in instances are two test platforms on ports chosen at run time.

#include "sessionfixture.h"

#include <QTest>

using namespace tarnel;
using namespace phonetest;

// Lets a Reply be a column of the test data. The macro specialises a Qt template and therefore has
// to stand outside any namespace, with the type's full name.
Q_DECLARE_METATYPE(tarnel::testing::Reply)

namespace {

// The notice for a managed line whose session was lost. A manual line in the same situation gets
// the client's own "session expired" text instead.
const QString sessionTaken
    = QStringLiteral("Tu sesión se abrió en otro dispositivo. Este equipo se desconectó de la extensión.");
// Also the outcome of a signOut() whose line did not stop in time, because the platform sign-out
// at its end applies the same conditions as logoutPBX().
const QString kLogoutRefused = QStringLiteral("Desconecta la línea y guarda los cambios antes de cerrar la sesión.");
const QString kSignOutRefused = QStringLiteral("Termina la llamada y guarda los cambios antes de cerrar sesión.");

// These constants exist before the test platforms do. Their origins are read when a test asks for
// them, after init() has set the addresses of the current platforms, so an origin must not be
// copied into a constant here.
const PBXInstance brisolda(PBXInstance::brisolda);
const PBXInstance kelvast(PBXInstance::kelvast);

} // namespace

// Tests prepare the settings, the keychain and the platforms' answers, run one operation of the
// model and check three sides: the requests the platforms received, the commands the engine
// received, and what the model and the stores hold. Two platforms play the built-in instances, so
// a request to the wrong one is noticed. Qt Test runs a _data function before init(), so rows do
// not hold an origin; the tests look it up once the platforms are listening.
class TestPhoneSession : public QObject {
    Q_OBJECT

private:
    Environment env;
    std::unique_ptr<TestPlatform> first;
    // The second built-in instance. Most tests expect it to stay silent, which requestsOf() covers
    // by counting both platforms.
    std::unique_ptr<TestPlatform> second;

    // A failing check in here returns from the helper, not from the test, which goes on to its own
    // comparisons with the failure already recorded.
    static void run(QCoro::Task<> task)
    {
        const auto outcome = testing::awaitTask(std::move(task), 20000);
        QVERIFY(outcome.succeeded());
    }

    // The instance's key of the remembered web password.
    static QString webKey(PBXInstance instance, const QString &company, const QString &username = "ana")
    {
        // The origin is part of the key, and it changes with the ports of each row, so the key has
        // to be built after init().
        return SecureStore::webAccount(instance.origin(), company, username);
    }

    // A model signed in (client only) at the first instance as user u1.
    std::unique_ptr<PhoneModel> signedInModel()
    {
        accept(*first, account());
        auto model = env.model(false);
        // The login goes straight to the client and bypasses the model's own sign-in, so the
        // remembered account stays as the test wrote it.
        const auto outcome
            = testing::awaitTask(model->pbx().login(QStringLiteral("ana"), webSecret, QStringLiteral("acme"), false));
        // Both conditions are needed: the task can end normally without a user being signed in.
        // The result is a null pointer that callers must check, since QVERIFY cannot be used where
        // a value is returned.
        if (!outcome.succeeded() || !model->pbx().user->has_value())
            return nullptr;
        // Later counts start at zero, without the login and its session check.
        first->clearRequests();
        return model;
    }

    int requestsOf(const QByteArray &method, const QString &path) const
    {
        // A count of 0 thus means that neither platform was contacted. The cast gives QCOMPARE two
        // operands of the same type, since it does not compare a qsizetype with an int.
        return int(first->requests(method, path).size() + second->requests(method, path).size());
    }

private Q_SLOTS:
    void init()
    {
        env.reset();
        first = std::make_unique<TestPlatform>();
        second = std::make_unique<TestPlatform>();
        QVERIFY(first->isListening());
        QVERIFY(second->isListening());
        // Comes last because the ports are known once both platforms listen. From here on the
        // presets' origins lead to the platforms of this row.
        setPresetOrigins(first->origin(), second->origin());
    }

    // ---- restoreLastSession ----

    void restoreLastSession_data()
    {
        QTest::addColumn<QVariant>("remember");
        QTest::addColumn<QVariant>("lastInstance");
        QTest::addColumn<QVariantMap>("entry"); // under the last instance's origin; empty map: no entry
        // Separates an entry that is missing from one that is present but has no members; the map
        // itself is empty in both cases.
        QTest::addColumn<bool>("hasEntry");
        QTest::addColumn<QString>("storedUnderCompany"); // empty: no password stored
        QTest::addColumn<QString>("expectedCompany"); // of the remembered account; empty: no sign-in

        const QVariantMap full = accountEntry("ana", "acme");
        const QVariantMap noCompany{{QStringLiteral("username"), QStringLiteral("ana")}};
        // The remember setting is absent here and the restore still happens, as remembering is on
        // by default.
        QTest::newRow("restored") << QVariant() << QVariant("brisolda") << full << true << "acme"
                                  << "acme";
        QTest::newRow("second instance restored") << QVariant(true) << QVariant("kelvast") << full << true << "acme"
                                                  << "acme";
        // Without a remembered company the password is looked up under the preset's company, so
        // the row stores it under that key.
        QTest::newRow("entry without company: the preset's")
            << QVariant() << QVariant("brisolda") << noCompany << true << brisolda.company() << brisolda.company();
        // Everything needed for a sign-in is present in this row; the switch alone prevents it.
        // The rows below each take away one other piece in the same manner.
        QTest::newRow("remembering off") << QVariant(false) << QVariant("brisolda") << full << true << "acme"
                                         << "";
        QTest::newRow("no last instance") << QVariant() << QVariant() << full << true << "acme"
                                          << "";
        QTest::newRow("custom last instance") << QVariant() << QVariant("custom") << full << true << "acme"
                                              << "";
        QTest::newRow("no remembered entry") << QVariant() << QVariant("brisolda") << QVariantMap() << false << "acme"
                                             << "";
        QTest::newRow("entry with no members") << QVariant() << QVariant("brisolda") << QVariantMap() << true << "acme"
                                               << "";
        QTest::newRow("empty user name") << QVariant() << QVariant("brisolda") << accountEntry("", "acme") << true
                                         << "acme"
                                         << "";
        QTest::newRow("no stored password") << QVariant() << QVariant("brisolda") << full << true << ""
                                            << "";
    }

    void restoreLastSession()
    {
        QFETCH(QVariant, remember);
        QFETCH(QVariant, lastInstance);
        QFETCH(QVariantMap, entry);
        QFETCH(bool, hasEntry);
        QFETCH(QString, storedUnderCompany);
        QFETCH(QString, expectedCompany);
        if (remember.isValid())
            QSettings().setValue(QStringLiteral("pbxRememberLogin"), remember);
        // The rows with a custom or absent last instance still file the account and password under
        // the first preset. A restore that fell back to that preset would therefore succeed and be
        // caught.
        const PBXInstance instance = lastInstance == QVariant("kelvast") ? kelvast : brisolda;
        if (lastInstance.isValid())
            QSettings().setValue(QStringLiteral("pbxLastInstance"), lastInstance);
        if (hasEntry)
            QSettings().setValue(QStringLiteral("pbxLastAccounts"), QVariantMap{{instance.origin(), entry}});
        if (!storedUnderCompany.isEmpty())
            SecureStore::save(webSecret, webKey(instance, storedUnderCompany));
        // Both platforms would accept the account, so a sign-in at the wrong instance shows up as
        // a request and not as a mere failure.
        accept(*first, account());
        accept(*second, account());
        const auto model = env.model(false);
        QList<bool> restoring;
        // Records each published value: a restore gives true and then false, and a call that stops
        // early publishes nothing at all, so the interface does not flicker.
        model->restoringSession.subscribe(model.get(), [&] { restoring << model->restoringSession.get(); });

        run(model->restoreLastSession());
        const bool restores = !expectedCompany.isEmpty();
        QCOMPARE(requestsOf("POST", "/api/auth/login"), restores ? 1 : 0);
        QCOMPARE(model->pbx().user->has_value(), restores);
        QCOMPARE(restoring, restores ? (QList<bool>{true, false}) : QList<bool>());
        QVERIFY(!model->restoringSession.get());
        if (restores) {
            // requestsOf() has counted one login over both platforms; looking at the chosen
            // instance's bodies shows that it went to the right one.
            const QList<QJsonObject> bodies = loginBodies(server(instance));
            QCOMPARE(bodies.size(), 1);
            // The instance is asked for its own company; the remembered one only finds the password.
            QCOMPARE(bodies[0].value("company").toString(), instance.company());
            QCOMPARE(bodies[0].value("password").toString(), webSecret);
            // The default of true makes a missing member fail as well: the silent restore has to
            // say explicitly that it does not take over a session open elsewhere.
            QCOMPARE(bodies[0].value("takeover").toBool(true), false);
            QCOMPARE(model->pbx().baseURL.get(), instance.origin());
        }
        QVERIFY(model->signInError->isEmpty());
    }

    // A restore the user did not ask for fails quietly, with one exception: on a 409 the
    // platform's text and the conflict flag are kept, because the user can act on them by taking
    // the session over.
    void restoreRefused_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("expectedError");
        QTest::addColumn<bool>("conflict");
        QTest::newRow("401: no error shown") << 401 << "" << false;
        QTest::newRow("500: no error shown") << 500 << "" << false;
        QTest::newRow("409: the take-over is offered") << 409 << "Abierta en otro equipo" << true;
    }

    void restoreRefused()
    {
        QFETCH(int, status);
        QFETCH(QString, expectedError);
        QFETCH(bool, conflict);
        QSettings().setValue(QStringLiteral("pbxLastInstance"), QStringLiteral("brisolda"));
        QSettings().setValue(
            QStringLiteral("pbxLastAccounts"), QVariantMap{{brisolda.origin(), accountEntry("ana", "acme")}});
        SecureStore::save(webSecret, webKey(brisolda, QStringLiteral("acme")));
        // Both platforms refuse with the same text. In the 401 and 500 rows that text must not
        // surface, which the empty expected error checks.
        refuse(*first, status, QStringLiteral("Abierta en otro equipo"));
        refuse(*second, status, QStringLiteral("Abierta en otro equipo"));
        const auto model = env.model(false);

        run(model->restoreLastSession());
        QVERIFY(!model->pbx().user->has_value());
        QCOMPARE(model->signInError.get(), expectedError);
        QCOMPARE(model->signInConflict.get(), conflict);
        QVERIFY(!model->restoringSession.get());
        // Both progress flags have to be down after a refusal, or later sign-ins would be held
        // back as if one were still under way.
        QVERIFY(!model->signingIn.get());
    }

    void restoreStandsAside_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("signingIn");
        QTest::newRow("already signed in") << true << false;
        QTest::newRow("a sign-in under way") << false << true;
    }

    void restoreStandsAside()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, signingIn);
        QSettings().setValue(QStringLiteral("pbxLastInstance"), QStringLiteral("brisolda"));
        QSettings().setValue(
            QStringLiteral("pbxLastAccounts"), QVariantMap{{brisolda.origin(), accountEntry("ana", "acme")}});
        // The remembered account is complete, so a login would be sent if the restore did not stop
        // for the session or sign-in already there.
        SecureStore::save(webSecret, webKey(brisolda, QStringLiteral("acme")));
        // The signed-in row has already made a login of its own, which signedInModel() removes
        // from the count.
        const auto model = signedIn ? signedInModel() : env.model(false);
        QVERIFY(model);
        model->signingIn.set(signingIn);
        run(model->restoreLastSession());
        QCOMPARE(requestsOf("POST", "/api/auth/login"), 0);
        QVERIFY(!model->restoringSession.get());
    }

    // ---- watchSession ----

    void watchStandsAside_data()
    {
        // Apart from the signed-out row, each row has a signed-in client and one reason not to
        // ask, so each condition is shown to suffice by itself.
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("watching");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("signingIn");
        QTest::newRow("signed out") << false << false << false << false;
        QTest::newRow("a check outstanding") << true << true << false << false;
        QTest::newRow("client busy") << true << false << true << false;
        QTest::newRow("a sign-in under way") << true << false << false << true;
    }

    void watchStandsAside()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, watching);
        QFETCH(bool, busy);
        QFETCH(bool, signingIn);
        const auto model = signedIn ? signedInModel() : env.model(false);
        QVERIFY(model);
        PhoneModelTestAccess::watchingSession(*model) = watching;
        model->pbx().busy.set(busy);
        model->signingIn.set(signingIn);
        run(model->watchSession());
        QCOMPARE(requestsOf("GET", "/api/auth/me"), 0);
        // The flag stays as it was found. A tick that is dropped must not clear the mark of the
        // check that is still outstanding, or the next tick would start a second one.
        QCOMPARE(PhoneModelTestAccess::watchingSession(*model), watching);
    }

    void watch_data()
    {
        QTest::addColumn<Reply>("answer");
        QTest::addColumn<bool>("managed");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("signedOut");
        QTest::addColumn<bool>("taken");
        // What the sign-in screen and the instance page say afterwards.
        QTest::addColumn<QString>("said");
        // The answer met first by another request than the session check (the announcements refresh).
        QTest::addColumn<bool>("metElsewhere");

        // Differs from the signed-in user in id, rights, extension and company, so adopting any
        // part of it would show in the comparison of users.
        const Reply otherUser = Reply::json(200, account(QStringLiteral("u7"), {"reports.read"}, "2002", "beta"));
        const Reply expired = Reply::json(401, QJsonObject{{"error", "sin sesión"}});
        const Reply failing = Reply::json(500, QJsonObject{{"error", "caído"}});
        const QString lost = QStringLiteral("La sesión de PBX venció. Inicia sesión de nuevo.");
        QTest::newRow("answer names another user") << otherUser << true << true << false << false << "" << false;
        // A 500 says nothing about the session, so the user stays signed in and the line keeps
        // running. Of the answers tried here, a 401 is the one that ends the session.
        QTest::newRow("server error") << failing << true << true << false << false << "" << false;
        QTest::newRow("server error, manual line") << failing << false << true << false << false << "" << false;
        QTest::newRow("server error elsewhere") << failing << false << true << false << false << "" << true;
        QTest::newRow("401, managed line running") << expired << true << true << true << true << sessionTaken << false;
        // The managed line counts as taken even when it is stopped: the notice and the clean-up
        // are the same, but no stop command is sent.
        QTest::newRow("401, managed line stopped") << expired << true << false << true << true << sessionTaken << false;
        // A manual line does not depend on the platform's session. It keeps running, and so do the
        // call id, the transfer target and the section the user was in.
        QTest::newRow("401, manual line running") << expired << false << true << true << false << lost << false;
        QTest::newRow("401, manual line stopped") << expired << false << false << true << false << lost << false;
        QTest::newRow("401 elsewhere, managed line running")
            << expired << true << true << true << true << sessionTaken << true;
        QTest::newRow("401 elsewhere, manual line running")
            << expired << false << true << true << false << lost << true;
    }

    void watch()
    {
        QFETCH(Reply, answer);
        QFETCH(bool, managed);
        QFETCH(bool, running);
        QFETCH(bool, signedOut);
        QFETCH(bool, taken);
        QFETCH(QString, said);
        QFETCH(bool, metElsewhere);
        const auto model = signedInModel();
        QVERIFY(model);
        // A copy from before the check; a session that survives must leave the user exactly like
        // this, even when the answer names somebody else.
        const std::optional<PBXUser> before = model->pbx().user.get();
        const SIPProfile line = managed ? managedLine(first->origin()) : manualLine();
        model->profile.set(line);
        model->engineRunning.set(running);
        // The call id, the transfer target and the section are given values other than their
        // defaults, so that both clearing them and leaving them alone can be observed.
        model->pbxCallID.set(QStringLiteral("c1"));
        model->transferTarget.set(QStringLiteral("1002"));
        model->section.set(QStringLiteral("history"));
        if (metElsewhere) {
            first->route("GET", "/api/announcements", answer);
            // The session check itself would succeed here, so a sign-out in these rows can come
            // from nothing but the refusal met by the other request.
            first->route("GET", "/api/auth/me", Reply::json(200, account()));
            const auto refresh = testing::awaitTask(model->pbx().request<PBXUser>(QStringLiteral("/announcements")));
            QVERIFY(!refresh.succeeded());
            // The refusal alone says nothing yet: the sign-in screen hears it from the session watch.
            QCOMPARE(model->signInError.get(), QString());
        } else {
            first->route("GET", "/api/auth/me", answer);
        }

        run(model->watchSession());
        // A session already refused needs no check of its own.
        QCOMPARE(first->requests("GET", "/api/auth/me").size(), metElsewhere && signedOut ? 0 : 1);
        QVERIFY(!PhoneModelTestAccess::watchingSession(*model));
        if (!signedOut)
            QCOMPARE(model->pbx().user.get(), before);
        QCOMPARE(model->pbx().user->has_value(), !signedOut);
        // The command text "7:" is what disconnect() sends to stop the engine. It is expected when
        // a managed line was running and in no other row.
        QCOMPARE(env.engine->commandTexts(), taken && running ? QStringList{"7:"} : QStringList());
        QCOMPARE(model->signInError.get(), said);
        // The instance page shows the client's error; the managed line's notice belongs to the sign-in screen.
        QCOMPARE(model->pbx().error.get(), taken ? QString() : said);
        QCOMPARE(model->section.get(), taken ? QStringLiteral("phone") : QStringLiteral("history"));
        QCOMPARE(model->pbxCallID.get(), taken ? QString() : QStringLiteral("c1"));
        QCOMPARE(model->transferTarget.get(), taken ? QString() : QStringLiteral("1002"));
        // Losing the session keeps the managed line's settings, in contrast to logoutPBX(), which
        // resets such a line.
        QCOMPARE(model->profile.get(), line);

        // Said once: the next tick of a signed-out client does nothing.
        model->signInError.set(QString());
        model->pbx().error.set(QString());
        first->clearRequests();
        run(model->watchSession());
        // A client still signed in goes on being checked at each tick, while a signed-out one
        // sends nothing and does not repeat its notice.
        QCOMPARE(requestsOf("GET", "/api/auth/me"), signedOut ? 0 : 1);
        QCOMPARE(model->signInError.get(), QString());
    }

    void overlappingChecksAreDropped()
    {
        const auto model = signedInModel();
        QVERIFY(model);
        // The delayed answer keeps the first check outstanding while the second one is attempted.
        first->route("GET", "/api/auth/me", Reply::json(200, account()).after(std::chrono::milliseconds(300)));
        auto running = testing::startTask(model->watchSession());
        // The flag is already up when startTask() returns, so it is set before the check first
        // waits for the network. Setting it later would leave room for a second check.
        QVERIFY(PhoneModelTestAccess::watchingSession(*model));
        run(model->watchSession());
        QVERIFY(running.wait());
        QCOMPARE(first->requests("GET", "/api/auth/me").size(), 1);
        QVERIFY(!PhoneModelTestAccess::watchingSession(*model));
    }

    // Only a session that was held can be lost: a 401 to a request sent without one (the sign-in's own check after
    // its POST, a request after a sign-out) stops no managed line and brings back no error a silent restore cleared,
    // and it does not hide a loss met before it and not yet told.
    void onlyAHeldSessionIsLost_data()
    {
        // Chooses how the client gets into its state before the watch runs. "lost" is the one row
        // in which a session was held when the 401 came.
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("managed");
        QTest::addColumn<bool>("taken");
        QTest::newRow("the sign-in's own check refused, managed line") << "sign-in" << true << false;
        QTest::newRow("a silent restore whose check is refused, manual line") << "restore" << false << false;
        QTest::newRow("a request after a sign-out, managed line") << "sign-out" << true << false;
        QTest::newRow("a request after the session was lost, managed line") << "lost" << true << true;
    }
    void onlyAHeldSessionIsLost()
    {
        QFETCH(QString, before);
        QFETCH(bool, managed);
        QFETCH(bool, taken);
        const Reply expired = Reply::json(401, QJsonObject{{"error", "sin sesión"}});
        std::unique_ptr<PhoneModel> model;
        if (before == u"sign-in" || before == u"restore") {
            accept(*first, account());
            // Follows accept(), so that the login itself is granted and the check after it is the
            // request that gets the 401.
            first->route("GET", "/api/auth/me", expired);
            model = env.model(false);
            if (before == u"restore") {
                QSettings().setValue(QStringLiteral("pbxLastInstance"), QStringLiteral("brisolda"));
                QSettings().setValue(
                    QStringLiteral("pbxLastAccounts"), QVariantMap{{brisolda.origin(), accountEntry("ana", "acme")}});
                SecureStore::save(webSecret, webKey(brisolda, QStringLiteral("acme")));
                run(model->restoreLastSession());
                QCOMPARE(model->signInError.get(), QString());
            } else {
                model->pbx().baseURL.set(first->origin());
                run(model->pbx().login(QStringLiteral("ana"), webSecret, QStringLiteral("acme"), false));
            }
            // Makes sure that the refused check really took place; without it the row would show
            // nothing about a 401.
            QCOMPARE(first->requests("GET", "/api/auth/me").size(), 1);
        } else {
            model = signedInModel();
            QVERIFY(model);
            first->route("GET", "/api/announcements", expired);
            const auto announcements
                = [&] { return testing::awaitTask(model->pbx().request<PBXUser>(QStringLiteral("/announcements"))); };
            // In the "sign-out" row the session is given up first and one refused request follows.
            // In the "lost" row the first refused request loses the session and a second one
            // follows without it, which must not erase the loss.
            if (before == u"sign-out")
                run(model->pbx().logout());
            else
                QVERIFY(!announcements().succeeded());
            QVERIFY(!announcements().succeeded());
        }
        QVERIFY(!model->pbx().user->has_value());
        const SIPProfile line = managed ? managedLine(first->origin()) : manualLine();
        model->profile.set(line);
        // The engine counts as running in all four rows, so a wrongly detected loss on a managed
        // line would show as a stop command.
        model->engineRunning.set(true);
        model->section.set(QStringLiteral("history"));
        // Taken before the watch, so the check below holds whatever text the client has at this
        // point: the watch must neither add nor remove an error.
        const QString clientError = model->pbx().error.get();

        run(model->watchSession());
        QCOMPARE(env.engine->commandTexts(), taken ? QStringList{"7:"} : QStringList());
        QCOMPARE(model->signInError.get(), taken ? sessionTaken : QString());
        QCOMPARE(model->section.get(), taken ? QStringLiteral("phone") : QStringLiteral("history"));
        if (!taken) {
            QCOMPARE(model->pbx().error.get(), clientError);
            QCOMPARE(model->profile.get(), line);
        }
    }

    // ---- logoutPBX ----

    void logoutRefused_data()
    {
        // Each row sets one obstacle and leaves the others clear, so each is shown to be enough to
        // refuse the sign-out.
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("callState");
        QTest::addColumn<bool>("formDirty");
        QTest::addColumn<bool>("workspaceDirty");
        QTest::newRow("line running") << true << "idle" << false << false;
        QTest::newRow("call up") << false << "active" << false << false;
        QTest::newRow("unsaved form") << false << "idle" << true << false;
        QTest::newRow("unsaved workspace") << false << "idle" << false << true;
    }

    void logoutRefused()
    {
        QFETCH(bool, running);
        QFETCH(QString, callState);
        QFETCH(bool, formDirty);
        QFETCH(bool, workspaceDirty);
        const auto model = signedInModel();
        QVERIFY(model);
        model->engineRunning.set(running);
        model->callState.set(callState);
        model->formDirty.set(formDirty);
        model->workspaceDirty.set(workspaceDirty);
        run(model->logoutPBX());
        QCOMPARE(model->message.get(), kLogoutRefused);
        QVERIFY(model->pbx().user->has_value());
        // The refusal comes before any request, so the platform's session and the local one stay
        // in step.
        QCOMPARE(requestsOf("POST", "/api/auth/logout"), 0);
    }

    void logout_data()
    {
        QTest::addColumn<bool>("managed");
        QTest::newRow("manual line kept") << false;
        QTest::newRow("managed line reset") << true;
    }

    void logout()
    {
        QFETCH(bool, managed);
        QSettings().setValue(QStringLiteral("pbxLastInstance"), QStringLiteral("brisolda"));
        // The remembered account is stored beforehand so that the end of the test can tell keeping
        // it from never having had it.
        const QVariantMap accounts{{brisolda.origin(), accountEntry("ana", "acme")}};
        QSettings().setValue(QStringLiteral("pbxLastAccounts"), accounts);
        SecureStore::save(webSecret, webKey(brisolda, QStringLiteral("acme")));
        const auto model = signedInModel();
        QVERIFY(model);
        const SIPProfile line = managed ? managedLine(first->origin()) : manualLine();
        model->profile.set(line);
        model->password.set(lineSecret);
        model->pbxCallID.set(QStringLiteral("c1"));

        run(model->logoutPBX());
        QCOMPARE(requestsOf("POST", "/api/auth/logout"), 1);
        QVERIFY(!model->pbx().user->has_value());
        QVERIFY(model->pbxCallID->isEmpty());
        if (managed) {
            // The managed line gives way to an empty line with a new id rather than being blanked
            // in place, so what remains cannot be mistaken for the platform's line.
            QVERIFY(model->profile->id != line.id);
            QVERIFY(!model->profile->pbxManaged);
            QVERIFY(model->profile->host.isEmpty());
            QCOMPARE(model->password.get(), QString());
        } else {
            // A manual line is the user's own, so neither it nor its password is touched.
            QCOMPARE(model->profile.get(), line);
            QCOMPARE(model->password.get(), lineSecret);
        }
        // The remembered account stays for the next start.
        QCOMPARE(QSettings().value(QStringLiteral("pbxLastInstance")).toString(), QStringLiteral("brisolda"));
        QCOMPARE(storedAccounts(), accounts);
        QCOMPARE(SecureStore::read(webKey(brisolda, QStringLiteral("acme"))), std::optional<QString>(webSecret));
    }

    // ---- signOut ----

    void signOutRefused_data()
    {
        // There is no row for a running line, unlike in logoutRefused_data(): signOut() stops the
        // line by itself instead of refusing.
        QTest::addColumn<QString>("callState");
        QTest::addColumn<bool>("formDirty");
        QTest::addColumn<bool>("workspaceDirty");
        QTest::newRow("call up") << "ringing" << false << false;
        QTest::newRow("unsaved form") << "idle" << true << false;
        QTest::newRow("unsaved workspace") << "idle" << false << true;
    }

    void signOutRefused()
    {
        QFETCH(QString, callState);
        QFETCH(bool, formDirty);
        QFETCH(bool, workspaceDirty);
        QSettings().setValue(QStringLiteral("pbxLastInstance"), QStringLiteral("brisolda"));
        SecureStore::save(webSecret, webKey(brisolda, QStringLiteral("acme")));
        const auto model = signedInModel();
        QVERIFY(model);
        model->callState.set(callState);
        model->formDirty.set(formDirty);
        model->workspaceDirty.set(workspaceDirty);
        // The line runs in all rows, so the empty command list shows that the conditions are
        // checked before the engine is told to stop.
        model->engineRunning.set(true);
        run(model->signOut());
        QCOMPARE(model->message.get(), kSignOutRefused);
        QVERIFY(env.engine->commands.isEmpty());
        QVERIFY(model->pbx().user->has_value());
        QVERIFY(QSettings().contains(QStringLiteral("pbxLastInstance")));
        // A refused sign-out forgets nothing; a later start can still restore the session from
        // this password.
        QVERIFY(SecureStore::read(webKey(brisolda, QStringLiteral("acme"))));
    }

    void signOut_data()
    {
        QTest::addColumn<QVariant>("lastInstance");
        QTest::addColumn<QVariantMap>("entry"); // under brisolda's origin; empty: none
        QTest::addColumn<QString>("keyCompany"); // the company of the stored web password's key
        QTest::addColumn<bool>("forgotten"); // that password removed
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("stops");
        QTest::addColumn<bool>("platformSignedOut");

        const QVariantMap full = accountEntry("ana", "acme");
        const QVariantMap noCompany{{QStringLiteral("username"), QStringLiteral("ana")}};
        const QString preset = brisolda.company();
        // The base case: with a preset as last instance and a complete entry, the web password,
        // the entry and the platform's session all go.
        QTest::newRow("full sign-out") << QVariant("brisolda") << full << "acme" << true << false << false << true;
        QTest::newRow("entry without company")
            << QVariant("brisolda") << noCompany << preset << true << false << false << true;
        // The user name comes from the entry, so without one the key cannot be built and the
        // password stays in the keychain.
        QTest::newRow("no remembered entry")
            << QVariant("brisolda") << QVariantMap() << "acme" << false << false << false << true;
        // Without a preset there is nothing to look the account up under, so the entry and the
        // password stay; the platform's session still ends.
        QTest::newRow("no last instance: platform only")
            << QVariant() << full << "acme" << false << false << false << true;
        QTest::newRow("custom last instance")
            << QVariant("custom") << full << "acme" << false << false << false << true;
        QTest::newRow("line stops in time") << QVariant("brisolda") << full << "acme" << true << true << true << true;
        // The account is forgotten although the platform sign-out does not happen: forgetting does
        // not wait for the line's stop to succeed.
        QTest::newRow("line does not stop") << QVariant("brisolda") << full << "acme" << true << true << false << false;
    }

    void signOut()
    {
        QFETCH(QVariant, lastInstance);
        QFETCH(QVariantMap, entry);
        QFETCH(QString, keyCompany);
        QFETCH(bool, forgotten);
        QFETCH(bool, running);
        QFETCH(bool, stops);
        QFETCH(bool, platformSignedOut);
        auto engine = std::make_shared<StoppingEngine>();
        engine->stops = stops;
        // Replaced before the model is created, so that the model under test works with the engine
        // whose stopping the row controls.
        env.engine = engine;
        if (lastInstance.isValid())
            QSettings().setValue(QStringLiteral("pbxLastInstance"), lastInstance);
        // An account of another origin. It has to survive in all rows, which shows that one entry
        // is removed and not the whole setting.
        const QVariantMap other{{QStringLiteral("https://otra.example"), accountEntry("bea", "beta")}};
        QVariantMap accounts = other;
        if (!entry.isEmpty())
            accounts.insert(brisolda.origin(), entry);
        QSettings().setValue(QStringLiteral("pbxLastAccounts"), accounts);
        SecureStore::save(webSecret, webKey(brisolda, keyCompany));
        const auto model = signedInModel();
        QVERIFY(model);
        model->engineRunning.set(running);
        model->section.set(QStringLiteral("history"));

        run(model->signOut());
        QCOMPARE(engine->commandTexts(), running ? QStringList{"7:"} : QStringList());
        QCOMPARE(SecureStore::read(webKey(brisolda, keyCompany)).has_value(), !forgotten);
        const bool preset = lastInstance == QVariant("brisolda");
        // With the preset as last instance just the foreign entry remains. In the "no remembered
        // entry" row both maps are equal, as there was nothing to remove.
        QCOMPARE(storedAccounts(), preset ? other : accounts);
        QVERIFY(!QSettings().contains(QStringLiteral("pbxLastInstance")));
        QCOMPARE(requestsOf("POST", "/api/auth/logout"), platformSignedOut ? 1 : 0);
        QCOMPARE(model->pbx().user->has_value(), !platformSignedOut);
        // When the line does not stop, the engine is still running as the platform sign-out
        // begins, and that step refuses with its own notice. The user then stays signed in, as the
        // line above checks.
        QCOMPARE(model->message.get(), platformSignedOut ? QString() : kLogoutRefused);
        QCOMPARE(model->section.get(), QStringLiteral("phone"));
    }

    // ---- the line's identity, the engine ----

    void prepareManualIdentityChange()
    {
        const auto model = env.model(false);
        const SIPProfile line = managedLine(QStringLiteral("https://pbx.example.com"));
        model->profile.set(line);
        model->password.set(lineSecret);
        // Saving gives the store and the keychain a content that the identity change could damage;
        // the checks at the end compare against it.
        model->saveProfile();
        const QMap<QString, SIPProfile> stored = PhoneModel::profiles();

        model->prepareManualIdentityChange();
        // The expected line keeps server, user name and the rest and loses its four platform
        // members. Its id is copied from the result because it is random; its novelty and its form
        // are checked separately.
        SIPProfile expected = line;
        expected.id = model->profile->id;
        expected.pbxManaged = false;
        expected.pbxOrigin.clear();
        expected.pbxUserID.clear();
        expected.pbxCompany.reset();
        QVERIFY(model->profile->id != line.id);
        QVERIFY(!QUuid::fromString(model->profile->id).isNull());
        QCOMPARE(model->profile.get(), expected);
        // The password is dropped together with the old identity, so the platform's secret is not
        // carried over into a line the user edits by hand.
        QCOMPARE(model->password.get(), QString());
        // Nothing saved: the managed line and its password stay stored.
        QCOMPARE(PhoneModel::profiles(), stored);
        QCOMPARE(SecureStore::read(line.credentialAccount()), std::optional<QString>(lineSecret));
    }

    void disconnectStopsTheEngine_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("notice");
        QTest::newRow("accepted") << true << 0 << QString();
        // The engine's result code goes into the notice as it is, which is why 57 appears in the
        // expected text.
        QTest::newRow("refused") << true << 57 << QStringLiteral("El motor no pudo ejecutar la acción (57).");
        // With no engine there is nothing to stop: no notice, the line's state untouched.
        QTest::newRow("nothing runs") << false << 57 << QString();
    }

    void disconnectStopsTheEngine()
    {
        QFETCH(bool, running);
        QFETCH(int, result);
        QFETCH(QString, notice);
        // Results are filed by command number; 7 is the command that disconnect() sends.
        env.engine->commandResults.insert(7, result);
        const auto model = env.model(false);
        model->engineRunning.set(running);
        model->ready.set(true);
        model->registered.set(true);
        model->registration.set(QStringLiteral("Disponible"));
        // A notice about the line from before: a stop the engine takes clears it, since the user took the line down.
        const QString earlier = QStringLiteral("El proveedor rechazó el registro o no responde.");
        model->message.set(earlier);

        model->disconnect();
        // The command is sent even when nothing runs. In that case the engine's refusal is
        // ignored, since the line is already down.
        QCOMPARE(env.engine->commandTexts(), QStringList{"7:"});
        const bool accepted = result == 0;
        QCOMPARE(model->ready.get(), !accepted);
        QCOMPARE(model->registered.get(), !accepted);
        QCOMPARE(model->registration.get(), accepted ? QStringLiteral("Desconectando…") : QStringLiteral("Disponible"));
        // Traced by row: an accepted stop clears the notice, a refused one replaces it with the
        // text holding 57, and with nothing running the earlier notice stays, because that row
        // expects no new one.
        QCOMPARE(model->message.get(), accepted ? QString() : (notice.isEmpty() ? earlier : notice));
        // Only the engine's "stopped" ends the running state.
        QCOMPARE(model->engineRunning.get(), running);
    }

    void waitForEngineStopReturnsAtOnceWhenStopped()
    {
        const auto model = env.model(false);
        auto waiting = testing::startTask(model->waitForEngineStop());
        // The task is finished without the event loop having run, so a caller with a stopped
        // engine loses no time.
        QVERIFY(waiting.finished());
    }

    void waitForEngineStopEndsWithTheStop()
    {
        const auto model = env.model(false);
        model->engineRunning.set(true);
        auto waiting = testing::startTask(model->waitForEngineStop());
        QVERIFY(!waiting.finished());
        // The callback is static and is given no model, so the "stopped" event has to find the
        // live one by itself.
        PhoneModel::engineCallback("stopped", "", "", 0);
        QVERIFY(waiting.wait());
        QVERIFY(!model->engineRunning.get());
    }

    void waitForEngineStopGivesUp()
    {
        // The quit's wait: the engine never reports "stopped".
        const auto model = env.model(false);
        model->engineRunning.set(true);
        // The limit is passed in milliseconds. Reaching it ends the wait normally instead of
        // failing, so a caller has to look at engineRunning to learn which of the two happened, as
        // the next check does.
        auto waiting = testing::startTask(model->waitForEngineStop(std::chrono::milliseconds(2000)));
        QVERIFY(waiting.wait());
        QVERIFY(model->engineRunning.get());
    }

private:
    // Gives the platform behind an instance; anything other than the first preset leads to the
    // second platform. It stands outside the private slots because Qt Test would otherwise look at
    // it as a test.
    TestPlatform &server(PBXInstance instance) { return instance == brisolda ? *first : *second; }
};

// The network answers and timed waits in these tests need an event loop but no windows, so a main
// without the GUI is enough.
QTEST_GUILESS_MAIN(TestPhoneSession)
#include "tst_phonesession.moc"
