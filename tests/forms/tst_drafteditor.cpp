// The draft editor: the module picker and the fields it lists, the call link, the required marks following the
// answers, saving (in flight, success, failure), closing with and without unsaved answers (asked first, also
// after the platform refuses the save), the legal lock, and
// "Continuar en Tarnel" opening only the validated origin.

#include "app/themedlabel.h"
#include "app/wrappedlines.h"
#include "formspagefixture.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cmath>

using namespace formspage;
using namespace std::chrono_literals;

namespace {

// Reads the keys in the order the editor lists its fields, so a QCOMPARE on the result checks the
// order as well as which fields are there.
QStringList listedKeys(const DraftEditor &editor)
{
    QStringList keys;
    for (FieldView *view : editor.listedFields())
        keys << view->field().key;
    return keys;
}

// Joins each entry's text and data with "=", so the entry for module m1 reads "Datos=m1". The
// entry for all modules has empty data and therefore ends in a bare "=".
QStringList pickerEntries(const DraftEditor &editor)
{
    QStringList entries;
    QComboBox *picker = editor.modulePicker();
    for (int i = 0; i < picker->count(); ++i)
        entries << picker->itemText(i) + u'=' + picker->itemData(i).toString();
    return entries;
}

// Picks a module as a user would. An empty key finds the entry for all modules. A failed QVERIFY
// in a helper leaves only the helper: the failure is recorded, but the calling test runs on.
void choose(DraftEditor &editor, const QString &key)
{
    QComboBox *picker = editor.modulePicker();
    const int index = picker->findData(key);
    // findData answers -1 for a key that isn't offered, and setCurrentIndex(-1) would quietly
    // clear the selection instead of failing.
    QVERIFY(index >= 0);
    picker->setCurrentIndex(index);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
    // signal is raised by hand for code that listens to it.
    Q_EMIT picker->activated(index);
}

// Sends real key events, so the line edit raises the signals of user input, including textEdited,
// which setText would not. The text is appended to what the field already holds; a test that wants
// to replace an answer has to clear the field first.
void type(FieldView *view, const QString &text)
{
    // Stops here when the field isn't shown or has no line edit, rather than dereferencing a null
    // pointer below.
    QVERIFY(view && view->lineEdit());
    view->lineEdit()->setFocus();
    // Moves the cursor to the end without selecting, so the first key doesn't overwrite the
    // present text.
    view->lineEdit()->end(false);
    QTest::keyClicks(view->lineEdit(), text);
}

// Three modules: m1 open, m2 open while "a" is "x", m3 suspended; fields in and out of modules.
QJsonObject moduleSchema()
{
    const QJsonArray modules{
        QJsonObject{{"key", "m1"}, {"title", "Datos"}},
        QJsonObject{
            {"key", "m2"}, {"title", "Seguimiento"}, {"when", QJsonObject{{"key", "a"}, {"values", QJsonArray{"x"}}}}},
        QJsonObject{{"key", "m3"}, {"title", "Archivo"}, {"suspended", true}},
    };
    // "free" belongs to no module and stands between two fields of m1, so the expected lists also
    // show that fields keep the schema's order and aren't grouped by module.
    const QJsonArray fields{field("a", "text", {{"module", "m1"}}), field("b", "text", {{"module", "m2"}}),
        field("c", "text", {{"module", "m3"}}), field("free"), field("d", "text", {{"module", "m1"}})};
    return schema(fields, modules);
}

} // namespace

