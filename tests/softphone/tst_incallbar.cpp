// The in-call bar over a phone model with a fake engine: state pill, header, the action buttons' faces and
// enabling, the panel flags and what closes them, the transfer status row, the keypad, the consult and transfer
// pickers and the consult banner, and that every control ends in the phone model.

#include "incallfixture.h"

#include "app/frametimer.h"
#include "app/picturetransition.h"
#include "app/ringinganimations.h"
#include "app/themedlabel.h"
#include "platform/platformfixture.h"
#include "softphone/agentpicker.h"
#include "softphone/callclocklabel.h"
#include "softphone/consultbanner.h"
#include "softphone/incallbar.h"
#include "softphone/plaintextbutton.h"
#include "softphone/revealrow.h"
#include "support/motioncount.h"

#include <QJsonArray>
#include <QTest>

using namespace tarnel;
using namespace phonetest;
using namespace incalltest;
using Action = InCallBar::Action;

namespace {

// The order here is the order of every label list below, so the expected lists in the tables must
// follow it. An action left out of this list would escape the visibility, enabling and tooltip
// checks without a failure.
const QList<Action> allActions{
    Action::answer, Action::mute, Action::hold, Action::keypad, Action::consult, Action::transfer, Action::hangup};

// Asks isHidden(), which tells whether the button itself was hidden, rather than isVisible(),
// which is false for each child of a window that isn't shown. That lets the tests read the buttons
// of a bar that never comes on screen.
QStringList visibleLabels(const InCallBar &bar)
{
    QStringList labels;
    for (Action action : allActions) {
        if (!bar.actionButton(action)->isHidden())
            labels << bar.actionButton(action)->label();
    }
    return labels;
}

// Hidden buttons are skipped, so a row lists just what a user would see greyed out.
QStringList disabledLabels(const InCallBar &bar)
{
    QStringList labels;
    for (Action action : allActions) {
        const InCallAction *button = bar.actionButton(action);
        if (!button->isHidden() && !button->isEnabled()) {
            labels << button->label();
            // The fade is checked through the same list: a disabled button at another opacity adds
            // an extra entry, as in {"Espera", "<not faded>"}, and the comparison with the table
            // fails and names the button before it. The comparison is exact, without a tolerance.
            if (button->opacity() != 0.45)
                labels << QStringLiteral("<not faded>");
        }
    }
    return labels;
}

// The flags as "k", "c", "t" letters, e.g. "k" for the keypad open.
QString flags(const InCallBar &bar)
{
    // The letters are joined, not chosen, so two panels open at once would read "kt" and fail
    // against any one-letter expectation.
    return QString(bar.showKeypad() ? "k" : "") + (bar.showConsult() ? "c" : "") + (bar.showTransfer() ? "t" : "");
}

// The rows that are really folded out, in the same letters as flags(), so both can be held to one
// expected value. The two may differ: with the keypad flag set and the call back to ringing,
// flags() gives "k" and this gives an empty string.
QString revealed(const InCallBar &bar)
{
    return QString(bar.keypadRow()->isRevealed() ? "k" : "") + (bar.consultRow()->isRevealed() ? "c" : "")
        + (bar.transferRow()->isRevealed() ? "t" : "");
}

// Searches all descendants by object name. findChild() returns null when nothing matches and the
// callers use the result at once, so the names given here must stay in step with the object names
// set in the widgets.
template <typename T> T *named(const QWidget &parent, const char *name)
{
    return parent.findChild<T *>(QString::fromLatin1(name));
}

} // namespace

// Each test takes a model from the environment, puts a bar over it, changes the model or presses a
// control, and then reads the bar. settle() stands between a model change and the reading of what
// follows from it. Functions ending in _data fill the table for the test of the same name, which
// Qt Test then runs once per row.
class TestInCallBar : public QObject {
    Q_OBJECT

private:
    // One environment serves all tests and rows; it holds the fake engine and the sound output
    // whose records the tests read.
    Environment env;

private Q_SLOTS:
    // Qt Test calls this before each test function and before each row of a table, so commands or
    // sounds recorded by one row can't count in the next.
    void init()
    {
        env.reset();
        // The setting is static, not part of the environment, so reset() alone isn't relied on:
        // the last row of stateTextMorphs() turns it on, and the tests after it would otherwise
        // run without motion.
        PBXTheme::setReduceMotion(false);
    }

    // ---- Rules ----

    void statePill_data()
    {
        // The held column matters for an active call: the two "active" rows differ in that flag
        // alone and give "En llamada" in ok or "En espera" in warn.
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("color");
        QTest::newRow("incoming") << "incoming" << false << "Llamada entrante"
                                  << "warn";
        QTest::newRow("dialing") << "dialing" << false << "Llamando…"
                                 << "info";
        QTest::newRow("ringing") << "ringing" << false << "Llamando…"
                                 << "info";
        QTest::newRow("active") << "active" << false << "En llamada"
                                << "ok";
        QTest::newRow("active, held") << "active" << true << "En espera"
                                      << "warn";
        // A state without a text of its own falls through to its raw name in the info colour;
        // "idle" takes the same way.
        QTest::newRow("unlisted state") << "parked" << false << "parked"
                                        << "info";
        QTest::newRow("idle") << "idle" << false << "idle"
                              << "info";
    }

    // Checks the rule twice: first the static functions on their own, then a bar that has to show
    // their result.
    void statePill()
    {
        QFETCH(QString, state);
        QFETCH(bool, held);
        QFETCH(QString, text);
        QFETCH(QString, color);
        QCOMPARE(InCallBar::stateText(state, held), text);
        QCOMPARE(tokenName(InCallBar::stateColor(state, held)), color);

        // The model gets its state before the bar exists, and there is no settle() before the
        // reading. The constructor must therefore take over the current state itself and can't
        // wait for a first change.
        const auto model = env.model(false);
        putInState(*model, state);
        model->held.set(held);
        InCallBar bar(*model, model->pbx());
        QCOMPARE(bar.stateLabelText(), text);
        QCOMPARE(tokenName(named<ThemedLabel>(bar, "stateText")->color().value()), color);
    }

