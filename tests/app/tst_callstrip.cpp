/*
 * Drives the in-call strip through a phone model and reads back what it shows. The static
 * functions for visibility, status and elapsed time are checked alone through data tables; the
 * later tests build a real strip on a model taken from the shared environment. A test sets model
 * fields such as the section and call state, builds the strip, then compares its texts, buttons
 * and timers, or the commands that env.engine recorded. Where the model changes after the strip is
 * built, phonetest::settle() has to run before the strip's new text or timers are read.
 */
#include "app/callstrip.h"
#include "app/ringinganimations.h"
#include "chromefixture.h"

#include <QDateTime>
#include <QTest>

using namespace tarnel;
using namespace chrometest;

// Lets a data table hold a pointer to a theme colour. Rows keep the address of a PBXTheme colour,
// and the test dereferences it when it compares.
Q_DECLARE_METATYPE(const ThemeColor *)

class TestCallStrip : public QObject {
    Q_OBJECT
private:
    // Shared by the whole class and reset in init(), because tests compare the complete list of
    // engine commands and must not see those of an earlier test.
    phonetest::Environment env;

private Q_SLOTS:
    void init() { env.reset(); }
    // Reduce motion is global state. A failed check returns from its test at once, so the reset
    // belongs here, where it runs after failures too.
    void cleanup() { PBXTheme::setReduceMotion(false); }

    // The strip is wanted when there is a call and the current section is not the phone page. A
    // section without a special meaning, like "other", counts as elsewhere.
    void wanted_data()
    {
        QTest::addColumn<QString>("callState");
        QTest::addColumn<QString>("section");
        QTest::addColumn<bool>("wanted");
        QTest::newRow("idle elsewhere") << "idle"
                                        << "history" << false;
        QTest::newRow("ringing elsewhere") << "incoming"
                                           << "history" << true;
        QTest::newRow("call on an unlisted section") << "active"
                                                     << "other" << true;
        QTest::newRow("call on the phone page") << "active"
                                                << "phone" << false;
        QTest::newRow("dialing on the phone page") << "dialing"
                                                   << "phone" << false;
    }

    void wanted()
    {
        QFETCH(QString, callState);
        QFETCH(QString, section);
        QFETCH(bool, wanted);
        auto phone = env.model();
        phone->callState.set(callState);
        phone->section.set(section);
        // The decision needs just the model, so it can be taken before a strip exists.
        QCOMPARE(CallStrip::wanted(*phone), wanted);
    }

    void statusText_data()
    {
        QTest::addColumn<QString>("callState");
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("text");
        QTest::newRow("incoming") << "incoming" << false << "Llamada entrante";
        QTest::newRow("active") << "active" << false << "En llamada";
        // Being held wins over the call state: "active" alone reads "En llamada", but "active"
        // with held set reads "En espera".
        QTest::newRow("held") << "active" << true << "En espera";
        QTest::newRow("dialing") << "dialing" << false << "Llamando";
        // "ringing" is the outgoing call sounding at the other end, so it shares its text with
        // "dialing"; a call ringing here is "incoming".
        QTest::newRow("ringing out") << "ringing" << false << "Llamando";
    }

    void statusText()
    {
        QFETCH(QString, callState);
        QFETCH(bool, held);
        QFETCH(QString, text);
        QCOMPARE(CallStrip::statusText(callState, held), text);
    }

