/*
 * Checks the phone window's top bar, its notice line and the preferences a window keeps. The rules
 * for headings, line status and the reset button are tried as plain functions of their inputs,
 * without a widget. Other tests build a bar over a phone model and a window state, change the
 * model, let the bar catch up with settle and compare what it shows. Clicks are tested the other
 * way round, by what they change in the model, the window state or the engine. The bar is declared
 * after the model and the state it is given, so it is destroyed before them.
 */
#include "app/frametimer.h"
#include "app/iconbutton.h"
#include "app/picturetransition.h"
#include "app/rollingdigits.h"
#include "app/statusdot.h"
#include "app/topbar.h"
#include "app/windowstate.h"
#include "chromefixture.h"
#include "support/motioncount.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace tarnel;
using namespace chrometest;

// Qt's meta-type system has to know a type before a data column can hold it and QFETCH can read it
// back. Theme colours travel as pointers to the ones in PBXTheme.
Q_DECLARE_METATYPE(const ThemeColor *)
Q_DECLARE_METATYPE(WorkspaceModule)

class TestTopBar : public QObject {
    Q_OBJECT
private:
    phonetest::Environment env;

private Q_SLOTS:
    // Qt Test calls this before each data row, not once per function. Rows such as "nothing
    // stored" count on finding no settings left by an earlier row.
    void init() { env.reset(); }
    // Runs after a row even when one of its checks failed, so reduced motion or a forced colour
    // scheme does not reach the next one. Both belong to the process, not to a bar.
    void cleanup()
    {
        PBXTheme::setReduceMotion(false);
        PBXTheme::setColorScheme(std::nullopt);
    }

