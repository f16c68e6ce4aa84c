// The call panel's rules against a phone model with a fake engine: status text and colours, title, hint, number
// line, keypad, the agents the pickers offer and the control row with its enable table.

#include "softphone/panelfixture.h"
#include "softphone/websoftphoneview.h"

#include <QTest>

#include <functional>

using namespace tarnel;
using namespace phonetest;
using namespace paneltest;

namespace {

// One available and one busy colleague, both of which the pickers keep, so a linked call that uses
// this list has someone to consult or transfer to.
const QList<PBXAgent> colleagues{
    agent(QStringLiteral("a1"), QStringLiteral("Ana"), QStringLiteral("1002"), QStringLiteral("available")),
    agent(QStringLiteral("a2"), QStringLiteral("Luis"), QStringLiteral("1003"), QStringLiteral("busy")),
};

// The controls as "caption" texts and a mask of enabled ("1") and disabled ("0") controls.
QStringList captions(const QList<WebSoftphoneView::Control> &row)
{
    QStringList texts;
    for (const auto &control : row)
        texts << control.caption;
    return texts;
}

// One character per control, in row order, so a mask lines up with the captions list: "10001" for
// five controls means that only the first and the last can be pressed. The flag is inverted,
// because a control stores disabled while the mask shows enabled.
QString enabledMask(const QList<WebSoftphoneView::Control> &row)
{
    QString mask;
    for (const auto &control : row)
        mask += control.disabled ? u'0' : u'1';
    return mask;
}

} // namespace

// Each test has a twin ending in _data that fills a table, and Qt Test runs the test once per row.
// A row mostly carries a Setup, a function that brings a fresh model into the state under test.
// The test applies it and passes the model to static functions of WebSoftphoneView, so the rules
// are checked without building the panel.
class TestSoftphoneRules : public QObject {
    Q_OBJECT

private:
    // Shared by all the tests and rows of this class, so anything left in it would leak from one
    // row into the next without the reset in init().
    Environment env;

private Q_SLOTS:
    // Qt Test calls this before every test function, and again before every data row.
    void init() { env.reset(); }

    // Text, colour and tint are separate columns because they don't follow the same conditions:
    // two rows can share a text and still differ in colour. The rows pair each call state with a
    // registered and an unregistered line where that matters.
    void status_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("tint");

