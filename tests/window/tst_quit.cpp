// Quitting and the menu commands: the confirmation while a call or unsaved work exists (the dialog injected),
// the engine's stop before the process ends, the window's close going the same way, and the "Llamada" items
// that follow the phone model's state.

#include "app/focusring.h"
#include "app/termination.h"
#include "window/appcommands.h"
#include "window/appdelegate.h"
#include "window/terminationsignals.h"
#include "windowfixture.h"

#include <QAction>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <csignal>

using namespace tarnel;
using namespace windowtest;

// Drives AppDelegate's quit decision inside the test process, with the question and the final quit
// mostly replaced by lambdas that count their calls. A test sets the call, form or engine state on
// a fresh PhoneModel, asks for termination, and checks the answer against the commands the test
// engine recorded. An accepted request sends the stop at once but may call quit later from the
// event loop, so stops are checked directly and quit calls are awaited. Further tests reach the
// same delegate through Termination, TerminationSignals and PhoneWindow's close guard, and the
// last ones check that AppCommands follows the model.
class TestQuit : public QObject {
    Q_OBJECT
private:
    // Declared before model, so it is destroyed after it: the model is made by this environment
    // and its commands go to this environment's engine.
    phonetest::Environment env;
    std::unique_ptr<PhoneModel> model;

    // Looks through everything recorded since the last env.reset(), so it tells that the stop was
    // sent at some point, not when or how often.
    bool stopSent() const { return env.engine->commandTexts().contains(QStringLiteral("7:")); }

private Q_SLOTS:
    // Qt Test calls this before each data row. The reset must come first: a stop left over from
    // the row before would make stopSent() true for a request that was refused.
    void init()
    {
        env.reset();
        model = env.model(false);
    }
    // Runs after each row and drops the model before the next init() resets the environment under
    // it. The pointer may already be empty, as after withoutPhoneModel(); reset() accepts that.
    void cleanup() { model.reset(); }

    // answerClose counts only in rows where asked is true. The first row would answer false and
    // still expects to quit, which shows that an idle phone with clean forms never consults the
    // answer.
    void confirmation_data()
    {
        QTest::addColumn<QString>("callState");
        QTest::addColumn<bool>("formDirty");
        QTest::addColumn<bool>("workspaceDirty");
        QTest::addColumn<bool>("answerClose"); // the user's choice when asked
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("quits");
        QTest::newRow("nothing to lose") << "idle" << false << false << false << false << true;
        QTest::newRow("active call, Volver") << "active" << false << false << false << true << false;
        QTest::newRow("active call, Cerrar") << "active" << false << false << true << true << true;
        QTest::newRow("incoming call, Volver") << "incoming" << false << false << false << true << false;
        QTest::newRow("dialing, Cerrar") << "dialing" << false << false << true << true << true;
        QTest::newRow("unsaved form, Volver") << "idle" << true << false << false << true << false;
        QTest::newRow("unsaved workspace, Cerrar") << "idle" << false << true << true << true << true;
    }

    // Traces one request per row. For "active call, Volver" the question comes once and answers
    // false, so the request returns false, quit stays at 0, no stop is recorded and the call is
    // still "active". With "Cerrar" the same state gives true, one quit and a recorded stop.
    void confirmation()
    {
        QFETCH(QString, callState);
        QFETCH(bool, formDirty);
        QFETCH(bool, workspaceDirty);
        QFETCH(bool, answerClose);
        QFETCH(bool, asked);
        QFETCH(bool, quits);
        model->callState.set(callState);
        model->formDirty.set(formDirty);
        model->workspaceDirty.set(workspaceDirty);

        AppDelegate delegate;
        int questions = 0;
        // Stands in for the modal dialog, which would otherwise block the test until somebody
        // clicked. Returning true means "Cerrar"; the widget it is given is not needed here.
        delegate.setConfirmation([&](QWidget *) {
            ++questions;
            return answerClose;
        });
        int quitCalls = 0;
        delegate.setQuit([&] { ++quitCalls; });

        // The return value says whether quitting was accepted, not that the quit callback has
        // already run.
        QCOMPARE(delegate.requestTermination(), quits);
        QCOMPARE(questions, asked ? 1 : 0);
        // Lets the event loop run until the count matches, since quit may be called only after
        // requestTermination() has returned. In refused rows the expected 0 matches at once.
        QTRY_COMPARE(quitCalls, quits ? 1 : 0);
        // Choosing "Volver" leaves the call and the engine alone.
        QCOMPARE(stopSent(), quits);
        QCOMPARE(model->callState(), callState);
        // A refusal must not leave the delegate marked as terminating, while an accepted request
        // must.
        QCOMPARE(delegate.isTerminating(), quits);
    }

