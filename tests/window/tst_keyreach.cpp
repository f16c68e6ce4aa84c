// Every control a pointer can press, a keyboard reaches, in the real window: a multi-line field passes Tab on
// (the callback's note, a booking's cancellation reason), the callback detail's recorded names take their Tab turns
// where they show, and a forms company's call panel (its controls, the colleague pickers, the consult's way back, the
// pending transfer, the call strip on another page) works by keys alone during a call, the keypad taking the digits
// typed on it, while a stray key never hangs up; and a booking's action refused by the platform leaves the keys in
// its panel.

#include "app/focusring.h"
#include "app/picturetransition.h"
#include "app/sidebar.h"
#include "softphone/softphonecontrols.h"
#include "softphone/websoftphoneview.h"
#include "window/phonewindow.h"
#include "window/workspace.h"
#include "workspace/attentionspage.h"
#include "workspace/callbackdetail.h"
#include "workspace/callbacksboard.h"
#include "workspace/workspacefixture.h"

#include "appointments/bookingdetailpanel.h"
#include "ringcheck.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace tarnel;
using namespace workspacetest;

namespace {

// A bound for answers of the in-process platform on a loaded machine; the waits end as soon as the answer is in.
constexpr int kWait = 20000;

template <typename Done> bool waitFor(Done done)
{
    return QTest::qWaitFor(
        [&] {
            settle(1);
            return done();
        },
        kWait);
}

QString nameOf(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("(nothing)");
    QString name = widget->accessibleName();
    if (auto *button = qobject_cast<const QAbstractButton *>(widget); button && name.isEmpty())
        name = button->text();
    return name.isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : name;
}

QJsonObject callbackRequest(const QString &id, const QString &createdAt, bool named)
{
    QJsonObject call{
        {"id", id}, {"from", "3001234567"}, {"to", "1001"}, {"direction", "inbound"}, {"createdAt", createdAt}};
    if (named)
        call.insert("callbackNameAudio", id + QStringLiteral(".wav"));
    return {{"call", call}, {"attempts", QJsonArray()}};
}

QJsonObject outboundCall()
{
    return {{"id", "o1"}, {"direction", "outbound"}, {"from", "1001"}, {"to", "3001234567"}, {"state", "ended"},
        {"createdAt", "2025-03-01T12:00:00Z"}, {"endedAt", "2025-03-01T12:01:00Z"},
        {"answeredAt", "2025-03-01T12:00:05Z"}};
}

QJsonObject bookingJson()
{
    return {{"id", "b1"}, {"patientId", "pa1"}, {"patientName", "Lucía Gómez"}, {"document", "CC 123"},
        {"doctorName", "Dra. Ruiz"}, {"specialty", "Medicina general"}, {"site", "Sede Norte"},
        {"startsAt", "2030-03-20T14:00:00Z"}, {"endsAt", "2030-03-20T14:20:00Z"}, {"status", "scheduled"},
        {"reason", ""}, {"cancelReason", ""}, {"callerPhone", ""}, {"needsRelocation", false},
        {"createdByName", "Ana Pérez"}, {"createdAt", "2025-03-01T13:00:00Z"}, {"version", 7}};
}

PBXAgent colleague(const QString &id, const QString &name, const QString &extension)
{
    PBXAgent agent;
    agent.id = id;
    agent.name = name;
    agent.extension = extension;
    agent.state = QStringLiteral("available");
    agent.transferAvailable = true;
    return agent;
}

} // namespace