        QTest::newRow("idle, engine stopped") << inState(QStringLiteral("idle"), false) << "Desconectado"
                                              << "muted"
                                              << "dimBG";
        // With the engine running but the line not registered, the pill repeats the model's
        // registration text as it stands instead of "Desconectado". The colours stay those of the
        // stopped engine.
        QTest::newRow("idle, engine running, not registered") << inState(QStringLiteral("idle"), false,
            [](PhoneModel &m) {
                m.engineRunning.set(true);
                m.registration.set(QStringLiteral("Registrando…"));
            }) << "Registrando…"
                                                              << "muted"
                                                              << "dimBG";
        QTest::newRow("idle, registered") << inState(QStringLiteral("idle")) << "Disponible"
                                          << "ok"
                                          << "okBG";
        QTest::newRow("dialing") << inState(QStringLiteral("dialing")) << "Llamando"
                                 << "ok"
                                 << "okBG";
        QTest::newRow("ringing") << inState(QStringLiteral("ringing")) << "Llamando"
                                 << "ok"
                                 << "okBG";
        // Registration doesn't change the text of a call in progress, only its colour: the same
        // state is "ok" on a registered line and "info" here.
        QTest::newRow("dialing on an unregistered line") << inState(QStringLiteral("dialing"), false) << "Llamando"
                                                         << "info"
                                                         << "infoBG";
        QTest::newRow("incoming") << inState(QStringLiteral("incoming")) << "Llamada entrante"
                                  << "warn"
                                  << "warnBG";
        QTest::newRow("active") << inState(QStringLiteral("active")) << "En llamada"
                                << "ok"
                                << "okBG";
        // Hold takes precedence over the plain active state in both text and colour: "En llamada"
        // with "ok" becomes "En espera" with "warn".
        QTest::newRow("active, held") << inState(
            QStringLiteral("active"), true, [](PhoneModel &m) { m.held.set(true); })
                                      << "En espera"
                                      << "warn"
                                      << "warnBG";
        // Hold also takes precedence over registration, so the colour stays "warn" and doesn't
        // drop to "info" as it does for an unregistered dialing call.
        QTest::newRow("held on an unregistered line")
            << inState(QStringLiteral("active"), false, [](PhoneModel &m) { m.held.set(true); }) << "En espera"
            << "warn"
            << "warnBG";
        // A state the panel doesn't know gets the text idle would have, here "Disponible" since
        // the line is registered.
        QTest::newRow("unknown state, registered") << inState(QStringLiteral("parked"), true) << "Disponible"
                                                   << "ok"
                                                   << "okBG";
        // The text again matches idle, but the colour doesn't: an unregistered idle phone is
        // "muted" with "dimBG", whereas any other state without a rule of its own, such as this
        // one, falls to "info" with "infoBG".
        QTest::newRow("unknown state, engine stopped") << inState(QStringLiteral("parked"), false) << "Desconectado"
                                                       << "info"
                                                       << "infoBG";
    }

    void status()
    {
        QFETCH(Setup, setup);
        auto model = env.model(false);
        setup(*model);
        // QTEST compares the value with the named column of the current row, so the expected
        // values need no QFETCH of their own.
        QTEST(WebSoftphoneView::status(*model), "text");
        QTEST(tokenName(WebSoftphoneView::statusColor(*model)), "colour");
        QTEST(tokenName(WebSoftphoneView::pillTint(*model)), "tint");
    }

    void header_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("text");
        QTest::newRow("extension") << "2001"
                                   << "Ext 2001 · este dispositivo";
        QTest::newRow("no user name") << ""
                                      << "Ext — · este dispositivo";
    }

    void header()
    {
        QFETCH(QString, username);
        auto model = env.model(false);
        // The user name is changed on a copy of the line, and the whole profile is then set in the
        // model. An empty name must give a dash, "Ext —", and not a gap in the header.
        SIPProfile line = manualLine();
        line.username = username;
        model->profile.set(line);
        QTEST(WebSoftphoneView::headerText(*model), "text");
    }

    // While idle, title and hint depend on whether something is typed. In a call the title names
    // the other party and the hint is empty.
    void titleAndHint_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("hint");

        QTest::newRow("idle, nothing typed") << inState(QStringLiteral("idle")) << "¿A quién llamamos?"
                                             << "Marca una extensión o un número";
        QTest::newRow("idle, number typed")
            << inState(QStringLiteral("idle"), true, [](PhoneModel &m) { m.setDial(QStringLiteral("3001")); })
            << "Listo para llamar"
            << "Pulsa Llamar o Intro para marcar";
        // The row sets no peer itself, so the expected number is the one inState supplies for a
        // call.
        QTest::newRow("a caller") << inState(QStringLiteral("active")) << "3001234567"
                                  << "";
        QTest::newRow("a colleague by extension") << inState(QStringLiteral("incoming"), true,
            [](PhoneModel &m) {
                m.agentNames.set({{QStringLiteral("1002"), QStringLiteral("Ana Pérez")}});
                m.peer.set(QStringLiteral("sip:1002@sip.provider.test"));
            }) << "Ana Pérez"
                                                  << "";
        // With no digits in the user part there is no number to show or look up, so the title
        // falls back to the complete address.
        QTest::newRow("a peer without digits") << inState(QStringLiteral("ringing"), true,
            [](PhoneModel &m) { m.peer.set(QStringLiteral("sip:anonymous@sip.provider.test")); })
                                               << "sip:anonymous@sip.provider.test"
                                               << "";
    }

    void titleAndHint()
    {
        QFETCH(Setup, setup);
        auto model = env.model(false);
        setup(*model);
        QTEST(WebSoftphoneView::title(*model), "title");
        QTEST(WebSoftphoneView::hint(*model), "hint");
    }

    // The rows sit on both sides of each size step: 8 characters still get 44, 9 and 12 get 34,
    // and 13 get 24. Moving a limit by one character breaks a row.
    void numberLine_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<int>("kind");
        // Qt Test requires the streamed type to match the column's, hence qreal(44) in the rows
        // and not a plain 44.
        QTest::addColumn<qreal>("size");

        // The kinds are kept as int, matching the int column, so the test casts the panel's answer
        // the same way before comparing.
        const int clock = int(WebSoftphoneView::NumberLine::clock);
        const int dots = int(WebSoftphoneView::NumberLine::dots);
        const int field = int(WebSoftphoneView::NumberLine::dialField);
        // The lambda copies only the pointer and runs later, when the row is executed. That works
        // because every caller passes a string literal, which lives as long as the program; a
        // temporary buffer would be gone by then.
        auto typed = [](const char *text) {
            return inState(QStringLiteral("idle"), true, [=](PhoneModel &m) { m.setDial(QString::fromUtf8(text)); });
        };
        QTest::newRow("empty") << typed("") << field << qreal(44);
        QTest::newRow("8 characters") << typed("12345678") << field << qreal(44);
        QTest::newRow("9 characters") << typed("123456789") << field << qreal(34);
        QTest::newRow("12 characters") << typed("123456789012") << field << qreal(34);
        QTest::newRow("13 characters") << typed("1234567890123") << field << qreal(24);
        // These 8 letters take 16 bytes in UTF-8. Counting bytes would put the text in the range
        // of 13 and more and give 24 instead of 44.
        QTest::newRow("8 accented letters count as 8") << typed("ñáéíóúüç") << field << qreal(44);
        QTest::newRow("active, answered") << inState(QStringLiteral("active")) << clock << qreal(44);
        // The clock needs a start time to count from. Without one, an active call shows the dots,
        // as a call not yet answered does.
        QTest::newRow("active, no answer time")
            << inState(QStringLiteral("active"), true, [](PhoneModel &m) { m.startedAt.set(std::nullopt); }) << dots
            << qreal(44);
        // The 13 characters would shrink the dial field to 24, but the dots are showing here, so
        // the dial text has no say and the size stays 44.
        QTest::newRow("dialing with a long dial text") << inState(QStringLiteral("dialing"), true, [](PhoneModel &m) {
            m.setDial(QStringLiteral("1234567890123"));
        }) << dots << qreal(44);
        QTest::newRow("incoming") << inState(QStringLiteral("incoming")) << dots << qreal(44);
    }

    void numberLine()
    {
        QFETCH(Setup, setup);
        QFETCH(int, kind);
        auto model = env.model(false);
        setup(*model);
        QCOMPARE(int(WebSoftphoneView::numberLine(*model)), kind);
        QTEST(WebSoftphoneView::numberLineSize(*model), "size");
    }

    // Visibility and usability are separate questions. Outside an active call the pad is shown
    // whatever showDTMF says in these rows, but its keys work only in idle, for dialling, and in
    // active, for tones.
    void keypad_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("showDTMF");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("keysEnabled");
        QTest::newRow("idle") << "idle" << false << true << true;
        QTest::newRow("dialing") << "dialing" << false << true << false;
        QTest::newRow("ringing") << "ringing" << false << true << false;
        QTest::newRow("incoming") << "incoming" << false << true << false;
        // keysEnabled isn't given showDTMF, so the keys count as enabled even while the pad is
        // closed.
        QTest::newRow("active, keypad closed") << "active" << false << false << true;
        QTest::newRow("active, keypad open") << "active" << true << true << true;
        // An unknown state keeps the pad on screen but with dead keys, like dialing or ringing.
        QTest::newRow("unknown state") << "parked" << false << true << false;
    }

    void keypad()
    {
        QFETCH(QString, state);
        QFETCH(bool, showDTMF);
        auto model = env.model(false);
        putInState(*model, state);
        QTEST(WebSoftphoneView::keypadShown(*model, showDTMF), "shown");
        QTEST(WebSoftphoneView::keysEnabled(*model), "keysEnabled");
    }

    void visibleAgents_data()
    {
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QStringList>("visible");
        QTest::newRow("none") << QStringList() << QStringList();
        // Agents get their ids from their position, so dropping positions 1 and 3 leaves "a0" and
        // "a2", in their original order. A busy colleague stays on offer.
        QTest::newRow("offline and disabled left out")
            << QStringList{"available", "offline", "busy", "disabled"} << QStringList{"a0", "a2"};
        // The state is compared exactly: different case or a trailing space makes it another text,
        // and the agent stays visible.
        QTest::newRow("only exact texts are left out")
            << QStringList{"Offline", "DISABLED", "offline "} << QStringList{"a0", "a1", "a2"};
        QTest::newRow("all unreachable") << QStringList{"offline", "disabled"} << QStringList();
    }

    void visibleAgents()
    {
        QFETCH(QStringList, states);
        auto model = env.model(false);
        QList<PBXAgent> agents;
        for (qsizetype i = 0; i < states.size(); ++i)
            agents << agent(
                QStringLiteral("a%1").arg(i), QStringLiteral("Agente %1").arg(i), QString::number(1000 + i), states[i]);
        model->pbxAgents.set(agents);
        QStringList ids;
        for (const PBXAgent &a : WebSoftphoneView::visibleAgents(*model))
            ids << a.id;
        QTEST(ids, "visible");
    }

    // The mask reads in the order of the captions. With the five usual controls that is mute,
    // hold, consult, transfer and the call or hang-up button.
    void controlRow_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QString>("enabled");

        const QStringList idle{"Silenciar", "Espera", "Consultar", "Transferir", "Llamar"};
        const QStringList call{"Silenciar", "Espera", "Consultar", "Transferir", "Colgar"};
        // Builds an active call that is linked to the platform and has colleagues. The extra setup
        // runs after linkCall so that a row can override what that put in place, such as the agent
        // list. It is captured by value because the returned Setup runs long after this call has
        // ended.
        auto linked = [](Setup more = {}) {
            return inState(QStringLiteral("active"), true, [more](PhoneModel &m) {
                linkCall(m, colleagues);
                if (more)
                    more(m);
            });
        };

        // Calling needs both a registered line and a typed number. This row lacks the first and
        // the next one lacks the second, and only the third enables the last control.
        QTest::newRow("idle, line down, number typed")
            << inState(QStringLiteral("idle"), false, [](PhoneModel &m) { m.setDial(QStringLiteral("3001")); }) << idle
            << "00000";
        QTest::newRow("idle, registered, nothing typed") << inState(QStringLiteral("idle")) << idle << "00000";
        QTest::newRow("idle, registered, number typed")
            << inState(QStringLiteral("idle"), true, [](PhoneModel &m) { m.setDial(QStringLiteral("3001")); }) << idle
            << "00001";
        QTest::newRow("dialing") << inState(QStringLiteral("dialing")) << call << "00001";
        QTest::newRow("ringing") << inState(QStringLiteral("ringing")) << call << "00001";
        // An incoming call replaces the usual five controls with a single one, so the mask has one
        // character.
        QTest::newRow("incoming: answer only")
            << inState(QStringLiteral("incoming")) << QStringList{"Contestar"} << "1";
        // Colleagues alone don't enable consult and transfer; the call must be linked too. Mute,
        // hold and hang up work without the link.
        QTest::newRow("active, not linked to the platform")
            << inState(QStringLiteral("active"), true, [](PhoneModel &m) { m.pbxAgents.set(colleagues); }) << call
            << "11001";
        QTest::newRow("active, linked, colleagues") << linked() << call << "11111";
        // The replacement list isn't empty, but visibleAgents would keep nobody from it, so
        // consult and transfer are disabled just as without a link.
        QTest::newRow("active, linked, every colleague unreachable") << linked([](PhoneModel &m) {
            m.pbxAgents.set({agent("x1", "Eva", "1004", "offline"), agent("x2", "Juan", "1005", "disabled")});
        }) << call << "11001";
        QTest::newRow("muted") << linked([](PhoneModel &m) { m.muted.set(true); })
                               << QStringList{"Silenciado", "Espera", "Consultar", "Transferir", "Colgar"} << "11111";
        QTest::newRow("held") << linked([](PhoneModel &m) { m.held.set(true); })
                              << QStringList{"Silenciar", "Retomar", "Consultar", "Transferir", "Colgar"} << "11111";
        // Each running request blocks its own control only: hold here, the second character, and
        // consult in the next row, the third.
        QTest::newRow("hold request running") << linked([](PhoneModel &m) { m.holdBusy.set(true); }) << call << "10111";
        QTest::newRow("consult being set up")
            << linked([](PhoneModel &m) { m.consultBusy.set(true); }) << call << "11011";
        // Unlike hold and consult, a running transfer request disables nothing in the row.
        QTest::newRow("transfer request running")
            << linked([](PhoneModel &m) { m.transferBusy.set(true); }) << call << "11111";
        // While a consult exists, the last control ends the consult instead of the call. Apart
        // from it only mute stays enabled.
        QTest::newRow("consult present") << linked([](PhoneModel &m) {
            m.consult.set(consultWith());
        }) << QStringList{"Silenciar", "Espera", "Consultar", "Transferir", "Terminar consulta"}
                                         << "10001";
    }

    void controlRow()
    {
        QFETCH(Setup, setup);
        auto model = env.model(false);
        setup(*model);
        const QList<WebSoftphoneView::Control> row = WebSoftphoneView::controls(*model);
        QTEST(captions(row), "captions");
        QTEST(enabledMask(row), "enabled");
    }

    void controlLooks_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("background");

        // This call isn't linked, so consult and transfer are disabled in it. Their rows still
        // expect the normal "ink" on "background", because the disabled flag is separate from the
        // colours a control carries.
        const Setup active = inState(QStringLiteral("active"));
        QTest::newRow("mute") << active << 0 << "mic"
                              << "ink"
                              << "background";
        // Switching mute on changes symbol, colour and background together; hold does the same
        // further down, with "play" in place of "pause".
        QTest::newRow("muted") << inState(QStringLiteral("active"), true, [](PhoneModel &m) { m.muted.set(true); }) << 0
                               << "mic.slash"
                               << "warn"
                               << "warnBG";
        QTest::newRow("hold") << active << 1 << "pause"
                              << "ink"
                              << "background";
        QTest::newRow("held") << inState(QStringLiteral("active"), true, [](PhoneModel &m) { m.held.set(true); }) << 1
                              << "play"
                              << "warn"
                              << "warnBG";
        QTest::newRow("consult") << active << 2 << "questionmark.bubble"
                                 << "ink"
                                 << "background";
        QTest::newRow("transfer") << active << 3 << "arrow.right.arrow.left"
                                  << "ink"
                                  << "background";
        QTest::newRow("hang up") << active << 4 << "phone.down"
                                 << "accent"
                                 << "accentBG";
        // Call and hang up share index 4, so the same slot turns from "accent" to "ok" when the
        // phone is idle.
        QTest::newRow("call") << inState(QStringLiteral("idle")) << 4 << "phone"
                              << "ok"
                              << "okBG";
        QTest::newRow("answer") << inState(QStringLiteral("incoming")) << 0 << "phone"
                                << "ok"
                                << "okBG";
    }

    void controlLooks()
    {
        QFETCH(Setup, setup);
        QFETCH(int, index);
        auto model = env.model(false);
        setup(*model);
        // at() requires a valid index, so a row must fit the length of its state's control row: 0
        // to 4 usually, but only 0 for an incoming call.
        const WebSoftphoneView::Control control = WebSoftphoneView::controls(*model).at(index);
        QTEST(control.symbol, "symbol");
        QTEST(tokenName(control.color), "colour");
        QTEST(tokenName(control.background), "background");
    }
};

// Generates main() with an application object and runs the class. The moc file has to be included
// below it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSoftphoneRules)
#include "tst_softphonerules.moc"