    // Results are keyed by command number: 7 is the number stopSent() looks for as "7:", and 57 is
    // the result the engine gives back for it. The command is recorded even though it fails.
    void stopIsSentWhateverTheEngine()
    {
        // A stopped engine refuses the command; quitting goes on anyway.
        env.engine->commandResults.insert(7, 57);
        AppDelegate delegate;
        // Asks for the reply alone, so no quit callback is set. The test sets neither a call,
        // unsaved work nor a running engine, so the reply is to end now, without a question or a
        // wait.
        QCOMPARE(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::now);
        QVERIFY(stopSent());
    }

    // The second row never changes engineRunning, so only the delegate's own time limit can bring
    // its quit.
    void waitsForTheEngineToStop_data()
    {
        QTest::addColumn<bool>("engineStops");
        QTest::newRow("engine reports it stopped") << true;
        QTest::newRow("engine never answers") << false;
    }

    void waitsForTheEngineToStop()
    {
        QFETCH(bool, engineStops);
        // A running engine is what makes the delegate hold the quit back; the other tests leave
        // this unset and need no such wait.
        model->engineRunning.set(true);
        AppDelegate delegate;
        int quitCalls = 0;
        delegate.setQuit([&] { ++quitCalls; });
        // Acceptance and stop come at once even though the end of the process is still pending.
        // Nothing is asked, because the model has no call and no unsaved work.
        QVERIFY(delegate.requestTermination());
        QVERIFY(stopSent());
        // qWait() keeps the event loop turning, so a quit that had merely been queued would have
        // run by now. A count of 0 therefore shows that it is really being held for the engine.
        QTest::qWait(200);
        QCOMPARE(quitCalls, 0);
        // Changing the model's property is the only news the delegate gets that the engine has
        // stopped. In the other row nothing happens here, and the quit has to come from the limit
        // within the 10 seconds allowed below.
        if (engineStops)
            model->engineRunning.set(false);
        // Either way the process ends; a silent engine holds it at most the limit.
        QTRY_COMPARE_WITH_TIMEOUT(quitCalls, 1, 10000);
    }

    // The delegate finds its model through PhoneModel::active(), which is null once the fixture's
    // model is gone. Quitting must still work then, for example before a model has been made.
    void withoutPhoneModel()
    {
        model.reset();
        QVERIFY(!PhoneModel::active());
        AppDelegate delegate;
        bool asked = false;
        // Would refuse if it were called, so a wrongly asked question shows up twice: in the flag
        // and in the reply.
        delegate.setConfirmation([&](QWidget *) {
            asked = true;
            return false;
        });
        QCOMPARE(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::now);
        QVERIFY(!asked);
    }

    // The first request is confirmed and accepted; the second finds the delegate already
    // terminating and returns true without another question. The two together give one question
    // and one quit.
    void secondRequestWhileQuitting()
    {
        model->callState.set(QStringLiteral("active"));
        AppDelegate delegate;
        int questions = 0;
        delegate.setConfirmation([&](QWidget *) {
            ++questions;
            return true;
        });
        int quitCalls = 0;
        delegate.setQuit([&] { ++quitCalls; });
        QVERIFY(delegate.requestTermination());
        QVERIFY(delegate.requestTermination());
        QTRY_COMPARE(quitCalls, 1);
        QCOMPARE(questions, 1);
    }

