// The account page against a test platform: the profile load, save and e-mail change, the photo upload and
// removal, and the web password change with its keychain paths (in-memory keychain, failing too).

#include "account/accountkit.h"
#include "account/accountview.h"
#include "app/frametimer.h"
#include "app/picturetransition.h"
#include "phone/sessionfixture.h"
#include "support/motioncount.h"
#include "support/taskrunner.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>

using namespace tarnel;
using namespace phonetest;

namespace {

// Twenty ASCII bytes, so it passes the page's length check of 12 to 72 bytes. It has to differ
// from webSecret, because the keychain test tells whether the stored password was replaced by
// comparing against both.
const QString newSecret = QStringLiteral("new-web-password-123");

// Builds a complete profile answer and lays `extra` over it, so a test names just the members it
// cares about. profileAnswer({{"name", "Ana P."}}) changes the name and keeps the other five. It
// can add or replace members but not drop one; save_data() removes "email" from the result for
// that.
QJsonObject profileAnswer(const QJsonObject &extra = {})
{
    QJsonObject answer{{"name", QStringLiteral("Ana Pérez")}, {"email", "ana@empresa.co"}, {"document", "123"},
        {"contactPhone", "3001234567"}, {"profession", "derecho"}, {"professionalCard", "TP-9"}};
    // insert() replaces the value of a key that is already there, which is what lets `extra` win
    // over the defaults.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        answer.insert(it.key(), it.value());
    return answer;
}

// Replaces a field's text through key events, as a user would. QLineEdit emits textEdited for
// typed input but not for setText(), so this also reaches code that listens for edits. Spaces are
// kept: typing "   " leaves three of them in the field.
void typeInto(QLineEdit *field, const QString &text)
{
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// Finds the first notice below `root` whose text is exactly `text`, or null if there is none.
// Hidden notices match too, so callers check isVisible() themselves. Tests look a notice up by its
// words because several of them live on the page at once.
AccountNotice *noticeSaying(QWidget *root, const QString &text)
{
    for (AccountNotice *notice : root->findChildren<AccountNotice *>())
        if (notice->text() == text)
            return notice;
    return nullptr;
}

} // namespace

// Drives a real AccountView against a local test platform. Qt Test calls init() and cleanup()
// around each test, and around each row where a matching _data slot supplies rows, so a test
// starts without a page. It then calls open() or openLoaded(), replaces platform routes as needed,
// presses buttons or runs the page's tasks, and checks three places: the widgets, the requests the
// platform recorded, and the signed-in user or the keychain. Routes for an action have to be set
// before the action starts.
class TestAccountView : public QObject {
    Q_OBJECT

private:
    // The order of these members matters: they are destroyed in reverse, so the page goes before
    // the model it was built on, and the model before the platform it talks to and the environment
    // that made it. init() and cleanup() keep the same order.
    Environment env;
    std::unique_ptr<TestPlatform> server;
    std::unique_ptr<PhoneModel> phone;
    std::unique_ptr<AccountView> view;
    // One directory for the whole run, removed with the test object. Rows that reuse a name such
    // as "foto.png" write over the earlier file.
    QTemporaryDir files;

    // Usable once init() has made the model. The reference belongs to that model, so it must not
    // be kept from one test to the next.
    PBXClient &pbx() { return phone->pbx(); }

    // Signs the model in on the test platform (as "ana" of "acme", the web password remembered) and opens the
    // page; `profile` answers the page's load.
    void open(const QJsonObject &me = account(), const Reply &profile = Reply::json(200, profileAnswer()))
    {
        // The platform has to know the account before the sign-in below asks for it. `me` becomes
        // the session's user, which is how tests start with a given e-mail or with an avatar
        // already set.
        accept(*server, me);
        // Set before the page is shown, since showing it starts the load.
        server->route("GET", "/api/auth/profile", profile);
        // The platform's own origin serves as the base address. The same string later keys the
        // remembered account and the keychain item, so tests can find both again.
        pbx().baseURL.set(server->origin());
        QVERIFY(testing::awaitTask(phone->loginPBX(QStringLiteral("ana"), webSecret, QStringLiteral("acme")), 20000)
                    .succeeded());
        QVERIFY(pbx().user.get());
        // Forgets the sign-in's traffic, so later request counts cover what the page itself sent.
        server->clearRequests();
        view = std::make_unique<AccountView>(*phone, pbx());
        view->show();
    }

    // Opens the page and waits until the profile has arrived. Saving is unavailable before that,
    // so tests that press the save button start here or wait for isLoaded() themselves.
    void openLoaded(const QJsonObject &me = account())
    {
        open(me);
        QTRY_VERIFY(view->isLoaded());
    }

    // Runs one of the page's tasks to its end, for up to 20 seconds. The check is about the task
    // finishing, not about the platform agreeing: an upload answered with 413 passes here, and the
    // test then reads the refusal from photoError(). The function returns void because a failing
    // QVERIFY leaves through a plain return.
    static void run(QCoro::Task<> task) { QVERIFY(testing::awaitTask(std::move(task), 20000).succeeded()); }

    // Writes a plain one-colour picture into the temporary directory and returns its path. The
    // format is passed explicitly, so the encoding follows `format` and not the suffix of `name`.
    QString image(const QString &name, int width, int height, const char *format)
    {
        QImage picture(width, height, QImage::Format_RGB32);
        picture.fill(QColor(30, 120, 200));
        const QString path = files.filePath(name);
        picture.save(path, format);
        return path;
    }

private Q_SLOTS:
    // Gives each row a new platform and a new model. The page and the model are dropped before
    // env.reset(), so the environment is not reset underneath objects that came from it. Signing
    // in is left to open(), because tests differ in the account they need.
    void init()
    {
        view.reset();
        phone.reset();
        env.reset();
        server = std::make_unique<TestPlatform>();
        QVERIFY(server->isListening());
        phone = env.model(false);
    }

    // Takes things down from the page to the platform, so that neither page nor model is still
    // there when the server they talk to goes away.
    void cleanup()
    {
        view.reset();
        phone.reset();
        server.reset();
    }

    // ---- Profile ----