    void heading_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<bool>("appointments");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        const QString periods = QStringLiteral("Periodos y agentes · Hora de Bogotá");
        QTest::newRow("recent") << "recent" << false << "Recientes en este dispositivo"
                                << "Llamadas atendidas y perdidas en este equipo";
        QTest::newRow("pbx") << "pbx" << false << "Mi cuenta"
                             << "Conecta tu extensión con tu espacio de trabajo";
        QTest::newRow("reports") << "reports" << false << "Reportes y estadísticas" << periods;
        QTest::newRow("summary") << "summary" << false << "Resumen de operación" << periods;
        QTest::newRow("operations") << "operations" << false << "Operación en vivo"
                                    << "Cola, canales y equipo · stream cada 2 s";
        QTest::newRow("attentions") << "attentions" << false << "Mis atenciones"
                                    << "Las citas que agendaste, con su estado, para hacerles seguimiento";
        QTest::newRow("callbacks") << "callbacks" << false << "Devoluciones"
                                   << "Revisa la solicitud, devuelve la llamada y registra el resultado";
        QTest::newRow("appointments") << "appointments" << false << "Citas"
                                      << "Consulta los cupos por especialidad, médico y sede";
        QTest::newRow("history") << "history" << false << "Histórico"
                                 << "Tus llamadas y las ofrecidas por la cola · hora de Bogotá";
        // The two contacts rows differ in the appointments flag alone: it turns "personas" into
        // "pacientes" in the subtitle and leaves the title as it is.
        QTest::newRow("contacts with appointments") << "contacts" << true << "Contactos"
                                                    << "Busca pacientes por nombre, documento o teléfono";
        QTest::newRow("contacts without appointments") << "contacts" << false << "Contactos"
                                                       << "Busca personas por nombre, empresa o teléfono";
        // Matches the fixed arguments that heading passes, user 201 and registered true. A section
        // without a heading of its own falls back to this one.
        const QString summary = QStringLiteral("Extensión 201 · sesión activa en este dispositivo");
        QTest::newRow("phone") << "phone" << false << "Mi softphone" << summary;
        QTest::newRow("empty section") << "" << false << "Mi softphone" << summary;
        // Section names are matched with their case: "Recent" is not "recent" and gets the
        // softphone heading.
        QTest::newRow("unknown section") << "Recent" << true << "Mi softphone" << summary;
    }

    void heading()
    {
        QFETCH(QString, section);
        QFETCH(bool, appointments);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        const TopBar::Heading h = TopBar::heading(section, appointments, QStringLiteral("201"), true);
        QCOMPARE(h.title, title);
        QCOMPARE(h.subtitle, subtitle);
    }

    void lineSummary_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QString>("summary");
        QTest::newRow("registered") << "1001" << true << "Extensión 1001 · sesión activa en este dispositivo";
        QTest::newRow("not registered") << "1001" << false
                                        << "Extensión 1001 · sesión desconectada en este dispositivo";
        // An empty user name is replaced by words, so the summary does not show a gap where the
        // number would be. The session part still follows the registration.
        QTest::newRow("no user name") << "" << false
                                      << "Extensión sin configurar · sesión desconectada en este dispositivo";
    }

    void lineSummary()
    {
        QFETCH(QString, user);
        QFETCH(bool, registered);
        QFETCH(QString, summary);
        QCOMPARE(TopBar::lineSummary(user, registered), summary);
    }

    // A call comes first: with one, the label is the same whether the line is registered or not.
    // Without a call the registration decides, and failing that a running engine tells
    // "Conectando…" from "Desconectado". The dot pulses in a call or when registered, not while
    // the engine is merely starting.
    void lineStatusLook_data()
    {
        QTest::addColumn<bool>("inCall");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("engineRunning");
        QTest::addColumn<QString>("label");
        QTest::addColumn<const ThemeColor *>("colour");
        QTest::addColumn<bool>("pulse");
        QTest::newRow("registered in a call") << true << true << true << "En llamada" << &PBXTheme::warn << true;
        QTest::newRow("call without registration") << true << false << true << "En llamada" << &PBXTheme::warn << true;
        QTest::newRow("registered") << false << true << true << "Conectado" << &PBXTheme::ok << true;
        QTest::newRow("engine starting") << false << false << true << "Conectando…" << &PBXTheme::warn << false;
        QTest::newRow("stopped") << false << false << false << "Desconectado" << &PBXTheme::dim << false;
    }

    void lineStatusLook()
    {
        QFETCH(bool, inCall);
        QFETCH(bool, registered);
        QFETCH(bool, engineRunning);
        QFETCH(QString, label);
        QFETCH(const ThemeColor *, colour);
        QFETCH(bool, pulse);
        const LineStatus::Look look = LineStatus::look(inCall, registered, engineRunning);
        QCOMPARE(look.label, label);
        QVERIFY(look.dot == *colour);
        QCOMPARE(look.pulse, pulse);
    }

    void lineHelp_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("registration");
        QTest::addColumn<QString>("help");
        QTest::newRow("with user") << "1001"
                                   << "Disponible"
                                   << "Ext. 1001 · Disponible";
        // Without a user name the prefix goes together with its separator, so the help does not
        // begin with a lone dot.
        QTest::newRow("without user") << ""
                                      << "Sin conectar"
                                      << "Sin conectar";
    }

    void lineHelp()
    {
        QFETCH(QString, user);
        QFETCH(QString, registration);
        QFETCH(QString, help);
        QCOMPARE(LineStatus::help(user, registration), help);
    }

    // The first row meets all three conditions, and each later row breaks a single one of them:
    // the right to book, the module or the section.
    void resetShown_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<WorkspaceModule>("module");
        QTest::addColumn<bool>("book");
        QTest::addColumn<bool>("shown");
        QTest::newRow("wizard on the phone page") << "phone" << WorkspaceModule::appointments << true << true;
        QTest::newRow("no booking") << "phone" << WorkspaceModule::appointments << false << false;
        QTest::newRow("forms module") << "phone" << WorkspaceModule::forms << true << false;
        QTest::newRow("no module") << "phone" << WorkspaceModule::unavailable << true << false;
        QTest::newRow("another section") << "history" << WorkspaceModule::appointments << true << false;
        QTest::newRow("unknown section") << "other" << WorkspaceModule::appointments << true << false;
    }

    void resetShown()
    {
        QFETCH(QString, section);
        QFETCH(WorkspaceModule, module);
        QFETCH(bool, book);
        QFETCH(bool, shown);
        QCOMPARE(TopBar::resetShown(section, module, book), shown);
    }

    // One model is carried through a chain of states, so the order of the steps matters: the
    // checks during the call rely on the user name and registration set before it.
    void barFollowsTheModel()
    {
        auto phone = env.model();
        WindowState window;
        TopBar bar(*phone, window);
        bar.show();

        QCOMPARE(bar.title(), QStringLiteral("Mi softphone"));
        QCOMPARE(bar.subtitle(), QStringLiteral("Extensión sin configurar · sesión desconectada en este dispositivo"));
        QCOMPARE(bar.lineStatus()->label(), QStringLiteral("Desconectado"));
        QCOMPARE(bar.lineStatus()->toolTip(), QStringLiteral("Sin conectar"));

        // The three values feed different places: the user name goes into the subtitle and the
        // help, registered into the subtitle, label and dot, and the registration text into the
        // help. A single settle covers them together.
        phone->profile.modify([](SIPProfile &p) { p.username = QStringLiteral("1001"); });
        phone->registration.set(QStringLiteral("Disponible"));
        phone->registered.set(true);
        phonetest::settle();
        QCOMPARE(bar.subtitle(), QStringLiteral("Extensión 1001 · sesión activa en este dispositivo"));
        QCOMPARE(bar.lineStatus()->label(), QStringLiteral("Conectado"));
        QCOMPARE(bar.lineStatus()->toolTip(), QStringLiteral("Ext. 1001 · Disponible"));
        QVERIFY(bar.lineStatus()->dot()->pulse()->isActive());
        QVERIFY(bar.lineStatus()->dot()->color() == PBXTheme::ok);

        // A ringing call already counts as being in a call, so the label changes before anyone
        // answers. It also outranks the registration, which is still set.
        phone->callState.set(QStringLiteral("incoming"));
        phonetest::settle();
        QCOMPARE(bar.lineStatus()->label(), QStringLiteral("En llamada"));
        QVERIFY(bar.lineStatus()->dot()->color() == PBXTheme::warn);

        // Motion is on and the bar is on screen for the change of section, so the check that
        // nothing rolls cannot pass merely because motion was off.
        PBXTheme::setReduceMotion(false);
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        phone->section.set(QStringLiteral("history"));
        phonetest::settle();
        QCOMPARE(bar.title(), QStringLiteral("Histórico"));
        // Another section's title replaces the last one whole: nothing rolls.
        const auto *title = bar.findChild<RollingDigits *>();
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Histórico"));
        QVERIFY(!title->isRolling());
        QTRY_COMPARE(PictureTransition::running(), 0);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);

        // This account may read appointments but not book them. Reading, with the module, is
        // enough for the contacts subtitle to speak of patients; the reset button asks for more.
        signIn(phone->pbx(), {QStringLiteral("appointments.read")}, {QStringLiteral("appointments")});
        phone->section.set(QStringLiteral("contacts"));
        phonetest::settle();
        QCOMPARE(bar.subtitle(), QStringLiteral("Busca pacientes por nombre, documento o teléfono"));
    }

    void resetButtonFollowsModuleAndSection()
    {
        auto phone = env.model();
        WindowState window;
        TopBar bar(*phone, window);
        bar.show();
        // isHidden asks about the button's own state, so the answer does not depend on whether the
        // bar has reached the screen yet.
        QVERIFY(bar.resetButton()->isHidden());

        // Booking is granted here besides reading, because the rule tested in resetShown refuses
        // the button without it.
        signIn(phone->pbx(), {QStringLiteral("appointments.read"), QStringLiteral("appointments.book")},
            {QStringLiteral("appointments")});
        phonetest::settle();
        QVERIFY(!bar.resetButton()->isHidden());
        QCOMPARE(bar.resetButton()->text(), QStringLiteral("Volver a empezar atención"));
        QCOMPARE(bar.resetButton()->toolTip(),
            QStringLiteral("Limpia el asistente de citas y deja todo listo para otra persona"));

        // The call state does not matter.
        phone->callState.set(QStringLiteral("active"));
        phonetest::settle();
        QVERIFY(!bar.resetButton()->isHidden());

        // What the token holds does not matter, just that a press changes it. The copy taken here
        // tells a new token from the old one, and the null check afterwards rules out one that was
        // merely cleared.
        const QUuid before = phone->attentionResetToken.get();
        QTest::mouseClick(bar.resetButton(), Qt::LeftButton);
        QVERIFY(phone->attentionResetToken.get() != before);
        QVERIFY(!phone->attentionResetToken->isNull());

        // The account keeps its rights and its module; leaving the phone page is enough to hide
        // the button.
        phone->section.set(QStringLiteral("callbacks"));
        phonetest::settle();
        QVERIFY(bar.resetButton()->isHidden());
    }

    // The line's state, another section's title and the reset button change with motion, unless reduce motion is
    // on; at rest each shows its new state with nothing left over it.
    void barChangesMove_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("reduceMotion");
        // Four changes with and without motion make eight rows. Both kinds must end in the same
        // state, so they share the checks made at rest.
        for (const bool reduce : {false, true}) {
            const char *suffix = reduce ? " under reduce motion" : "";
            for (const char *change : {"line status", "section", "reset comes", "reset goes"})
                QTest::newRow(qPrintable(QString::fromLatin1(change) + QString::fromLatin1(suffix)))
                    << QString::fromLatin1(change) << reduce;
        }
    }
    void barChangesMove()
    {
        QFETCH(QString, change);
        QFETCH(bool, reduceMotion);
        auto phone = env.model();
        WindowState window;
        TopBar bar(*phone, window);
        bar.resize(1100, 90);
        // A button can be seen going only if it was there and at rest before, so this row signs in
        // before the bar is shown.
        if (change == "reset goes")
            signIn(phone->pbx(), {QStringLiteral("appointments.read"), QStringLiteral("appointments.book")},
                {QStringLiteral("appointments")});
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        phonetest::settle();
        // Motion left from opening the bar has to be over before the counting starts, or it could
        // be taken for motion of the change under test.
        QTRY_COMPARE(PictureTransition::running(), 0);
        PBXTheme::setReduceMotion(reduceMotion);
        // Watching begins before the change, since a motion that starts at once would otherwise be
        // missed.
        testing::MotionCount motions;
        motions.watch(&bar);

        if (change == "line status")
            phone->registered.set(true);
        else if (change == "section")
            phone->section.set(QStringLiteral("history"));
        else if (change == "reset comes")
            signIn(phone->pbx(), {QStringLiteral("appointments.read"), QStringLiteral("appointments.book")},
                {QStringLiteral("appointments")});
        else
            phone->section.set(QStringLiteral("callbacks"));
        phonetest::settle();

        // Checks both directions at once: some motion must be seen when it is allowed, and none
        // when it is reduced.
        QCOMPARE(motions.count() > 0, !reduceMotion);
        QTRY_COMPARE(PictureTransition::running(), 0);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
        // Objects given to deleteLater live on until their deferred delete event is handled.
        // Delivering those events here keeps transitions that have already ended from being found
        // as children of the bar.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(bar.findChildren<PictureTransition *>().isEmpty());
        // An effect left behind would keep the status drawn through it after the motion has ended.
        QCOMPARE(bar.lineStatus()->graphicsEffect(), nullptr);
        if (change == "line status") {
            QCOMPARE(bar.lineStatus()->label(), QStringLiteral("Conectado"));
            QVERIFY(bar.lineStatus()->dot()->color() == PBXTheme::ok);
        } else if (change == "section") {
            QCOMPARE(bar.title(), QStringLiteral("Histórico"));
        } else {
            QCOMPARE(bar.resetButton()->isVisible(), change == "reset comes");
            QCOMPARE(bar.resetButton()->parentWidget()->graphicsEffect(), nullptr);
        }
    }

    // The symbol and the help name where a click leads, not the present look: light shows the moon
    // and "Modo noche". From "system", or with nothing stored, a click in these rows leaves the
    // fixed choice "dark" behind.
    void appearanceToggle_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("help");
        QTest::addColumn<QString>("after");
        QTest::newRow("light") << "light"
                               << "moon"
                               << "Modo noche"
                               << "dark";
        QTest::newRow("dark") << "dark"
                              << "sun.max"
                              << "Modo día"
                              << "light";
        QTest::newRow("system becomes dark") << "system"
                                             << "moon"
                                             << "Modo noche"
                                             << "dark";
        QTest::newRow("nothing stored") << ""
                                        << "moon"
                                        << "Modo noche"
                                        << "dark";
    }

    void appearanceToggle()
    {
        QFETCH(QString, stored);
        QFETCH(QString, symbol);
        QFETCH(QString, help);
        QFETCH(QString, after);
        // An empty string stands for a key that is not written at all. The value has to be stored
        // before the window state is built, which is when it reads its preferences.
        if (!stored.isEmpty())
            QSettings().setValue(QStringLiteral("pbxAppearance"), stored);
        auto phone = env.model();
        WindowState window;
        TopBar bar(*phone, window);
        bar.show();
        QCOMPARE(bar.appearanceButton()->symbol(), symbol);
        QCOMPARE(bar.appearanceButton()->toolTip(), help);
        QCOMPARE(bar.appearanceButton()->accessibleName(), help);

        QTest::mouseClick(bar.appearanceButton(), Qt::LeftButton);
        // The choice must be in the window state and in the settings right after the click,
        // without waiting for the window to close.
        QCOMPARE(window.appearance->rawValue(), after);
        QCOMPARE(QSettings().value(QStringLiteral("pbxAppearance")).toString(), after);
    }

    // The click is judged by the flag it raises in the window state, not by anything appearing on
    // screen.
    void audioButtonOpensTheAudioCheck()
    {
        auto phone = env.model();
        WindowState window;
        TopBar bar(*phone, window);
        bar.show();
        QCOMPARE(bar.audioButton()->toolTip(), QStringLiteral("Probar audio"));
        QCOMPARE(bar.audioButton()->symbol(), QStringLiteral("headphones"));
        QTest::mouseClick(bar.audioButton(), Qt::LeftButton);
        QVERIFY(window.audioCheck.get());
    }

    // Title and fill follow the engine: running gives an unfilled "Desconectar", stopped a filled
    // "Conectar línea". Being enabled takes more: a stopped line needs a server, and a running one
    // has to be ready and without a call, so the button cannot be used to cut a call off.
    void lineButton_data()
    {
        QTest::addColumn<bool>("engineRunning");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("callState");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("filled");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("stopped with a server") << false << false << "idle"
                                               << "sip.test"
                                               << "Conectar línea" << true << true;
        QTest::newRow("stopped without a server") << false << false << "idle"
                                                  << ""
                                                  << "Conectar línea" << true << false;
        QTest::newRow("starting") << true << false << "idle"
                                  << "sip.test"
                                  << "Desconectar" << false << false;
        QTest::newRow("ready") << true << true << "idle"
                               << "sip.test"
                               << "Desconectar" << false << true;
        QTest::newRow("ready in a call") << true << true << "active"
                                         << "sip.test"
                                         << "Desconectar" << false << false;
        QTest::newRow("ready while ringing") << true << true << "incoming"
                                             << ""
                                             << "Desconectar" << false << false;
    }

    void lineButton()
    {
        QFETCH(bool, engineRunning);
        QFETCH(bool, ready);
        QFETCH(QString, callState);
        QFETCH(QString, host);
        QFETCH(QString, title);
        QFETCH(bool, filled);
        QFETCH(bool, enabled);
        auto phone = env.model();
        WindowState window;
        TopBar bar(*phone, window);
        // The bar already exists when the values change, so the button has to follow the model and
        // not just read it once.
        phone->profile.modify([&](SIPProfile &p) { p.host = host; });
        phone->engineRunning.set(engineRunning);
        phone->ready.set(ready);
        phone->callState.set(callState);
        phonetest::settle();
        QCOMPARE(bar.lineButton()->text(), title);
        QCOMPARE(bar.lineButton()->isFilled(), filled);
        QCOMPARE(bar.lineButton()->isEnabled(), enabled);
    }

    void lineButtonStartsAndStopsTheLine()
    {
        auto phone = env.model();
        // The line needs its details before the first click: without a server the button would be
        // disabled, and a disabled button ignores clicks.
        phone->profile.set(phonetest::manualLine());
        phone->password.set(phonetest::testSecret);
        WindowState window;
        TopBar bar(*phone, window);
        bar.show();

        QTest::mouseClick(bar.lineButton(), Qt::LeftButton);
        // The start may reach the engine some time after the click, hence the checks that wait.
        QTRY_COMPARE(env.engine->starts.size(), 1);
        QTRY_VERIFY(phone->engineRunning.get());
        phonetest::settle();
        QCOMPARE(bar.lineButton()->text(), QStringLiteral("Desconectar"));

        // The test makes the line ready itself. Until then the button is disabled, as in the row
        // "starting", and the second click would do nothing.
        phone->ready.set(true);
        phonetest::settle();
        QTest::mouseClick(bar.lineButton(), Qt::LeftButton);
        // The click is judged by what reaches the engine, whose list of command texts must now
        // hold this one.
        QVERIFY(env.engine->commandTexts().contains(QStringLiteral("7:")));
    }

    void noticeShowsAndClosesTheMessage()
    {
        auto phone = env.model();
        NoticeLine notice(*phone);
        notice.show();
        // Whether a notice is wanted is asked of the model, not of the widget: the line stays
        // shown in this test even while it has nothing to say.
        QVERIFY(!NoticeLine::wanted(*phone));

        // There is no settle between setting the message and checking the text, so the notice has
        // to follow the model at once.
        phone->message.set(QStringLiteral("No se pudo iniciar SIP (57)."));
        QVERIFY(NoticeLine::wanted(*phone));
        QCOMPARE(notice.text(), QStringLiteral("No se pudo iniciar SIP (57)."));
        QCOMPARE(notice.closeButton()->accessibleName(), QStringLiteral("Cerrar aviso"));

        // A new message replaces the text in place.
        phone->message.set(QStringLiteral("Otro aviso"));
        QCOMPARE(notice.text(), QStringLiteral("Otro aviso"));

        // Closing empties the model's message, and that is what makes the notice unwanted again.
        QTest::mouseClick(notice.closeButton(), Qt::LeftButton);
        QCOMPARE(phone->message.get(), QString());
        QVERIFY(!NoticeLine::wanted(*phone));
    }

    // The first three columns are what lies in the settings, where an invalid QVariant means that
    // the key is not written. The three columns ending in Read are what a new window state must
    // make of it.
    void windowStateReadsAndWritesPreferences_data()
    {
        QTest::addColumn<QVariant>("appearance");
        QTest::addColumn<QVariant>("collapsed");
        QTest::addColumn<QVariant>("seen");
        QTest::addColumn<QString>("appearanceRead");
        QTest::addColumn<bool>("collapsedRead");
        QTest::addColumn<double>("seenRead");
        QTest::newRow("nothing stored") << QVariant() << QVariant() << QVariant() << "light" << false << 0.0;
        // The half second is there to be kept: a time cut to whole seconds differs by more than
        // the small tolerance QCOMPARE allows for doubles of this size.
        QTest::newRow("stored values") << QVariant(QStringLiteral("dark")) << QVariant(true) << QVariant(1700000000.5)
                                       << "dark" << true << 1700000000.5;
        // Values that cannot be understood give the same defaults as missing ones. "Dark" fails on
        // its capital letter, and "yes" must read as false although QVariant's own toBool would
        // call it true.
        QTest::newRow("unknown appearance") << QVariant(QStringLiteral("Dark")) << QVariant(QStringLiteral("yes"))
                                            << QVariant(QStringLiteral("soon")) << "light" << false << 0.0;
    }

    void windowStateReadsAndWritesPreferences()
    {
        QFETCH(QVariant, appearance);
        QFETCH(QVariant, collapsed);
        QFETCH(QVariant, seen);
        QFETCH(QString, appearanceRead);
        QFETCH(bool, collapsedRead);
        QFETCH(double, seenRead);
        QSettings stored;
        const auto put = [&stored](const QString &key, const QVariant &value) {
            if (value.isValid())
                stored.setValue(key, value);
        };
        put(QStringLiteral("pbxAppearance"), appearance);
        put(QStringLiteral("pbxSidebarCollapsed"), collapsed);
        put(QStringLiteral("pbxRecentsSeenAt"), seen);
        // Written out before a window state is built, because the state takes its values from the
        // settings at that point.
        stored.sync();

        {
            // The inner scope ends this state before the next one is built, so whatever the second
            // shows must have come through the settings and not from a living object.
            WindowState window;
            QCOMPARE(window.appearance->rawValue(), appearanceRead);
            QCOMPARE(window.collapsed.get(), collapsedRead);
            QCOMPARE(window.recentsSeenAt.get(), seenRead);
            QCOMPARE(window.manualLine.get(), false);
            QCOMPARE(window.settings.get(), false);
            QCOMPARE(window.audioCheck.get(), false);
            // Flipped rather than set to true, so that the write differs from the value read in
            // every row.
            window.collapsed.set(!collapsedRead);
            window.manualLine.set(true);
            window.recentsSeenAt.set(42.25);
            window.settings.set(true);
        }
        WindowState again;
        QCOMPARE(again.collapsed.get(), !collapsedRead);
        // manualLine comes back as it was set, unlike the sheet flag set beside it, so it belongs
        // to the stored preferences.
        QCOMPARE(again.manualLine.get(), true);
        QCOMPARE(again.recentsSeenAt.get(), 42.25);
        // The sheet flags are view state, never stored.
        QCOMPARE(again.settings.get(), false);
    }
};

// Provides the main function with the QApplication that widgets need, and runs the private slots.
// A slot ending in _data fills the table for its namesake instead of being run as a test.
QTEST_MAIN(TestTopBar)
#include "tst_topbar.moc"