// Each test builds its own Session and page, so drafts and routes don't carry over from one test
// or data row to the next. The URL opener is set through a static function and outlives the page,
// which is why cleanup() has to put it back.
class TestDraftEditor : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after each test function and each data row, also when the test failed
    // halfway.
    void cleanup()
    {
        // continueInTarnel() installs an opener that holds a reference to a local list. Left in
        // place, it would write to a destroyed list the next time a URL is opened.
        FormWorkspace::setURLOpener([](const QUrl &url) { return QDesktopServices::openUrl(url); });
    }

    // Follows one draft through four states: "a" empty, "a" = "x" (m2 opens), m2 chosen and then
    // closed by "a" = "y", and back to all modules.
    void modulePicker()
    {
        Session session;
        // The draft goes into the model before the page is built, so the page has an editor from
        // the start.
        session.openDraft(moduleSchema());
        FormWorkspace page(session.model(), session.pbx());
        page.show();
        DraftEditor *editor = page.editor();
        QVERIFY(editor && editor->modulePicker()->isVisibleTo(editor));
        // m2 is left out because "a" has no answer yet, and m3 because it is suspended.
        QCOMPARE(pickerEntries(*editor), (QStringList{"Todos los módulos=", "Datos=m1"}));
        // "b" and "c" are missing along with their modules m2 and m3, while "free", which has no
        // module, is listed as long as all modules are chosen.
        QCOMPARE(listedKeys(*editor), (QStringList{"a", "free", "d"}));

        // An answer opens m2: it is offered and its field is listed.
        type(editor->fieldView("a"), "x");
        QCOMPARE(pickerEntries(*editor), (QStringList{"Todos los módulos=", "Datos=m1", "Seguimiento=m2"}));
        // "b" appears at its place in the schema, between "a" and "free", not at the end.
        QCOMPARE(listedKeys(*editor), (QStringList{"a", "b", "free", "d"}));

        // Choosing a module lists only its fields; fields of no module go away.
        choose(*editor, "m2");
        QCOMPARE(page.module(), QStringLiteral("m2"));
        QCOMPARE(listedKeys(*editor), QStringList{"b"});
        type(editor->fieldView("b"), "nota");

        // The chosen module closes: it leaves the picker, the choice stays, nothing is listed; the answer given
        // in it stays in the draft.
        session.model().setAnswer("a", "y");
        // The answer was changed through the model because the field of "a" isn't listed while m2
        // is chosen. The picker has to follow changes that don't come from its own fields.
        QCOMPARE(pickerEntries(*editor), (QStringList{"Todos los módulos=", "Datos=m1"}));
        QCOMPARE(page.module(), QStringLiteral("m2"));
        // The choice is still m2 but there is no entry for it, so the picker shows no selection
        // instead of jumping to another module.
        QCOMPARE(editor->modulePicker()->currentIndex(), -1);
        QVERIFY(listedKeys(*editor).isEmpty());
        QCOMPARE(session.answer("b"), QStringLiteral("nota"));

        // Going back to all modules restores the first list without "b", since "a" is now "y" and
        // m2 stays closed.
        choose(*editor, "");
        QCOMPARE(listedKeys(*editor), (QStringList{"a", "free", "d"}));
    }

    // A missing module list and an empty one both mean no picker. Once the schema declares a
    // module, the picker is shown even if all of them are suspended, and then holds just the entry
    // for all modules.
    void noPicker_data()
    {
        QTest::addColumn<QJsonObject>("schema");
        QTest::addColumn<bool>("picker");
        QTest::addColumn<QStringList>("entries");
        // "b" names module m1. In the first two rows the schema declares no such module, and the
        // field must still be listed rather than vanish with it.
        const QJsonArray fields{field("a"), field("b", "text", {{"module", "m1"}})};
        QTest::newRow("no modules") << schema(fields) << false << QStringList();
        QTest::newRow("empty modules") << schema(fields, QJsonArray{}) << false << QStringList();
        QTest::newRow("every module suspended")
            << schema(fields, QJsonArray{QJsonObject{{"key", "m1"}, {"title", "Uno"}, {"suspended", true}}}) << true
            << QStringList{"Todos los módulos="};
    }

    void noPicker()
    {
        QFETCH(QJsonObject, schema);
        QFETCH(bool, picker);
        QFETCH(QStringList, entries);
        Session session;
        session.openDraft(schema);
        FormWorkspace page(session.model(), session.pbx());
        page.show();
        DraftEditor *editor = page.editor();
        // isVisibleTo(editor) tells whether the picker is hidden within the editor, whatever the
        // state of the window around it.
        QCOMPARE(editor->modulePicker()->isVisibleTo(editor), picker);
        if (picker)
            QCOMPARE(pickerEntries(*editor), entries);
        else
            QCOMPARE(listedKeys(*editor), (QStringList{"a", "b"}));
    }

    // Each row gives a call to just one side, the draft or the phone, so the expected text shows
    // which of the two decides: the draft's own call.
    void callLink_data()
    {
        QTest::addColumn<QString>("draftCall");
        QTest::addColumn<QString>("phoneCall");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("text");
        QTest::newRow("unlinked draft during a linked call") << ""
                                                             << "c-77"
                                                             << "doc"
                                                             << "Borrador sin llamada vinculada";
        QTest::newRow("linked draft") << "c-1"
                                      << ""
                                      << "link"
                                      << "Borrador vinculado a la llamada de PBX";
    }

    void callLink()
    {
        QFETCH(QString, draftCall);
        QFETCH(QString, phoneCall);
        QFETCH(QString, icon);
        QFETCH(QString, text);
        Session session;
        // Set before the draft is opened, so a link wrongly taken over from the phone's current
        // call would show in the first row.
        session.model().pbxCallID.set(phoneCall);
        session.openDraft(schema(QJsonArray{field("a")}), {}, draftCall);
        FormWorkspace page(session.model(), session.pbx());
        QCOMPARE(page.editor()->linkIcon(), icon);
        QCOMPARE(page.editor()->linkText(), text);
        QCOMPARE(page.editor()->title(), QStringLiteral("Atención al paciente"));
    }

    // Marks and visibility follow every answer; an answer of a field that became hidden stays and is saved.
    void rulesFollowAnswers()
    {
        Session session;
        const QJsonArray fields{field("motivo"),
            field(
                "detalle", "text", {{"requiredWhen", QJsonObject{{"key", "motivo"}, {"values", QJsonArray{"queja"}}}}}),
            field("extra", "text", {{"whenKey", "motivo"}, {"whenValue", "otro"}}),
            field("nombre", "text", {{"required", true}})};
        session.openDraft(schema(fields));
        // Sends the posted entry back with an id and a version, so the stored draft holds exactly
        // the answers the editor sent.
        session.server.route("POST", "/api/forms/entries", [](const Request &request) {
            QJsonObject stored = request.json();
            stored.insert("id", "e1");
            stored.insert("version", 1);
            return Reply::json(200, bytes(stored));
        });
        FormWorkspace page(session.model(), session.pbx());
        page.show();
        DraftEditor *editor = page.editor();
        // With "motivo" empty the condition for "detalle" doesn't hold, so it has no mark;
        // "nombre" is required outright and has one from the start.
        QCOMPARE(editor->fieldView("detalle")->labelText(), QStringLiteral("Campo detalle"));
        QCOMPARE(editor->fieldView("nombre")->labelText(), QStringLiteral("Campo nombre *"));
        type(editor->fieldView("motivo"), "queja");
        QCOMPARE(editor->fieldView("detalle")->labelText(), QStringLiteral("Campo detalle *"));
        QCOMPARE(listedKeys(*editor), (QStringList{"motivo", "detalle", "nombre"}));

        // type() appends, so without clearing the answer would become "quejaotro", which matches
        // neither rule.
        editor->fieldView("motivo")->lineEdit()->clear();
        type(editor->fieldView("motivo"), "otro");
        QCOMPARE(editor->fieldView("detalle")->labelText(), QStringLiteral("Campo detalle"));
        // "otro" takes the mark off "detalle" and brings in "extra" at its place in the schema,
        // before "nombre".
        QCOMPARE(listedKeys(*editor), (QStringList{"motivo", "detalle", "extra", "nombre"}));
        type(editor->fieldView("extra"), "visto");
        session.model().setAnswer("motivo", "queja");
        QVERIFY(!listedKeys(*editor).contains("extra"));
        QCOMPARE(session.answer("extra"), QStringLiteral("visto"));

        // Saved with the hidden answer and without any required check.
        editor->saveButton()->click();
        // Runs the event loop until the reply has been handled; the save only starts with the
        // click.
        QTRY_VERIFY(!session.model().formBusy.get());
        const QList<Request> posts = session.server.requests("POST", "/api/forms/entries");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.first().json().value("values").toObject().value("extra").toString(), QStringLiteral("visto"));
        // "nombre" is required and was never filled in. The draft is posted all the same, and the
        // key is left out rather than sent as an empty answer.
        QVERIFY(!posts.first().json().value("values").toObject().contains("nombre"));
    }

    // Open, answer, save in flight, saved, answer again, failed save, close only once saved.
    void saveAndClose()
    {
        // The same draft goes through a slow successful save, a refused one and a second
        // successful one, with the buttons, the status line and the answers checked after each
        // step.
        Session session;
        session.openDraft(schema(QJsonArray{field("a"), field("b")}));
        FormWorkspace page(session.model(), session.pbx());
        page.show();
        DraftEditor *editor = page.editor();
        QVERIFY(editor->closeButton()->isEnabled());
        QVERIFY(editor->saveButton()->isEnabled());
        QCOMPARE(editor->statusText(), QStringLiteral("Borrador de atención"));

        type(editor->fieldView("a"), "uno");
        QVERIFY(editor->closeButton()->isEnabled());
        // Unsaved answers alone don't raise the question; it takes a click on close.
        QVERIFY(!editor->asksToDiscard());
        QCOMPARE(editor->statusText(), QStringLiteral("Cambios sin guardar"));

        const QJsonObject schemaJson = schema(QJsonArray{field("a"), field("b")});
        // The reply is held back for 200 ms so that the state during the save can be checked
        // before it arrives.
        session.server.route("POST", "/api/forms/entries",
            Reply::json(200, bytes(entryJson("e1", "f1", schemaJson, {{"a", "uno"}}))).after(200ms));
        editor->saveButton()->click();
        // No event is processed between the click and this check, so the model must be marked busy
        // within the click itself.
        QVERIFY(session.model().formBusy.get());
        QCOMPARE(editor->saveButton()->text(), QStringLiteral("Guardando…"));
        QVERIFY(!editor->saveButton()->isEnabled());
        QVERIFY(!editor->closeButton()->isEnabled());
        // Answers are locked during the save, so nothing typed meanwhile can be lost when the
        // platform's reply replaces the draft.
        QVERIFY(!editor->fieldView("a")->lineEdit()->isEnabled());
        QTRY_VERIFY(!session.model().formBusy.get());
        QCOMPARE(editor->saveButton()->text(), QStringLiteral("Guardar borrador"));
        QCOMPARE(editor->statusText(), QStringLiteral("Borrador guardado en PBX"));
        QVERIFY(editor->closeButton()->isEnabled());
        QVERIFY(editor->fieldView("a")->lineEdit()->isEnabled());
        QCOMPARE(editor->fieldView("a")->lineEdit()->text(), QStringLiteral("uno"));

        // A failed save keeps every answer and says why; closing asks first, and keeping is the way back.
        type(editor->fieldView("b"), "dos");
        // Routing the same method and path again replaces the earlier reply, so this save fails.
        session.server.route(
            "POST", "/api/forms/entries", Reply::json(500, QJsonObject{{"error", "El servidor no está disponible."}}));
        editor->saveButton()->click();
        QTRY_VERIFY(!session.model().formBusy.get());
        QCOMPARE(editor->statusText(), QStringLiteral("El servidor no está disponible."));
        QCOMPARE(session.answer("a"), QStringLiteral("uno"));
        QCOMPARE(session.answer("b"), QStringLiteral("dos"));
        QCOMPARE(editor->fieldView("b")->lineEdit()->text(), QStringLiteral("dos"));
        QVERIFY(editor->closeButton()->isEnabled());
        QVERIFY(editor->saveButton()->isEnabled());
        QTest::mouseClick(editor->closeButton(), Qt::LeftButton);
        QVERIFY(editor->asksToDiscard());
        // Asking doesn't touch the draft; it goes only when the discard is confirmed.
        QVERIFY(session.model().entry->has_value());
        QTest::mouseClick(editor->keepButton(), Qt::LeftButton);
        QVERIFY(!editor->asksToDiscard());
        QVERIFY(session.model().formDirty.get());
        QCOMPARE(editor->fieldView("b")->lineEdit()->text(), QStringLiteral("dos"));

        // Saved again, the draft can be closed: the list comes back and the module choice is reset.
        session.server.route("POST", "/api/forms/entries",
            Reply::json(200, bytes(entryJson("e1", "f1", schemaJson, {{"a", "uno"}, {"b", "dos"}}))));
        editor->saveButton()->click();
        QTRY_VERIFY(!session.model().formBusy.get());
        // Chosen only so that the reset below has something to clear; this schema has no modules,
        // and the choice would otherwise be empty already.
        page.setModule(QStringLiteral("m1"));
        QVERIFY(editor->closeButton()->isEnabled());
        // Nothing is unsaved now, so a single click closes the draft without asking.
        editor->closeButton()->click();
        QVERIFY(!session.model().entry->has_value());
        QCOMPARE(page.module(), QString());
        QCOMPARE(page.body(), FormWorkspace::Body::list);
    }

    // The draft of a call that has ended, during the next call, with the forms module switched off on the
    // platform: the save is refused, and the agent can still keep the draft or close it (asked first); once
    // it is closed, signing out goes ahead.
    void draftOfAnEndedCallCanBeLeft_data()
    {
        // A refusal (403) and a server fault (500) must leave the agent the same ways out; the
        // status line shows the platform's own message in both.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("module off") << 403 << "El módulo de formularios no está habilitado.";
        QTest::newRow("server fault") << 500 << "Error interno simulado";
    }

    void draftOfAnEndedCallCanBeLeft()
    {
        QFETCH(int, status);
        QFETCH(QString, error);
        Session session;
        session.openDraft(schema(QJsonArray{field("a")}), {}, QStringLiteral("pc-1"));
        FormWorkspace page(session.model(), session.pbx());
        page.show();
        DraftEditor *editor = page.editor();
        type(editor->fieldView("a"), "sin guardar");
        // The call ended; the next one is linked to another platform call.
        session.model().pbxCallID.set(QStringLiteral("pc-2"));
        // The link belongs to the draft, which still carries pc-1, so the phone moving on to pc-2
        // doesn't change the text.
        QCOMPARE(editor->linkText(), QStringLiteral("Borrador vinculado a la llamada de PBX"));

        session.server.route("POST", "/api/forms/entries", Reply::json(status, QJsonObject{{"error", error}}));
        editor->saveButton()->click();
        QTRY_VERIFY(!session.model().formBusy.get());
        QCOMPARE(editor->statusText(), error);
        QVERIFY(session.model().formDirty.get());

        // Signing out still refuses while the answers are unsaved, and says why.
        QVERIFY(tarnel::testing::awaitTask(session.model().signOut()).succeeded());
        // The task counts as succeeded although the sign-out was refused, so its result proves
        // nothing here; the session itself has to be looked at.
        QVERIFY(session.signedIn());

        // Keeping: the draft and its answer stay.
        QVERIFY(editor->closeButton()->isEnabled());
        editor->closeButton()->click();
        QVERIFY(editor->asksToDiscard());
        editor->keepButton()->click();
        QVERIFY(!editor->asksToDiscard());
        QCOMPARE(session.answer("a"), QStringLiteral("sin guardar"));

        // Closing, asked a second time: the draft goes, the list comes back.
        page.setModule(QStringLiteral("m1"));
        editor->closeButton()->click();
        QVERIFY(editor->asksToDiscard());
        editor->discardButton()->click();
        QVERIFY(!session.model().entry->has_value());
        // The mark has to go together with the draft, or the sign-out below would be refused for
        // answers that no longer exist.
        QVERIFY(!session.model().formDirty.get());
        QCOMPARE(page.module(), QString());
        QCOMPARE(page.body(), FormWorkspace::Body::list);

        QVERIFY(tarnel::testing::awaitTask(session.model().signOut()).succeeded());
        QVERIFY(!session.signedIn());
    }

    // A save in flight is neither closed nor discarded; a save that succeeds while the question is open
    // takes the question away, since nothing would be lost any more.
    void theQuestionFollowsTheSave()
    {
        Session session;
        const QJsonObject schemaJson = schema(QJsonArray{field("a")});
        session.openDraft(schemaJson);
        FormWorkspace page(session.model(), session.pbx());
        page.show();
        DraftEditor *editor = page.editor();
        type(editor->fieldView("a"), "uno");
        editor->closeButton()->click();
        QVERIFY(editor->asksToDiscard());
        // The delay leaves time to try the discard button while the save is still running.
        session.server.route("POST", "/api/forms/entries",
            Reply::json(200, bytes(entryJson("e1", "f1", schemaJson, {{"a", "uno"}}))).after(200ms));
        editor->saveButton()->click();
        // Starting the save withdraws the question at once, before the outcome is known.
        QVERIFY(!editor->asksToDiscard());
        QVERIFY(!editor->closeButton()->isEnabled());
        // This click must have no effect: discarding now would drop the draft while its answers
        // are on their way to the platform.
        editor->discardButton()->click();
        QVERIFY(session.model().entry->has_value());
        QTRY_VERIFY(!session.model().formBusy.get());
        QVERIFY(!editor->asksToDiscard());
        // The saved draft closes on the first click, which shows that the question was not merely
        // hidden.
        editor->closeButton()->click();
        QVERIFY(!session.model().entry->has_value());
    }

    // A long status takes at most three lines in the footer, the third ending in "…"; a short one takes one.
    void statusLineLimit_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("elided");
        QTest::newRow("short") << "Cambios sin guardar" << 1 << false;
        // Six copies of the sentence need more than three lines at the page width used by the
        // test, which forces the cut.
        QTest::newRow("long") << QStringLiteral(
            "No se pudo guardar el borrador porque el servidor respondió con un error inesperado. ")
                                     .repeated(6)
                              << 3 << true;
    }

    void statusLineLimit()
    {
        QFETCH(QString, status);
        QFETCH(int, lines);
        QFETCH(bool, elided);
        Session session;
        session.openDraft(schema(QJsonArray{field("a")}));
        FormWorkspace page(session.model(), session.pbx());
        // The width decides where the text wraps, so it is fixed instead of being left to the
        // layout's default.
        page.resize(900, 700);
        page.show();
        DraftEditor *editor = page.editor();
        session.model().formStatus.set(status);
        QCOMPARE(editor->statusText(), status);
        ThemedLabel *label = nullptr;
        // The label is found by its full text. It still returns the whole status when the display
        // is cut, because the "…" is added only in painting and not in the text.
        for (ThemedLabel *candidate : editor->findChildren<ThemedLabel *>())
            if (candidate->text() == status)
                label = candidate;
        QVERIFY(label);
        // The layout adapts to the new text in later events, so the height is retried until it
        // settles.
        QTRY_COMPARE(label->height(), label->heightForWidth(label->width()));
        // Wraps the status with the label's own font and width and the same limit of three lines,
        // which gives the lines to expect on screen.
        const QStringList shown = wrappedLines(status, label->font(), label->contentsRect().width(), 3);
        QCOMPARE(shown.size(), lines);
        QCOMPARE(shown.last().endsWith(u'…'), elided);
        // Rounds up once for the whole block, not per line: with a line spacing of 17.2, three
        // lines take ceil(51.6) = 52 pixels, not 54.
        QCOMPARE(label->height(), int(std::ceil(QFontMetricsF(label->font()).lineSpacing() * lines)));
    }

    // The notice comes from either a draft marked legalOnly or the role "lawyer", compared with
    // case. Being signed out also disables saving, but without the notice.
    void legalLock_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("legalOnly");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<bool>("saveEnabled");
        QTest::newRow("agent") << "agent" << false << true << false << true;
        QTest::newRow("legal draft") << "agent" << true << true << true << false;
        QTest::newRow("lawyer") << "lawyer" << false << true << true << false;
        QTest::newRow("LAWYER is not legal") << "LAWYER" << false << true << false << true;
        QTest::newRow("signed out") << "agent" << false << false << false << false;
    }

    void legalLock()
    {
        QFETCH(QString, role);
        QFETCH(bool, legalOnly);
        QFETCH(bool, signedIn);
        QFETCH(bool, notice);
        QFETCH(bool, saveEnabled);
        Session session(role);
        // Signing out comes before opening the draft because openDraft() stamps it with the
        // client's session scope of that moment.
        if (!signedIn)
            QVERIFY(tarnel::testing::awaitTask(session.pbx().logout()).succeeded());
        session.openDraft(schema(QJsonArray{field("a")}), {}, QString(), legalOnly);
        FormWorkspace page(session.model(), session.pbx());
        page.show();
        DraftEditor *editor = page.editor();
        QCOMPARE(page.body(), FormWorkspace::Body::editor);
        QCOMPARE(editor->showsLegalNotice(), notice);
        QCOMPARE(editor->saveButton()->isEnabled(), saveEnabled);
        // Fields are locked by the legal notice and not by the disabled save button: in the
        // signed-out row they can still be edited.
        QCOMPARE(editor->fieldView("a")->lineEdit()->isEnabled(), !notice);
        // The way to the platform stays open in all rows, also where the draft can't be edited or
        // saved here.
        QVERIFY(editor->continueButton()->isEnabled());
    }

    // An empty second column means that nothing may be opened. An accepted address is reduced to
    // its origin: the host in lower case, the port kept, a lone trailing slash dropped. Plain http
    // passes for the loopback address but not for another host.
    void continueInTarnel_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("opened");
        QTest::newRow("plain origin") << "https://pbx.example.co"
                                      << "https://pbx.example.co";
        QTest::newRow("capitals and a port") << "https://PBX.Example.CO:8443"
                                             << "https://pbx.example.co:8443";
        QTest::newRow("trailing slash") << "https://pbx.example.co/"
                                        << "https://pbx.example.co";
        QTest::newRow("a path") << "https://pbx.example.co/admin"
                                << "";
        QTest::newRow("a query") << "https://pbx.example.co?next=/x"
                                 << "";
        QTest::newRow("a user name") << "https://ana@pbx.example.co"
                                     << "";
        QTest::newRow("plain http elsewhere") << "http://pbx.example.co"
                                              << "";
        QTest::newRow("plain http on loopback") << "http://127.0.0.1:8080"
                                                << "http://127.0.0.1:8080";
        QTest::newRow("not an address") << "pbx example"
                                        << "";
    }

    void continueInTarnel()
    {
        QFETCH(QString, base);
        QFETCH(QString, opened);
        Session session;
        session.openDraft(schema(QJsonArray{field("a")}));
        QStringList urls;
        // Records the address instead of starting a browser, and returns true as a successful
        // opening would.
        FormWorkspace::setURLOpener([&urls](const QUrl &url) {
            urls << url.toString();
            return true;
        });
        FormWorkspace page(session.model(), session.pbx());
        // Changed after the page was built, so the button has to use the current address and not
        // one remembered from construction.
        session.pbx().baseURL.set(base);
        page.editor()->continueButton()->click();
        // Comparing the whole list also catches an address opened twice.
        QCOMPARE(urls, opened.isEmpty() ? QStringList() : QStringList{opened});
    }
};

// The test class is declared in this source file, so its moc output has to be included below, or
// the code that Q_OBJECT declares would have no definition.
QTEST_MAIN(TestDraftEditor)
#include "tst_drafteditor.moc"
