// The wheel in the window's scrolling pages as the program builds them: over "Mi cuenta"'s profession menu the
// page scrolls and the chosen profession stays (so the next "Guardar cambios" does not change it); once the menu
// has the keyboard focus it takes the wheel.

#include "account/accountview.h"
#include "app/sidebar.h"
#include "app/textscalesetting.h"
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
};

QTEST_MAIN(TestPageWheel)
#include "tst_pagewheel.moc"
