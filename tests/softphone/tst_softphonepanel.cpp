// The call panel as widgets over a phone model with a fake engine: what it shows in each state, what its
// controls, keys and keyboard do (engine commands, key tones), the reset of its own flags when a call begins or
// ends, the consult and transfer pickers and the "Llamada" menu's shortcuts while the panel has the focus.

#include "app/frametimer.h"
#include "app/pbxtheme.h"
#include "app/picturetransition.h"
#include "app/themedlabel.h"
#include "softphone/consultbanner.h"
#include "softphone/dialpad.h"
#include "softphone/panelfixture.h"
#include "softphone/softphonecontrols.h"
#include "softphone/websoftphoneview.h"
#include "support/motioncount.h"

#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

using namespace tarnel;
using namespace phonetest;
using namespace paneltest;

namespace {

// The order of this list matters as much as its contents. transferPickerSelection edits agents[1],
// which is Luis, and chosenAgentWhoLeftSendsNothing drops Juan with removeLast(). The statuses
// give the pickers one case each: Ana and Juan can be chosen, Luis is listed but disabled, and
// Eva, being offline, is not listed at all.
const QList<PBXAgent> colleagues{
    agent(QStringLiteral("a1"), QStringLiteral("Ana"), QStringLiteral("1002"), QStringLiteral("available")),
    agent(QStringLiteral("a2"), QStringLiteral("Luis"), QStringLiteral("1003"), QStringLiteral("busy")),
    agent(QStringLiteral("a3"), QStringLiteral("Eva"), QStringLiteral("1004"), QStringLiteral("offline")),
    agent(QStringLiteral("a4"), QStringLiteral("Juan"), QStringLiteral("1005"), QStringLiteral("available")),
};

// Returns a Setup to run later on the model, not a call that already exists. The extra step runs
// after linkCall(), so a test can replace what linkCall() has set, for example the agent list. It
// is captured by value because the returned Setup outlives this function's arguments, and the
// check lets the default empty Setup pass.
Setup linkedCall(Setup more = {})
{
    return inState(QStringLiteral("active"), true, [more](PhoneModel &m) {
        linkCall(m, colleagues);
        if (more)
            more(m);
    });
}

// Searches the whole widget tree below the view, not just its direct children. It gives null
// unless one object has both this object name and the type T, so the names used here must match
// those set inside the panel. Asking for QWidget is enough when only visibility or the accessible
// name is read.
template <typename T> T *named(const QWidget &view, const char *name)
{
    return view.findChild<T *>(QString::fromLatin1(name));
}

} // namespace

// A test normally calls panel() with a Setup, acts through mouse, keys or the model, and then
// reads three places: the widgets, the model, and the fakes in env. The engine fake lists its
// commands as "number:argument": 1 calls an address, 2 answers, 3 hangs up, 4 mutes, 5 holds and 6
// sends a tone. So "4:0" is an unmute and "6:#" is the tone for the # key.
class TestSoftphonePanel : public QObject {
    Q_OBJECT

private:
    // Declared before the model and the view so that it is destroyed after them, as members go in
    // reverse order. The same object serves the whole run, so init() resets it to keep one test's
    // commands and sounds out of the next.
    Environment env;
    std::unique_ptr<PhoneModel> model;
    std::unique_ptr<WebSoftphoneView> view;

    // Applies the setup before the view is built, so the panel opens directly in that state and no
    // change to it is seen as a call beginning. Call it once per test: it replaces the model first
    // and the view second. The reference it returns holds until cleanup().
    WebSoftphoneView &panel(Setup setup = {})
    {
        model = env.model(false);
        if (setup)
            setup(*model);
        view = std::make_unique<WebSoftphoneView>(*model, model->pbx());
        view->setRinger(env.ringer.get());
        // The fixed width is part of what the tests check: titleLines() expects the panel to be
        // still 352 wide with a long name, and the wrapping of that name depends on it.
        view->resize(352, 860);
        view->show();
        // A window that is not exposed in time gives a warning and the test goes on, as this
        // helper returns a reference and cannot use the QVERIFY macros, which return without a
        // value.
        if (!QTest::qWaitForWindowExposed(view.get()))
            qWarning("the panel was not exposed");
        return *view;
    }

    // Looks the control up by its current caption, which changes with the state: the mute control
    // reads "Silenciar" or "Silenciado", and hold reads "Espera" or "Retomar". Look it up again
    // after a state change instead of keeping the pointer. Null means that no control has this
    // caption now.
    ControlCell *cell(const QString &caption) const
    {
        for (ControlCell *c : view->controlCells()) {
            if (c->caption() == caption)
                return c;
        }
        return nullptr;
    }

    // Sends a real press and release at the button's centre instead of calling a slot, so the
    // input passes through Qt's own handling. A disabled button ignores it, which is what the
    // "does nothing" rows rely on.
    void click(QAbstractButton *button) { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); }

    QString title() const { return named<QWidget>(*view, "title")->accessibleName(); }
    // isVisible() is true only if the parents are visible too, so this needs a panel that has been
    // shown. A widget inside a hidden block counts as hidden.
    bool shown(const char *name) const { return named<QWidget>(*view, name)->isVisible(); }