    // A new state text morphs from the old one, the pill's colour with it, unless reduce motion is on; at rest the
    // pill shows the new state with nothing left over it.
    void stateTextMorphs_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("animated") << false;
        QTest::newRow("reduce motion") << true;
    }
    void stateTextMorphs()
    {
        QFETCH(bool, reduceMotion);
        const auto model = env.model(false);
        putInState(*model, "active");
        InCallBar bar(*model, model->pbx());
        bar.resize(1000, 80);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // Set only once the window is exposed, so both rows come on screen under the same
        // conditions and differ just in the change that is measured.
        PBXTheme::setReduceMotion(reduceMotion);
        QWidget *pill = named<QWidget>(bar, "statePill");
        tarnel::testing::MotionCount motions;
        // The counter starts after the bar is on screen and right before the change, so the first
        // display doesn't count. It watches the pill's parent, one level above the pill.
        motions.watch(pill->parentWidget());
        model->held.set(true);
        settle();
        // Text and colour change together, yet exactly one motion may result; two would mean that
        // they move separately.
        QCOMPARE(motions.count(), reduceMotion ? 0 : 1);
        // Runs the event loop until the morph has ended. With reduce motion on, the condition
        // already holds at the first look.
        QTRY_COMPARE(PictureTransition::running(), 0);
        QCOMPARE(bar.stateLabelText(), QStringLiteral("En espera"));
        QCOMPARE(tokenName(named<ThemedLabel>(bar, "stateText")->color().value()), QStringLiteral("warn"));
        // An effect left on the pill, or a smooth frame timer still running, would show that the
        // end of the morph didn't clean up after itself.
        QCOMPARE(pill->graphicsEffect(), nullptr);
        QCOMPARE(FrameTimer::running(FrameTimer::smooth), 0);
    }

    void offeredAgents_data()
    {
        // Each state becomes one agent whose id is its position in the list, so the offered column
        // reads as the positions that stay.
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("none") << QStringList() << QStringList();
        // Positions 1 (offline) and 3 (disabled) drop out, which leaves 0, 2 and 4 in their old
        // order. Busy and paused colleagues stay on offer.
        QTest::newRow("offline and disabled go")
            << QStringList{"available", "offline", "busy", "disabled", "paused"} << QStringList{"0", "2", "4"};
        // The match is exact: other letter case, or a trailing blank as in the third entry, keeps
        // the agent on offer.
        QTest::newRow("letter case counts")
            << QStringList{"Offline", "DISABLED", "offline "} << QStringList{"0", "1", "2"};
        QTest::newRow("all gone") << QStringList{"offline", "disabled"} << QStringList();
    }

    void offeredAgents()
    {
        QFETCH(QStringList, states);
        QFETCH(QStringList, offered);
        QList<PBXAgent> agents;
        for (int i = 0; i < states.size(); ++i)
            agents << agent(QString::number(i), states.at(i));
        QStringList ids;
        for (const PBXAgent &a : InCallBar::offeredAgents(agents))
            ids << a.id;
        QCOMPARE(ids, offered);
    }

    // ---- Action buttons ----

    void actionEnabling_data()
    {
        // The visible column holds the labels of all buttons shown, the disabled column those
        // among them that can't be pressed; both follow the order of allActions.
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("pbxCallID");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("holdBusy");
        QTest::addColumn<bool>("inConsult");
        QTest::addColumn<bool>("consultBusy");
        QTest::addColumn<bool>("transferBusy");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<QStringList>("disabled");
        // The labels of a call that isn't muted, held or in a consult. Answer is missing because
        // it shows only while a call comes in.
        const QStringList six{"Silenciar", "Espera", "Teclado", "Consultar", "Transferir", "Colgar"};
        // While a call comes in, even hang up is hidden, although the call is already linked to a
        // platform call.
        QTest::newRow("incoming: only answer") << "incoming"
                                               << "pbx-1" << false << false << false << false << false << false
                                               << QStringList{"Contestar"} << QStringList();
        // Before the call is connected all six buttons are in place, but hang up is the one that
        // works. The next row shows that a linked platform call changes nothing about that.
        QTest::newRow("dialing") << "dialing"
                                 << "" << false << false << false << false << false << false << six
                                 << QStringList{"Silenciar", "Espera", "Teclado", "Consultar", "Transferir"};
        QTest::newRow("ringing") << "ringing"
                                 << "pbx-1" << false << false << false << false << false << false << six
                                 << QStringList{"Silenciar", "Espera", "Teclado", "Consultar", "Transferir"};
        // Consult and transfer need a platform call to act on; mute, hold and keypad work without
        // one.
        QTest::newRow("active, no platform call") << "active"
                                                  << "" << false << false << false << false << false << false << six
                                                  << QStringList{"Consultar", "Transferir"};
        QTest::newRow("active, linked") << "active"
                                        << "pbx-1" << false << false << false << false << false << false << six
                                        << QStringList();
        QTest::newRow("muted") << "active"
                               << "pbx-1" << true << false << false << false << false << false
                               << QStringList{"Silenciado", "Espera", "Teclado", "Consultar", "Transferir", "Colgar"}
                               << QStringList();
        // Muted and held change the label of their own button and disable nothing.
        QTest::newRow("held") << "active"
                              << "pbx-1" << false << true << false << false << false << false
                              << QStringList{"Silenciar", "Retomar", "Teclado", "Consultar", "Transferir", "Colgar"}
                              << QStringList();
        // A running hold request blocks just the hold button, so it can't be sent twice while the
        // rest stays usable.
        QTest::newRow("hold request running")
            << "active"
            << "pbx-1" << false << false << true << false << false << false << six << QStringList{"Espera"};
        // During a consult the call can't be held, consulted on or transferred again. Mute and
        // keypad stay usable, and hang up says that it ends the consult.
        QTest::newRow("consult") << "active"
                                 << "pbx-1" << false << false << false << true << false << false
                                 << QStringList{"Silenciar", "Espera", "Teclado", "Consultar", "Transferir",
                                        "Terminar consulta"}
                                 << QStringList{"Espera", "Consultar", "Transferir"};
        QTest::newRow("consult being set up")
            << "active"
            << "pbx-1" << false << false << false << false << true << false << six << QStringList{"Consultar"};
        // The button only opens and closes the picker, so it stays enabled; it is the chips inside
        // that are disabled while the request runs.
        QTest::newRow("transfer request running leaves the button")
            << "active"
            << "pbx-1" << false << false << false << false << false << true << six << QStringList();
    }

    void actionEnabling()
    {
        QFETCH(QString, state);
        QFETCH(QString, pbxCallID);
        QFETCH(bool, muted);
        QFETCH(bool, held);
        QFETCH(bool, holdBusy);
        QFETCH(bool, inConsult);
        QFETCH(bool, consultBusy);
        QFETCH(bool, transferBusy);
        QFETCH(QStringList, visible);
        QFETCH(QStringList, disabled);
        const auto model = env.model(false);
        // The bar is built over the untouched model and everything is set afterwards, so labels
        // and enabling must come from following the changes.
        InCallBar bar(*model, model->pbx());
        putInState(*model, state);
        model->pbxCallID.set(pbxCallID);
        model->muted.set(muted);
        model->held.set(held);
        model->holdBusy.set(holdBusy);
        if (inConsult)
            model->consult.set(consult());
        model->consultBusy.set(consultBusy);
        model->transferBusy.set(transferBusy);
        settle();
        QCOMPARE(visibleLabels(bar), visible);
        QCOMPARE(disabledLabels(bar), disabled);
        // Runs over all actions, hidden ones included, so a tooltip must keep up with its label
        // even where nobody can see it, as from "Silenciar" to "Silenciado".
        for (Action action : allActions)
            QCOMPARE(bar.actionButton(action)->toolTip(), bar.actionButton(action)->label());
    }

    void actionFaces_data()
    {
        // An empty setup means a plain active call; the other words name what is changed on top of
        // it. The action is stored as an int and cast back in the test.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("tint");
        QTest::addColumn<bool>("filled");
        QTest::addColumn<bool>("active");
        // Answer and hang up are the two filled buttons, and neither ever counts as active.
        QTest::newRow("answer") << "incoming" << int(Action::answer) << "phone.fill"
                                << "ok" << true << false;
        QTest::newRow("mute") << "" << int(Action::mute) << "mic"
                              << "ink" << false << false;
        QTest::newRow("muted") << "muted" << int(Action::mute) << "mic.slash.fill"
                               << "warn" << false << true;
        QTest::newRow("hold") << "" << int(Action::hold) << "pause"
                              << "ink" << false << false;
        QTest::newRow("held") << "held" << int(Action::hold) << "play.fill"
                              << "warn" << false << true;
        QTest::newRow("keypad") << "" << int(Action::keypad) << "square.grid.3x3"
                                << "ink" << false << false;
        // An open panel marks its button active but leaves icon and tint alone, whereas muted and
        // held change all three.
        QTest::newRow("keypad open") << "keypad" << int(Action::keypad) << "square.grid.3x3"
                                     << "ink" << false << true;
        QTest::newRow("consult") << "" << int(Action::consult) << "questionmark.bubble"
                                 << "ink" << false << false;
        QTest::newRow("transfer open") << "transfer" << int(Action::transfer) << "arrow.right.arrow.left"
                                       << "ink" << false << true;
        QTest::newRow("hang up") << "" << int(Action::hangup) << "phone.down.fill"
                                 << "accent" << true << false;
    }

    void actionFaces()
    {
        QFETCH(QString, setup);
        QFETCH(int, action);
        QFETCH(QString, icon);
        QFETCH(QString, tint);
        QFETCH(bool, filled);
        QFETCH(bool, active);
        const auto model = env.model(false);
        InCallBar bar(*model, model->pbx());
        // Every setup other than "incoming" runs on an active call, including the empty one.
        putInState(*model, setup == u"incoming" ? QStringLiteral("incoming") : QStringLiteral("active"));
        model->pbxCallID.set(QStringLiteral("pbx-1"));
        model->muted.set(setup == u"muted");
        model->held.set(setup == u"held");
        settle();
        // The open panel is state of the bar and not of the model, so these two setups go through
        // the bar's own toggles.
        if (setup == u"keypad")
            bar.toggleKeypad();
        if (setup == u"transfer")
            bar.toggleTransfer();
        const InCallAction *button = bar.actionButton(Action(action));
        QCOMPARE(button->icon(), icon);
        QCOMPARE(tokenName(button->tint()), tint);
        QCOMPARE(button->isFilled(), filled);
        QCOMPARE(button->isActive(), active);
    }

    // One of the few tests that show the bar: the pulse is asked for isVisible(), which needs a
    // shown window, and the shake must really tick and not just be switched on.
    void incomingShowsPulseAndShake()
    {
        const auto model = env.model(false);
        InCallBar bar(*model, model->pbx());
        bar.resize(1200, bar.sizeHint().height());
        bar.show();
        putInState(*model, QStringLiteral("incoming"));
        settle();
        IncomingPulse *pulse = bar.incomingPulse();
        RingShake *shake = bar.ringShake();
        QVERIFY(pulse->isVisible());
        QVERIFY(shake->isActive());
        QVERIFY(shake->isTicking());
        // Answering has to end both animations completely. Being invisible or inactive isn't
        // enough, since a timer that goes on ticking would cost redraws for the whole call.
        model->callState.set(QStringLiteral("active"));
        settle();
        QVERIFY(!pulse->isVisible());
        QVERIFY(!pulse->isTicking());
        QVERIFY(!shake->isActive());
        QVERIFY(!shake->isTicking());
    }

    // ---- Header ----

    void header_data()
    {
        // The colleague, company and trail columns say what the model knows; the columns ending in
        // Shown say which header parts may appear because of it.
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("colleague");
        QTest::addColumn<bool>("company");
        QTest::addColumn<QString>("trail");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("extensionShown");
        QTest::addColumn<bool>("clockShown");
        QTest::addColumn<bool>("companyShown");
        QTest::addColumn<bool>("trailShown");
        QTest::newRow("active, plain") << "active" << false << false << ""
                                       << "3001234567" << false << true << false << false;
        // Once the number belongs to a colleague, the name takes the title and the number moves to
        // the extension label as "Ext. 3001234567".
        QTest::newRow("colleague") << "active" << true << true << "12#"
                                   << "Ana Gómez" << true << true << true << true;
        // The trail is filled in and the test sets a start time as well, so here it is the call
        // state that hides both. The company doesn't depend on it.
        QTest::newRow("ringing hides clock and trail") << "ringing" << false << true << "12#"
                                                       << "3001234567" << false << false << true << false;
        QTest::newRow("held keeps the clock") << "active" << false << false << "5"
                                              << "3001234567" << false << true << false << true;
    }

    void header()
    {
        QFETCH(QString, state);
        QFETCH(bool, colleague);
        QFETCH(bool, company);
        QFETCH(QString, trail);
        QFETCH(QString, title);
        QFETCH(bool, extensionShown);
        QFETCH(bool, clockShown);
        QFETCH(bool, companyShown);
        QFETCH(bool, trailShown);
        const auto model = env.model(false);
        InCallBar bar(*model, model->pbx());
        putInState(*model, state);
        // Set for all rows, connected or not, so a hidden clock can't be explained by a missing
        // start.
        model->startedAt.set(QDateTime::currentDateTimeUtc().addSecs(-75));
        model->dtmfTrail.set(trail);
        // The key is the bare number, the same text that the title shows when no name is known.
        if (colleague)
            model->agentNames.set({{QStringLiteral("3001234567"), QStringLiteral("Ana Gómez")}});
        if (company)
            model->pbx().user.set(fixture::decodedUser(fixture::user()));
        settle();
        QCOMPARE(bar.titleText(), title);
        QCOMPARE(!named<ThemedLabel>(bar, "extension")->isHidden(), extensionShown);
        // Both labels must have steady digits in all rows, even where the extension is hidden.
        QVERIFY(named<ThemedLabel>(bar, "title")->hasSteadyDigits());
        QVERIFY(named<ThemedLabel>(bar, "extension")->hasSteadyDigits());
        // The text is compared only where the label shows; what a hidden label holds is left open.
        // The same goes for company and trail below.
        if (extensionShown)
            QCOMPARE(named<ThemedLabel>(bar, "extension")->text(), QStringLiteral("Ext. 3001234567"));
        QCOMPARE(!named<CallClockLabel>(bar, "clock")->isHidden(), clockShown);
        QCOMPARE(!named<ThemedLabel>(bar, "company")->isHidden(), companyShown);
        if (companyShown)
            QCOMPARE(named<ThemedLabel>(bar, "company")->text(), QStringLiteral("Acme S.A.S."));
        QCOMPARE(!named<ThemedLabel>(bar, "dtmfTrail")->isHidden(), trailShown);
        if (trailShown)
            QCOMPARE(named<ThemedLabel>(bar, "dtmfTrail")->text(), trail);
    }

    void clockText_data()
    {
        // The format is M:SS below an hour and H:MM:SS from there on; the first field is never
        // padded.
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << qint64(0) << "0:00";
        QTest::newRow("seconds") << qint64(7) << "0:07";
        // 754 = 12 × 60 + 34, hence "12:34".
        QTest::newRow("minutes") << qint64(754) << "12:34";
        // 3723 = 3600 + 2 × 60 + 3. With an hour in front the minutes are padded to two digits,
        // hence "1:02:03".
        QTest::newRow("hours") << qint64(3723) << "1:02:03";
        // A start that lies 3 seconds in the future gives a negative time, which is held at zero
        // instead of showing a minus sign.
        QTest::newRow("clock skew") << qint64(-3) << "0:00";
    }

    void clockText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(CallClockLabel::clockText(seconds), text);
    }

    void ivrChips_data()
    {
        // Empty texts mean that the call gets no menu choice at all. In the other rows the label
        // is always "Citas", and reason and priority decide what stands before it.
        QTest::addColumn<bool>("priority");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<bool>>("priorities");
        QTest::newRow("none") << false << "" << QStringList() << QList<bool>();
        QTest::newRow("reason and label")
            << false << "Cita nueva" << QStringList{"Cita nueva", "Citas"} << QList<bool>{false, false};
        // An empty reason gives no chip, so what remains is the priority chip, which comes first
        // and is the only one flagged as priority, and the label.
        QTest::newRow("priority first") << true << "" << QStringList{"Prioritaria", "Citas"}
                                        << QList<bool>{true, false};
    }

    void ivrChips()
    {
        QFETCH(bool, priority);
        QFETCH(QString, reason);
        QFETCH(QStringList, texts);
        QFETCH(QList<bool>, priorities);
        const auto model = env.model(false);
        InCallBar bar(*model, model->pbx());
        putInState(*model, QStringLiteral("active"));
        // Without a choice the priority isn't set either, so the row "none" tests a call that
        // never went through a menu.
        if (!texts.isEmpty()) {
            IVRChoice choice;
            choice.label = QStringLiteral("Citas");
            choice.reason = reason;
            model->ivrChoice.set(choice);
            model->callPriority.set(priority);
        }
        settle();
        // The chips follow the model's own rule.
        QStringList expected;
        // The expected texts come from the model, so the bar must show the same chips in the same
        // order, without leaving out or adding one.
        for (const IVRChoice::Chip &chip : model->ivrChips())
            expected << chip.text;
        QStringList shown;
        QList<bool> shownPriorities;
        for (const IVRChip *chip : bar.chips()) {
            shown << chip->text();
            shownPriorities << chip->priority();
            QCOMPARE(chip->toolTip(), chip->text());
        }
        QCOMPARE(shown, expected);
        QCOMPARE(shownPriorities.size(), priorities.size());
        // Rows without the priority chip are also held to the literal texts of the table. For the
        // priority row the texts are compared with the model's, and the table gives the flags.
        if (!texts.isEmpty() && texts.first() != u"Prioritaria")
            QCOMPARE(shown, texts);
        QCOMPARE(shownPriorities, priorities);
        QWidget *group = named<QWidget>(bar, "ivrChips");
        // With no chips the whole group is hidden, so it leaves no empty space and no unnamed
        // element for a screen reader.
        QCOMPARE(group->isHidden(), texts.isEmpty());
        // The group reads out as one phrase, as in "Motivo de la llamada: Cita nueva, Citas".
        if (!texts.isEmpty())
            QCOMPARE(group->accessibleName(), QStringLiteral("Motivo de la llamada: ") + shown.join(u", "));
    }

    // ---- Panels ----

    void panelToggles_data()
    {
        // The presses are clicked one after the other, and the open column gives the letters left
        // at the end.
        QTest::addColumn<QList<int>>("presses");
        QTest::addColumn<QString>("open");
        QTest::newRow("keypad") << QList<int>{int(Action::keypad)} << "k";
        QTest::newRow("keypad twice") << QList<int>{int(Action::keypad), int(Action::keypad)} << "";
        // Opening a panel closes the one that was open, so a single letter is left; the two rows
        // below show the same for other pairs.
        QTest::newRow("transfer then keypad") << QList<int>{int(Action::transfer), int(Action::keypad)} << "k";
        QTest::newRow("keypad then consult") << QList<int>{int(Action::keypad), int(Action::consult)} << "c";
        QTest::newRow("consult then transfer") << QList<int>{int(Action::consult), int(Action::transfer)} << "t";
    }

    void panelToggles()
    {
        QFETCH(QList<int>, presses);
        QFETCH(QString, open);
        const auto model = env.model(false);
        InCallBar bar(*model, model->pbx());
        putInState(*model, QStringLiteral("active"));
        // Consult and transfer are disabled without a platform call, and click() does nothing on a
        // disabled button, so these rows would end with no panel open.
        model->pbxCallID.set(QStringLiteral("pbx-1"));
        settle();
        for (int action : presses)
            bar.actionButton(Action(action))->click();
        QCOMPARE(flags(bar), open);
        // On a connected call without a consult nothing holds a panel back, so the rows must match
        // the flags exactly.
        QCOMPARE(revealed(bar), open);
        // The button's active face has to agree with the flag, for the panel just opened as well
        // as for the one it closed.
        QCOMPARE(bar.actionButton(Action::keypad)->isActive(), open == u"k");
        QCOMPARE(bar.actionButton(Action::consult)->isActive(), open == u"c");
        QCOMPARE(bar.actionButton(Action::transfer)->isActive(), open == u"t");
    }

    void panelsFollowTheCall()
    {
        // One continuous story: each step starts with the panels as the step before left them, so
        // moving or removing a step changes what the later ones expect.
        const auto model = env.model(false);
        InCallBar bar(*model, model->pbx());
        putInState(*model, QStringLiteral("active"));
        model->pbxCallID.set(QStringLiteral("pbx-1"));
        settle();

        // Not connected: the panel goes, the flag stays, and the panel comes back with the call.
        bar.toggleKeypad();
        model->callState.set(QStringLiteral("ringing"));
        settle();
        QCOMPARE(flags(bar), QStringLiteral("k"));
        QCOMPARE(revealed(bar), QString());
        model->callState.set(QStringLiteral("active"));
        settle();
        QCOMPARE(revealed(bar), QStringLiteral("k"));

        // A consult that begins closes the consult picker; its end does not reopen it.
        bar.toggleConsult();
        // The keypad was still open here; a lone "c" shows that the consult picker took its place.
        QCOMPARE(flags(bar), QStringLiteral("c"));
        model->consult.set(consult());
        settle();
        QCOMPARE(flags(bar), QString());
        QVERIFY(bar.bannerRow()->isRevealed());
        model->consult.set(std::nullopt);
        settle();
        QCOMPARE(flags(bar), QString());
        QVERIFY(!bar.bannerRow()->isRevealed());

        // A consult hides the consult picker even with its flag set.
        bar.toggleConsult();
        model->consult.set(consult());
        settle();
        // The button is disabled during a consult, so the flag is set by calling the bar directly.
        // The consult began before that, and only its beginning clears the flag.
        bar.toggleConsult();
        QCOMPARE(flags(bar), QStringLiteral("c"));
        QVERIFY(!bar.consultRow()->isRevealed());
        // The flag has outlived the consult, so the picker appears now without another press,
        // unlike above, where the start of the consult had cleared it.
        model->consult.set(std::nullopt);
        settle();
        QVERIFY(bar.consultRow()->isRevealed());

        // A pending transfer reported by the platform closes the transfer picker.
        bar.toggleTransfer();
        // The consult picker was open until now, so this also shows that transfer replaces it.
        QCOMPARE(flags(bar), QStringLiteral("t"));
        model->transferTarget.set(QStringLiteral("1002"));
        settle();
        QCOMPARE(flags(bar), QString());
        model->transferTarget.set(QString());
        settle();
        bar.toggleTransfer();
        model->transferTarget.set(QString()); // an empty target closes nothing
        settle();
        QCOMPARE(flags(bar), QStringLiteral("t"));

        // The end of the call closes everything, so the next call starts closed.
        model->callState.set(QStringLiteral("idle"));
        settle();
        QCOMPARE(flags(bar), QString());
        putInState(*model, QStringLiteral("active"));
        settle();
        QCOMPARE(flags(bar), QString());
        QCOMPARE(revealed(bar), QString());
    }

    void transferStatus_data()
    {
        // A target or a message is enough for the row to appear, but cancelling needs a target: a
        // message alone reports something already over.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("nothing") << ""
                                 << "" << false << false << "" << false;
        QTest::newRow("message alone") << ""
                                       << "Transferencia cancelada" << false << true << "Transferencia cancelada"
                                       << false;
        QTest::newRow("target alone") << "1002"
                                      << "" << false << true << "Transfiriendo a 1002" << true;
        // Target and message are joined by a middle dot; with just one of them there is no
        // separator.
        QTest::newRow("target and message") << "1002"
                                            << "Esperando respuesta de Ana" << false << true
                                            << "Transfiriendo a 1002 · Esperando respuesta de Ana" << true;
        // A running request changes neither text nor visibility, it only disables the cancel
        // button.
        QTest::newRow("busy") << "1002"
                              << "" << true << true << "Transfiriendo a 1002" << true;
    }

    void transferStatus()
    {
        QFETCH(QString, target);
        QFETCH(QString, message);
        QFETCH(bool, busy);
        QFETCH(bool, present);
        QFETCH(QString, text);
        QFETCH(bool, cancel);
        const auto model = env.model(false);
        InCallBar bar(*model, model->pbx());
        putInState(*model, QStringLiteral("active"));
        model->transferTarget.set(target);
        model->transferMessage.set(message);
        model->transferBusy.set(busy);
        settle();
        QCOMPARE(bar.transferStatusRow()->isRevealed(), present);
        // The static function is checked in all rows, and gives an empty text for an empty target
        // and message. The bar's own text is compared only while the row is shown.
        QCOMPARE(InCallBar::transferStatus(target, message), text);
        if (present)
            QCOMPARE(bar.transferStatusText(), text);
        QCOMPARE(!bar.cancelTransferButton()->isHidden(), cancel);
        // Compared even where the button is hidden: its enabling depends on the running request
        // alone.
        QCOMPARE(bar.cancelTransferButton()->isEnabled(), !busy);
    }

    void keypadRow()
    {
        const auto model = env.model(false);
        InCallBar bar(*model, model->pbx());
        putInState(*model, QStringLiteral("active"));
        bar.toggleKeypad();
        // Room for a single line: twelve keys of 40 with eleven gaps of 18 take 678 pixels, and
        // the title comes on top of that.
        bar.resize(1200, 400);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // The positions below are meaningful only once the row is fully open, so the reveal has to
        // finish first.
        QTRY_COMPARE(bar.keypadRow()->progress(), 1.0);

        QWidget *keypad = bar.keypadRow()->content();
        const auto title = keypad->findChildren<ThemedLabel *>();
        QCOMPARE(title.size(), 1);
        QCOMPARE(title.first()->text(), QStringLiteral("Tonos"));
        // findChildren() lists siblings in the order they were added, so the text comparison below
        // also fixes the order of the keys.
        const auto keys = keypad->findChildren<QAbstractButton *>();
        QStringList texts;
        for (const QAbstractButton *key : keys) {
            texts << key->text();
            QCOMPARE(key->accessibleName(), QStringLiteral("Tono ") + key->text());
            QCOMPARE(key->size(), QSize(40, 34));
            QCOMPARE(key->y(), keys.first()->y());
        }
        QCOMPARE(texts, QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"}));
        // QRect::right() is x + width - 1, so one more is taken off to get the free space: a title
        // ending at right() = 49 and a key at x = 68 give 68 - 49 - 1 = 18.
        QCOMPARE(keys.first()->x() - title.first()->geometry().right() - 1, 18);
        for (int i = 1; i < keys.size(); ++i)
            QCOMPARE(keys.at(i)->x() - keys.at(i - 1)->geometry().right() - 1, 18);
    }

    void controlsCallTheModel_data()
    {
        // The expected texts are what the fake engine recorded, a command number and its argument
        // around a colon: muting gives "4:1", key 5 gives "6:5". An empty list means that nothing
        // may reach the engine.
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QStringList>("commands");
        QTest::newRow("answer") << "incoming"
                                << "Contestar" << QStringList{"2:"};
        QTest::newRow("mute") << "active"
                              << "Silenciar" << QStringList{"4:1"};
        QTest::newRow("hold on a hand-typed line") << "active"
                                                   << "Espera" << QStringList{"5:1"};
        QTest::newRow("hang up") << "active"
                                 << "Colgar" << QStringList{"3:"};
        // Hanging up sends the same command whether the call is connected or still being dialled.
        QTest::newRow("hang up while dialing") << "dialing"
                                               << "Colgar" << QStringList{"3:"};
        QTest::newRow("key 5") << "active"
                               << "Tono 5" << QStringList{"6:5"};
        QTest::newRow("key #") << "active"
                               << "Tono #" << QStringList{"6:#"};
        // The button is there but disabled, and click() on a disabled button does nothing, so no
        // command may turn up.
        QTest::newRow("disabled mute while ringing") << "ringing"
                                                     << "Silenciar" << QStringList();
    }

    void controlsCallTheModel()
    {
        QFETCH(QString, state);
        QFETCH(QString, control);
        QFETCH(QStringList, commands);
        const auto model = env.model(false);
        InCallBar bar(*model, model->pbx());
        putInState(*model, state);
        settle();
        // The keys sit in the keypad row, which is closed on a new call, so it is opened first.
        if (control.startsWith(u"Tono"))
            bar.toggleKeypad();
        QAbstractButton *button = nullptr;
        // Looks the control up by its accessible name, which also proves that it has one. Hidden
        // buttons are passed over, because "Contestar" exists in the bar during an active call
        // too.
        for (QAbstractButton *candidate : bar.findChildren<QAbstractButton *>()) {
            if (candidate->accessibleName() == control && !candidate->isHidden())
                button = candidate;
        }
        QVERIFY(button);
        button->click();
        // Compares the complete record, so a second command from the same click fails as well.
        // There is no settle() before it: the command must go out within the click.
        QCOMPARE(env.engine->commandTexts(), commands);
        // mid(5) cuts off "Tono " and leaves the key: "Tono #" gives the trail "#" and the sound
        // "key#".
        if (control.startsWith(u"Tono")) {
            // The key went straight through: the tone played and the trail grew at once.
            QCOMPARE(model->dtmfTrail.get(), control.mid(5));
            QCOMPARE(env.output->played(), QStringList{QStringLiteral("key") + control.mid(5)});
        }
    }

    // ---- Pickers ----

    void pickersWithoutAgents()
    {
        // There are agents, but none that may be offered, so both pickers must fall back to their
        // empty text. Neither is opened here; they follow the agent list while folded in.
        const auto model = env.model(false);
        InCallBar bar(*model, model->pbx());
        putInState(*model, QStringLiteral("active"));
        model->pbxAgents.set({agent("1", "offline"), agent("2", "disabled")});
        settle();
        for (AgentPicker *picker : {bar.consultPanel(), bar.transferPanel()}) {
            QVERIFY(picker->showsEmptyText());
            QVERIFY(picker->chips().isEmpty());
        }
        QCOMPARE(bar.consultPanel()->emptyText(), QStringLiteral("No hay compañeros conectados en este momento."));
        QCOMPARE(bar.transferPanel()->emptyText(),
            QStringLiteral("No hay agentes conectados para transferir en este momento."));
        // The first agent on offer replaces the empty text with a chip, without the picker being
        // reopened.
        model->pbxAgents.set({agent("1", "available")});
        settle();
        QVERIFY(!bar.consultPanel()->showsEmptyText());
        QCOMPARE(bar.consultPanel()->chips().size(), 1);
    }

    void pickerTexts()
    {
        // The pickers stand alone here, without a bar or a model: title and explanation depend on
        // the kind only.
        AgentPicker consultPicker(AgentPicker::Kind::consult);
        AgentPicker transferPicker(AgentPicker::Kind::transfer);
        QCOMPARE(consultPicker.title(), QStringLiteral("Consultar a"));
        QCOMPARE(consultPicker.explanation(),
            QStringLiteral("· la llamada queda en espera con música; al colgar vuelves a ella"));
        QCOMPARE(transferPicker.title(), QStringLiteral("Transferir a"));
        QCOMPARE(transferPicker.explanation(),
            QStringLiteral("· el destino tiene 30 s para contestar; si no, conservas la llamada"));
    }

    void agentChip_data()
    {
        // Help is the tooltip and shownReason the text for the chip itself; they can differ, since
        // the default "No disponible" appears in the tooltip alone.
        QTest::addColumn<QString>("state");
        QTest::addColumn<std::optional<bool>>("available");
        QTest::addColumn<std::optional<QString>>("reason");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<QString>("help");
        QTest::addColumn<QString>("shownReason");
        // An absent flag isn't the same as false: without a flag the agent's state decides, and
        // with one the state no longer counts.
        const std::optional<bool> absent;
        const std::optional<QString> none;
        QTest::newRow("available") << "available" << absent << none << false << true << 1.0 << "Transferir a Agente 1"
                                   << "";
        // No flag, so the state "busy" makes the agent unavailable, and without a reason the
        // tooltip falls back to "No disponible".
        QTest::newRow("busy state counts as unavailable")
            << "busy" << absent << none << false << false << 0.55 << "No disponible"
            << "";
        // The same state as above, but the platform says that a transfer is possible, so the chip
        // is enabled and not faded.
        QTest::newRow("flag wins over state")
            << "busy" << std::optional<bool>(true) << none << false << true << 1.0 << "Transferir a Agente 1"
            << "";
        QTest::newRow("unavailable with reason")
            << "available" << std::optional<bool>(false) << std::optional<QString>("En pausa") << false << false << 0.55
            << "En pausa"
            << "En pausa";
        // An empty reason is still a reason: the tooltip stays empty and the fallback "No
        // disponible" isn't used.
        QTest::newRow("unavailable, empty reason")
            << "available" << std::optional<bool>(false) << std::optional<QString>("") << false << false << 0.55 << ""
            << "";
        // Disabled but at full opacity: the fade stands for an unavailable agent, not for a
        // request that is running.
        QTest::newRow("request running") << "available" << absent << none << true << false << 1.0
                                         << "Transferir a Agente 1"
                                         << "";
    }

    void agentChip()
    {
        QFETCH(QString, state);
        QFETCH(std::optional<bool>, available);
        QFETCH(std::optional<QString>, reason);
        QFETCH(bool, busy);
        QFETCH(bool, enabled);
        QFETCH(double, opacity);
        QFETCH(QString, help);
        QFETCH(QString, shownReason);
        const auto model = env.model(false);
        InCallBar bar(*model, model->pbx());
        putInState(*model, QStringLiteral("active"));
        model->pbxAgents.set({agent("1", state, available, reason)});
        // Both requests are marked as running, so one enabled column holds for the transfer and
        // for the consult picker.
        model->transferBusy.set(busy);
        model->consultBusy.set(busy);
        settle();
        // value(0) gives null on an empty list where first() would not be allowed, so a missing
        // chip fails at the check below instead of crashing.
        const AgentChip *chip = bar.transferPanel()->chips().value(0);
        QVERIFY(chip);
        QCOMPARE(chip->isEnabled(), enabled);
        QCOMPARE(chip->opacity(), opacity);
        QCOMPARE(chip->toolTip(), help);
        QCOMPARE(AgentChip::shownReason(chip->agent()), shownReason);
        const AgentChip *consultChip = bar.consultPanel()->chips().value(0);
        QCOMPARE(consultChip->isEnabled(), enabled);
        // Only a chip that can be chosen names the action, and each picker uses its own verb
        // there; otherwise the tooltip gives the reason.
        if (help.startsWith(u"Transferir a "))
            QCOMPARE(consultChip->toolTip(), QStringLiteral("Consultar a Agente 1"));
    }

    void closeButtonsCloseOnlyTheirPicker()
    {
        const auto model = env.model(false);
        InCallBar bar(*model, model->pbx());
        putInState(*model, QStringLiteral("active"));
        model->pbxCallID.set(QStringLiteral("pbx-1"));
        settle();
        // Each pass ends with all flags cleared, so the second picker starts from a closed state
        // as well.
        for (AgentPicker *picker : {bar.transferPanel(), bar.consultPanel()}) {
            if (picker == bar.transferPanel())
                bar.toggleTransfer();
            else
                bar.toggleConsult();
            auto *close = picker->findChild<PlainTextButton *>();
            QCOMPARE(close->text(), QStringLiteral("Cerrar"));
            close->click();
            QCOMPARE(flags(bar), QString());
        }
    }

    void transferChip_data()
    {
        // Status and body are the platform's reply, and message is what the model must show after
        // it.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // The text for an accepted transfer is built from the agent's name; a refusal, as in the
        // row below, shows the error text of the reply word for word.
        QTest::newRow("accepted") << 200 << QByteArray("{\"status\":\"ringing\"}") << "Esperando respuesta de Agente 2";
        QTest::newRow("refused") << 409 << QByteArray("{\"error\":\"El agente ya no está disponible\"}")
                                 << "El agente ya no está disponible";
    }

    void transferChip()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // Declared before the model and the bar, so it is destroyed after them and is still there
        // for anything they do while going away.
        testing::TestPlatform server;
        fixture::routeSignIn(server);
        server.route("POST", "/api/calls/pbx-1/transfer", testing::Reply::json(status, body));
        const auto model = env.model(false);
        QVERIFY(fixture::signIn(model->pbx(), server));
        InCallBar bar(*model, model->pbx());
        putInState(*model, QStringLiteral("active"));
        model->pbxCallID.set(QStringLiteral("pbx-1"));
        // Agent 1 is offline and gets no chip, so the first and only chip belongs to agent 2.
        model->pbxAgents.set({agent("1", "offline"), agent("2", "available")});
        settle();
        bar.actionButton(Action::transfer)->click();
        const QList<AgentChip *> chips = bar.transferPanel()->chips();
        QCOMPARE(chips.size(), 1);
        chips.first()->click();
        // Checked before the event loop runs again: the flag must be up as soon as the click
        // returns, or a second click could send the request twice.
        QVERIFY(model->transferBusy.get());
        settle();
        // This is the chip fetched before the click, so the picker must keep its chip objects when
        // just the busy flag changes; rebuilding them would leave this pointer dangling.
        QVERIFY(!chips.first()->isEnabled());
        QTRY_VERIFY(!model->transferBusy.get());
        const QList<testing::Request> sent = server.requests("POST", "/api/calls/pbx-1/transfer");
        // Exactly one request, and it names the agent by extension, "102", not by the id "2".
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().json().value(u"extension").toString(), QStringLiteral("102"));
        QCOMPARE(model->transferMessage.get(), message);
        settle();
        QVERIFY(bar.transferStatusRow()->isRevealed());
        // Only a pending transfer reported by the platform closes the picker.
        QVERIFY(bar.showTransfer());
    }

    void cancelTransferButton()
    {
        testing::TestPlatform server;
        fixture::routeSignIn(server);
        server.route("DELETE", "/api/calls/pbx-1/transfer", testing::Reply::json(200, QByteArray("{}")));
        const auto model = env.model(false);
        QVERIFY(fixture::signIn(model->pbx(), server));
        InCallBar bar(*model, model->pbx());
        putInState(*model, QStringLiteral("active"));
        model->pbxCallID.set(QStringLiteral("pbx-1"));
        // The target alone makes the cancel button appear; no transfer has to be requested through
        // the bar first.
        model->transferTarget.set(QStringLiteral("1002"));
        settle();
        bar.cancelTransferButton()->click();
        settle();
        QVERIFY(!bar.cancelTransferButton()->isEnabled());
        QTRY_VERIFY(!model->transferBusy.get());
        QCOMPARE(server.requests("DELETE", "/api/calls/pbx-1/transfer").size(), 1);
        // The reply is an empty object, so this text comes from the model and not from the
        // platform.
        QCOMPARE(model->transferMessage.get(), QStringLiteral("Transferencia cancelada"));
    }

    void consultChip()
    {
        testing::TestPlatform server;
        fixture::routeSignIn(server);
        server.route("POST", "/api/calls/pbx-1/hold", testing::Reply::json(200, QByteArray("{\"held\":true}")));
        const auto model = env.model(false);
        QVERIFY(fixture::signIn(model->pbx(), server));
        InCallBar bar(*model, model->pbx());
        model->profile.set(manualLine());
        model->registered.set(true);
        establish(*model);
        model->pbxCallID.set(QStringLiteral("pbx-1"));
        model->pbxAgents.set({agent("2", "available")});
        settle();
        bar.toggleConsult();
        bar.consultPanel()->chips().first()->click();
        // As with a transfer, the busy flag goes up within the click, and after settle() the
        // consult button is disabled until the consult is set up.
        QVERIFY(model->consultBusy.get());
        settle();
        QVERIFY(!bar.actionButton(Action::consult)->isEnabled());
        // The consult and the end of its set-up are awaited separately, so the test doesn't depend
        // on which of the two comes first.
        QTRY_VERIFY(model->consult->has_value());
        QTRY_VERIFY(!model->consultBusy.get());
        // Only the last command and its number are checked; earlier commands and the argument are
        // left open.
        QVERIFY(env.engine->commandTexts().last().startsWith(u"9:"));
        settle();
        // The consult began: the picker closed and the banner shows.
        QVERIFY(!bar.showConsult());
        QVERIFY(bar.bannerRow()->isRevealed());
        QCOMPARE(bar.actionButton(Action::hangup)->label(), QStringLiteral("Terminar consulta"));
    }

    // ---- Consult banner ----

    void banner_data()
    {
        // While the caller waits, the banner counts the time on hold and offers the way back.
        // After the caller has left there is no clock, and the button only ends the consult.
        QTest::addColumn<bool>("callerLeft");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("button");
        QTest::newRow("caller waits") << false << "sip:3001234567@pbx.provider.test en espera · 1:05"
                                      << "Volver a la llamada";
        QTest::newRow("caller left") << true << "sip:3001234567@pbx.provider.test colgó mientras consultabas"
                                     << "Terminar consulta";
    }

    void banner()
    {
        QFETCH(bool, callerLeft);
        QFETCH(QString, message);
        QFETCH(QString, button);
        const auto model = env.model(false);
        InCallBar bar(*model, model->pbx());
        putInState(*model, QStringLiteral("active"));
        model->consult.set(consult(callerLeft));
        settle();
        ConsultBanner *banner = bar.consultBanner();
        QVERIFY(bar.bannerRow()->isRevealed());
        // A second may pass between setting up the consult and reading the banner, so 1:06 is
        // accepted as well. The text for a caller who left has no "1:05" in it, so there the
        // replacement changes nothing.
        QVERIFY(banner->messageText() == message
            || banner->messageText() == QString(message).replace(QStringLiteral("1:05"), QStringLiteral("1:06")));
        QCOMPARE(banner->buttonText(), button);
        QCOMPARE(banner->returnButton()->text(), button);
        // The held peer shows as the model stored it in steady digits, never shortened: a long one breaks over
        // lines.
        const auto *held = named<ThemedLabel>(*banner, "heldPeer");
        QCOMPARE(held->text(), model->consult->value().heldPeer);
        QVERIFY(held->hasSteadyDigits());
        QCOMPARE(held->elideMode(), Qt::ElideNone);
        QVERIFY(held->maximumLines() > 1);
        QVERIFY(!held->shortened());
        // Both forms of the button go back through the model.
        banner->returnButton()->click();
        // In both rows the click gives the one command that the hang-up button gives in
        // controlsCallTheModel(): the way back is to hang up the consult.
        QCOMPARE(env.engine->commandTexts(), QStringList{QStringLiteral("3:")});
    }
};

// Creates the application object that widgets need and runs the private slots. The .moc include
// after it is required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestInCallBar)
#include "tst_incallbar.moc"
