// The instance sign-in and line provisioning page against two test platforms standing for the built-in
// instances (ports chosen at run time): the remembered account, the instance choice and an own server, the
// sign-in with typed and stored passwords, its refusals, the session's permissions, the line import and the
// sign-out, and the locks of a running line, a call and unsaved changes.

#include "account/accountkit.h"
#include "account/pbxconnectionview.h"
#include "app/glyph.h"
#include "phone/sessionfixture.h"
#include "support/taskrunner.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace tarnel;
using namespace phonetest;

namespace {

// The cases drive a real PBXConnectionView through its widgets and compare what it shows with the
// client's observable state, the stored settings and the requests that reached the platforms.
// init() gives each data row new servers and publishes their origins as the presets; a case then
// prepares its routes and settings, creates the phone model and opens the page on it. The page
// redraws later, from the event loop, so a case calls settle() or uses a QTRY macro between a
// change of state and a look at the widgets. The page holds references to the model and its
// client, so it is destroyed before them.
const QString wrongCredentials = QStringLiteral("Correo, usuario o contraseña incorrectos.");

// Counts the show events the window system sends `page` by itself (a window restored from minimised).
class SpontaneousShows : public QObject {
public:
    // `count` is kept by reference, so the caller's counter has to outlive this object. The filter
    // has no parent; Qt takes it off the page's filter list when it is destroyed.
    SpontaneousShows(QWidget *page, int &count)
        : m_count(count)
    {
        page->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A show() call inside the program sends a Show event that is not spontaneous. Only those
        // coming from the window system count here.
        if (event->type() == QEvent::Show && event->spontaneous())
            ++m_count;
        // The base class returns false, so the page still receives the event: the filter watches
        // and holds nothing back.
        return QObject::eventFilter(watched, event);
    }

private:
    int &m_count;
};

} // namespace

class TestPBXConnectionView : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order: the page before the model, the model before the
    // servers and the environment. Keep this order when adding one.
    Environment env;
    std::unique_ptr<TestPlatform> first;
    std::unique_ptr<TestPlatform> second;
    std::unique_ptr<PhoneModel> phone;
    std::unique_ptr<PBXConnectionView> page;

    // Valid only once a case has assigned `phone`; init() leaves it empty.
    PBXClient &pbx() { return phone->pbx(); }

    // Needs `phone`, and the settings a case wants restored must be written by now, because
    // showing the page is what restores the remembered account.
    void open()
    {
        page = std::make_unique<PBXConnectionView>(*phone, pbx());
        page->show();
        settle();
    }

    // The page redraws once per event-loop turn.
    static void settle() { QCoreApplication::processEvents(); }

    // Expects an open, signed-out page with empty fields, since the keys are added to whatever the
    // fields hold. A failing QVERIFY in here leaves only this helper; the calling case runs on to
    // its own checks.
    void signInThroughThePage(const QString &user = QStringLiteral("ana"), const QString &secret = webSecret)
    {
        page->userField()->setFocus();
        QTest::keyClicks(page->userField(), user);
        QTest::keyClicks(page->passwordField(), secret);
        QVERIFY(page->signInButton()->isEnabled());
        // The task also succeeds when the platform refuses the sign-in:
        // refusedSignInShowsThePlatformsText() passes through here with a 401. Callers have to
        // look at pbx().user or pbx().error for the outcome.
        QVERIFY(testing::awaitTask(page->signIn(), 20000).succeeded());
        settle();
    }

