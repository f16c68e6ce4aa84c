// A forms company's agent by keyboard alone, in the real window during a call: a form opened from its row gives the
// keys to its first field, in view; Tab goes through the fields before the footer; a save (slow, refused or not)
// and a close keep the keys on the forms page, never on the softphone column beside it; the saved drafts sheet shows
// where its keys are.

#include "app/focusring.h"
#include "app/picturetransition.h"
#include "forms/formspagefixture.h"
#include "ringcheck.h"
#include "softphone/websoftphoneview.h"
#include "support/fitcheck.h"
#include "window/phonewindow.h"
#include "window/workspace.h"
#include "workspace/workspacefixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QScrollArea>
#include <QSet>
#include <QTest>

using namespace tarnel;
using namespace workspacetest;

namespace {

const QString entriesPath = QStringLiteral("/api/forms/entries");

QJsonObject theSchema()
{
    return formspage::schema(QJsonArray{formspage::field("a"), formspage::field("b"), formspage::field("c")},
        std::nullopt, QStringLiteral("Admisión"));
}

QString nameOf(const QWidget *widget)
{
    return windowtest::keysName(widget);
}

} // namespace

class TestFormKeys : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<Session> session;
    std::unique_ptr<PhoneWindow> window;

    PhoneModel &phone() { return *session->model; }
    FormWorkspace *forms() { return window->findChild<FormWorkspace *>(); }
    static QWidget *focused() { return QApplication::focusWidget(); }

    void open()
    {
        session = std::make_unique<Session>(QStringList{"crm.read", "phone.use"}, QStringList{"forms"});
        QVERIFY(session->signedIn);
        session->registerLine();
        session->server.route("GET", "/api/forms/",
            Reply::json(200, formspage::bytes(QJsonArray{formspage::formJson(QStringLiteral("f1"), theSchema())})));
        // Two drafts of another call: the sheet lists them, and opening a form in this call finds none of its own.
        QJsonObject saved{{"id", "x"}, {"actorId", "u1"}, {"callId", "c-9"}, {"status", "draft"}};
        QJsonObject other = saved;
        other.insert("id", "y");
        session->server.route(
            "GET", "/api/forms/f1/entries", Reply::json(200, formspage::bytes(QJsonArray{saved, other})));
        QVERIFY(tarnel::testing::awaitTask(session->pbx().loadForms()).succeeded());
        window = std::make_unique<PhoneWindow>(phone(), session->pbx());
        window->setAudioCheckFactory([](QWidget *parent) { return new QDialog(parent); });
        window->resize(1280, 800);
        window->show();
        phone().section.set(QStringLiteral("phone"));
        settle();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QVERIFY(until([&] { return forms() && !forms()->formRows().isEmpty(); }));
        const QString caller = QStringLiteral("sip:3001234567@pbx.test");
        phone().receive(QStringLiteral("incoming"), caller, QStringLiteral("c1"), 0);
        settle();
        phone().receive(QStringLiteral("established"), caller, QStringLiteral("c1"), 0);
        QVERIFY(until([&] { return phone().inCall() && PictureTransition::running() == 0; }));
    }

    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = focused();
        QVERIFY2(target, "the keys are nowhere");
        QTest::keyClick(target, key, modifiers);
        settle(1);
    }

    // Tab until `done` holds, at most `limit` times.
    template <typename Done> bool tabTo(Done done, int limit = 60, bool backward = false)
    {
        for (int i = 0; i < limit && !done(); ++i) {
            QWidget *target = focused();
            if (!target)
                return false;
            QTest::keyClick(target, Qt::Key_Tab, backward ? Qt::ShiftModifier : Qt::NoModifier);
            settle(1);
        }
        return done();
    }

    // The keys are on the forms page, and the softphone's column does not hold them.
    bool keysOnTheForms()
    {
        QWidget *now = focused();
        auto *softphone = window->findChild<WebSoftphoneView *>();
        return now && forms() && (forms() == now || forms()->isAncestorOf(now))
            && !(softphone && softphone->isAncestorOf(now));
    }

    // The draft opened from its row by keys (Tab to the row, Space): its first field takes them.
    void openByKeys()
    {
        FormRow *row = forms()->formRows().value(0);
        QVERIFY(row);
        QVERIFY2(tabTo([&] { return focused() == row; }), qPrintable(nameOf(focused())));
        press(Qt::Key_Space);
        QVERIFY(until([&] { return forms()->editor() && PictureTransition::running() == 0; }));
        QLineEdit *first = forms()->editor()->fieldView(QStringLiteral("a"))->lineEdit();
        QVERIFY2(until([&] { return focused() == first; }), qPrintable(nameOf(focused())));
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

    // Opened by keys, the editor gives them to its first field, in view; Tab goes field by field, then «Continuar en
    // Tarnel» and «Guardar borrador», with no stop on the scroll area; Shift+Tab from the first field goes to
    // «Cerrar».
    void theEditorTakesTheKeysInOrder()
    {
        open();
        if (QTest::currentTestFailed())
            return;
        openByKeys();
        if (QTest::currentTestFailed())
            return;
        DraftEditor *editor = forms()->editor();
        QLineEdit *first = editor->fieldView(QStringLiteral("a"))->lineEdit();
        auto *scroll = editor->findChild<QScrollArea *>();
        QVERIFY(scroll);
        const QRect shown(first->mapTo(scroll->viewport(), QPoint(0, 0)), first->size());
        QVERIFY(scroll->viewport()->rect().contains(shown));

        const QList<QWidget *> expected{editor->fieldView(QStringLiteral("b"))->lineEdit(),
            editor->fieldView(QStringLiteral("c"))->lineEdit(), editor->continueButton(), editor->saveButton()};
        for (QWidget *next : expected) {
            press(Qt::Key_Tab);
            QVERIFY2(focused() != scroll, "the scroll area took a Tab turn");
            QCOMPARE(nameOf(focused()), nameOf(next));
        }
        first->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(nameOf(focused()), nameOf(editor->closeButton()));
    }

    // A save by keys, however it ends, keeps the keys in the editor while it works and gives them back to the save
    // button; «Cerrar» then leaves them on the forms page, and a stray Shift+Tab and Space stay there.
    void aSaveAndACloseKeepTheKeys_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("saved") << 200;
        QTest::newRow("conflict") << 409;
        QTest::newRow("server fault") << 500;
    }
    void aSaveAndACloseKeepTheKeys()
    {
        QFETCH(int, status);
        open();
        if (QTest::currentTestFailed())
            return;
        openByKeys();
        if (QTest::currentTestFailed())
            return;
        DraftEditor *editor = forms()->editor();
        QLineEdit *first = editor->fieldView(QStringLiteral("a"))->lineEdit();
        QTest::keyClicks(first, QStringLiteral("uno"));
        settle();
        testing::ReplyGate answer;
        session->server.route("POST", entriesPath,
            (status == 200 ? Reply::json(200,
                 formspage::bytes(
                     formspage::entryJson(QStringLiteral("e1"), QStringLiteral("f1"), theSchema(), {{"a", "uno"}})))
                           : Reply::json(status, QJsonObject{{"error", "No se pudo guardar."}}))
                .heldBy(&answer));
        QVERIFY2(tabTo([&] { return focused() == editor->saveButton(); }, 10), qPrintable(nameOf(focused())));
        press(Qt::Key_Space);
        QVERIFY(until([&] { return !session->server.requests("POST", entriesPath).isEmpty(); }));
        QVERIFY(phone().formBusy.get());
        QVERIFY2(focused() && (focused() == editor || editor->isAncestorOf(focused())), qPrintable(nameOf(focused())));
        answer.open();
        QVERIFY(until([&] { return !phone().formBusy.get(); }));
        QVERIFY2(until([&] { return focused() == editor->saveButton(); }), qPrintable(nameOf(focused())));

        // «Cerrar», by Shift+Tab; a draft not saved asks first, and «Descartar» answers.
        QVERIFY2(tabTo([&] { return focused() == editor->closeButton(); }, 12, true), qPrintable(nameOf(focused())));
        press(Qt::Key_Space);
        if (status != 200) {
            QVERIFY2(until([&] { return focused() == editor->keepButton(); }), qPrintable(nameOf(focused())));
            press(Qt::Key_Tab);
            QCOMPARE(focused(), static_cast<QWidget *>(editor->discardButton()));
            press(Qt::Key_Space);
        }
        QVERIFY(until([&] { return !phone().entry->has_value() && !forms()->editor(); }));
        QVERIFY2(until([&] { return keysOnTheForms(); }), qPrintable(nameOf(focused())));
        press(Qt::Key_Tab, Qt::ShiftModifier);
        press(Qt::Key_Space);
        settle();
        QVERIFY(phone().inCall());
        QVERIFY(!phone().muted.get());
        QVERIFY2(!window->audioCheckSheet(), "a stray key opened the audio check");
    }

    // The saved drafts sheet, opened by keys, shows a ring on what holds its keys, and every Tab moves it.
    void theSavedDraftsSheetShowsItsRing()
    {
        open();
        if (QTest::currentTestFailed())
            return;
        QAbstractButton *drafts = forms()->draftsButton();
        QVERIFY2(tabTo([&] { return focused() == drafts; }), qPrintable(nameOf(focused())));
        press(Qt::Key_Space);
        QVERIFY(until([&] { return forms()->savedDraftsSheet() && forms()->savedDraftsSheet()->isVisible(); }));
        SavedDraftsView *sheet = forms()->savedDraftsSheet();
        // Its list arrives from the platform: the stops are counted once it is there.
        QVERIFY(until([&] { return !sheet->isLoading(); }));
        auto *ring = sheet->findChild<FocusRing *>();
        QVERIFY2(ring, "the sheet has no focus ring");
        QVERIFY(until([&] { return ring->target() && ring->target() == focused(); }));
        QSet<QWidget *> ringed{ring->target()};
        for (int i = 0; i < 3; ++i) {
            press(Qt::Key_Tab);
            QVERIFY2(
                until([&] { return ring->target() && ring->target() == focused(); }), qPrintable(nameOf(focused())));
            ringed.insert(ring->target());
        }
        QVERIFY2(ringed.size() > 2, qPrintable(nameOf(focused())));
    }
};

QTEST_MAIN(TestFormKeys)
#include "tst_formkeys.moc"