    // A request made from inside the question is refused without asking again. Were it to ask, the
    // lambda would call itself without end.
    void requestWhileAsking()
    {
        model->callState.set(QStringLiteral("active"));
        AppDelegate delegate;
        int questions = 0;
        // Starts as true so that the false checked at the end can only come from the nested
        // request, which proves both that it ran and that it was refused.
        bool inner = true;
        delegate.setConfirmation([&](QWidget *) {
            ++questions;
            // The window is closed again while the alert is up.
            inner = delegate.requestTermination();
            return false;
        });
        QVERIFY(!delegate.requestTermination());
        QCOMPARE(questions, 1);
        QVERIFY(!inner);
        QVERIFY(!stopSent());
    }

    // Unsaved form data is present in each row, so the reason alone decides: the user and an
    // update are asked, a signal from the desktop is not.
    void theEntryPointReachesTheQuitPath_data()
    {
        QTest::addColumn<Termination::Reason>("reason");
        QTest::addColumn<bool>("asked");
        QTest::newRow("the user") << Termination::Reason::user << true;
        QTest::newRow("an update's restart") << Termination::Reason::update << true;
        QTest::newRow("the desktop's signal") << Termination::Reason::signal << false;
    }

    // Follows the registration through its whole life: request() returns false with no handler,
    // reaches the delegate once it is set, and returns false again after the delegate is
    // destroyed.
    void theEntryPointReachesTheQuitPath()
    {
        QFETCH(Termination::Reason, reason);
        QFETCH(bool, asked);
        model->formDirty.set(true);
        {
            // Nobody to ask yet: nothing ends.
            QVERIFY(!Termination::request(reason));
            // Held by pointer so that it can be destroyed in the middle of the test, while
            // Termination still has it registered.
            auto delegate = std::make_unique<AppDelegate>();
            int questions = 0;
            delegate->setConfirmation([&](QWidget *) {
                ++questions;
                return true;
            });
            int quitCalls = 0;
            delegate->setQuit([&] { ++quitCalls; });
            // Termination gets a plain pointer and does not own the delegate, which is why the
            // delegate has to withdraw itself when it is destroyed.
            Termination::setHandler(delegate.get());
            QVERIFY(Termination::request(reason));
            QCOMPARE(questions, asked ? 1 : 0);
            QTRY_COMPARE(quitCalls, 1);
            QVERIFY(stopSent());
            // A handler that goes takes its registration with it.
            delegate.reset();
            QVERIFY(!Termination::handler());
        }
        // With the delegate gone the request must be turned down, not sent to a destroyed object.
        QVERIFY(!Termination::request(reason));
    }

    void signalWhileAsking()
    {
        // The desktop logs out while the question is open: it does not wait for an answer.
        model->callState.set(QStringLiteral("active"));
        AppDelegate delegate;
        // Starts as false, the reverse of requestWhileAsking(), because here the nested request is
        // expected to be accepted.
        bool inner = false;
        delegate.setConfirmation([&](QWidget *) {
            // The reason makes the difference: a nested request from the user is refused while the
            // question is open, one from a signal goes through at once.
            inner = delegate.requestTermination(nullptr, Termination::Reason::signal);
            return false;
        });
        int quitCalls = 0;
        delegate.setQuit([&] { ++quitCalls; });
        // The question itself answers false, yet the outer request returns true, because the
        // signal has already decided the matter. Both calls accept, and still quit is called once.
        QVERIFY(delegate.requestTermination());
        QVERIFY(inner);
        QVERIFY(stopSent());
        QTRY_COMPARE(quitCalls, 1);
    }