private Q_SLOTS:
    // Qt Test runs this before each data row, not once for each function, so no row sees the
    // servers or settings of another. The page and the model go before the environment they were
    // made from is reset.
    void init()
    {
        page.reset();
        phone.reset();
        env.reset();
        first = std::make_unique<TestPlatform>();
        second = std::make_unique<TestPlatform>();
        // A failure here makes Qt Test skip the body of the case, so no case runs against a server
        // that is not listening.
        QVERIFY(first->isListening() && second->isListening());
        // The ports differ on each run, so the preset origins are set again for each row, before a
        // model is created that starts on the first of them.
        setPresetOrigins(first->origin(), second->origin());
    }

    // Runs after a failed case too. Dropping the page and the model here lets them end while their
    // servers still exist.
    void cleanup()
    {
        page.reset();
        phone.reset();
    }

    // Qt Test collects the rows before init() has made their servers, so a row cannot hold an
    // origin. It names its server with a word that the case turns into an address.
    void restoresTheRememberedAccount_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QVariantMap>("remembered");
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("company");
        // With nothing remembered the company comes from the preset: empresa-1 for the first and
        // kelvast for the second. An own server has none to offer.
        QTest::newRow("first preset, nothing remembered") << "first" << QVariantMap() << "brisolda"
                                                          << ""
                                                          << "empresa-1";
        QTest::newRow("second preset, nothing remembered") << "second" << QVariantMap() << "kelvast"
                                                           << ""
                                                           << "kelvast";
        QTest::newRow("own server, nothing remembered") << "own" << QVariantMap() << "custom"
                                                        << ""
                                                        << "";
        QTest::newRow("remembered account")
            << "first" << accountEntry(QStringLiteral("ana"), QStringLiteral("norte")) << "brisolda"
            << "ana"
            << "norte";
        // The remembered entry has a user name but no company, so luis comes from the entry and
        // kelvast from the preset.
        QTest::newRow("remembered without company")
            << "second" << QVariantMap{{QStringLiteral("username"), QStringLiteral("luis")}} << "kelvast"
            << "luis"
            << "kelvast";
    }

    void restoresTheRememberedAccount()
    {
        QFETCH(QString, origin);
        QFETCH(QVariantMap, remembered);
        QFETCH(QString, instance);
        QFETCH(QString, username);
        QFETCH(QString, company);
        TestPlatform own;
        const QString base = origin == u"first" ? first->origin()
            : origin == u"second"               ? second->origin()
                                                : own.origin();
        // Written before env.model(), because the client takes its base URL from the settings when
        // the model is created. The first comparison below checks just that.
        QSettings().setValue(QStringLiteral("pbxURL"), base);
        if (!remembered.isEmpty())
            QSettings().setValue(QStringLiteral("pbxLastAccounts"), QVariantMap{{base, remembered}});
        // All three servers answer with an empty company list, so whichever one the page asks
        // gives a well-formed reply.
        for (TestPlatform *server : {first.get(), second.get(), &own})
            server->route("GET", "/api/companies", Reply::json(200, QByteArray("[]")));
        phone = env.model(false);
        QCOMPARE(pbx().baseURL.get(), base);
        open();
        QCOMPARE(page->instance().rawValue(), instance);
        QCOMPARE(page->username(), username);
        QCOMPARE(page->company(), company);
        QCOMPARE(page->server(), base);
        // isVisibleTo() tells whether the widget would show if the page did, so the result does
        // not depend on the state of the window.
        QVERIFY(page->signedOutPanel()->isVisibleTo(page.get()));
        QVERIFY(!page->signedInPanel()->isVisibleTo(page.get()));
        // A preset shows its origin as a fixed label and an own server as an editable field;
        // exactly one of the two is visible.
        QCOMPARE(page->serverField()->isVisibleTo(page.get()), instance == u"custom");
        QCOMPARE(page->serverLabel()->isVisibleTo(page.get()), instance != u"custom");
        // Same text as the current origin: nothing to apply.
        QVERIFY(!page->applyServerButton()->isEnabled());
    }

    // Minimised and restored, the window shows its pages again by itself: what the user typed on the signed-out
    // page stays, the password too. Only a real appearance of the page restores the remembered account.
    void typedFieldsOutliveAMinimisedWindow()
    {
        TestPlatform own;
        own.route("GET", "/api/companies", Reply::json(200, QByteArray("[]")));
        QSettings().setValue(QStringLiteral("pbxURL"), own.origin());
        phone = env.model(false);
        QWidget window;
        // This page is a child of `window`, which deletes it at the end of the case, before
        // cleanup() destroys the model it refers to. The `page` member stays empty here.
        auto *shown = new PBXConnectionView(*phone, pbx(), &window);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(shown);
        window.resize(800, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The request made on the first appearance has to be in before typing starts. The last
        // check compares against this count of one.
        QTRY_VERIFY(own.requests("GET", "/api/companies").size() == 1);
        settle();
        QVERIFY(shown->serverField()->isVisible() && shown->companyField()->isVisible());
        // The field already holds the origin and the keys go in at its end, so typing /otro gives
        // the origin followed by /otro.
        const QString server = own.origin() + QStringLiteral("/otro");
        shown->serverField()->setFocus();
        QTest::keyClicks(shown->serverField(), QStringLiteral("/otro"));
        QTest::keyClicks(shown->companyField(), QStringLiteral("norte"));
        QTest::keyClicks(shown->userField(), QStringLiteral("luis"));
        QTest::keyClicks(shown->passwordField(), webSecret);
        QCOMPARE(shown->password(), webSecret);

        int restored = 0;
        SpontaneousShows shows(shown, restored);
        window.setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY(window.isMinimized());
        settle();
        window.setWindowState(Qt::WindowNoState);
        QTRY_VERIFY(!window.isMinimized());
        // Proves that the window system really showed the page again. Without it the field checks
        // below could pass before the event they are about.
        QTRY_VERIFY(restored > 0);
        settle();
        QCOMPARE(shown->serverField()->text(), server);
        QCOMPARE(shown->server(), server);
        QCOMPARE(shown->companyField()->text(), QStringLiteral("norte"));
        QCOMPARE(shown->company(), QStringLiteral("norte"));
        QCOMPARE(shown->userField()->text(), QStringLiteral("luis"));
        QCOMPARE(shown->username(), QStringLiteral("luis"));
        QCOMPARE(shown->password(), webSecret);
        // Restored, the page asked for nothing again.
        QCOMPARE(own.requests("GET", "/api/companies").size(), 1);
    }

    void companiesOfferAutomaticDetection()
    {
        first->route("GET", "/api/companies",
            Reply::json(200, QByteArray(R"([{"slug":"norte","name":"Clínica Norte"},{"slug":"sur","name":"Sur"}])")));
        phone = env.model(false);
        open();
        // Three entries: automatic detection at index 0, then norte and sur from the platform's
        // answer.
        QTRY_COMPARE(page->companyMenu()->count(), 3);
        QVERIFY(page->companyMenu()->isVisibleTo(page.get()));
        QCOMPARE(page->companyMenu()->itemText(0), QStringLiteral("Detectar automáticamente"));
        // The preset's company is not in the list: nothing selected, still sent as it is.
        QCOMPARE(page->companyMenu()->currentIndex(), -1);
        QCOMPARE(page->company(), QStringLiteral("empresa-1"));
        // QComboBox emits activated() only for a choice by the user, not for setCurrentIndex(), so
        // the signal is sent by hand. Index 0 stands for an empty company and index 2 for the slug
        // sur.
        Q_EMIT page->companyMenu()->activated(0);
        QCOMPARE(page->company(), QString());
        Q_EMIT page->companyMenu()->activated(2);
        QCOMPARE(page->company(), QStringLiteral("sur"));
    }

    void signInWithTypedPassword()
    {
        // The route must be in place before the page signs in. The two permissions decide the rows
        // and the import button checked at the end.
        accept(*first, account(QStringLiteral("u1"), {"phone.use", "sip.read"}));
        phone = env.model(false);
        open();
        // No user name or password has been typed yet, so there is nothing to send.
        QVERIFY(!page->signInButton()->isEnabled());
        signInThroughThePage();
        QVERIFY(pbx().user.get());
        QCOMPARE(page->password(), QString());
        // The user typed no company, yet the body carries the preset's one. Exactly one login
        // arrives, and only at the chosen instance.
        const QList<QJsonObject> bodies = loginBodies(*first);
        QCOMPARE(bodies.size(), 1);
        QCOMPARE(bodies.first().value("company").toString(), QStringLiteral("empresa-1"));
        QCOMPARE(bodies.first().value("username").toString(), QStringLiteral("ana"));
        QVERIFY(loginBodies(*second).isEmpty());

        QVERIFY(page->signedInPanel()->isVisibleTo(page.get()));
        QVERIFY(!page->instanceSection()->isVisibleTo(page.get()));
        QCOMPARE(page->nameLabel()->text(), QStringLiteral("Ana Pérez"));
        QCOMPARE(page->companyLine()->text(), QStringLiteral("Acme S.A.S. · Extensión 1001"));
        QVERIFY(!page->demoLine()->isVisibleTo(page.get()));
        // All five rows are listed in a fixed order, those not granted with false. With phone.use
        // and sip.read only Telefonía is on; sip.read shows in the import button instead.
        QCOMPARE(page->permissions(),
            (QList<std::pair<QString, bool>>{{QStringLiteral("Telefonía"), true},
                {QStringLiteral("Formularios y borradores"), false}, {QStringLiteral("Citas y agendas"), false},
                {QStringLiteral("Administrar agendas"), false}, {QStringLiteral("Estadísticas"), false}}));
        QVERIFY(page->importButton()->isVisibleTo(page.get()));
        QVERIFY(page->importButton()->isEnabled());
        QVERIFY(!storedPreferencesText().contains(webSecret));
    }

    void refusedSignInShowsThePlatformsText()
    {
        // The page has to show the text of the platform's answer as it came, so the same constant
        // serves as reply and as expectation.
        refuse(*first, 401, wrongCredentials);
        phone = env.model(false);
        open();
        signInThroughThePage(QStringLiteral("ana"), QStringLiteral("wrong-password"));
        QVERIFY(!pbx().user.get());
        settle();
        QCOMPARE(pbx().error.get(), wrongCredentials);
        QVERIFY(page->errorLine()->isVisibleTo(page.get()));
        QCOMPARE(page->errorLine()->text(), wrongCredentials);
        // Emptied after every attempt.
        QCOMPARE(page->password(), QString());
    }

    // `company` is both the company the password is stored under and the one the page has when it
    // looks the password up. Empty means automatic detection.
    void storedPassword_data()
    {
        QTest::addColumn<QString>("company");
        QTest::addColumn<bool>("stored");
        QTest::newRow("stored for the preset company") << "empresa-1" << true;
        QTest::newRow("stored for automatic detection") << "" << true;
        QTest::newRow("nothing stored") << "empresa-1" << false;
    }

    void storedPassword()
    {
        QFETCH(QString, company);
        QFETCH(bool, stored);
        first->route("GET", "/api/companies", Reply::json(200, QByteArray("[]")));
        phone = env.model(false);
        // The entry is filed under origin, company and user name together, so it is found only
        // when the page asks with the same three.
        if (stored)
            SecureStore::save(webSecret, SecureStore::webAccount(first->origin(), company, QStringLiteral("ana")));
        open();
        QVERIFY(!page->keychainButton()->isEnabled());
        // Typed with a capital and a trailing space, while the entry was stored for ana. The rows
        // with a stored password pass only if neither makes a difference.
        QTest::keyClicks(page->userField(), QStringLiteral("Ana "));
        if (company.isEmpty()) {
            page->companyField()->clear();
            // QLineEdit::clear() does not emit textEdited(), which is reserved for edits by the
            // user. Sending it by hand makes the clearing count as one.
            Q_EMIT page->companyField()->textEdited(QString());
        }
        // An error left from before: finding the password has to clear it, and finding nothing has
        // to replace it with its own text.
        pbx().error.set(QStringLiteral("anterior"));
        page->keychainButton()->click();
        settle();
        if (stored) {
            QCOMPARE(page->password(), webSecret);
            QCOMPARE(pbx().error.get(), QString());
            QVERIFY(!page->errorLine()->isVisibleTo(page.get()));
            // Another user name or company forgets it.
            QTest::keyClicks(page->userField(), QStringLiteral("x"));
            QCOMPARE(page->password(), QString());
        } else {
            QCOMPARE(page->password(), QString());
            QCOMPARE(pbx().error.get(),
                QStringLiteral("No hay una contraseña guardada para esta cuenta y empresa en este equipo."));
        }
    }

    void invalidOriginRefusesTheKeychainAndTheBrowser()
    {
        phone = env.model(false);
        // Plain HTTP to a host other than localhost is refused as an origin. It is set on the
        // client directly, past the page's own server field.
        pbx().baseURL.set(QStringLiteral("http://pbx.example.test"));
        open();
        QTest::keyClicks(page->userField(), QStringLiteral("ana"));
        page->keychainButton()->click();
        QCOMPARE(pbx().error.get(),
            QStringLiteral(
                "Indica el origen HTTPS de Tarnel, sin ruta ni credenciales. HTTP solo se admite en localhost."));
        QList<QUrl> opened;
        // Replaces the opener so that no real browser starts and the addresses can be counted.
        page->setBrowserOpener([&](const QUrl &url) { opened << url; });
        page->openInBrowser();
        QVERIFY(opened.isEmpty());
        // The origin is read at the moment of the call, so the corrected one is used without a
        // redraw in between.
        pbx().baseURL.set(first->origin());
        page->openInBrowser();
        QCOMPARE(opened, QList<QUrl>{QUrl(first->origin())});
    }

    void choosingAnInstanceSwitchesTheServer()
    {
        for (TestPlatform *server : {first.get(), second.get()})
            server->route("GET", "/api/companies", Reply::json(200, QByteArray("[]")));
        // Only the second origin has a remembered account. The user name therefore starts empty,
        // and luis can appear only through the switch.
        QSettings().setValue(QStringLiteral("pbxLastAccounts"),
            QVariantMap{{second->origin(), accountEntry(QStringLiteral("luis"), QStringLiteral("kelvast"))}});
        phone = env.model(false);
        open();
        QCOMPARE(page->username(), QString());
        // The current one, or an own server: no switch.
        page->chooseInstance(PBXInstance::brisolda);
        page->chooseInstance(PBXInstance::custom);
        // A switch takes effect later, from the event loop. The wait gives an unwanted one time to
        // land before the origin is found unchanged.
        QTest::qWait(50);
        QCOMPARE(pbx().baseURL.get(), first->origin());
        QVERIFY(page->serverField()->isVisibleTo(page.get()));

        // The entry is looked up by the instance stored as its data, so the case does not depend
        // on the order of the menu.
        Q_EMIT page->instanceMenu()->activated(page->instanceMenu()->findData(int(PBXInstance::kelvast)));
        QTRY_COMPARE(pbx().baseURL.get(), second->origin());
        // The page follows the new origin: its remembered account, an empty password.
        QTRY_COMPARE(page->username(), QStringLiteral("luis"));
        QCOMPARE(page->company(), QStringLiteral("kelvast"));
        QCOMPARE(page->instance(), PBXInstance(PBXInstance::kelvast));
    }

    void ownServer()
    {
        TestPlatform own;
        own.route("GET", "/api/companies", Reply::json(200, QByteArray("[]")));
        first->route("GET", "/api/companies", Reply::json(200, QByteArray("[]")));
        phone = env.model(false);
        open();
        // Choosing the own server only reveals the field. The client stays on the first preset
        // until a text is applied.
        page->chooseInstance(PBXInstance::custom);
        // A text that normalises to the current origin still counts as another text.
        QTest::keyClicks(page->serverField(), QStringLiteral("/"));
        QVERIFY(page->applyServerButton()->isEnabled());
        page->serverField()->clear();
        QTest::keyClicks(page->serverField(), QStringLiteral("ftp://pbx.example.test"));
        // The refusal arrives in the phone's message, not in the client's error. The origin stays
        // as it was and the page stays on the own server, so the text can be corrected.
        page->applyServerButton()->click();
        QTRY_VERIFY(!phone->message->isEmpty());
        QCOMPARE(phone->message.get(),
            QStringLiteral(
                "Indica el origen HTTPS de Tarnel, sin ruta ni credenciales. HTTP solo se admite en localhost."));
        QCOMPARE(pbx().baseURL.get(), first->origin());
        QCOMPARE(page->instance(), PBXInstance(PBXInstance::custom));

        page->serverField()->clear();
        QTest::keyClicks(page->serverField(), own.origin());
        page->applyServerButton()->click();
        QTRY_COMPARE(pbx().baseURL.get(), own.origin());
        // The preset's company empresa-1 must not be carried over to a server that knows nothing
        // of it.
        QCOMPARE(page->company(), QString());
    }

    void importAndSignOut()
    {
        // reports.read is added to the usual two so that the last row, Estadísticas, turns on.
        accept(*first, account(QStringLiteral("u1"), {"phone.use", "sip.read", "reports.read"}));
        provideLine(*first);
        phone = env.model(false);
        open();
        signInThroughThePage();
        QCOMPARE(page->permissions().last(), std::make_pair(QStringLiteral("Estadísticas"), true));
        // Each button carries its symbol, drawn as the kit draws it in the colour of the button's title.
        const auto carries = [](const QPushButton *button, const char *symbol, const ThemeColor &colour) {
            // QIcon has no comparison, so both icons are rendered at the same 16 by 16 size and
            // compared pixel by pixel.
            return button->icon().pixmap(QSize(16, 16)).toImage()
                == glyphIcon(QString::fromLatin1(symbol), colour, 13).pixmap(QSize(16, 16)).toImage();
        };
        QVERIFY(carries(page->keychainButton(), "key", PBXTheme::ink));
        QVERIFY(carries(page->importButton(), "arrow.down.to.line", PBXTheme::background));
        QVERIFY(carries(page->browserButton(), "arrow.up.right.square", PBXTheme::ink));
        page->importButton()->click();
        QTRY_COMPARE(
            phone->message.get(), QStringLiteral("Cuenta de PBX importada. Conecta SIP para registrar la extensión."));
        QVERIFY(phone->profile->pbxManaged);
        QCOMPARE(phone->profile->username, QStringLiteral("1001"));
        // The line's secret goes to the secure store under the profile's own account name; the
        // next check makes sure the preferences do not hold it.
        QCOMPARE(SecureStore::read(phone->profile->credentialAccount()), lineSecret);
        QVERIFY(!storedPreferencesText().contains(lineSecret));

        // A running line keeps the session: sign-out and import are locked.
        phone->engineRunning.set(true);
        settle();
        QVERIFY(!page->signOutButton()->isEnabled());
        QVERIFY(!page->importButton()->isEnabled());
        // Opening the browser does not touch the session, so a running line leaves it available.
        QVERIFY(page->browserButton()->isEnabled());
        phone->engineRunning.set(false);
        settle();
        // The engine had to be stopped and the page redrawn first: a click on a disabled button
        // does nothing.
        page->signOutButton()->click();
        QTRY_VERIFY(!pbx().user.get());
        settle();
        QCOMPARE(first->requests("POST", "/api/auth/logout").size(), 1);
        QVERIFY(page->signedOutPanel()->isVisibleTo(page.get()));
        // The imported line left with the session.
        QVERIFY(!phone->profile->pbxManaged);
        QCOMPARE(phone->password.get(), QString());
    }

    // Neither condition is enough alone: the first row has an extension without sip.read, the
    // second sip.read without an extension.
    void noImportWithoutPermissionOrExtension_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("companyLine");
        QTest::newRow("no sip.read") << QStringList{"phone.use"} << "1001"
                                     << "acme"
                                     << "Acme S.A.S. · Extensión 1001";
        // The extension is put into the line even when empty, which leaves the space at the end of
        // the expected text.
        QTest::newRow("no extension") << QStringList{"phone.use", "sip.read"} << ""
                                      << "acme"
                                      << "Acme S.A.S. · Extensión ";
        // The row where import is offered, as sip.read and extension 7 are both present. The empty
        // slug stands for an account without a company, and Tarnel takes its place in the line.
        QTest::newRow("no company") << QStringList{"sip.read"} << "7"
                                    << ""
                                    << "Tarnel · Extensión 7";
    }

    void noImportWithoutPermissionOrExtension()
    {
        QFETCH(QStringList, permissions);
        QFETCH(QString, extension);
        QFETCH(QString, slug);
        QFETCH(QString, companyLine);
        accept(*first, account(QStringLiteral("u1"), permissions, extension, slug));
        phone = env.model(false);
        open();
        signInThroughThePage();
        QCOMPARE(page->companyLine()->text(), companyLine);
        QCOMPARE(
            page->importButton()->isVisibleTo(page.get()), permissions.contains("sip.read") && !extension.isEmpty());
    }

    // A running line locks only the choice of instance and leaves the sign-in form usable. A call
    // or unsaved changes lock both and share one notice.
    void locks_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("formEnabled");
        QTest::addColumn<QString>("notice");
        QTest::newRow("line running") << "engine" << true
                                      << "Desconecta la línea para cambiar de instancia. Puedes iniciar sesión en este "
                                         "espacio sin interrumpirla.";
        QTest::newRow("call up") << "call" << false << "Guarda los cambios antes de cambiar de instancia o cuenta.";
        QTest::newRow("unsaved form") << "form" << false
                                      << "Guarda los cambios antes de cambiar de instancia o cuenta.";
        QTest::newRow("unsaved workspace")
            << "workspace" << false << "Guarda los cambios antes de cambiar de instancia o cuenta.";
    }

    void locks()
    {
        QFETCH(QString, state);
        QFETCH(bool, formEnabled);
        QFETCH(QString, notice);
        first->route("GET", "/api/companies", Reply::json(200, QByteArray("[]")));
        phone = env.model(false);
        open();
        QVERIFY(page->instanceSection()->isEnabled());
        QVERIFY(!page->lockNotice()->isVisibleTo(page.get()));
        // Each row sets a single state on an otherwise idle model, so the lock can only come from
        // that state.
        if (state == u"engine")
            phone->engineRunning.set(true);
        else if (state == u"call")
            phone->callState.set(QStringLiteral("active"));
        else if (state == u"form")
            phone->formDirty.set(true);
        else
            phone->workspaceDirty.set(true);
        settle();
        QVERIFY(!page->instanceSection()->isEnabled());
        QVERIFY(page->lockNotice()->isVisibleTo(page.get()));
        QCOMPARE(page->lockNotice()->text(), notice);
        QCOMPARE(page->userField()->isEnabled(), formEnabled);
        // A disabled field takes no keys. In the locked rows the user name stays empty and the
        // keychain button stays off with it.
        QTest::keyClicks(page->userField(), QStringLiteral("ana"));
        QCOMPARE(page->keychainButton()->isEnabled(), formEnabled);
    }
};

QTEST_MAIN(TestPBXConnectionView)
#include "tst_pbxconnectionview.moc"