class TestKeyReach : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Session> session;
    std::unique_ptr<PhoneWindow> window;

    PhoneModel &phone() { return *session->model; }
    static QWidget *focused() { return QApplication::focusWidget(); }

    void open(const QStringList &permissions, const QStringList &modules, const QString &section)
    {
        session = std::make_unique<Session>(permissions, modules);
        QVERIFY(session->signedIn);
        session->registerLine();
        window = std::make_unique<PhoneWindow>(phone(), session->pbx());
        window->setAudioCheckFactory([](QWidget *parent) { return new QDialog(parent); });
        window->resize(1280, 800);
        window->show();
        settle();
        QVERIFY(window->workspace());
        phone().section.set(section);
        settle();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    template <typename Page> Page *page()
    {
        QWidget *shown = window->workspace()->page();
        return shown ? shown->findChild<Page *>() : nullptr;
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target
            = QApplication::activePopupWidget() ? QApplication::activePopupWidget()->focusWidget() : focused();
        if (!target)
            target = QApplication::activePopupWidget();
        QVERIFY(target);
        QTest::keyClick(target, key, modifiers);
        settle(2);
    }

    // Tab until the control named `name` has the keys: it takes a turn.
    void tabTo(const QString &name, Qt::Key key = Qt::Key_Tab)
    {
        for (int i = 0; i < 80 && nameOf(focused()) != name; ++i)
            press(key);
        QVERIFY2(nameOf(focused()) == name, qPrintable(name + QStringLiteral(" takes no Tab turn")));
        // Whatever has the keys shows it.
        const QString unseen = windowtest::ringFault(focused());
        QVERIFY2(unseen.isEmpty(), qPrintable(name + QStringLiteral(": ") + unseen));
    }

    // A forms company's agent on the phone page, in a call linked to the platform with two colleagues.
    void formsCall()
    {
        open({"phone.use", "forms.read", "forms.write"}, {"forms"}, QStringLiteral("phone"));
        if (QTest::currentTestFailed())
            return;
        phone().receive(QStringLiteral("incoming"), QStringLiteral("sip:3001234567@pbx.test"), QStringLiteral("c1"), 0);
        settle();
        phone().receive(
            QStringLiteral("established"), QStringLiteral("sip:3001234567@pbx.test"), QStringLiteral("c1"), 0);
        settle();
        phone().pbxCallID.set(QStringLiteral("pc1"));
        phone().pbxAgents.set({colleague("a2", "Luis Gil", "1002"), colleague("a3", "Marta Paz", "1003")});
        QVERIFY(waitFor([&] { return phone().connected() && panel() && panel()->isVisible(); }));
    }

    WebSoftphoneView *panel() { return window->findChild<WebSoftphoneView *>(); }

    // The callbacks page with the detail of one caller's `requests` open, its result's form shown (the call back
    // was made).
    void openCallback(const QList<QJsonObject> &requests)
    {
        open({"callbacks.read", "phone.use"}, {}, QStringLiteral("callbacks"));
        if (QTest::currentTestFailed())
            return;
        session->server.route("GET", "/api/history",
            Reply::json(200, QJsonObject{{"calls", QJsonArray{outboundCall()}}, {"next", "cursor"}}));
        QList<WorkspaceCallbackEntry> entries;
        for (const QJsonObject &request : requests)
            entries << WorkspaceCallbackEntry::fromJson(request);
        session->pbx().workspaceCallbacks.set(entries);
        QVERIFY(waitFor([&] { return page<CallbacksBoard>() != nullptr; }));
        page<CallbacksBoard>()->pressRow(QStringLiteral("3001234567"));
        QVERIFY(waitFor([&] {
            CallbackDetail *detail = page<CallbacksBoard>()->detail();
            return detail && detail->resultState() == u"form" && detail->findChild<QPlainTextEdit *>()->isVisible()
                && PictureTransition::running() == 0;
        }));
    }

private Q_SLOTS:
    void init()
    {
        PBXTheme::setReduceMotion(true);
        NameAudio::setShared(std::make_shared<FakeNameAudio>());
    }
    void cleanup()
    {
        window.reset();
        session.reset();
        PBXTheme::setReduceMotion(false);
    }

    // Tab in a multi-line field goes on to the next control (Shift+Tab back, Ctrl+Tab as Tab) and types nothing.
    void multiLineFieldsPassTabOn_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("next");
        const int tab = Qt::Key_Tab;
        const int none = Qt::NoModifier;
        QTest::newRow("callback note, Tab") << "callback note" << tab << none << "Guardar resultado";
        QTest::newRow("callback note, Ctrl+Tab")
            << "callback note" << tab << int(Qt::ControlModifier) << "Guardar resultado";
        QTest::newRow("callback note, Shift+Tab")
            << "callback note" << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "Sin respuesta";
        QTest::newRow("cancellation reason, Tab") << "cancellation reason" << tab << none << "Volver";
        QTest::newRow("cancellation reason, Ctrl+Tab")
            << "cancellation reason" << tab << int(Qt::ControlModifier) << "Volver";
    }
    void multiLineFieldsPassTabOn()
    {
        QFETCH(QString, field);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, next);
        QPlainTextEdit *editor = nullptr;
        if (field == u"callback note") {
            openCallback({callbackRequest("r1", "2025-03-01T10:00:00Z", false)});
            if (QTest::currentTestFailed())
                return;
            editor = page<CallbacksBoard>()->detail()->findChild<QPlainTextEdit *>();
        } else {
            open({"appointments.read", "appointments.book", "phone.use"}, {"appointments"},
                QStringLiteral("attentions"));
            if (QTest::currentTestFailed())
                return;
            session->server.route("GET", "/api/appointments/bookings/b1",
                Reply::json(200,
                    QJsonObject{{"booking", bookingJson()}, {"events", QJsonArray()}, {"reminders", QJsonArray()}}));
            QVERIFY(waitFor([&] { return page<AttentionsPage>() != nullptr; }));
            page<AttentionsPage>()->pressRow(QStringLiteral("b1"));
            QVERIFY(waitFor([&] {
                BookingDetailPanel *detail = page<AttentionsPage>()->detail();
                return detail && detail->button("Cancelar") && detail->button("Cancelar")->isVisible();
            }));
            page<AttentionsPage>()->detail()->button("Cancelar")->click();
            settle();
            editor = page<AttentionsPage>()->detail()->reasonField();
        }
        QVERIFY(editor && editor->isVisible());
        editor->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(editor, QStringLiteral("Viaja"));
        QTest::keyClick(editor, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        settle();
        QCOMPARE(editor->toPlainText(), QStringLiteral("Viaja"));
        QCOMPARE(nameOf(focused()), next);
    }

    // A page's scroll area takes no Tab turn of its own: the keys go from the sidebar to its controls, and Page Down
    // and Page Up pressed on one of them scroll the page.
    void pageKeysScrollFromAControl()
    {
        open({"callbacks.read", "phone.use"}, {}, QStringLiteral("callbacks"));
        if (QTest::currentTestFailed())
            return;
        QList<WorkspaceCallbackEntry> entries;
        for (int i = 0; i < 40; ++i) {
            QJsonObject request = callbackRequest(QStringLiteral("r%1").arg(i), "2025-03-01T10:00:00Z", false);
            QJsonObject call = request.value("call").toObject();
            call.insert("from", QStringLiteral("30012345%1").arg(i, 2, 10, QLatin1Char('0')));
            request.insert("call", call);
            entries << WorkspaceCallbackEntry::fromJson(request);
        }
        session->pbx().workspaceCallbacks.set(entries);
        QVERIFY(waitFor([&] { return page<CallbacksBoard>() != nullptr; }));
        QScrollArea *area = nullptr;
        for (QScrollArea *candidate : window->workspace()->page()->findChildren<QScrollArea *>()) {
            if (candidate->isVisible() && candidate->verticalScrollBar()->maximum() > 0)
                area = candidate;
        }
        QVERIFY(area);
        QWidget *stop = nullptr;
        for (int i = 0; i < 60 && !(stop && area->isAncestorOf(stop)); ++i) {
            press(Qt::Key_Tab);
            stop = focused();
            QVERIFY2(stop != area, "the page's scroll area takes a Tab turn of its own");
        }
        QVERIFY2(stop && area->isAncestorOf(stop), "Tab never reaches the page's controls");
        QScrollBar *bar = area->verticalScrollBar();
        bar->setValue(0);
        press(Qt::Key_PageDown);
        QVERIFY(bar->value() > 0);
        press(Qt::Key_PageUp);
        QCOMPARE(bar->value(), 0);
    }

    // Tab through the callback detail reaches each recorded name's button, where its request shows: after the call
    // back, before the result's form.
    void callbackNamesTakeTheirTurns()
    {
        openCallback(
            {callbackRequest("r1", "2025-03-01T10:00:00Z", true), callbackRequest("r2", "2025-03-01T09:00:00Z", true)});
        if (QTest::currentTestFailed())
            return;
        CallbackDetail *detail = page<CallbacksBoard>()->detail();
        QList<QAbstractButton *> names;
        for (auto *button : detail->findChildren<QAbstractButton *>()) {
            if (button->text() == u"Nombre" && button->isVisible())
                names << button;
        }
        QCOMPARE(names.size(), 2);
        QAbstractButton *close = nullptr;
        for (auto *button : detail->findChildren<QAbstractButton *>()) {
            if (button->accessibleName() == u"Cerrar detalle")
                close = button;
        }
        QVERIFY(close);
        close->setFocus(Qt::TabFocusReason);
        QStringList walked;
        for (int i = 0; i < 30 && detail->isAncestorOf(focused()); ++i) {
            walked << nameOf(focused());
            press(Qt::Key_Tab);
        }
        const QStringList expected{"Cerrar detalle", "Devolver llamada", "Nombre", "Nombre", "Llamada", "Contactado",
            "Correo de voz", "Sin respuesta", "QPlainTextEdit", "Guardar resultado"};
        QCOMPARE(walked, expected);
    }

    // A forms company's call panel by keys alone during a call: every control takes its Tab turn in the order it
    // reads, the keypad takes the digits typed on its toggle, the pickers take the keys at their first colleague and
    // give them back on Escape, and the consult's and the transfer's buttons are reached where they show.
    void formsCallPanelByKeys()
    {
        formsCall();
        if (QTest::currentTestFailed())
            return;
        tabTo(QStringLiteral("Silenciar"));
        if (QTest::currentTestFailed())
            return;
        QStringList row{nameOf(focused())};
        for (int i = 0; i < 5; ++i) {
            press(Qt::Key_Tab);
            row << nameOf(focused());
        }
        QCOMPARE(row, (QStringList{"Silenciar", "Espera", "Consultar", "Transferir", "Colgar", "Teclado"}));

        // The keypad opens from its toggle and takes the digits typed there.
        press(Qt::Key_Space);
        QCOMPARE(nameOf(focused()), QStringLiteral("Ocultar teclado"));
        press(Qt::Key_5);
        press(Qt::Key_NumberSign);
        QCOMPARE(phone().dtmfTrail.get(), QStringLiteral("5#"));
        QVERIFY(phone().inCall());

        // The consult picker takes the keys at its first colleague; Tab goes on to the next; Escape gives them back.
        tabTo(QStringLiteral("Consultar"), Qt::Key_Backtab);
        if (QTest::currentTestFailed())
            return;
        press(Qt::Key_Space);
        QWidget *popup = QApplication::activePopupWidget();
        QVERIFY(popup);
        QCOMPARE(nameOf(popup->focusWidget()), QStringLiteral("Luis Gil, 1002"));
        auto *ring = popup->findChild<FocusRing *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(ring);
        QCOMPARE(ring->target(), popup->focusWidget());
        press(Qt::Key_Tab);
        QCOMPARE(nameOf(popup->focusWidget()), QStringLiteral("Marta Paz, 1003"));
        press(Qt::Key_Escape);
        QVERIFY(waitFor([] { return !QApplication::activePopupWidget(); }));
        if (!QApplication::activeWindow()) {
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window.get()));
        }
        QCOMPARE(nameOf(focused()), QStringLiteral("Consultar"));

        // The transfer picker: a colleague chosen with Space, then its «Transferir» reached with Tab and pressed.
        session->server.route("POST", "/api/calls/pc1/transfer", Reply::json(200, QJsonObject{{"status", "ringing"}}));
        tabTo(QStringLiteral("Transferir"));
        if (QTest::currentTestFailed())
            return;
        press(Qt::Key_Space);
        popup = QApplication::activePopupWidget();
        QVERIFY(popup);
        QCOMPARE(nameOf(popup->focusWidget()), QStringLiteral("Luis Gil, 1002"));
        press(Qt::Key_Space);
        for (int i = 0; i < 4 && nameOf(popup->focusWidget()) != u"Transferir"; ++i)
            press(Qt::Key_Tab);
        QCOMPARE(nameOf(popup->focusWidget()), QStringLiteral("Transferir"));
        press(Qt::Key_Space);
        QVERIFY(waitFor([&] { return !session->server.requests("POST", "/api/calls/pc1/transfer").isEmpty(); }));
        QVERIFY(phone().inCall());

        // A pending transfer is cancelled with its own button, reached with Tab.
        session->server.route("DELETE", "/api/calls/pc1/transfer", Reply::json(200, QJsonObject{{"status", "ok"}}));
        phone().transferTarget.set(QStringLiteral("Luis Gil"));
        QVERIFY(waitFor([] { return !QApplication::activePopupWidget(); }));
        if (!QApplication::activeWindow()) {
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window.get()));
        }
        tabTo(QStringLiteral("Cancelar transferencia"));
        if (QTest::currentTestFailed())
            return;
        press(Qt::Key_Space);
        QVERIFY(waitFor([&] { return !session->server.requests("DELETE", "/api/calls/pc1/transfer").isEmpty(); }));
        phone().transferTarget.set(QString());
        settle();

        // A consult begins while «Transferir» has the keys: the control goes (disabled), and the keys stay on the
        // panel rather than go on to «Terminar consulta», where a stray Space would end the consult.
        tabTo(QStringLiteral("Transferir"));
        if (QTest::currentTestFailed())
            return;
        Consult consult;
        consult.heldPeer = QStringLiteral("3001234567");
        consult.heldSince = QDateTime::currentDateTimeUtc();
        consult.to = QStringLiteral("1002");
        phone().consult.set(consult);
        settle();
        QVERIFY2(focused() == panel(), qPrintable(nameOf(focused())));
        qsizetype commands = session->env.engine->commands.size();
        press(Qt::Key_Space);
        QCOMPARE(session->env.engine->commands.size(), commands);
        QVERIFY(phone().consult->has_value());

        // The way back to the caller takes its turn.
        tabTo(QStringLiteral("Volver a la llamada"));
        if (QTest::currentTestFailed())
            return;
        commands = session->env.engine->commands.size();
        press(Qt::Key_Space);
        QVERIFY(session->env.engine->commands.size() > commands);
        QVERIFY(phone().inCall());
    }

    // A booking's action refused by the platform, taken by keys during a call: the panel rebuilds or keeps its form
    // under the keys, which stay in the panel on a control that shows its ring in view (never on the page's
    // «Actualizar» or nowhere); a stray Space there neither hangs up nor mutes.
    void aRefusedBookingActionKeepsTheKeys_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("moved");
        QTest::newRow("a 500, the form kept") << 500 << false;
        QTest::newRow("a conflict, the booking reloaded") << 409 << false;
        QTest::newRow("a moved version, the booking reloaded without its actions") << 409 << true;
    }
    void aRefusedBookingActionKeepsTheKeys()
    {
        QFETCH(int, status);
        QFETCH(bool, moved);
        open({"appointments.read", "appointments.book", "phone.use"}, {"appointments"}, QStringLiteral("attentions"));
        if (QTest::currentTestFailed())
            return;
        phone().receive(QStringLiteral("incoming"), QStringLiteral("sip:3001234567@pbx.test"), QStringLiteral("c1"), 0);
        phone().receive(
            QStringLiteral("established"), QStringLiteral("sip:3001234567@pbx.test"), QStringLiteral("c1"), 0);
        settle();
        QJsonObject booking = bookingJson();
        const auto file = [&booking] {
            return QJsonObject{{"booking", booking}, {"events", QJsonArray()}, {"reminders", QJsonArray()}};
        };
        session->server.route(
            "GET", "/api/appointments/bookings/b1", [&file](const Request &) { return Reply::json(200, file()); });
        session->server.route("POST", "/api/appointments/bookings/b1/cancel", [&](const Request &) {
            if (moved) {
                // Someone else cancelled it meanwhile.
                booking.insert("status", "cancelled");
                booking.insert("version", 8);
            }
            return Reply::json(status, QJsonObject{{"error", "La cita no se pudo cancelar."}});
        });
        QVERIFY(waitFor([&] { return page<AttentionsPage>() != nullptr; }));
        page<AttentionsPage>()->pressRow(QStringLiteral("b1"));
        QVERIFY(waitFor([&] {
            BookingDetailPanel *detail = page<AttentionsPage>()->detail();
            return detail && detail->button("Cancelar") && detail->button("Cancelar")->isVisible()
                && PictureTransition::running() == 0;
        }));
        BookingDetailPanel *detail = page<AttentionsPage>()->detail();
        tabTo(QStringLiteral("Cancelar"));
        if (QTest::currentTestFailed())
            return;
        press(Qt::Key_Space);
        QVERIFY(waitFor([&] { return detail->reasonField() && detail->reasonField()->hasFocus(); }));
        QTest::keyClicks(detail->reasonField(), QStringLiteral("Viaja"));
        tabTo(QStringLiteral("Cancelar la cita"));
        if (QTest::currentTestFailed())
            return;
        press(Qt::Key_Space);
        QVERIFY(waitFor(
            [&] { return !detail->isBusy() && !detail->error().isEmpty() && PictureTransition::running() == 0; }));
        if (status == 409)
            QVERIFY(
                waitFor([&] { return session->server.requests("GET", "/api/appointments/bookings/b1").size() == 2; }));
        settle();
        QWidget *keys = focused();
        QVERIFY2(keys && detail->isAncestorOf(keys), qPrintable(QStringLiteral("the keys went to ") + nameOf(keys)));
        const QString unseen = windowtest::ringFault(keys);
        QVERIFY2(unseen.isEmpty(), qPrintable(nameOf(keys) + QStringLiteral(": ") + unseen));
        // A stray key where they rest touches neither the call nor the microphone.
        const QPointer<BookingDetailPanel> stays(detail);
        press(Qt::Key_Space);
        QVERIFY(waitFor([&] { return !stays || !stays->isBusy(); }));
        QVERIFY(phone().inCall());
        QVERIFY(!phone().muted.get());
    }

    // On another page during the call, the call strip's buttons take their Tab turns; «Abrir teléfono» opens the
    // phone page.
    void callStripByKeys()
    {
        formsCall();
        if (QTest::currentTestFailed())
            return;
        phone().section.set(QStringLiteral("recent"));
        settle();
        tabTo(QStringLiteral("Colgar"));
        tabTo(QStringLiteral("Abrir teléfono"));
        press(Qt::Key_Space);
        QVERIFY(waitFor([&] { return phone().section.get() == u"phone"; }));
        // The strip went under the keys: a stray Space then neither mutes, holds nor hangs up.
        if (focused())
            press(Qt::Key_Space);
        QVERIFY(phone().inCall());
        QVERIFY(!phone().muted.get());
        QVERIFY(!phone().held.get());
    }
};

QTEST_MAIN(TestKeyReach)
#include "tst_keyreach.moc"