private Q_SLOTS:
    void init() { env.reset(); }
    // Qt Test runs this after each test function and each data row, also when a check has failed
    // and the function returned early. The view goes first because it was built over the model and
    // follows its changes.
    void cleanup()
    {
        view.reset();
        model.reset();
    }

    // ---- What the panel shows ----

    void showsTheRulesOfEachState_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::newRow("idle, engine stopped") << inState(QStringLiteral("idle"), false);
        QTest::newRow("idle, registered, typed")
            << inState(QStringLiteral("idle"), true, [](PhoneModel &m) { m.setDial(QStringLiteral("3001")); });
        QTest::newRow("dialing") << inState(QStringLiteral("dialing"));
        QTest::newRow("incoming") << inState(QStringLiteral("incoming"));
        QTest::newRow("active") << linkedCall();
        QTest::newRow("active, held") << linkedCall([](PhoneModel &m) { m.held.set(true); });
        QTest::newRow("active, consult") << linkedCall([](PhoneModel &m) { m.consult.set(consultWith()); });
    }

    // The expected values come from WebSoftphoneView's static functions applied to the same model.
    // This proves that the widgets follow those rules in each state; it does not prove the rules
    // themselves, so a wrong text in status() or title() would pass here. The literal texts are
    // checked in other tests.
    void showsTheRulesOfEachState()
    {
        QFETCH(Setup, setup);
        WebSoftphoneView &p = panel(setup);
        const PhoneModel &m = *model;
        QCOMPARE(p.statusPill()->text(), WebSoftphoneView::status(m));
        QCOMPARE(tokenName(p.statusPill()->color()), tokenName(WebSoftphoneView::statusColor(m)));
        QCOMPARE(tokenName(p.statusPill()->tint()), tokenName(WebSoftphoneView::pillTint(m)));
        QCOMPARE(title(), WebSoftphoneView::title(m));
        QCOMPARE(shown("hint"), !m.inCall());
        QCOMPARE(p.dialPad()->isVisible(), WebSoftphoneView::keypadShown(m, false));
        for (PhoneKeyButton *key : p.dialPad()->buttons())
            QCOMPARE(key->isEnabled(), WebSoftphoneView::keysEnabled(m));

        const QList<WebSoftphoneView::Control> row = WebSoftphoneView::controls(m);
        const QList<ControlCell *> cells = p.controlCells();
        // The sizes must be compared before the loop, which indexes both lists with the same i. On
        // a mismatch QCOMPARE leaves the function, so cells[i] is not read past its end.
        QCOMPARE(cells.size(), row.size());
        for (qsizetype i = 0; i < row.size(); ++i) {
            QCOMPARE(cells[i]->caption(), row[i].caption);
            QCOMPARE(cells[i]->tile()->accessibleName(), row[i].caption);
            QCOMPARE(cells[i]->tile()->symbol(), row[i].symbol);
            QCOMPARE(cells[i]->tile()->isEnabled(), !row[i].disabled);
            // A disabled tile is drawn at 0.45 opacity, the same value that
            // keysDisabledWhileACallIsSetUp() expects of the pad's keys.
            QCOMPARE(cells[i]->tile()->drawnOpacity(), row[i].disabled ? 0.45 : 1.0);
        }
        QCOMPARE(shown("keypadToggle"), m.connected());
        QCOMPARE(shown("consultBanner"), m.consult->has_value());
        QCOMPARE(shown("transferPending"), false);
        QCOMPARE(shown("transferMessage"), false);
        auto *numberLine = named<QStackedWidget>(p, "numberLine");
        // The number line is a stack of pages. Outside a call its current page must be the dial
        // field, and during a call any other page, so both sides of the comparison are booleans.
        QCOMPARE(numberLine->currentWidget() == p.dialField(), !m.inCall());
    }

    void headerAndDisplayTexts()
    {
        WebSoftphoneView &p = panel([](PhoneModel &m) {
            SIPProfile line = manualLine();
            // With no user name in the line's profile the header has no extension to print, and
            // shows a dash in its place: "Ext — · este dispositivo".
            line.username.clear();
            m.profile.set(line);
        });
        QCOMPARE(named<QLabel>(p, "header")->text(), QStringLiteral("Ext — · este dispositivo"));
        QCOMPARE(named<QLabel>(p, "hint")->text(), QStringLiteral("Marca una extensión o un número"));
        QCOMPARE(title(), QStringLiteral("¿A quién llamamos?"));
        QCOMPARE(p.dialField()->placeholderText(), QStringLiteral("00:00"));
        QCOMPARE(p.dialField()->accessibleName(), QStringLiteral("Extensión o número de destino"));
        QCOMPARE(p.dialPad()->accessibleName(), QStringLiteral("Teclado"));
        QCOMPARE(p.dialPad()->button(QStringLiteral("#"))->accessibleName(), QStringLiteral("Marcar #"));
        QCOMPARE(p.dialPad()->button(QStringLiteral("7"))->letters(), QStringLiteral("PQRS"));
        QCOMPARE(p.dialPad()->button(QStringLiteral("1"))->letters(), QString());
    }

    // The title takes one line, or two with the second cut at "…" when the name needs more; a long name without
    // spaces breaks anywhere rather than widening the panel.
    void titleLines_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("lines");
        QTest::newRow("short") << "Ana Pérez" << 1;
        QTest::newRow("two lines") << "Ana María Pérez de la Torre Restrepo" << 2;
        QTest::newRow("longer than two") << QStringLiteral("Ana María Pérez de la Torre Restrepo ").repeated(4) << 2;
        QTest::newRow("no spaces") << QStringLiteral("AnaMaríaPérezdelaTorre").repeated(4) << 2;
    }

    void titleLines()
    {
        QFETCH(QString, name);
        QFETCH(int, lines);
        WebSoftphoneView &p = panel(linkedCall([name](PhoneModel &m) {
            m.agentNames.set({{QStringLiteral("1002"), name}});
            m.peer.set(QStringLiteral("sip:1002@sip.provider.test"));
        }));
        QCOMPARE(title(), name);
        auto *titleView = named<QWidget>(p, "title");
        // This font must stay equal to the one the title uses, letter spacing included, because
        // the expected height is worked out from it.
        QFont font = PBXTheme::font(22, QFont::DemiBold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
        // The spacing is multiplied by the number of lines first and rounded up once. With a line
        // spacing of 29.3, two lines give 58.6 and so 59; rounding each line would give 60 and
        // fail.
        QCOMPARE(
            titleView->heightForWidth(titleView->width()), int(std::ceil(QFontMetricsF(font).lineSpacing() * lines)));
        QVERIFY(titleView->width() <= p.width());
        QCOMPARE(p.width(), 352);
    }

    void inCallLines()
    {
        WebSoftphoneView &p = panel(linkedCall([](PhoneModel &m) {
            m.agentNames.set({{QStringLiteral("1002"), QStringLiteral("Ana Pérez")}});
            m.peer.set(QStringLiteral("sip:1002@sip.provider.test"));
        }));
        QCOMPARE(title(), QStringLiteral("Ana Pérez"));
        QVERIFY(shown("peerExtension"));
        QCOMPARE(named<QLabel>(p, "peerExtension")->text(), QStringLiteral("Ext. 1002"));
        // The extension is drawn with digits of steady width.
        QVERIFY(named<ThemedLabel>(p, "peerExtension")->hasSteadyDigits());
        QVERIFY(!shown("company"));
        QVERIFY(!shown("dtmfTrail"));

        // The user is set while the call is already on screen, so this checks that the company
        // line appears on a model change and not only when the panel is built. The same goes for
        // the trail and the transfer blocks below.
        PBXUser user;
        user.id = QStringLiteral("u1");
        user.name = QStringLiteral("Agente");
        user.company = PBXUser::Company{QStringLiteral("acme"), QStringLiteral("Acme Salud"), QStringLiteral("pbx")};
        model->pbx().user.set(user);
        settle();
        QVERIFY(shown("company"));
        QCOMPARE(named<QLabel>(p, "company")->text(), QStringLiteral("Acme Salud"));

        model->dtmfTrail.set(QStringLiteral("12#"));
        settle();
        QVERIFY(shown("dtmfTrail"));
        QCOMPARE(named<QLabel>(p, "dtmfTrail")->accessibleName(), QStringLiteral("Tonos enviados: 12#"));

        model->transferTarget.set(QStringLiteral("Luis"));
        model->transferMessage.set(QStringLiteral("Esperando respuesta de Luis"));
        settle();
        QVERIFY(shown("transferPending"));
        QCOMPARE(named<TransferPendingBlock>(p, "transferPending")->text(), QStringLiteral("Transfiriendo a Luis"));
        QVERIFY(shown("transferMessage"));
        QCOMPARE(named<QLabel>(p, "transferMessage")->text(), QStringLiteral("Esperando respuesta de Luis"));
        // While a transfer request is in progress its block stays on view, but its cancel button
        // is disabled.
        model->transferBusy.set(true);
        settle();
        QVERIFY(!named<TransferPendingBlock>(p, "transferPending")->cancelButton()->isEnabled());

        // Once the call is over, the company and the trail go.
        model->callState.set(QStringLiteral("idle"));
        settle();
        QVERIFY(!shown("company"));
        QVERIFY(!shown("peerExtension"));
        QVERIFY(!shown("dtmfTrail"));
    }

    // A colleague's name arriving, then the call's end: the title morphs and the "Ext." line fades in, then out;
    // under reduce motion both change at once. At rest nothing is left over them.
    void titleAndExtensionMove_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("animated") << false;
        QTest::newRow("reduce motion") << true;
    }
    void titleAndExtensionMove()
    {
        QFETCH(bool, reduceMotion);
        WebSoftphoneView &p
            = panel(linkedCall([](PhoneModel &m) { m.peer.set(QStringLiteral("sip:1002@sip.provider.test")); }));
        QVERIFY(!shown("peerExtension"));
        // Waits for any transition from the opening of the panel to finish, so that the counts
        // below hold only the motions each step causes.
        QTRY_COMPARE(PictureTransition::running(), 0);
        PBXTheme::setReduceMotion(reduceMotion);
        // Reduce motion is a setting of the whole theme, not of this panel. The guard puts it back
        // even when a failed check returns early, so the following tests still run with animation.
        const auto restore = qScopeGuard([] { PBXTheme::setReduceMotion(false); });
        // Makes one change and checks its motion and its final state. The check macros return from
        // this lambda only, so after a failure in the first step the second still runs, and its
        // messages may be a result of the first.
        const auto step = [&](const std::function<void()> &change, const QString &titleNow, bool extension) {
            tarnel::testing::MotionCount motions;
            motions.watch(&p);
            change();
            settle();
            // Two motions are expected for one change, one for the title and one for the "Ext."
            // line. Under reduce motion none may start.
            QCOMPARE(motions.count(), reduceMotion ? 0 : 2);
            QTRY_COMPARE(PictureTransition::running(), 0);
            // Objects released with deleteLater() stay in the tree until their delete event is
            // handled. Sending those events now lets the next check tell a transition that was
            // left behind from one that was only waiting to be deleted.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(p.findChildren<PictureTransition *>().isEmpty());
            QCOMPARE(title(), titleNow);
            QCOMPARE(shown("peerExtension"), extension);
            // A graphics effect left on either widget after the motion would go on affecting how
            // it is drawn, so both must have none at rest.
            QCOMPARE(named<QWidget>(p, "title")->graphicsEffect(), nullptr);
            QCOMPARE(named<QWidget>(p, "peerExtension")->graphicsEffect(), nullptr);
        };
        step(
            [this] {
                model->agentNames.set({{QStringLiteral("1002"), QStringLiteral("Ana Pérez")}});
            },
            QStringLiteral("Ana Pérez"), true);
        step([this] { model->callState.set(QStringLiteral("idle")); }, QStringLiteral("¿A quién llamamos?"), false);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
    }

    void consultBanner()
    {
        WebSoftphoneView &p
            = panel(linkedCall([](PhoneModel &m) { m.consult.set(consultWith(QStringLiteral("3001234567"))); }));
        // Found by its type, since the ConsultBanner and the widget named "consultBanner" are
        // different objects. After the consult ends the first no longer exists, while the second
        // is still there and hidden, which is why shown() can be asked about it.
        auto *banner = p.findChild<ConsultBanner *>();
        QVERIFY(banner);
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->consult().heldPeer, QStringLiteral("3001234567"));
        QCOMPARE(p.controlCells().last()->caption(), QStringLiteral("Terminar consulta"));
        model->consult.set(std::nullopt);
        settle();
        QVERIFY(!p.findChild<ConsultBanner *>());
        QVERIFY(!shown("consultBanner"));
    }

    // ---- Controls ----

    void controlsCallThePhoneModel_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("commands");

        QTest::newRow("answer") << inState(QStringLiteral("incoming")) << "Contestar" << QStringList{"2:"};
        QTest::newRow("mute") << linkedCall() << "Silenciar" << QStringList{"4:1"};
        QTest::newRow("unmute") << linkedCall([](PhoneModel &m) { m.muted.set(true); }) << "Silenciado"
                                << QStringList{"4:0"};
        QTest::newRow("hold") << linkedCall() << "Espera" << QStringList{"5:1"};
        QTest::newRow("resume") << linkedCall([](PhoneModel &m) { m.held.set(true); }) << "Retomar"
                                << QStringList{"5:0"};
        QTest::newRow("hang up") << linkedCall() << "Colgar" << QStringList{"3:"};
        QTest::newRow("hang up while dialing") << inState(QStringLiteral("dialing")) << "Colgar" << QStringList{"3:"};
        QTest::newRow("hang up while ringing") << inState(QStringLiteral("ringing")) << "Colgar" << QStringList{"3:"};
        // Ending a consult sends the same command as hanging up, "3:", with a different caption on
        // the control.
        QTest::newRow("end the consult") << linkedCall([](PhoneModel &m) { m.consult.set(consultWith()); })
                                         << "Terminar consulta" << QStringList{"3:"};
        // The typed "3001" becomes a full address before it reaches the engine: the host, the port
        // 5060 and the transport are added around the digits.
        QTest::newRow("call") << inState(QStringLiteral("idle"), true, [](PhoneModel &m) {
            m.setDial(QStringLiteral("3001"));
        }) << "Llamar" << QStringList{"1:sip:3001@sip.provider.test:5060;transport=udp"};
        QTest::newRow("disabled mute does nothing")
            << inState(QStringLiteral("dialing")) << "Silenciar" << QStringList();
        QTest::newRow("disabled call does nothing")
            << inState(QStringLiteral("idle"), false, [](PhoneModel &m) { m.setDial(QStringLiteral("3001")); })
            << "Llamar" << QStringList();
    }

    void controlsCallThePhoneModel()
    {
        QFETCH(Setup, setup);
        QFETCH(QString, caption);
        panel(setup);
        ControlCell *control = cell(caption);
        // A caption that is missing in this state would give null, so the test stops here and
        // prints the caption it looked for.
        QVERIFY2(control, qPrintable(caption));
        click(control->tile());
        QTEST(env.engine->commandTexts(), "commands");
    }

    void refusedDestinationShowsTheNotice()
    {
        panel(inState(QStringLiteral("idle"), true, [](PhoneModel &m) { m.setDial(QStringLiteral("abc")); }));
        // The tile is enabled as soon as something is typed on a registered line, whatever it is.
        // The destination is judged when the call is attempted, so "abc" is refused there: no
        // command goes out, the state stays idle and the notice explains why.
        QVERIFY(cell(QStringLiteral("Llamar"))->tile()->isEnabled());
        click(cell(QStringLiteral("Llamar"))->tile());
        QVERIFY(env.engine->commands.isEmpty());
        QCOMPARE(model->callState.get(), QStringLiteral("idle"));
        QCOMPARE(model->message.get(), QStringLiteral("Marca un número, extensión o dirección SIP."));
    }

    // ---- Pad, field and keyboard ----

    void padKeyWhileIdleTypesAndSoundsOnce()
    {
        WebSoftphoneView &p = panel(inState(QStringLiteral("idle")));
        click(p.dialPad()->button(QStringLiteral("5")));
        click(p.dialPad()->button(QStringLiteral("*")));
        click(p.dialPad()->button(QStringLiteral("#")));
        settle();
        QCOMPARE(model->dial(), QStringLiteral("5*#"));
        QCOMPARE(p.dialField()->text(), QStringLiteral("5*#"));
        // Two paths can sound a digit: the pad's key and the dial field, which sounds a single
        // typed character. A pad press also changes the field's text, so exactly three entries
        // here show that the second path stays silent.
        QCOMPARE(env.output->played(), (QStringList{"key5", "key*", "key#"}));
        // Outside a call the keys only edit the number; tones are sent to the engine during an
        // active call.
        QVERIFY(env.engine->commands.isEmpty());
        QCOMPARE(named<QLabel>(p, "hint")->text(), QStringLiteral("Pulsa Llamar o Intro para marcar"));
        QCOMPARE(title(), QStringLiteral("Listo para llamar"));
    }

    void typingInTheField()
    {
        WebSoftphoneView &p = panel(inState(QStringLiteral("idle")));
        DialField *field = p.dialField();
        field->setFocus();
        // A pasted number sounds nothing; one more typed digit sounds that digit.
        field->insert(QStringLiteral("3001234"));
        QCOMPARE(model->dial(), QStringLiteral("3001234"));
        QVERIFY(env.output->played().isEmpty());
        QTest::keyClick(field, Qt::Key_8);
        QCOMPARE(model->dial(), QStringLiteral("30012348"));
        QCOMPARE(env.output->played(), QStringList{"key8"});
        // A letter reaches the sound player, which has no sound for it.
        QTest::keyClick(field, Qt::Key_A);
        QCOMPARE(model->dial(), QStringLiteral("30012348a"));
        QCOMPARE(env.output->played(), QStringList{"key8"});
        // Erasing sounds nothing.
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(model->dial(), QStringLiteral("30012348"));
        QCOMPARE(env.output->played(), QStringList{"key8"});
        settle();
        // The text size depends on the length. "30012348" has eight characters and is drawn at 44
        // points; the ninth, typed next, brings it down to 34.
        QCOMPARE(field->pointSize(), qreal(44));
        QTest::keyClick(field, Qt::Key_9);
        settle();
        QCOMPARE(field->pointSize(), qreal(34));
    }

    void clearButton()
    {
        WebSoftphoneView &p
            = panel(inState(QStringLiteral("idle"), true, [](PhoneModel &m) { m.setDial(QStringLiteral("57")); }));
        QAbstractButton *clear = p.dialField()->clearButton();
        QVERIFY(clear->isVisible());
        QCOMPARE(clear->accessibleName(), QStringLiteral("Borrar último dígito"));
        QCOMPARE(clear->toolTip(), QStringLiteral("Borrar último dígito"));
        // Each click removes one character from the end, so "57" becomes "5" and then empty. With
        // nothing left to erase the button hides and the hint goes back to its first text. No step
        // of this makes a sound.
        click(clear);
        QCOMPARE(model->dial(), QStringLiteral("5"));
        click(clear);
        QCOMPARE(model->dial(), QString());
        settle();
        QVERIFY(!clear->isVisible());
        QCOMPARE(named<QLabel>(p, "hint")->text(), QStringLiteral("Marca una extensión o un número"));
        QVERIFY(env.output->played().isEmpty());
    }

    void returnAndEscapeInTheField_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QString>("dial");
        QTest::addColumn<QStringList>("commands");
        QTest::addColumn<QString>("notice");
        QTest::newRow("a number") << true << "3001" << QStringList{"1:sip:3001@sip.provider.test:5060;transport=udp"}
                                  << "";
        // An empty number on a registered line gives the notice, while a line that is not
        // registered gives neither a command nor a notice.
        QTest::newRow("nothing typed") << true << "" << QStringList() << "Marca un número, extensión o dirección SIP.";
        QTest::newRow("line not registered") << false << "3001" << QStringList() << "";
    }

    void returnAndEscapeInTheField()
    {
        QFETCH(bool, registered);
        QFETCH(QString, dial);
        WebSoftphoneView &p
            = panel(inState(QStringLiteral("idle"), registered, [dial](PhoneModel &m) { m.setDial(dial); }));
        p.activateWindow();
        p.dialField()->setFocus();
        QTest::keyClick(p.dialField(), Qt::Key_Return);
        // Called once: Return goes no further than the field.
        QTEST(env.engine->commandTexts(), "commands");
        QTEST(model->message.get(), "notice");
        // Escape is tried only where Return has left the model idle. There it clears the whole
        // number, unlike Backspace, which takes one character.
        if (model->callState.get() == u"idle") {
            QTest::keyClick(p.dialField(), Qt::Key_Escape);
            QCOMPARE(model->dial(), QString());
        }
    }

    void keysInAnActiveCallSendTones()
    {
        WebSoftphoneView &p = panel(linkedCall());
        // A number is left in the dial field on purpose, so the check further down can show that
        // keys pressed during a call add to the trail and leave the number alone.
        model->setDial(QStringLiteral("3001"));
        settle();
        QVERIFY(!p.dialPad()->isVisible());
        QAbstractButton *toggle = named<QAbstractButton>(p, "keypadToggle");
        QCOMPARE(toggle->text(), QStringLiteral("Teclado"));
        click(toggle);
        QVERIFY(p.showDTMF());
        QVERIFY(p.dialPad()->isVisible());
        QCOMPARE(toggle->text(), QStringLiteral("Ocultar teclado"));

        click(p.dialPad()->button(QStringLiteral("5")));
        click(p.dialPad()->button(QStringLiteral("#")));
        // Each pad key does three things in a call: it sends "6:" with its character, plays its
        // own sound and adds the character to the trail, so 5 and # give the trail "5#".
        QCOMPARE(env.engine->commandTexts(), (QStringList{"6:5", "6:#"}));
        QCOMPARE(env.output->played(), (QStringList{"key5", "key#"}));
        QCOMPARE(model->dtmfTrail.get(), QStringLiteral("5#"));
        QCOMPARE(model->dial(), QStringLiteral("3001"));
        settle();
        QVERIFY(shown("dtmfTrail"));

        // The keyboard's keys act as the pad's while it is shown.
        p.setFocus();
        QTest::keyClick(&p, Qt::Key_7);
        QTest::keyClick(&p, Qt::Key_Asterisk);
        QCOMPARE(env.engine->commandTexts(), (QStringList{"6:5", "6:#", "6:7", "6:*"}));
        // A held key sends its tone once.
        QTest::keyEvent(QTest::Press, &p, Qt::Key_1, Qt::NoModifier);
        // The last argument marks the event as an automatic repeat, the kind the system sends
        // while a key is held down. It is built by hand because QTest's key functions send
        // ordinary presses.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, QStringLiteral("1"), true);
        QApplication::sendEvent(&p, &repeat);
        QCOMPARE(env.engine->commandTexts().count(QStringLiteral("6:1")), 1);

        click(toggle);
        QVERIFY(!p.dialPad()->isVisible());
        // With the pad hidden again the keyboard sends no tones, so digits typed by chance during
        // a call do not reach the other side.
        QTest::keyClick(&p, Qt::Key_2);
        QVERIFY(!env.engine->commandTexts().contains(QStringLiteral("6:2")));
    }

    void keysDisabledWhileACallIsSetUp_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("dialing") << "dialing";
        QTest::newRow("ringing") << "ringing";
        QTest::newRow("incoming") << "incoming";
    }

    void keysDisabledWhileACallIsSetUp()
    {
        QFETCH(QString, state);
        WebSoftphoneView &p = panel(inState(state));
        PhoneKeyButton *five = p.dialPad()->button(QStringLiteral("5"));
        // The pad stays on view while a call is being set up, unlike in an active call, where it
        // is hidden until the toggle is clicked. Here its keys are just disabled.
        QVERIFY(five->isVisible());
        QVERIFY(!five->isEnabled());
        QCOMPARE(five->drawnOpacity(), 0.45);
        click(five);
        p.setFocus();
        // The keyboard is a second way to the same action and does not pass through the disabled
        // button, so it needs its own check.
        QTest::keyClick(&p, Qt::Key_5);
        QVERIFY(env.engine->commands.isEmpty());
        QCOMPARE(model->dial(), QString());
        QVERIFY(env.output->played().isEmpty());
    }

    void keyboardOnThePanelWhileIdle()
    {
        WebSoftphoneView &p = panel(inState(QStringLiteral("idle")));
        // The focus is on the panel itself and not on the dial field, so these keys test the
        // panel's own handling. It edits the same number as the field does, with the same sounds.
        p.setFocus();
        QTest::keyClick(&p, Qt::Key_3);
        QTest::keyClick(&p, Qt::Key_0);
        QCOMPARE(model->dial(), QStringLiteral("30"));
        QCOMPARE(env.output->played(), (QStringList{"key3", "key0"}));
        QTest::keyClick(&p, Qt::Key_Backspace);
        QCOMPARE(model->dial(), QStringLiteral("3"));
        QTest::keyClick(&p, Qt::Key_Escape);
        QCOMPARE(model->dial(), QString());
        model->setDial(QStringLiteral("3001"));
        // Key_Enter is the one on the numeric keypad; returnAndEscapeInTheField() covers
        // Key_Return. Both must place the call.
        QTest::keyClick(&p, Qt::Key_Enter);
        QCOMPARE(env.engine->commandTexts(), QStringList{"1:sip:3001@sip.provider.test:5060;transport=udp"});
    }

    void pressedKeyStyle()
    {
        WebSoftphoneView &p = panel(inState(QStringLiteral("idle")));
        PhoneKeyButton *key = p.dialPad()->button(QStringLiteral("2"));
        QCOMPARE(key->drawnScale(), 1.0);
        QTest::mousePress(key, Qt::LeftButton);
        // The press is animated, so the progress is awaited. At full progress the key is drawn at
        // 0.9 of its size.
        QTRY_COMPARE(key->pressProgress(), 1.0);
        QCOMPARE(key->drawnScale(), 0.9);
        PBXTheme::setReduceMotion(true);
        // Reduce motion changes how the key is drawn, not its state: it is still pressed, yet its
        // scale is back to 1.0. The setting is put back before the release, so the way up is
        // animated too.
        QCOMPARE(key->drawnScale(), 1.0);
        PBXTheme::setReduceMotion(false);
        QTest::mouseRelease(key, Qt::LeftButton);
        QTRY_COMPARE(key->pressProgress(), 0.0);
    }

    // ---- The panel's own flags ----

    void flagsResetWhenACallBeginsOrEnds()
    {
        WebSoftphoneView &p = panel(linkedCall());
        // Opens the keypad, opens the transfer picker and selects an agent first, so that the
        // checks after the call ends have something to see reset.
        click(named<QAbstractButton>(p, "keypadToggle"));
        click(cell(QStringLiteral("Transferir"))->tile());
        QVERIFY(p.showTransfer());
        QTRY_VERIFY(p.transferPopover()->isVisible());
        click(p.transferPicker()->row(QStringLiteral("a1")));
        QCOMPARE(p.selectedAgent(), QStringLiteral("a1"));
        QVERIFY(p.showDTMF());

        // The call ends with the picker open.
        model->callState.set(QStringLiteral("idle"));
        settle();
        QVERIFY(!p.showTransfer());
        QVERIFY(!p.showDTMF());
        QVERIFY(!p.showConsult());
        QCOMPARE(p.selectedAgent(), QString());
        QVERIFY(!p.transferPopover()->isVisible());

        // A new call starts with everything closed.
        putInState(*model, QStringLiteral("active"));
        settle();
        QVERIFY(!p.showDTMF());
        QVERIFY(!p.dialPad()->isVisible());
    }

    // ---- Pickers ----

    void consultPicker()
    {
        WebSoftphoneView &p = panel(linkedCall());
        click(cell(QStringLiteral("Consultar"))->tile());
        QVERIFY(p.showConsult());
        QTRY_VERIFY(p.consultPopover()->isVisible());
        ConsultPicker *picker = p.consultPicker();
        QCOMPARE(picker->heading(), QStringLiteral("Consultar a"));
        QCOMPARE(picker->note(),
            QStringLiteral("La llamada queda en espera con música; al colgar la consulta vuelves a ella."));
        QStringList ids;
        for (AgentRow *row : picker->rows())
            ids << row->agent().id;
        // Offline agents are left out, so a3 is missing, and the rest keep the model's order. A
        // busy agent is listed but cannot be picked.
        QCOMPARE(ids, (QStringList{"a1", "a2", "a4"}));
        QVERIFY(picker->row(QStringLiteral("a1"))->isEnabled());
        QCOMPARE(tokenName(picker->row(QStringLiteral("a1"))->dotColor()), QStringLiteral("ok"));
        // "busy" without the platform's flag cannot take the call.
        QVERIFY(!picker->row(QStringLiteral("a2"))->isEnabled());
        QCOMPARE(tokenName(picker->row(QStringLiteral("a2"))->dotColor()), QStringLiteral("warn"));

        model->consultBusy.set(true);
        settle();
        for (AgentRow *row : picker->rows())
            QVERIFY(!row->isEnabled());
        // While a consult request is in progress no row can be picked, but the dots keep the
        // colour of each agent's status. The flag must be cleared again below, or the click on a4
        // would land on a disabled row.
        QCOMPARE(tokenName(picker->row(QStringLiteral("a1"))->dotColor()), QStringLiteral("ok"));
        model->consultBusy.set(false);
        settle();

        // Picking a row is the whole action here and closes the popover, whereas the transfer
        // picker waits for its button.
        click(picker->row(QStringLiteral("a4")));
        QVERIFY(!p.showConsult());
        QTRY_VERIFY(!p.consultPopover()->isVisible());
    }

    void closingThePopoverResetsItsFlag()
    {
        WebSoftphoneView &p = panel(linkedCall());
        click(cell(QStringLiteral("Consultar"))->tile());
        QTRY_VERIFY(p.consultPopover()->isVisible());
        // The popover is closed from its own side, without touching the control. The panel's flag
        // has to follow, or it would still say that the picker is open.
        QTest::keyClick(p.consultPopover(), Qt::Key_Escape);
        QTRY_VERIFY(!p.consultPopover()->isVisible());
        QVERIFY(!p.showConsult());
    }

    void transferPickerSelection()
    {
        WebSoftphoneView &p = panel(linkedCall([](PhoneModel &m) {
            QList<PBXAgent> agents = colleagues;
            // The availability flag makes Luis selectable although his status is "busy"; without
            // it his row is disabled, as consultPicker() shows. The edit is made on a copy, so the
            // shared list stays as it was for the other tests.
            agents[1].transferAvailable = true;
            m.pbxAgents.set(agents);
        }));
        click(cell(QStringLiteral("Transferir"))->tile());
        QTRY_VERIFY(p.transferPopover()->isVisible());
        TransferPicker *picker = p.transferPicker();
        QCOMPARE(picker->heading(), QStringLiteral("Transferir a"));
        QCOMPARE(picker->note(), QStringLiteral("El destino tiene 30 s para contestar; si no, conservas la llamada."));
        QCOMPARE(picker->transferButton()->text(), QStringLiteral("Transferir"));
        QVERIFY(!picker->transferButton()->isEnabled());

        click(picker->row(QStringLiteral("a1")));
        QCOMPARE(p.selectedAgent(), QStringLiteral("a1"));
        QVERIFY(picker->row(QStringLiteral("a1"))->isMarked());
        QCOMPARE(tokenName(picker->row(QStringLiteral("a1"))->fillColor()), QStringLiteral("okBG"));
        QVERIFY(picker->transferButton()->isEnabled());

        click(picker->row(QStringLiteral("a2")));
        QCOMPARE(p.selectedAgent(), QStringLiteral("a2"));
        // Counts the marks over all rows, because checking a2 alone would not notice a1 still
        // being marked after the choice moved.
        int marked = 0;
        for (AgentRow *row : picker->rows())
            marked += row->isMarked() ? 1 : 0;
        QCOMPARE(marked, 1);
        QVERIFY(picker->row(QStringLiteral("a2"))->isMarked());
        QCOMPARE(tokenName(picker->row(QStringLiteral("a1"))->fillColor()), QStringLiteral("background"));
        // Selecting sends nothing.
        QVERIFY(env.engine->commands.isEmpty());

        model->transferBusy.set(true);
        settle();
        for (AgentRow *row : picker->rows())
            QVERIFY(!row->isEnabled());
        QVERIFY(!picker->transferButton()->isEnabled());
    }

    void transferClosesThePickerWhenItReturns()
    {
        WebSoftphoneView &p = panel(linkedCall());
        click(cell(QStringLiteral("Transferir"))->tile());
        QTRY_VERIFY(p.transferPopover()->isVisible());
        click(p.transferPicker()->row(QStringLiteral("a1")));
        click(p.transferPicker()->transferButton());
        // Whatever the outcome (no platform session here), the popover closes; the choice stays.
        QTRY_VERIFY(!p.showTransfer());
        QTRY_VERIFY(!p.transferPopover()->isVisible());
        // The selection outlives the closing of the picker. What clears it is the start or end of
        // a call, as flagsResetWhenACallBeginsOrEnds() checks.
        QCOMPARE(p.selectedAgent(), QStringLiteral("a1"));
    }

    void chosenAgentWhoLeftSendsNothing()
    {
        WebSoftphoneView &p = panel(linkedCall());
        click(cell(QStringLiteral("Transferir"))->tile());
        QTRY_VERIFY(p.transferPopover()->isVisible());
        click(p.transferPicker()->row(QStringLiteral("a4")));
        QList<PBXAgent> remaining = colleagues;
        remaining.removeLast();
        model->pbxAgents.set(remaining);
        settle();
        // The button stays enabled because the panel still holds the chosen id "a4", though no
        // agent in the list has it any more. The click then finds nobody to transfer to: the
        // picker stays open, and neither a message nor the busy flag is set.
        QVERIFY(p.transferPicker()->transferButton()->isEnabled());
        click(p.transferPicker()->transferButton());
        // Nothing is expected to happen, so there is no condition to wait for. The pause gives a
        // popover that closes late, as in the test above, time to show up as a failure.
        QTest::qWait(50);
        QVERIFY(p.showTransfer());
        QVERIFY(p.transferPopover()->isVisible());
        QVERIFY(model->transferMessage->isEmpty());
        QVERIFY(!model->transferBusy.get());
    }

    void noVisibleAgents()
    {
        WebSoftphoneView &p = panel(linkedCall([](PhoneModel &m) {
            m.pbxAgents.set(
                {agent(QStringLiteral("x"), QStringLiteral("Eva"), QStringLiteral("1004"), QStringLiteral("offline"))});
        }));
        // The agent list is not empty, but its one agent is offline. The controls therefore depend
        // on who can be listed and not on the list's size.
        QVERIFY(!cell(QStringLiteral("Consultar"))->tile()->isEnabled());
        QVERIFY(!cell(QStringLiteral("Transferir"))->tile()->isEnabled());
        // Both pickers exist and can be read without their popovers having been opened.
        QVERIFY(p.consultPicker()->rows().isEmpty());
        QVERIFY(p.transferPicker()->rows().isEmpty());
        QVERIFY(!p.transferPicker()->transferButton()->isEnabled());
        QCOMPARE(p.transferPicker()->heading(), QStringLiteral("Transferir a"));
    }

    // ---- The window's "Llamada" menu while the panel has the focus ----

    void callMenuShortcutsReachTheWindow_data()
    {
        QTest::addColumn<int>("combined");
        QTest::newRow("Llamar") << QKeyCombination(Qt::ControlModifier, Qt::Key_Return).toCombined();
        QTest::newRow("Contestar") << QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_A).toCombined();
        QTest::newRow("Colgar") << QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_H).toCombined();
    }

    void callMenuShortcutsReachTheWindow()
    {
        QFETCH(int, combined);
        const QKeyCombination keys = QKeyCombination::fromCombined(combined);
        // Builds its own window instead of using panel(), as the shortcut must belong to a window
        // that contains the panel. The view is a child of the local window, so it is destroyed
        // when the function returns, before cleanup() releases the model.
        model = env.model(false);
        putInState(*model, QStringLiteral("idle"));
        QWidget window;
        auto *box = new QVBoxLayout(&window);
        auto *p = new WebSoftphoneView(*model, model->pbx(), &window);
        box->addWidget(p);
        auto *action = new QAction(&window);
        action->setShortcut(QKeySequence(keys));
        window.addAction(action);
        int triggered = 0;
        connect(action, &QAction::triggered, &window, [&triggered] { ++triggered; });
        window.show();
        window.activateWindow();
        // A window shortcut works only while its window is active, so being exposed is not enough
        // here.
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // A focused widget can claim a key before the window's shortcuts see it. Both places that
        // handle Return and typed characters are tried, and two triggers in total mean one from
        // each.
        for (QWidget *focus : {static_cast<QWidget *>(p->dialField()), static_cast<QWidget *>(p)}) {
            focus->setFocus();
            QTRY_VERIFY(focus->hasFocus());
            QTest::keyClick(focus, keys.key(), keys.keyboardModifiers());
        }
        QCOMPARE(triggered, 2);
        // Ctrl+Return must not be taken as a plain Return as well; that would act on the call a
        // second time, besides the menu's action.
        QVERIFY(env.engine->commands.isEmpty());
    }
};

// Creates the QApplication that widgets need and runs the private slots as tests. The class is
// declared in a source file, so the moc output has to be included below it for Q_OBJECT to link.
QTEST_MAIN(TestSoftphonePanel)
#include "tst_softphonepanel.moc"
