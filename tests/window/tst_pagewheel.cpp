// The wheel in the window's scrolling pages as the program builds them: over "Mi cuenta"'s profession menu the
// page scrolls and the chosen profession stays (so the next "Guardar cambios" does not change it); once the menu
// has the keyboard focus it takes the wheel. The back office's editor sheets open with the keys on their doctor
// menu: the ring shows them there, and the wheel leaves the doctor alone until the user gives the menu the keys.

#include "account/accountview.h"
#include "app/focusring.h"
#include "app/sidebar.h"
#include "app/textscalesetting.h"
#include "appointments/appointmenteditor.h"
#include "appointments/appointmentsfixture.h"
#include "appointments/appointmentsworkspace.h"
#include "support/wheel.h"
#include "window/phonewindow.h"
#include "window/workspace.h"
#include "workspace/workspacefixture.h"

#include <QComboBox>
#include <QDialog>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>

using namespace tarnel;
using namespace workspacetest;

class TestPageWheel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void accountMenuLeavesTheWheelToThePage()
    {
        Session session({"phone.use"});
        QVERIFY(session.signedIn);
        // The account page scrolls in the shortest window with the largest text ("Máximo"), as it does in a
        // shorter window with any.
        TextScaleSetting::shared().set(1.4);
        const auto restore = qScopeGuard([] { TextScaleSetting::shared().set(1.0); });
        session.server.route("GET", "/api/auth/profile",
            Reply::json(200,
                fixture::bytes({{"name", QStringLiteral("Ana Pérez")}, {"email", "ana@empresa.co"}, {"document", "123"},
                    {"contactPhone", "3001234567"}, {"profession", "psicologia_clinica"},
                    {"professionalCard", "TP-9"}})));
        PhoneWindow window(*session.model, session.pbx());
        window.setAudioCheckFactory([](QWidget *parent) { return new QDialog(parent); });
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // As short as the window goes (it places itself as it shows).
        window.resize(1100, 500);
        settle();
        QVERIFY(window.workspace());
        qobject_cast<Sidebar *>(window.workspace()->sidebar())->activate(QStringLiteral("pbx"));
        settle();
        auto *view = qobject_cast<AccountView *>(window.workspace()->page());
        QVERIFY(view);
        QVERIFY(until([&] { return view->isLoaded(); }));
        QComboBox *menu = view->professionMenu();
        QVERIFY(menu->isVisible());
        QCOMPARE(menu->currentText(), QStringLiteral("Psicología clínica"));

        // The page that scrolls the menu, with the menu in sight and room to scroll down.
        QScrollArea *page = nullptr;
        for (QWidget *up = menu->parentWidget(); up && !page; up = up->parentWidget())
            page = qobject_cast<QScrollArea *>(up);
        QVERIFY(page);
        QScrollBar *bar = page->verticalScrollBar();
        QVERIFY(until([&] { return bar->maximum() > 0; }));
        const int menuTop = menu->mapTo(page->widget(), QPoint(0, 0)).y();
        bar->setValue(std::clamp(menuTop - page->viewport()->height() / 2, 0, bar->maximum() - 1));
        settle();
        QVERIFY(QRect(QPoint(0, 0), page->viewport()->size())
                    .contains(QRect(menu->mapTo(page->viewport(), QPoint(0, 0)), menu->size())));
        const int scrolled = bar->value();
        QVERIFY(!menu->hasFocus());

        tarnel::testing::turnWheel(menu, 2);
        QCOMPARE(menu->currentText(), QStringLiteral("Psicología clínica"));
        QVERIFY(!menu->hasFocus());
        QVERIFY(bar->value() > scrolled);

        // Chosen by the keyboard, the menu takes the wheel and the page stays.
        bar->setValue(scrolled);
        settle();
        menu->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(menu->hasFocus());
        tarnel::testing::turnWheel(menu, 1);
        QCOMPARE(menu->currentText(), QStringLiteral("Psicología de la salud"));
        QCOMPARE(bar->value(), scrolled);
    }

    void editorSheetLeavesTheDoctorAlone_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::newRow("schedule") << QStringLiteral("schedule");
        QTest::newRow("block") << QStringLiteral("block");
    }

    // Horarios › Editar and «Bloquear agenda»: the pointer over «Profesional», no click, the wheel turned.
    void editorSheetLeavesTheDoctorAlone()
    {
        using namespace appointmentstest;
        QFETCH(QString, sheet);
        const bool block = sheet == u"block";
        Session session({"phone.use", "appointments.read", "appointments.manage"}, {"appointments"});
        QVERIFY(session.signedIn);
        QJsonObject catalog = catalogJson();
        QJsonArray doctors = catalog.value("doctors").toArray();
        doctors.append(doctorJson("d3", QStringLiteral("Dra. Vélez"), {"sp1"}));
        catalog.insert("doctors", doctors);
        session.server.route("GET", "/api/appointments/catalog", Reply::json(200, bytes(catalog)));
        session.server.route("GET", "/api/appointments/slots", Reply::json(200, QByteArray(R"({"slots":[]})")));
        session.server.route("GET", "/api/appointments/templates",
            Reply::json(200, bytes(QJsonObject{{"templates", QJsonArray{templateJson("t1")}}})));
        session.server.route("GET", "/api/appointments/blocks",
            Reply::json(200, bytes(QJsonObject{{"blocks", QJsonArray{blockJson("b1")}}})));
        PhoneWindow window(*session.model, session.pbx());
        window.setAudioCheckFactory([](QWidget *parent) { return new QDialog(parent); });
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        session.model->section.set(QStringLiteral("appointments"));
        QVERIFY(until([&] { return window.findChild<AppointmentsWorkspace *>(); }));
        auto *workspace = window.findChild<AppointmentsWorkspace *>();
        QVERIFY(until([&] {
            return session.pbx().appointmentCatalog->doctors.size() == 3 && !session.pbx().appointmentBlocks->isEmpty()
                && !session.pbx().appointmentsBusy();
        }));
        workspace->setTab(block ? AgendaTab::blocks : AgendaTab::schedules);
        workspace->redrawNow();
        workspacetest::settle();
        QPushButton *opens = buttonTitled(
            workspace->tabContent(), block ? QStringLiteral("Bloquear agenda") : QStringLiteral("Editar"));
        QVERIFY(opens);
        opens->click();
        QVERIFY(until([&] { return workspace->editor() && workspace->editor()->isVisible(); }));
        AppointmentEditor *editor = workspace->editor();
        QVERIFY(QTest::qWaitForWindowActive(editor));
        workspacetest::settle();
        const auto doctor = [&] { return block ? editor->blockDoctor() : editor->schedule().doctorId; };
        const QString opened = doctor();
        QCOMPARE(opened, block ? QString() : QStringLiteral("d1"));
        QComboBox *picker = editor->doctorPicker();
        auto *ring = editor->findChild<FocusRing *>();
        QVERIFY(ring);
        // The sheet gives its first control the keys, and shows it.
        QCOMPARE(QApplication::focusWidget(), picker);
        QVERIFY(until([&] { return ring->target() == picker; }));

        tarnel::testing::turnWheel(picker, 1);
        tarnel::testing::turnWheel(picker, 3);
        QCOMPARE(doctor(), opened);
        if (!block)
            QCOMPARE(editor->schedule().specialtyId, QStringLiteral("sp1"));
        QCOMPARE(picker->currentData().toString(), opened);

        // A key the user presses changes the menu in sight of its ring.
        QTest::keyClick(picker, Qt::Key_Down);
        QCOMPARE(doctor(), block ? QStringLiteral("d1") : QStringLiteral("d2"));
        QCOMPARE(ring->target(), picker);

        // Given the keys by Tab, the menu takes the wheel.
        QTest::keyClick(picker, Qt::Key_Tab);
        QVERIFY(until([&] { return !picker->hasFocus(); }));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(until([&] { return picker->hasFocus(); }));
        const QString chosen = doctor();
        tarnel::testing::turnWheel(picker, 1);
        QVERIFY(doctor() != chosen);
        QCOMPARE(ring->target(), picker);
        editor->dismiss();
    }
};

QTEST_MAIN(TestPageWheel)
#include "tst_pagewheel.moc"