    // Sets no confirmation, so the delegate opens its real message box. This covers the part
    // signalWhileAsking() skips: the box has to be closed by the delegate, since no button is
    // pressed.
    void signalClosesTheOpenQuestion()
    {
        model->callState.set(QStringLiteral("active"));
        AppDelegate delegate;
        int quitCalls = 0;
        delegate.setQuit([&] { ++quitCalls; });
        // Declared after the delegate and so destroyed before it; the callback's reference to the
        // delegate stays valid as long as the handlers are installed.
        TerminationSignals handlers([&](int) { delegate.requestTermination(nullptr, Termination::Reason::signal); });
        QVERIFY(handlers.isInstalled());
        // The standard dialog is up when the signal arrives; nobody answers it.
        QTimer::singleShot(0, [] {
            // requestTermination() below blocks in the dialog's own event loop, and this timer,
            // queued beforehand, fires inside that loop. That is why the box is already the active
            // modal widget here.
            QVERIFY(qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
            ::raise(SIGTERM);
        });
        // Returns only once the dialog has closed, and returns true although nobody chose
        // "Cerrar".
        QVERIFY(delegate.requestTermination());
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(stopSent());
        QTRY_COMPARE(quitCalls, 1);
    }

    void terminationSignals()
    {
        // The handlers found before are put back afterwards.
        struct sigaction before = {};
        // Ignoring the signals gives the test a known earlier handler to look for afterwards. It
        // also keeps the raised signals from ending the test process if the handlers were not
        // installed.
        before.sa_handler = SIG_IGN;
        sigemptyset(&before.sa_mask);
        // Keeps the test process's own handlers, SIGTERM's at index 0 and SIGINT's at 1, to put
        // them back at the end.
        struct sigaction saved[2];
        ::sigaction(SIGTERM, &before, &saved[0]);
        ::sigaction(SIGINT, &before, &saved[1]);
        {
            // Declared before the handlers, so the list outlives the callback that appends to it.
            QList<int> received;
            TerminationSignals handlers([&](int signal) { received << signal; });
            QVERIFY(handlers.isInstalled());
            ::raise(SIGTERM);
            ::raise(SIGINT);
            // The process lives on; the main thread hears of both.
            QTRY_COMPARE(received, (QList<int>{SIGTERM, SIGINT}));
        }
        // The handlers object has just gone out of scope. Passing no new action to sigaction()
        // only reads the current one, which must again be the SIG_IGN set above.
        for (const int signal : {SIGTERM, SIGINT}) {
            struct sigaction now = {};
            ::sigaction(signal, nullptr, &now);
            QVERIFY(now.sa_handler == SIG_IGN);
        }
        ::sigaction(SIGTERM, &saved[0], nullptr);
        ::sigaction(SIGINT, &saved[1], nullptr);
    }

    void confirmationBox()
    {
        // Without a parent nobody else deletes the box, so the test owns it. The box is never
        // shown; its properties are read directly.
        std::unique_ptr<QMessageBox> box(AppDelegate::confirmationBox(nullptr));
        QCOMPARE(box->text(), QStringLiteral("¿Cerrar Tarnel?"));
        QCOMPARE(box->informativeText(),
            QStringLiteral("Se terminará la llamada y se perderán los cambios del formulario que no hayas guardado."));
        // Added in this order: "Volver", then "Cerrar"; "Volver" answers Return and Escape.
        QStringList texts;
        QAbstractButton *back = nullptr;
        QAbstractButton *close = nullptr;
        // Finds the buttons by their text, so the checks below do not depend on the order in which
        // buttons() lists them, which can vary with the platform's layout.
        for (QAbstractButton *button : box->buttons()) {
            texts << button->text();
            if (button->text() == u"Volver")
                back = button;
            if (button->text() == u"Cerrar")
                close = button;
        }
        QCOMPARE(texts.size(), 2);
        // Must come before the role checks, which use both pointers.
        QVERIFY(back && close);
        QCOMPARE(box->buttonRole(back), QMessageBox::RejectRole);
        QCOMPARE(box->buttonRole(close), QMessageBox::AcceptRole);
        // defaultButton() returns a QPushButton pointer, while QCOMPARE needs both sides to have
        // the same type, hence the cast.
        QCOMPARE(static_cast<QAbstractButton *>(box->defaultButton()), back);
        QCOMPARE(box->escapeButton(), back);
        QCOMPARE(box->icon(), QMessageBox::Warning);
    }

    void realDialogAnswers_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("quits");
        QTest::newRow("Volver") << "Volver" << false;
        QTest::newRow("Cerrar") << "Cerrar" << true;
    }