    void elapsedText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << qint64(0) << "0:00";
        QTest::newRow("seconds") << qint64(9) << "0:09";
        // 247 seconds are 4 × 60 + 7. Minutes are not padded until there is an hour before them:
        // 3847 seconds, an hour more, give "1:04:07".
        QTest::newRow("minutes") << qint64(247) << "4:07";
        QTest::newRow("just under an hour") << qint64(3599) << "59:59";
        QTest::newRow("an hour") << qint64(3600) << "1:00:00";
        QTest::newRow("past an hour") << qint64(3847) << "1:04:07";
        QTest::newRow("long call") << qint64(36000 + 61) << "10:01:01";
        // A start time ahead of the local clock gives a negative count, which is shown as zero.
        QTest::newRow("clock behind") << qint64(-5) << "0:00";
    }

    void elapsedText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(CallStrip::elapsedText(seconds), text);
    }

    void stripForEachCall_data()
    {
        QTest::addColumn<QString>("callState");
        QTest::addColumn<bool>("held");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("colleague");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("counter");
        QTest::addColumn<QString>("action");
        QTest::addColumn<const ThemeColor *>("colour");
        QTest::addColumn<bool>("pulse");
        // The title is the user part of the SIP address, here with its plus sign. Only this
        // incoming row expects the answer button, its own colour and the pulse.
        QTest::newRow("incoming") << "incoming" << false << "sip:+573001234567@pbx.test" << false << false
                                  << "Llamada entrante"
                                  << "+573001234567"
                                  << "" << false << "Contestar" << &PBXTheme::ok << true;
        QTest::newRow("outgoing") << "ringing" << false << "sip:3001@pbx.test" << false << false << "Llamando"
                                  << "3001"
                                  << "" << false << "Colgar" << &PBXTheme::accent << false;
        // The extension 201 is found in agentNames, so the name becomes the title and the number
        // moves to the extension text.
        QTest::newRow("colleague answered") << "active" << false << "sip:201@pbx.test" << true << true << "En llamada"
                                            << "Laura Gómez"
                                            << "Ext. 201" << true << "Colgar" << &PBXTheme::accent << false;
        QTest::newRow("held") << "active" << true << "sip:3001@pbx.test" << false << true << "En espera"
                              << "3001"
                              << "" << true << "Colgar" << &PBXTheme::accent << false;
        // "reception" has no digits to show as a number, so the title stays empty while the
        // counter and the button work as in other calls.
        QTest::newRow("peer without digits")
            << "active" << false << "sip:reception@pbx.test" << false << true << "En llamada"
            << ""
            << "" << true << "Colgar" << &PBXTheme::accent << false;
    }

    void stripForEachCall()
    {
        QFETCH(QString, callState);
        QFETCH(bool, held);
        QFETCH(QString, peer);
        QFETCH(bool, colleague);
        QFETCH(bool, answered);
        QFETCH(QString, status);
        QFETCH(QString, title);
        QFETCH(QString, extension);
        QFETCH(bool, counter);
        QFETCH(QString, action);
        QFETCH(const ThemeColor *, colour);
        QFETCH(bool, pulse);
        auto phone = env.model();
        // Everything is set on the model before the strip is built, so this test checks the state
        // the strip takes up on construction, with no settling needed.
        if (colleague)
            phone->agentNames.set({{QStringLiteral("201"), QStringLiteral("Laura Gómez")}});
        phone->section.set(QStringLiteral("history"));
        phone->peer.set(peer);
        phone->held.set(held);
        // Without a start time the counter text is empty, even though the strip shows a call.
        if (answered)
            phone->startedAt.set(QDateTime::currentDateTimeUtc().addSecs(-247));
        phone->callState.set(callState);

        CallStrip strip(*phone);
        strip.resize(900, strip.sizeHint().height());
        strip.show();
        QCOMPARE(strip.status(), status);
        QCOMPARE(strip.title(), title);
        QCOMPARE(strip.extension(), extension);
        QCOMPARE(!strip.counter().isEmpty(), counter);
        if (counter) {
            // The call began 247 seconds ago, so the counter starts at 4:07. Comparing just "4:0"
            // leaves a slow run until 4:09 before the check fails.
            QVERIFY(strip.counter().startsWith(QStringLiteral("4:0")));
            QVERIFY(strip.isCounting());
        }
        QCOMPARE(strip.actionButton()->text(), action);
        QVERIFY(strip.actionButton()->color() == *colour);
        QCOMPARE(strip.showsPulse(), pulse);
        // Ticking matches the pulse here because the strip has been shown; a hidden strip has a
        // pulse that does not tick.
        QCOMPARE(strip.isPulseTicking(), pulse);
        QCOMPARE(strip.openPhoneButton()->text(), QStringLiteral("Abrir teléfono"));
    }

    void answerAndHangUp()
    {
        auto phone = env.model();
        phone->section.set(QStringLiteral("callbacks"));
        phone->callState.set(QStringLiteral("incoming"));
        CallStrip strip(*phone);
        strip.show();

        QTest::mouseClick(strip.actionButton(), Qt::LeftButton);
        // The list holds all commands since the reset, so it also proves that one click sent one
        // command. Answering is recorded as "2:" and hanging up, below, as "3:".
        QCOMPARE(env.engine->commandTexts(), QStringList{QStringLiteral("2:")});

        phone->callState.set(QStringLiteral("active"));
        // The same button serves both actions, so the strip must take in the new state before the
        // second click, or that click would not test hanging up.
        phonetest::settle();
        QCOMPARE(strip.actionButton()->text(), QStringLiteral("Colgar"));
        QTest::mouseClick(strip.actionButton(), Qt::LeftButton);
        QCOMPARE(env.engine->commandTexts(), (QStringList{QStringLiteral("2:"), QStringLiteral("3:")}));
    }

    void lateAnswerDoesNothing()
    {
        auto phone = env.model();
        phone->section.set(QStringLiteral("callbacks"));
        phone->callState.set(QStringLiteral("incoming"));
        CallStrip strip(*phone);
        strip.show();
        // The caller hangs up while the pointer is on its way: the model refuses the answer.
        phone->answer();
        // Drops what the first answer, given while the call was still ringing, may have recorded.
        // The check below then sees just the attempt made when idle.
        env.engine->commands.clear();
        phone->callState.set(QStringLiteral("idle"));
        phone->answer();
        QVERIFY(env.engine->commands.isEmpty());
    }

    void hangUpOpensTheGateWhenTheCallMustBeTypified()
    {
        auto phone = env.model();
        signIn(phone->pbx(), {QStringLiteral("appointments.read"), QStringLiteral("appointments.book")},
            {QStringLiteral("appointments")});
        phone->section.set(QStringLiteral("history"));
        phone->pbxCallID.set(QStringLiteral("c-77"));
        phone->callState.set(QStringLiteral("active"));
        // A precondition: if the model did not demand typifying for this sign-in and call id, the
        // click would be a plain hang-up and the gate would go untested.
        QVERIFY(phone->mustTypifyBeforeHangup());
        CallStrip strip(*phone);
        strip.show();

        QTest::mouseClick(strip.actionButton(), Qt::LeftButton);
        // The call goes on: the click sends nothing to the engine, but opens the gate and moves to
        // the phone page, where the strip is no longer wanted.
        QVERIFY(env.engine->commands.isEmpty());
        QVERIFY(phone->hangupGateOpen.get());
        QCOMPARE(phone->section.get(), QStringLiteral("phone"));
        QVERIFY(!CallStrip::wanted(*phone));
    }

    void openPhone()
    {
        auto phone = env.model();
        phone->section.set(QStringLiteral("reports"));
        phone->callState.set(QStringLiteral("dialing"));
        CallStrip strip(*phone);
        strip.show();
        QTest::mouseClick(strip.openPhoneButton(), Qt::LeftButton);
        QCOMPARE(phone->section.get(), QStringLiteral("phone"));
        // Opening the phone page is pure navigation and must leave the ringing or running call
        // alone.
        QVERIFY(env.engine->commands.isEmpty());
    }

    void timersRunOnlyWhileShown()
    {
        auto phone = env.model();
        phone->section.set(QStringLiteral("history"));
        phone->callState.set(QStringLiteral("incoming"));
        CallStrip strip(*phone);
        // showsPulse() follows the call and isPulseTicking() the timer, so before the first show
        // the former is true and the latter false.
        QVERIFY(strip.showsPulse());
        QVERIFY(!strip.isPulseTicking());
        strip.show();
        QVERIFY(strip.isPulseTicking());
        // The rings are drawn at half size, centred on the icon they surround.
        QCOMPARE(strip.pulse()->scale(), 0.5);
        QCOMPARE(strip.pulse()->geometry().center(), strip.icon()->geometry().center());
        QVERIFY(strip.pulse()->geometry().contains(strip.icon()->geometry()));

        // Reduce motion: the rings hold still.
        PBXTheme::setReduceMotion(true);
        // Reduce motion stops the timer but keeps the rings on the strip, so showsPulse() stays
        // true.
        QVERIFY(strip.showsPulse());
        QVERIFY(!strip.isPulseTicking());
        PBXTheme::setReduceMotion(false);
        QVERIFY(strip.isPulseTicking());

        strip.hide();
        QVERIFY(!strip.isPulseTicking());
        strip.show();
        strip.showMinimized();
        QVERIFY(!strip.isPulseTicking());
        strip.showNormal();
        QVERIFY(strip.isPulseTicking());

        // The start time goes in before the state, so the strip finds it when it turns to the
        // active call and can start counting.
        phone->startedAt.set(QDateTime::currentDateTimeUtc());
        phone->callState.set(QStringLiteral("active"));
        phonetest::settle();
        QVERIFY(!strip.isPulseTicking());
        QVERIFY(strip.isCounting());
        strip.hide();
        QVERIFY(!strip.isCounting());
        strip.show();
        QVERIFY(strip.isCounting());
        // Minimised, the strip stays "visible" but nobody sees the clock: it stops, and shows the time at once when
        // the window is back.
        strip.showMinimized();
        QVERIFY(!strip.isCounting());
        strip.showNormal();
        QVERIFY(strip.isCounting());

        phone->callState.set(QStringLiteral("idle"));
        phonetest::settle();
        // The strip is still on screen here, so it is the end of the call, not hiding, that stops
        // the counter.
        QVERIFY(!strip.isCounting());
    }
};

QTEST_MAIN(TestCallStrip)
#include "tst_callstrip.moc"