    void loadShowsSessionFirstThenTheProfile()
    {
        // The session's e-mail is made different from the profile's, so the checks below can tell
        // which of the two filled the field.
        QJsonObject me = account();
        me.insert("email", "sesion@empresa.co");
        // The 300 ms delay leaves time to look at the page before the answer comes. Without it the
        // first group of checks would race with the load.
        open(me,
            Reply::json(200,
                profileAnswer({{"pendingEmail",
                    QJsonObject{{"email", "nuevo@empresa.co"}, {"expiresAt", "2026-12-17T15:30:00Z"}}}}))
                .after(std::chrono::milliseconds(300)));
        // While the answer is awaited: the session's name and e-mail, the whole tab inert.
        QCOMPARE(view->nameField()->text(), QStringLiteral("Ana Pérez"));
        QCOMPARE(view->emailField()->text(), QStringLiteral("sesion@empresa.co"));
        QVERIFY(!view->profileTab()->isEnabled());
        QVERIFY(!view->saveButton()->isEnabled());

        QTRY_VERIFY(view->isLoaded());
        QVERIFY(view->profileTab()->isEnabled());
        QVERIFY(view->saveButton()->isEnabled());
        QCOMPARE(view->emailField()->text(), QStringLiteral("ana@empresa.co"));
        QCOMPARE(view->documentField()->text(), QStringLiteral("123"));
        QCOMPARE(view->professionMenu()->currentData().toString(), QStringLiteral("derecho"));
        QVERIFY(view->cardRow()->isVisibleTo(view.get()));
        QCOMPARE(view->cardField()->text(), QStringLiteral("TP-9"));
        QVERIFY(view->pendingBox()->isVisibleTo(view.get()));
        QVERIFY(view->pendingText()->text().contains(QStringLiteral("**nuevo\\@empresa\\.co**")));
        QVERIFY(view->pendingText()->text().contains(QStringLiteral("vence el ")));
    }

    // Three ways for a load to fail: an error status with the platform's own words, a 200 without
    // the name, and a 200 whose emailSent is text where a boolean belongs. An empty `error` means
    // that some message must appear but its wording is not checked.
    void loadFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("platform refusal")
            << 500 << QByteArray(R"({"error":"Perfil no disponible."})") << "Perfil no disponible.";
        QTest::newRow("no name") << 200 << QByteArray(R"({"email":"a@b.co"})") << "";
        QTest::newRow("wrong type") << 200 << QByteArray(R"({"name":"Ana","emailSent":"sí"})") << "";
    }

    // After a failed load the form can be typed in but not saved. Hiding and showing the page
    // loads again, and that second load must not overwrite what was typed in the meantime.
    void loadFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        open(account(), Reply::json(status, body));
        QTRY_VERIFY(!view->profileError().isEmpty());
        if (!error.isEmpty())
            QCOMPARE(view->profileError(), error);
        QVERIFY(!view->isLoaded());
        // The form is usable, but cannot be saved.
        QVERIFY(view->profileTab()->isEnabled());
        QVERIFY(!view->saveButton()->isEnabled());