    void realDialogAnswers()
    {
        QFETCH(QString, button);
        QFETCH(bool, quits);
        model->callState.set(QStringLiteral("active"));
        AppDelegate delegate;
        // Does nothing on purpose: the "Cerrar" row is accepted, and a real quit would end the
        // test's own application.
        delegate.setQuit([] {});
        // Answers the standard dialog once it is up.
        QTimer::singleShot(0, [button] {
            // Runs inside the dialog's event loop, as the request below does not return until the
            // box is answered. The click closes the box and so decides what that request returns.
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            for (QAbstractButton *candidate : box->buttons()) {
                if (candidate->text() == button)
                    candidate->click();
            }
        });
        QCOMPARE(delegate.requestTermination(), quits);
    }

    // Closing the real window in a call asks first: the default answer «Volver» holds the keys and wears the ring that
    // shows it, as after a Tab.
    void theDefaultAnswerShowsItsRing()
    {
        model->callState.set(QStringLiteral("active"));
        AppDelegate delegate;
        delegate.setQuit([] {});
        PhoneWindow phoneWindow(*model, model->pbx());
        // Gives the window a plain dialog wherever it would build its audio check.
        phoneWindow.setAudioCheckFactory([](QWidget *parent) { return new QDialog(parent); });
        // The guard passes the delegate's answer on: false keeps the window open. The window is
        // also handed over as the parent for the question.
        phoneWindow.setCloseGuard([&] { return delegate.requestTermination(&phoneWindow); });
        phoneWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&phoneWindow));
        QString ringed;
        QString focused;
        // Limits the wait for the ring to 10 seconds. After that the box is answered anyway with
        // the texts left empty, so the test fails on a comparison instead of hanging in the
        // dialog.
        QDeadlineTimer deadline(10000);
        // A std::function, because the lambda has to name itself to be scheduled again. It polls
        // every 10 ms: first until the box is up, then until the ring has a target. It is captured
        // by reference and stays alive because close() below blocks until the polling is over.
        std::function<void()> look = [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            auto *ring = box ? box->findChild<FocusRing *>() : nullptr;
            if (!box) {
                QTimer::singleShot(10, look);
                return;
            }
            if ((!ring || !ring->target()) && !deadline.hasExpired()) {
                QTimer::singleShot(10, look);
                return;
            }
            if (ring && ring->target())
                ringed = qobject_cast<QAbstractButton *>(ring->target())->text();
            // Read before the click, as the focus leaves the button once the box closes.
            if (QWidget *now = QApplication::focusWidget(); auto *button = qobject_cast<QAbstractButton *>(now))
                focused = button->text();
            // Ends the dialog's event loop with the default answer, which lets close() return.
            box->defaultButton()->click();
        };
        QTimer::singleShot(0, look);
        QVERIFY(!phoneWindow.close());
        QCOMPARE(focused, QStringLiteral("Volver"));
        QCOMPARE(ringed, QStringLiteral("Volver"));
        QVERIFY(!stopSent());
    }

    void windowCloseGoesThroughTheGuard()
    {
        QMainWindow window;
        model->callState.set(QStringLiteral("active"));
        AppDelegate delegate;
        delegate.setConfirmation([](QWidget *) { return false; });
        delegate.setQuit([] {});
        PhoneWindow phoneWindow(*model, model->pbx());
        // This guard always returns false, even if the delegate were to accept: the window is
        // never closed directly, and the program ends only through the delegate's quit callback.
        phoneWindow.setCloseGuard([&] {
            delegate.requestTermination(&phoneWindow);
            return false;
        });
        phoneWindow.show();
        QVERIFY(!phoneWindow.close());
        QVERIFY(phoneWindow.isVisible());
        QVERIFY(!stopSent());
    }

    // "Llamar" needs a registered line and no call; "Contestar" needs an incoming call; "Colgar"
    // needs any call at all. The last row shows that losing the registration during a call must
    // not take away the means to hang up.
    void callMenu_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<QString>("callState");
        QTest::addColumn<bool>("call");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("hangup");
        QTest::newRow("not registered") << false << "idle" << false << false << false;
        QTest::newRow("registered, idle") << true << "idle" << true << false << false;
        QTest::newRow("incoming") << true << "incoming" << false << true << true;
        QTest::newRow("dialing") << true << "dialing" << false << false << true;
        QTest::newRow("ringing") << true << "ringing" << false << false << true;
        QTest::newRow("active") << true << "active" << false << false << true;
        QTest::newRow("active, line lost") << false << "active" << false << false << true;
    }

    void callMenu()
    {
        QFETCH(bool, registered);
        QFETCH(QString, callState);
        QFETCH(bool, call);
        QFETCH(bool, answer);
        QFETCH(bool, hangup);
        QMainWindow window;
        // Built before the state is set, so the checks below cover the actions following the
        // model's changes, not just their starting values. The callbacks stay empty as nothing is
        // triggered.
        AppCommands commands(window, *model, {});
        model->registered.set(registered);
        model->callState.set(callState);
        QCOMPARE(commands.callAction()->isEnabled(), call);
        QCOMPARE(commands.answerAction()->isEnabled(), answer);
        QCOMPARE(commands.hangupAction()->isEnabled(), hangup);
    }

    void menus()
    {
        QMainWindow window;
        int updates = 0;
        int captures = 0;
        int quits = 0;
        // The callbacks are given by position: updates, capture, quit.
        AppCommands commands(window, *model, {[&] { ++updates; }, [&] { ++captures; }, [&] { ++quits; }});
        QStringList items;
        // Joins text and shortcut, as in "Llamar=Ctrl+Return", so one comparison covers names,
        // keys and order. PortableText keeps the key names the same on each platform and in each
        // language.
        for (QAction *action : commands.callMenu()->actions())
            items << action->text() + u'=' + action->shortcut().toString(QKeySequence::PortableText);
        QCOMPARE(items, (QStringList{"Llamar=Ctrl+Return", "Contestar=Ctrl+Shift+A", "Colgar=Ctrl+Shift+H"}));
        QCOMPARE(commands.callMenu()->title(), QStringLiteral("Llamada"));
        QCOMPARE(commands.updatesAction()->text(), QStringLiteral("Buscar actualizaciones…"));
        QVERIFY(commands.updatesAction()->isEnabled());
        QCOMPARE(commands.captureAction()->text(), QStringLiteral("Guardar captura de la ventana…"));
        QCOMPARE(commands.quitAction()->shortcut(), QKeySequence(QKeySequence::Quit));
        commands.updatesAction()->trigger();
        commands.captureAction()->trigger();
        commands.quitAction()->trigger();
        QCOMPARE(updates, 1);
        QCOMPARE(captures, 1);
        QCOMPARE(quits, 1);
    }

    void menuActionsCallTheModel()
    {
        QMainWindow window;
        AppCommands commands(window, *model, {});
        // Brings an incoming call in through the model's own entry for call events instead of
        // setting callState, so the model knows the call "c1" that is to be answered.
        model->receive(QStringLiteral("incoming"), QStringLiteral("sip:3001@pbx.test"), QStringLiteral("c1"), 0);
        // trigger() does nothing on a disabled action, so this check tells a disabled item from
        // one that is not connected.
        QVERIFY(commands.answerAction()->isEnabled());
        commands.answerAction()->trigger();
        QVERIFY(env.engine->commandTexts().contains(QStringLiteral("2:")));
    }
};

// QTEST_MAIN creates a QApplication, which the windows, dialogs and actions above need.
QTEST_MAIN(TestQuit)
#include "tst_quit.moc"