        // A later showing of the page loads again: the failure is answered, and what was typed stays.
        QTest::keyClicks(view->documentField(), QStringLiteral("99"));
        // From here on the platform answers the profile request properly, so the reload succeeds
        // where the first load did not.
        server->route("GET", "/api/auth/profile", Reply::json(200, profileAnswer()));
        view->hide();
        view->show();
        QTRY_VERIFY(view->isLoaded());
        QCOMPARE(view->profileError(), QString());
        QVERIFY(view->saveButton()->isEnabled());
        // keyClicks() adds to what is there, so an exact "99" shows two things: the failed load
        // left the field empty, and the later answer's "123" did not replace the typed text.
        QCOMPARE(view->documentField()->text(), QStringLiteral("99"));
        QCOMPARE(view->form().name, QStringLiteral("Ana Pérez"));
    }

    // A profession the menu doesn't offer leaves it at index -1. The answer still carries the card
    // "TP-9", so the empty professionalCard in form() shows that the card was dropped and not
    // merely hidden.
    void unknownProfessionSelectsNothingAndDropsTheCard()
    {
        open(account(), Reply::json(200, profileAnswer({{"profession", "medicina"}})));
        QTRY_VERIFY(view->isLoaded());
        QCOMPARE(view->professionMenu()->currentIndex(), -1);
        QVERIFY(!view->cardRow()->isVisibleTo(view.get()));
        QCOMPARE(view->form().professionalCard, QString());
    }

    // Steps through three choices: one without a card, one with a card, and the empty first entry.
    // The card number is cleared on the first step, so "TP-9" doesn't come back when a profession
    // with a card is chosen next.
    void professionChoiceShowsOrClearsTheCard()
    {
        openLoaded();
        QComboBox *menu = view->professionMenu();
        // QComboBox emits activated for a user's choice and not for setCurrentIndex(), so the
        // signal is emitted by hand. Doing so doesn't move the menu's own index; the page has to
        // work from the index the signal carries.
        Q_EMIT menu->activated(menu->findData(QStringLiteral("orientacion")));
        QVERIFY(!view->cardRow()->isVisibleTo(view.get()));
        QCOMPARE(view->form().professionalCard, QString());
        Q_EMIT menu->activated(menu->findData(QStringLiteral("otra")));
        QVERIFY(view->cardRow()->isVisibleTo(view.get()));
        QCOMPARE(view->cardField()->text(), QString());
        // Index 0 is the entry for no profession: form() then reports an empty string.
        Q_EMIT menu->activated(0);
        QCOMPARE(view->form().profession, QString());
        QVERIFY(!view->cardRow()->isVisibleTo(view.get()));
    }

    // The card's field comes and goes fading and sliding from the top edge; under reduce motion at once. At rest it
    // shows as chosen with nothing left over it.
    void cardFieldMoves_data()
    {
        QTest::addColumn<QString>("profession");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<bool>("shown");
        QTest::newRow("comes") << "otra" << false << true;
        QTest::newRow("goes") << "orientacion" << false << false;
        QTest::newRow("comes under reduce motion") << "otra" << true << true;
        QTest::newRow("goes under reduce motion") << "orientacion" << true << false;
    }
    // Brings the row to the opposite of the wanted state, lets that settle, and then makes the one
    // choice whose motion is counted. The counter must be watching before that choice, or a motion
    // starting within the signal would be missed.
    void cardFieldMoves()
    {
        QFETCH(QString, profession);
        QFETCH(bool, reduceMotion);
        QFETCH(bool, shown);
        openLoaded();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QComboBox *menu = view->professionMenu();
        // The loaded profile, "derecho", already shows the card. For the rows where it should
        // come, it is put away first.
        if (shown)
            Q_EMIT menu->activated(0);
        QTRY_COMPARE(PictureTransition::running(), 0);
        QCOMPARE(view->cardRow()->isVisible(), !shown);
        // Set after the preparation, so it governs just the change under test.
        PBXTheme::setReduceMotion(reduceMotion);
        testing::MotionCount motions;
        motions.watch(view->cardRow()->parentWidget());
        Q_EMIT menu->activated(menu->findData(profession));
        // Exactly one motion: two would mean that the change was started twice.
        QCOMPARE(motions.count(), reduceMotion ? 0 : 1);
        QTRY_COMPARE(PictureTransition::running(), 0);
        // A static setting, shared by the whole process, so it is put back before the next row
        // runs.
        PBXTheme::setReduceMotion(false);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
        // A finished transition may still be waiting for its deferred deletion. Delivering those
        // events now makes the search below see what really remains.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(view->findChildren<PictureTransition *>().isEmpty());
        QCOMPARE(view->cardRow()->isVisible(), shown);
        QCOMPARE(view->cardRow()->graphicsEffect(), nullptr);
    }

    // Leaving, the card's field goes back up through its top edge while the card closes on its spring: its picture
    // is in sight on the first frame, and "Guardar cambios" moves up through the places between instead of jumping.
    void cardFieldLeavesWithTheCard()
    {
        openLoaded();
        // A fixed size, so that the positions measured before and after differ because of the card
        // alone.
        view->resize(1280, 720);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QTRY_COMPARE(PictureTransition::running(), 0);
        QVERIFY(view->cardRow()->isVisible());
        // The save button's top edge in the page's coordinates, which stay comparable while the
        // card around the button changes height.
        const auto saveTop = [this] { return view->saveButton()->mapTo(view.get(), QPoint(0, 0)).y(); };
        const int before = saveTop();
        // Taken while the row is still on show; it is the measure for how much of the leaving
        // picture can be seen.
        const int height = view->cardRow()->height();
        QComboBox *menu = view->professionMenu();
        Q_EMIT menu->activated(menu->findData(QStringLiteral("orientacion")));

        // Read straight after the signal, with no event loop in between, so this is the first
        // state of the motion.
        const QList<PictureTransition *> ghosts = view->findChildren<PictureTransition *>();
        QCOMPARE(ghosts.size(), 1);
        const QRect seen = ghosts.first()->visibleRegion().boundingRect();
        // At least half of the row must be in sight. Doubling one side keeps this in whole
        // numbers: for a row 60 high, 30 visible pixels pass and 29 do not.
        QVERIFY2(seen.height() * 2 >= height, qPrintable(QStringLiteral("%1 of %2").arg(seen.height()).arg(height)));
        // Carries out any pending layout now. If the button jumped to its final place at the
        // start, this is where it would show, and the next check requires that it has not moved
        // yet.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(saveTop(), before);
        QList<int> places;
        // Samples the button's position about every 5 ms until no transition is left.
        while (PictureTransition::running() > 0) {
            QTest::qWait(5);
            places << saveTop();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const int after = saveTop();
        QVERIFY(after < before);
        // One sample strictly between the two ends is enough. With 500 before and 440 after, 470
        // counts, while 440 and 500 do not, so a plain jump fails.
        QVERIFY2(std::any_of(places.begin(), places.end(), [&](int y) { return y > after && y < before; }),
            qPrintable(QStringLiteral("%1 to %2").arg(before).arg(after)));
        QVERIFY(!view->cardRow()->isVisible());
        QCOMPARE(view->cardRow()->graphicsEffect(), nullptr);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
    }

    // The notice about a sent link needs both a pending change and emailSent; either one alone
    // gives "Datos guardados." The pending box follows pendingEmail by itself, as the row with
    // nothing sent shows.
    void save_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("sessionEmail");
        const QJsonObject pendingChange{{"email", "otro@empresa.co"}, {"expiresAt", "2026-12-17T15:30:00Z"}};
        QTest::newRow("saved") << profileAnswer({{"name", "Ana P."}}) << "Datos guardados." << false
                               << "ana@empresa.co";
        QTest::newRow("link sent") << profileAnswer({{"pendingEmail", pendingChange}, {"emailSent", true}})
                                   << "Te enviamos un enlace a otro@empresa.co. Tu correo cambia cuando lo confirmes."
                                   << true << "ana@empresa.co";
        QTest::newRow("sent flag without change")
            << profileAnswer({{"emailSent", true}}) << "Datos guardados." << false << "ana@empresa.co";
        QTest::newRow("waiting, nothing sent") << profileAnswer({{"pendingEmail", pendingChange}, {"emailSent", false}})
                                               << "Datos guardados." << true << "ana@empresa.co";
        // Without an e-mail in the answer, the session's address has to become empty instead of
        // keeping the old one.
        QJsonObject noEmail = profileAnswer();
        noEmail.remove("email");
        QTest::newRow("no e-mail in force") << noEmail << "Datos guardados." << false << "";
    }

    // Follows one save from the press to the updated session. The typed e-mail is the same in
    // every row while the platform's answer varies, so the checks show that the page takes its
    // state from the answer and not from what was typed.
    void save()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, notice);
        QFETCH(bool, pending);
        QFETCH(QString, sessionEmail);
        openLoaded();
        server->route("PUT", "/api/auth/profile", Reply::json(200, answer));
        // The blanks around the values are deliberate. The name and the e-mail are sent trimmed,
        // while the document goes out exactly as typed.
        typeInto(view->nameField(), QStringLiteral("  Ana P. "));
        typeInto(view->emailField(), QStringLiteral(" otro@empresa.co "));
        typeInto(view->documentField(), QStringLiteral(" 99 "));
        view->saveButton()->click();
        // Checked before any event is processed: the page has to be busy by the time click()
        // returns, or the second press below would start another request.
        QVERIFY(view->profileBusy());
        QCOMPARE(view->saveButton()->text(), QStringLiteral("Guardando…"));
        // A second press while the first runs sends nothing more.
        view->saveButton()->click();
        QTRY_VERIFY(!view->profileBusy());
        const QList<Request> puts = server->requests("PUT", "/api/auth/profile");
        QCOMPARE(puts.size(), 1);
        const QJsonObject body = puts.first().json();
        // Pins the size of the request body, so a member added to the form's request has to be
        // reflected here.
        QCOMPARE(body.size(), 6);
        QCOMPARE(body.value("name").toString(), QStringLiteral("Ana P."));
        QCOMPARE(body.value("email").toString(), QStringLiteral("otro@empresa.co"));
        QCOMPARE(body.value("document").toString(), QStringLiteral(" 99 "));
        QCOMPARE(body.value("profession").toString(), QStringLiteral("derecho"));

        QCOMPARE(view->profileNotice(), notice);
        QCOMPARE(view->profileError(), QString());
        QCOMPARE(view->pendingBox()->isVisibleTo(view.get()), pending);
        // The form shows the answer: the address in force, not the one waiting.
        QCOMPARE(view->emailField()->text(), answer.value("email").toString());
        QCOMPARE(pbx().user->value().name, answer.value("name").toString());
        // The session's e-mail is optional; value_or() turns a missing one into the empty text the
        // last row expects.
        QCOMPARE(pbx().user->value().email.value_or(QString()), sessionEmail);
    }

    // The badly formed address is not stopped by the page: it is sent, and the platform's 422
    // supplies the message. The field keeps the typed text and the button comes back, so the user
    // can correct it and try again.
    void saveRefusedKeepsTheForm()
    {
        openLoaded();
        server->route("PUT", "/api/auth/profile", Reply::json(422, QJsonObject{{"error", "Correo no válido."}}));
        typeInto(view->emailField(), QStringLiteral("no-es-correo"));
        view->saveButton()->click();
        QTRY_VERIFY(!view->profileBusy());
        QCOMPARE(view->profileError(), QStringLiteral("Correo no válido."));
        QCOMPARE(view->emailField()->text(), QStringLiteral("no-es-correo"));
        QVERIFY(view->saveButton()->isEnabled());
    }

    // A notice moves in when a request's outcome brings it, and appears at once when the form's own check or
    // the withdrawal of an e-mail change does.
    void noticesMoveOnlyAfterARequest_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("moves");
        QTest::newRow("saved") << "save"
                               << "Datos guardados." << true;
        QTest::newRow("save refused") << "refused"
                                      << "Correo no válido." << true;
        QTest::newRow("blank name") << "blank"
                                    << "Escribe tu nombre." << false;
        QTest::newRow("change withdrawn") << "withdraw"
                                          << "Cambio de correo cancelado." << false;
    }
    // Covers four outcomes with the same steps. Motions are counted from just before the action,
    // after those of opening the page have ended.
    void noticesMoveOnlyAfterARequest()
    {
        QFETCH(QString, action);
        QFETCH(QString, text);
        QFETCH(bool, moves);
        openLoaded();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QTRY_COMPARE(PictureTransition::running(), 0);
        server->route("PUT", "/api/auth/profile",
            action == "refused" ? Reply::json(422, QJsonObject{{"error", "Correo no válido."}})
                                : Reply::json(200, profileAnswer()));
        server->route("DELETE", "/api/auth/profile/email", Reply::json(200, profileAnswer()));
        testing::MotionCount motions;
        // A transition belongs to the area around a notice, so the parents are watched. All
        // notices are covered because the outcome decides which of them speaks.
        for (AccountNotice *notice : view->findChildren<AccountNotice *>())
            motions.watch(notice->parentWidget());
        if (action == "blank")
            typeInto(view->nameField(), QStringLiteral("   "));
        // The withdrawal runs as a task to its end; the other actions press the save button, and
        // "blank" is then stopped by the form's own check.
        if (action == "withdraw")
            run(view->cancelEmail());
        else
            view->saveButton()->click();
        QTRY_VERIFY(!view->profileBusy());
        QTRY_VERIFY(noticeSaying(view.get(), text) && noticeSaying(view.get(), text)->isVisible());
        // Asks whether anything moved, not how often.
        QCOMPARE(motions.count() > 0, moves);
        QTRY_COMPARE(PictureTransition::running(), 0);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
        QCOMPARE(noticeSaying(view.get(), text)->graphicsEffect(), nullptr);
    }

    // Animated, a notice that goes leaves as a picture over its place; at rest nothing of it is left.
    void noticeLeaves_data()
    {
        QTest::addColumn<bool>("animated");
        QTest::newRow("animated") << true;
        QTest::newRow("at once") << false;
    }
    // Uses a bare page with one notice and a label below it, with no account page or platform
    // involved.
    void noticeLeaves()
    {
        QFETCH(bool, animated);
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        auto *notice = new AccountNotice(AccountNotice::Kind::success, &page);
        column->addWidget(notice);
        column->addWidget(new QLabel(QStringLiteral("Debajo"), &page));
        page.resize(300, 200);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // Without a second argument the message appears at once, so no transition may be running
        // after it.
        notice->setMessage(QStringLiteral("Datos guardados."));
        QVERIFY(notice->isVisible());
        QCOMPARE(PictureTransition::running(), 0);
        notice->setMessage(QString(), animated);
        // Even when animated, the notice itself is hidden and emptied immediately. What is still
        // seen moving is a separate picture, so code that asks the notice gets its final state
        // straight away.
        QVERIFY(notice->isHidden());
        QCOMPARE(notice->text(), QString());
        QCOMPARE(PictureTransition::running(), animated ? 1 : 0);
        QTRY_COMPARE(PictureTransition::running(), 0);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(page.findChildren<PictureTransition *>().isEmpty());
        QVERIFY(notice->isHidden());
    }

    // Three blanks count as no name. The refusal comes from the page itself, within the click, and
    // the page never becomes busy.
    void blankNameSendsNothing()
    {
        openLoaded();
        typeInto(view->nameField(), QStringLiteral("   "));
        view->saveButton()->click();
        QCOMPARE(view->profileError(), QStringLiteral("Escribe tu nombre."));
        QVERIFY(!view->profileBusy());
        // Gives a request sent by mistake time to arrive, so that the empty list below means
        // something.
        QTest::qWait(50);
        QVERIFY(server->requests("PUT", "/api/auth/profile").isEmpty());
    }

    void resendSendsThePendingAddress()
    {
        open(account(),
            Reply::json(200,
                profileAnswer(
                    {{"pendingEmail", QJsonObject{{"email", "otro@empresa.co"}, {"expiresAt", "no es fecha"}}}})));
        QTRY_VERIFY(view->isLoaded());
        QVERIFY(view->pendingText()->text().contains(QStringLiteral("Fecha no disponible")));
        server->route("PUT", "/api/auth/profile", Reply::json(200, profileAnswer()));
        view->resendButton()->click();
        QVERIFY(!view->resendButton()->isEnabled());
        QVERIFY(!view->cancelEmailButton()->isEnabled());
        QTRY_VERIFY(!view->profileBusy());
        const QList<Request> puts = server->requests("PUT", "/api/auth/profile");
        QCOMPARE(puts.size(), 1);
        QCOMPARE(puts.first().json().value("email").toString(), QStringLiteral("otro@empresa.co"));
    }

    // One row where the platform agrees and one where it answers 409.
    void cancelEmailChange_data()
    {
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("withdrawn") << true;
        QTest::newRow("refused") << false;
    }

    // The box follows the outcome: the successful answer carries no pendingEmail, so it
    // disappears, while a refusal leaves the change waiting and shows the platform's reason.
    void cancelEmailChange()
    {
        QFETCH(bool, succeeds);
        open(account(),
            Reply::json(200,
                profileAnswer({{"pendingEmail",
                    QJsonObject{{"email", "otro@empresa.co"}, {"expiresAt", "2026-12-17T15:30:00Z"}}}})));
        QTRY_VERIFY(view->isLoaded());
        server->route("DELETE", "/api/auth/profile/email",
            succeeds ? Reply::json(200, profileAnswer())
                     : Reply::json(409, QJsonObject{{"error", "El cambio ya se confirmó."}}));
        view->cancelEmailButton()->click();
        QTRY_VERIFY(!view->profileBusy());
        QCOMPARE(server->requests("DELETE", "/api/auth/profile/email").size(), 1);
        if (succeeds) {
            QCOMPARE(view->profileNotice(), QStringLiteral("Cambio de correo cancelado."));
            QVERIFY(!view->pendingBox()->isVisibleTo(view.get()));
        } else {
            QCOMPARE(view->profileError(), QStringLiteral("El cambio ya se confirmó."));
            QVERIFY(view->pendingBox()->isVisibleTo(view.get()));
        }
    }

    // The page's error and success lines stand above the row of the save button, the error first; the password
    // tab's error stands above its button too.
    void noticesStandAboveTheirButton()
    {
        open(account(),
            Reply::json(200,
                profileAnswer({{"pendingEmail",
                    QJsonObject{{"email", "otro@empresa.co"}, {"expiresAt", "2026-12-17T15:30:00Z"}}}})));
        QTRY_VERIFY(view->isLoaded());
        view->resize(1280, 720);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // The save must fail first and the withdrawal succeed after it. In that order an error and
        // a success line are on the page together, which is what makes their positions comparable.
        server->route("PUT", "/api/auth/profile", Reply::json(422, QJsonObject{{"error", "Correo no válido."}}));
        server->route("DELETE", "/api/auth/profile/email", Reply::json(200, profileAnswer()));
        view->saveButton()->click();
        QTRY_VERIFY(!view->profileError().isEmpty());
        // A withdrawn change leaves the earlier error in place.
        view->cancelEmailButton()->click();
        QTRY_VERIFY(!view->profileNotice().isEmpty());
        // Positions mean something only once the motion has ended and the layout below has been
        // carried out.
        QTRY_COMPARE(PictureTransition::running(), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const auto top = [this](const QWidget *widget) { return widget->mapTo(view.get(), QPoint(0, 0)).y(); };
        AccountNotice *error = noticeSaying(view.get(), QStringLiteral("Correo no válido."));
        AccountNotice *notice = noticeSaying(view.get(), QStringLiteral("Cambio de correo cancelado."));
        QVERIFY(error && error->isVisible());
        QVERIFY(notice && notice->isVisible());
        // An upper line's bottom edge may touch the next one's top but not pass it: an error at
        // 400 with a height of 30 needs the notice at 430 or lower.
        QVERIFY(top(error) + error->height() <= top(notice));
        QVERIFY(top(notice) + notice->height() <= top(view->saveButton()));

        view->setTab(AccountView::Tab::password);
        QTRY_COMPARE(PictureTransition::running(), 0);
        QTest::keyClicks(view->currentPasswordField(), QStringLiteral("actual"));
        QTest::keyClicks(view->newPasswordField(), newSecret);
        // Differs from the new password, so the change is refused on the page and no password
        // route is needed.
        QTest::keyClicks(view->confirmationField(), QStringLiteral("otra-distinta-123"));
        run(view->changePassword());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        AccountNotice *mismatch = noticeSaying(view.get(), QStringLiteral("Las contraseñas nuevas no coinciden."));
        QVERIFY(mismatch && mismatch->isVisible());
        QVERIFY(top(mismatch) + mismatch->height() <= top(view->passwordButton()));
    }

    // ---- Photo ----

    void upload_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("answersToken");
        QTest::newRow("JPEG, landscape") << "JPG" << QSize(640, 480) << true;
        QTest::newRow("PNG, portrait") << "PNG" << QSize(120, 301) << true;
        QTest::newRow("tiny, no token in the answer") << "PNG" << QSize(2, 2) << false;
    }

    // Follows a photo from the chooser to the session. Whatever the shape or size of the file,
    // what is sent is a JPEG data URL of 256 × 256; even the 2 × 2 picture is enlarged to it.
    void upload()
    {
        QFETCH(QString, format);
        QFETCH(QSize, size);
        QFETCH(bool, answersToken);
        openLoaded();
        QCOMPARE(view->photoButton()->text(), QStringLiteral("Subir foto"));
        QVERIFY(!view->removePhotoButton()->isVisibleTo(view.get()));
        server->route("PUT", "/api/auth/avatar",
            Reply::json(200, answersToken ? QJsonObject{{"avatar", "v2"}} : QJsonObject{{"avatar", QJsonValue()}}));
        const QString path = image(
            QStringLiteral("foto.") + format.toLower(), size.width(), size.height(), format.toLatin1().constData());
        QStringList asked;
        // Stands in for the file dialog. It captures this function's locals by reference, so it
        // may be called only while the test is running.
        view->setPhotoChooser([&](QWidget *) {
            asked << QStringLiteral("asked");
            return path;
        });
        view->cameraButton()->click();
        QCOMPARE(asked.size(), 1);
        QVERIFY(view->photoBusy());
        QCOMPARE(view->photoButton()->text(), QStringLiteral("Subiendo…"));
        QVERIFY(!view->cameraButton()->isEnabled());
        QTRY_VERIFY(!view->photoBusy());

        QCOMPARE(view->photoNotice(), QStringLiteral("Foto actualizada."));
        const QList<Request> puts = server->requests("PUT", "/api/auth/avatar");
        QCOMPARE(puts.size(), 1);
        const QString sent = puts.first().json().value("image").toString();
        QVERIFY(sent.startsWith(QStringLiteral("data:image/jpeg;base64,")));
        // The prefix "data:image/jpeg;base64," is 23 characters long; the rest is the encoded
        // picture.
        const QImage picture = QImage::fromData(QByteArray::fromBase64(sent.mid(23).toLatin1()), "JPEG");
        QCOMPARE(picture.size(), QSize(256, 256));
        const QString token = pbx().user->value().avatar.value_or(QString());
        // The platform's token is taken over as it is. When the answer holds null, the page still
        // needs a token to mark the photo as present, and what it uses is checked by its length
        // alone.
        if (answersToken)
            QCOMPARE(token, QStringLiteral("v2"));
        else
            QCOMPARE(token.size(), 36);
        QCOMPARE(view->photoButton()->text(), QStringLiteral("Cambiar foto"));
        QVERIFY(view->removePhotoButton()->isVisibleTo(view.get()));
    }

    // The platform's answer to an upload fades in; a picture that could not be prepared and the removal's outcome show
    // at once.
    void photoMessagesMove_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("moves");
        QTest::newRow("uploaded") << "upload"
                                  << "Foto actualizada." << true;
        QTest::newRow("upload refused") << "refused"
                                        << "La foto supera el tamaño permitido." << true;
        QTest::newRow("not an image") << "unreadable"
                                      << "No se pudo leer la imagen. Prueba con JPG o PNG." << false;
        QTest::newRow("removed") << "remove"
                                 << "Foto quitada." << false;
    }
    // The account starts with an avatar, so the remove button can be used. Apart from the removal,
    // the actions go through upload(), and the message is examined as soon as the task is done.
    void photoMessagesMove()
    {
        QFETCH(QString, action);
        QFETCH(QString, message);
        QFETCH(bool, moves);
        QJsonObject me = account();
        me.insert("avatar", "v1");
        openLoaded(me);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QTRY_COMPARE(PictureTransition::running(), 0);
        server->route("PUT", "/api/auth/avatar",
            action == "refused" ? Reply::json(413, QJsonObject{{"error", message}})
                                : Reply::json(200, QJsonObject{{"avatar", "v2"}}));
        server->route("DELETE", "/api/auth/avatar", Reply::json(200, QByteArray("{}")));
        QString path = image(QStringLiteral("foto.png"), 50, 40, "PNG");
        // Text under a .png name: the file exists and can be opened, but it doesn't decode as a
        // picture.
        if (action == "unreadable") {
            path = files.filePath(QStringLiteral("notas.png"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("hola");
        }
        if (action == "remove") {
            view->removePhotoButton()->click();
            QTRY_VERIFY(!view->photoBusy());
        } else {
            run(view->upload(path));
        }
        QLabel *label = nullptr;
        for (QLabel *candidate : view->findChildren<QLabel *>())
            if (candidate->text() == message)
                label = candidate;
        QVERIFY(label);
        QVERIFY(label->isVisible());
        // Has to come before the wait below, because the transition is gone once the fade has
        // finished.
        QCOMPARE(PictureTransition::of(label) != nullptr, moves);
        QTRY_COMPARE(PictureTransition::running(), 0);
        QCOMPARE(label->graphicsEffect(), nullptr);
        QVERIFY(label->isVisible());
    }

    void uploadRefusals_data()
    {
        QTest::addColumn<bool>("picture");
        QTest::addColumn<QString>("error");
        QTest::newRow("not an image") << false << "No se pudo leer la imagen. Prueba con JPG o PNG.";
        QTest::newRow("platform refusal") << true << "La foto supera el tamaño permitido.";
    }

    // In both rows the platform would refuse, but a file that can't be read must never get that
    // far: no request for it, one for the real picture. Either way the session keeps its avatar
    // "v1".
    void uploadRefusals()
    {
        QFETCH(bool, picture);
        QFETCH(QString, error);
        QJsonObject me = account();
        me.insert("avatar", "v1");
        openLoaded(me);
        server->route("PUT", "/api/auth/avatar", Reply::json(413, QJsonObject{{"error", error}}));
        QString path = files.filePath(QStringLiteral("notas.png"));
        if (picture) {
            path = image(QStringLiteral("foto.png"), 50, 40, "PNG");
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("hola");
        }
        run(view->upload(path));
        QCOMPARE(view->photoError(), error);
        QCOMPARE(view->photoNotice(), QString());
        QVERIFY(!view->photoBusy());
        QCOMPARE(server->requests("PUT", "/api/auth/avatar").size(), picture ? 1 : 0);
        QCOMPARE(pbx().user->value().avatar, QStringLiteral("v1"));
    }

    // An empty path from the chooser means the user cancelled: the page doesn't become busy and
    // nothing is sent.
    void chooserCancelledDoesNothing()
    {
        openLoaded();
        view->setPhotoChooser([](QWidget *) { return QString(); });
        view->photoButton()->click();
        QVERIFY(!view->photoBusy());
        QTest::qWait(50);
        QVERIFY(server->requests("PUT", "/api/auth/avatar").isEmpty());
    }

    void removal_data()
    {
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("removed") << true;
        QTest::newRow("refused") << false;
    }

    // Begins with a failed upload so that an error is already showing; a successful removal has to
    // clear it. Success also empties the avatar and its picture in the session and turns the
    // button back to "Subir foto". After a refusal the avatar stays "v1".
    void removal()
    {
        QFETCH(bool, succeeds);
        QJsonObject me = account();
        me.insert("avatar", "v1");
        openLoaded(me);
        QCOMPARE(view->photoButton()->text(), QStringLiteral("Cambiar foto"));
        view->setPhotoChooser([](QWidget *) { return QStringLiteral("/nonexistent.png"); });
        // An earlier failure is cleared by the next attempt.
        run(view->upload(QStringLiteral("/nonexistent.png")));
        QVERIFY(!view->photoError().isEmpty());
        server->route("DELETE", "/api/auth/avatar",
            succeeds ? Reply::json(200, QByteArray("{}"))
                     : Reply::json(500, QJsonObject{{"error", "No se pudo quitar la foto."}}));
        view->removePhotoButton()->click();
        QVERIFY(view->photoBusy());
        QTRY_VERIFY(!view->photoBusy());
        if (succeeds) {
            QCOMPARE(view->photoNotice(), QStringLiteral("Foto quitada."));
            QCOMPARE(view->photoError(), QString());
            QVERIFY(!pbx().user->value().avatar);
            QVERIFY(pbx().avatarImage->isNull());
            QCOMPARE(view->photoButton()->text(), QStringLiteral("Subir foto"));
            QVERIFY(!view->removePhotoButton()->isVisibleTo(view.get()));
        } else {
            QCOMPARE(view->photoError(), QStringLiteral("No se pudo quitar la foto."));
            QCOMPARE(pbx().user->value().avatar, QStringLiteral("v1"));
        }
    }

    // ---- Web password ----

    void passwordButtonNeedsCurrentAndNew()
    {
        openLoaded();
        view->setTab(AccountView::Tab::password);
        QVERIFY(!view->passwordButton()->isEnabled());
        QTest::keyClicks(view->currentPasswordField(), webSecret);
        QVERIFY(!view->passwordButton()->isEnabled());
        // Current and new password are enough to enable the button; the comparison with the
        // confirmation waits for the press.
        QTest::keyClicks(view->newPasswordField(), newSecret);
        // An empty confirmation does not disable it; pressing then shows the mismatch.
        QVERIFY(view->passwordButton()->isEnabled());
        view->passwordButton()->click();
        QCOMPARE(view->passwordError(), QStringLiteral("Las contraseñas nuevas no coinciden."));
        QTest::qWait(50);
        QVERIFY(server->requests("PUT", "/api/auth/password").isEmpty());
        // Typing leaves no undo history behind.
        QVERIFY(!view->newPasswordField()->isUndoAvailable());
    }

    // Each row breaks one rule. "corta" has 5 bytes, under the minimum of 12, and is confirmed
    // correctly; the second row's password has a valid length and just a different confirmation.
    void refusedPasswordMarksItsField_data()
    {
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<bool>("confirmationMarked");
        QTest::addColumn<QString>("message");
        QTest::newRow("too short") << "corta"
                                   << "corta" << false << "La nueva contraseña debe tener entre 12 y 72 bytes.";
        QTest::newRow("mismatch") << newSecret << "otra-cosa-123" << true << "Las contraseñas nuevas no coinciden.";
    }

    // A refusal marks the field to correct and moves the focus there, leaving the other field
    // unmarked. Nothing reaches the platform.
    void refusedPasswordMarksItsField()
    {
        QFETCH(QString, next);
        QFETCH(QString, confirmation);
        QFETCH(bool, confirmationMarked);
        QFETCH(QString, message);
        openLoaded();
        view->setTab(AccountView::Tab::password);
        // A widget has the focus only in the active window, so hasFocus() below depends on this.
        QApplication::setActiveWindow(view.get());
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        QTest::keyClicks(view->currentPasswordField(), webSecret);
        QTest::keyClicks(view->newPasswordField(), next);
        QTest::keyClicks(view->confirmationField(), confirmation);
        // Moves the focus away from the fields first, so that finding it in the marked one can be
        // put down to the refusal.
        view->passwordButton()->setFocus();
        view->passwordButton()->click();
        QCOMPARE(view->passwordError(), message);
        AccountSecretField *marked = confirmationMarked ? view->confirmationField() : view->newPasswordField();
        AccountSecretField *other = confirmationMarked ? view->newPasswordField() : view->confirmationField();
        QVERIFY(marked->property("invalid").toBool());
        QVERIFY(!other->property("invalid").toBool());
        QTRY_VERIFY(marked->hasFocus());
        // Typing in it clears the mark.
        QTest::keyClick(marked, Qt::Key_X);
        QVERIFY(!marked->property("invalid").toBool());
        QVERIFY(server->requests("PUT", "/api/auth/password").isEmpty());
    }

    void largePhotoIsUploaded()
    {
        // A 48-megapixel picture (a JPEG, which decodes at a reduced size; cheap to make from a palette picture)
        // goes through the worker and up as 256 × 256.
        openLoaded();
        server->route("PUT", "/api/auth/avatar", Reply::json(200, QJsonObject{{"avatar", "v3"}}));
        // One byte per pixel: 8000 × 6000 takes 48 MB here, against 192 MB with 32 bits per pixel.
        QImage picture(QSize(8000, 6000), QImage::Format_Indexed8);
        picture.setColorTable({QColor(30, 120, 200).rgb()});
        picture.fill(0);
        const QString path = files.filePath(QStringLiteral("grande.jpg"));
        QVERIFY(picture.save(path, "JPEG"));
        // Lets go of the large picture before the upload decodes its own copy.
        picture = QImage();
        view->setPhotoChooser([&](QWidget *) { return path; });
        view->photoButton()->click();
        QVERIFY(view->photoBusy());
        // Decoding and scaling may outlast the usual wait of five seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!view->photoBusy(), 20000);
        QCOMPARE(view->photoError(), QString());
        QCOMPARE(view->photoNotice(), QStringLiteral("Foto actualizada."));
        const QString sent = server->requests("PUT", "/api/auth/avatar").constFirst().json().value("image").toString();
        QCOMPARE(QImage::fromData(QByteArray::fromBase64(sent.mid(23).toLatin1()), "JPEG").size(), QSize(256, 256));
    }

    // When the platform rejects the current password, the new one stays in its field for another
    // try, and the keychain still holds the password that works. The keychain may follow only a
    // change the platform has accepted.
    void passwordRefused()
    {
        openLoaded();
        server->route("PUT", "/api/auth/password",
            Reply::json(400, QJsonObject{{"error", "La contraseña actual no es correcta."}}));
        QTest::keyClicks(view->currentPasswordField(), QStringLiteral("wrong-password"));
        QTest::keyClicks(view->newPasswordField(), newSecret);
        QTest::keyClicks(view->confirmationField(), newSecret);
        run(view->changePassword());
        QCOMPARE(view->passwordError(), QStringLiteral("La contraseña actual no es correcta."));
        QVERIFY(!view->passwordOK());
        QCOMPARE(view->newPasswordField()->text(), newSecret);
        const QString account
            = SecureStore::webAccount(server->origin(), QStringLiteral("acme"), QStringLiteral("ana"));
        QCOMPARE(SecureStore::read(account), webSecret);
    }

    // An invalid `remember` leaves the preference as the sign-in set it. `stored` tells what the
    // keychain holds afterwards: the new password, the old one, or nothing. "gone" belongs to the
    // refused write: a password that no longer works is removed, and the user is warned.
    void passwordChangeAndKeychain_data()
    {
        QTest::addColumn<QVariant>("remember");
        QTest::addColumn<QString>("accounts");
        QTest::addColumn<bool>("keychainFails");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("warned");
        // accounts: "signed" keeps what the sign-in wrote; "other company" names another company; "none" removes
        // this origin's entry; "no username" drops the member; "bad shape" adds an entry that is no dictionary.
        QTest::newRow("remembered") << QVariant() << "signed" << false << "new" << false;
        QTest::newRow("remembered, other company in the entry")
            << QVariant() << "other company" << false << "new" << false;
        QTest::newRow("not remembered") << QVariant(false) << "signed" << false << "old" << false;
        QTest::newRow("no entry for this origin") << QVariant() << "none" << false << "old" << false;
        QTest::newRow("entry without user name") << QVariant() << "no username" << false << "old" << false;
        QTest::newRow("unusable preference") << QVariant() << "bad shape" << false << "old" << false;
        QTest::newRow("keychain refuses") << QVariant() << "signed" << true << "gone" << true;
    }

    // Arranges the preferences and the keychain after signing in, changes the password, and then
    // checks the request, the emptied form and the stored item. The item is looked up under the
    // session's company "acme", so a different company in the saved entry doesn't redirect the
    // update.
    void passwordChangeAndKeychain()
    {
        QFETCH(QVariant, remember);
        QFETCH(QString, accounts);
        QFETCH(bool, keychainFails);
        QFETCH(QString, stored);
        QFETCH(bool, warned);
        openLoaded();
        const QString origin = pbx().baseURL.get();
        const QString item = SecureStore::webAccount(origin, QStringLiteral("acme"), QStringLiteral("ana"));
        // The starting point for the "old" rows: the sign-in has stored the password, so finding
        // it later means it was left alone.
        QCOMPARE(SecureStore::read(item), webSecret);
        if (remember.isValid())
            QSettings().setValue(QStringLiteral("pbxRememberLogin"), remember);
        // Edits a copy of what the sign-in saved, so entries a row doesn't mention stay as they
        // were.
        QVariantMap all = storedAccounts();
        if (accounts == u"other company")
            all.insert(origin, accountEntry(QStringLiteral("ana"), QStringLiteral("otra")));
        else if (accounts == u"none")
            all.remove(origin);
        else if (accounts == u"no username")
            all.insert(origin, QVariantMap{{QStringLiteral("company"), QStringLiteral("acme")}});
        else if (accounts == u"bad shape")
            all.insert(QStringLiteral("https://otra.test"), QStringLiteral("texto"));
        QSettings().setValue(QStringLiteral("pbxLastAccounts"), all);
        // Switched on only now, because the sign-in had to write its password first.
        if (keychainFails)
            env.keychain->setWriteResult(SecureStoreBackend::WriteResult::refused);

        server->route("PUT", "/api/auth/password", Reply::json(204, QByteArray()));
        view->setTab(AccountView::Tab::password);
        QTest::keyClicks(view->currentPasswordField(), webSecret);
        QTest::keyClicks(view->newPasswordField(), newSecret);
        QTest::keyClicks(view->confirmationField(), newSecret);
        view->passwordButton()->click();
        QVERIFY(view->passwordBusy());
        QCOMPARE(view->passwordButton()->text(), QStringLiteral("Guardando…"));
        QTRY_VERIFY(!view->passwordBusy());

        const QList<Request> puts = server->requests("PUT", "/api/auth/password");
        QCOMPARE(puts.size(), 1);
        // Comparing whole objects also rules out extra members, such as the confirmation. The
        // added parentheses are needed because the preprocessor would otherwise split the macro's
        // arguments at the commas inside the braces.
        QCOMPARE(puts.first().json(), (QJsonObject{{"currentPassword", webSecret}, {"newPassword", newSecret}}));
        QVERIFY(view->passwordOK());
        QCOMPARE(view->passwordError(), QString());
        // After success no password may be left in the form, neither as text nor within reach of
        // an undo. Empty fields also disable the button again.
        for (AccountSecretField *field :
            {view->currentPasswordField(), view->newPasswordField(), view->confirmationField()}) {
            QCOMPARE(field->text(), QString());
            QVERIFY(!field->isUndoAvailable());
        }
        QVERIFY(!view->passwordButton()->isEnabled());
        if (stored == u"new")
            QCOMPARE(SecureStore::read(item), newSecret);
        else if (stored == u"old")
            QCOMPARE(SecureStore::read(item), webSecret);
        else
            QVERIFY(!SecureStore::read(item));
        QCOMPARE(view->keychainWarning().isEmpty(), !warned);
        // No password ever reaches the preferences.
        const QString preferences = storedPreferencesText();
        QVERIFY(!preferences.contains(newSecret));
        QVERIFY(!preferences.contains(webSecret));
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc file is included below because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestAccountView)
#include "tst_accountview.moc"
