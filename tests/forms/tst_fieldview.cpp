// The field controls of the draft editor: the control of each kind, how it reads and writes its answer text
// through the phone model, the help line, and the locking of legal drafts, legal users and running saves.

#include "formspagefixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace formspage;
using Control = FieldView::Control;

// Drives the field controls of an open draft the way an agent would, then checks what each control
// shows and what the session holds as the answer. Shown opens a one-field draft on a visible page,
// and the slots type, pick, click or redraw through the view it finds there. Table-driven slots
// take their rows from the slot of the same name ending in _data. The Session owns the model that
// the page reads and writes, so it must be built before the page and outlive it. The declaration
// here lets QTest::addColumn accept Control as a column type.
Q_DECLARE_METATYPE(FieldView::Control)

namespace {

// One field "f" and the page showing it in an open draft.
struct Shown {
    // Held by reference, so the caller's Session must outlive this object. The tests ensure that
    // by declaring the session first, which destroys it last.
    Session &session;
    FormWorkspace page;

    // The page is built before the draft is opened, so it has to pick up a draft that arrives
    // later. locking() uses the opposite order.
    Shown(Session &s, const QJsonObject &f, const QJsonObject &values = {}, bool legalOnly = false)
        : session(s)
        , page(s.model(), s.pbx())
    {
        s.openDraft(schema(QJsonArray{f}), values, QString(), legalOnly);
        page.resize(800, 700);
        // A widget in a hidden window never gains keyboard focus, and
        // textAreaNewAnswerKeepsTheCursor() waits for it.
        page.show();
    }
    // Looks the view up afresh on every call instead of caching it, so readAndWrite() can compare
    // two results to notice a rebuilt view. The result is null while the page has no editor.
    FieldView *view() const { return page.editor() ? page.editor()->fieldView(QStringLiteral("f")) : nullptr; }
};

} // namespace

// QTest runs each private slot as a test, once per row where a matching _data slot exists. Every
// test body builds its own Session, so no answer, role or lock carries over from one row to the
// next.
class TestFieldView : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An empty info means the control has no informative text. The placeholder is compared only
    // for text fields, so in the other rows it is just a filler that keeps the columns complete.
    void controlByKind_data()
    {
        // Values are streamed in the order the columns are added, and their types must match.
        // QTest stores a plain string literal as a QString, which is why the text columns use that
        // type.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("source");
        QTest::addColumn<Control>("control");
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("placeholder");

        const QString web = QStringLiteral("Este campo se completa en Tarnel");
        QTest::newRow("text") << "text"
                              << "" << Control::textField << ""
                              << "Escribe aquí";
        QTest::newRow("email") << "email"
                               << "" << Control::textField << ""
                               << "Escribe aquí";
        QTest::newRow("tel") << "tel"
                             << "" << Control::textField << ""
                             << "Escribe aquí";
        QTest::newRow("number") << "number"
                                << "" << Control::textField << ""
                                << "Escribe aquí";
        QTest::newRow("integer") << "integer"
                                 << "" << Control::textField << ""
                                 << "Escribe aquí";
        QTest::newRow("decimal") << "decimal"
                                 << "" << Control::textField << ""
                                 << "Escribe aquí";
        // The date and time kinds differ from text only in the placeholder. The format is a hint:
        // the row "date takes any text" in readAndWrite_data() stores "lunes 3".
        QTest::newRow("date") << "date"
                              << "" << Control::textField << ""
                              << "AAAA-MM-DD";
        QTest::newRow("datetime") << "datetime"
                                  << "" << Control::textField << ""
                                  << "AAAA-MM-DDTHH:mm";
        QTest::newRow("time") << "time"
                              << "" << Control::textField << ""
                              << "HH:mm";
        QTest::newRow("textarea") << "textarea"
                                  << "" << Control::textArea << ""
                                  << "";
        QTest::newRow("select") << "select"
                                << "" << Control::picker << ""
                                << "";
        QTest::newRow("radio") << "radio"
                               << "" << Control::picker << ""
                               << "";
        QTest::newRow("checkbox") << "checkbox"
                                  << "" << Control::checkbox << ""
                                  << "";
        QTest::newRow("multiselect") << "multiselect"
                                     << "" << Control::multipleChoice << ""
                                     << "";
        QTest::newRow("lookup") << "lookup"
                                << "" << Control::catalogue << "Completa este catálogo o referencia en Tarnel"
                                << "";
        QTest::newRow("reference") << "reference"
                                   << "" << Control::catalogue << "Completa este catálogo o referencia en Tarnel"
                                   << "";
        // Kinds are matched by exact case, so "Text" falls through to the web-only control instead
        // of becoming a text field.
        QTest::newRow("kind in capitals") << "Text"
                                          << "" << Control::webOnly << web << "";
        // An empty kind does not default to text; it is treated like an unknown one.
        QTest::newRow("empty kind") << ""
                                    << "" << Control::webOnly << web << "";
        QTest::newRow("unknown kind") << "signature"
                                      << "" << Control::webOnly << web << "";
        // controlByKind() looks for the "empty source" prefix of this tag and then inserts a
        // "source" key with an empty value. Renaming the row would turn it into a plain checkbox
        // case with no key at all.
        QTest::newRow("empty source keeps the kind") << "checkbox"
                                                     << "" << Control::checkbox << ""
                                                     << "";
        // A non-empty source outranks the kind. No answer is stored in this test, so the default
        // text appears; the last row of readAndWrite_data() covers a source field that has one.
        QTest::newRow("source over select") << "select"
                                            << "crm.name" << Control::platformFilled << "Lo completa PBX al guardar"
                                            << "";
        QTest::newRow("source over checkbox") << "checkbox"
                                              << "crm.name" << Control::platformFilled << "Lo completa PBX al guardar"
                                              << "";
    }

    // Builds the field from the row's kind and source, then asks the resulting view which control
    // it chose and which texts it carries.
    void controlByKind()
    {
        QFETCH(QString, kind);
        QFETCH(QString, source);
        QFETCH(Control, control);
        QFETCH(QString, info);
        QFETCH(QString, placeholder);
        Session session;
        QJsonObject extra;
        // The key is normally left out when the source is empty, so that absent and
        // present-but-empty stay two separate cases.
        if (!source.isEmpty() || QByteArray(QTest::currentDataTag()).startsWith("empty source"))
            extra.insert("source", source);
        Shown shown(session, field("f", kind, extra));
        FieldView *view = shown.view();
        // QVERIFY returns from the slot on failure, which keeps the calls below from going through
        // a null pointer.
        QVERIFY(view);
        QCOMPARE(view->control(), control);
        QCOMPARE(view->infoText(), info);
        // Only a text field is sure to have a line edit; readAndWrite() allows for lineEdit()
        // being null on other controls.
        if (control == Control::textField)
            QCOMPARE(view->lineEdit()->placeholderText(), placeholder);
    }

    // Each control shows the stored answer, and each change the agent makes is stored at once.
    void readAndWrite_data()
    {
        // The meaning of "shown" depends on the control: the text itself, a picker index, "on" or
        // "off", the ticked options joined by commas, or the info text. "result" is the answer
        // after all actions, so it equals "stored" where there are none.
        QTest::addColumn<QJsonObject>("field");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QString>("result");

        // In a picker these options sit at indexes 1 to 3, because index 0 is "Seleccionar". A
        // stored "b" is therefore shown as 2.
        const QJsonObject options{{"options", QJsonArray{"a", "b", "c"}}};
        // Actions: "type:TEXT", "paste:TEXT", "pick:INDEX", "click", "tick:OPTION" (a click on that option's box),
        // joined by "|".
        QTest::newRow("text shows and appends") << field("f", "text") << "hola"
                                                << "hola"
                                                << "type: mundo"
                                                << "hola mundo";
        // The kind does not filter the keys: letters typed into a number field are stored as they
        // are.
        QTest::newRow("number takes letters") << field("f", "number") << ""
                                              << ""
                                              << "type:doce"
                                              << "doce";
        QTest::newRow("date takes any text") << field("f", "date") << ""
                                             << ""
                                             << "type:lunes 3"
                                             << "lunes 3";
        // All six characters are stored although maxLength is 2, so the control must not pass that
        // limit on to its line edit.
        QTest::newRow("maxLength does not limit") << field("f", "text", {{"maxLength", 2}}) << ""
                                                  << ""
                                                  << "type:abcdef"
                                                  << "abcdef";
        QTest::newRow("textarea keeps line breaks") << field("f", "textarea") << "uno"
                                                    << "uno"
                                                    << "type:\ndos"
                                                    << "uno\ndos";
        // The editor shows a non-breaking space as a space and any line break as one; what the agent did not type
        // is stored as it was.
        QTest::newRow("textarea keeps what it did not type")
            << field("f", "textarea") << QStringLiteral("a\u00a0b\r\nc\rd") << "a b\nc\nd"
            << "type:X" << QStringLiteral("a\u00a0b\r\nc\rdX");
        // The old break stays "\r\n" while the typed one is stored as "\n", so one answer can hold
        // both forms.
        QTest::newRow("textarea adds its own line break") << field("f", "textarea") << "uno\r\ndos"
                                                          << "uno\ndos"
                                                          << "type:\ntres"
                                                          << "uno\r\ndos\ntres";
        // Shift+Return makes a line separator in the editor; the answer holds a line break, and the "\r\n" the
        // agent did not type stays. (In "type:", U+2028 stands for Shift+Return.)
        QTest::newRow("textarea stores Shift+Return as a line break")
            << field("f", "textarea") << "uno\r\ndos"
            << "uno\ndos" << QStringLiteral("type:\u2028tres") << "uno\r\ndos\ntres";
        // U+2028 and U+2029 both become "\n" when they arrive in inserted text.
        QTest::newRow("textarea stores pasted separators as line breaks")
            << field("f", "textarea") << "uno"
            << "uno" << QStringLiteral("paste:\u2028dos\u2029tres") << "uno\ndos\ntres";
        // The counterpart of the rows above: a U+2028 that was already stored is shown as a line
        // break but kept in the answer, since only the "X" was typed.
        QTest::newRow("textarea keeps a line separator it did not type")
            << field("f", "textarea") << QStringLiteral("a\u2028b\r\nc") << "a\nb\nc"
            << "type:X" << QStringLiteral("a\u2028b\r\ncX");
        // Longer than a one-line editor holds by default (32,767 characters).
        const QString longAnswer = QString(40'000, u'x') + QStringLiteral("fin");
        // The answer has 40,003 characters and 40,004 after the "!". A line edit left at its
        // default limit would cut it, and the next keystroke would then store the shortened text.
        QTest::newRow("text keeps a long answer whole")
            << field("f", "text") << longAnswer << longAnswer << "type:!" << longAnswer + u'!';
        QTest::newRow("select shows the stored option") << field("f", "select", options) << "b"
                                                        << "2"
                                                        << ""
                                                        << "b";
        QTest::newRow("select picks") << field("f", "select", options) << "b"
                                      << "2"
                                      << "pick:3"
                                      << "c";
        // Choosing index 0 clears the answer to the empty string; the caption "Seleccionar" is
        // never stored.
        QTest::newRow("select back to Seleccionar") << field("f", "select", options) << "b"
                                                    << "2"
                                                    << "pick:0"
                                                    << "";
        // The only entry is "Seleccionar". Picking it leaves the answer empty but still counts as
        // a change, because readAndWrite() expects a dirty form after any action.
        QTest::newRow("select without options") << field("f", "select") << ""
                                                << "0"
                                                << "pick:0"
                                                << "";
        // An answer outside the options gives index -1, not 0, so it does not look like an
        // unanswered field, and showing it must not overwrite it.
        QTest::newRow("radio unknown answer stays") << field("f", "radio", options) << "zz"
                                                    << "-1"
                                                    << ""
                                                    << "zz";
        // Unticking stores "false"; it does not remove the answer.
        QTest::newRow("checkbox true") << field("f", "checkbox") << "true"
                                       << "on"
                                       << "click"
                                       << "false";
        // Only the exact text "true" counts as ticked. "True" shows as off, so one click ticks the
        // box and stores "true".
        QTest::newRow("checkbox True is unticked") << field("f", "checkbox") << "True"
                                                   << "off"
                                                   << "click"
                                                   << "true";
        // Showing "1" as unticked must not rewrite it: with no action the stored text stays.
        QTest::newRow("checkbox 1 is unticked") << field("f", "checkbox") << "1"
                                                << "off"
                                                << ""
                                                << "1";
        // Two clicks bring the box back to how it looked, but the answer is now "false" and no
        // longer empty.
        QTest::newRow("checkbox tick then untick") << field("f", "checkbox") << ""
                                                   << "off"
                                                   << "click|click"
                                                   << "false";
        // Ticking c and then a gives ["c","a"]: new choices are appended, not sorted into the
        // order of the options.
        QTest::newRow("multiselect keeps the ticking order") << field("f", "multiselect", options) << ""
                                                             << ""
                                                             << "tick:c|tick:a"
                                                             << "[\"c\",\"a\"]";
        QTest::newRow("multiselect untick to one") << field("f", "multiselect", options) << ""
                                                   << ""
                                                   << "tick:c|tick:a|tick:c"
                                                   << "[\"a\"]";
        // Removing the last choice leaves the text "[]", which differs from the empty answer the
        // field began with.
        QTest::newRow("multiselect untick to the empty array") << field("f", "multiselect", options) << ""
                                                               << ""
                                                               << "tick:c|tick:a|tick:c|tick:a"
                                                               << "[]";
        // The stored array holds "a" twice, yet there is one box for it. Unticking that box has to
        // drop both copies, or the answer would still contain a choice shown as unticked.
        QTest::newRow("multiselect untick removes every copy")
            << field("f", "multiselect", options) << "[\"a\",\"b\",\"a\"]"
            << "a,b"
            << "tick:a"
            << "[\"b\"]";
        // A stored "b" that is not a JSON array ticks nothing, even though it matches an option.
        // The first tick replaces it with an array.
        QTest::newRow("multiselect over plain text") << field("f", "multiselect", options) << "b"
                                                     << ""
                                                     << "tick:b"
                                                     << "[\"b\"]";
        // "z" has no box, so nothing shows as ticked, but it stays in the array ahead of the new
        // "a".
        QTest::newRow("multiselect keeps answers not among the options")
            << field("f", "multiselect", options) << "[\"z\"]"
            << ""
            << "tick:a"
            << "[\"z\",\"a\"]";
        // The stored text holds a backslash before the slash. JSON reads both spellings as the
        // same string, but the comparison here is on the exact text.
        QTest::newRow("multiselect writes slashes escaped")
            << field("f", "multiselect", {{"options", QJsonArray{"sí/no"}}}) << ""
            << ""
            << "tick:sí/no"
            << "[\"sí\\/no\"]";
        QTest::newRow("source shows the stored answer") << field("f", "select", {{"source", "crm.name"}}) << "Ana"
                                                        << "Ana"
                                                        << ""
                                                        << "Ana";
    }

    // Works in three stages: compare the control with "shown", apply the actions one by one, then
    // compare the session's answer and the form state.
    void readAndWrite()
    {
        QFETCH(QJsonObject, field);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QFETCH(QString, actions);
        QFETCH(QString, result);
        Session session;
        QJsonObject values;
        // An empty "stored" leaves the field out of the values altogether, instead of storing an
        // empty string.
        if (!stored.isEmpty())
            values.insert("f", stored);
        Shown page(session, field, values);
        FieldView *view = page.view();
        QVERIFY(view);

        switch (view->control()) {
        case Control::textField:
            QCOMPARE(view->lineEdit()->text(), shown);
            break;
        case Control::textArea:
            QCOMPARE(view->textArea()->toPlainText(), shown);
            break;
        case Control::picker:
            QCOMPARE(view->picker()->currentIndex(), shown.toInt());
            // The first entry is checked in every picker row, including the one where nothing is
            // selected.
            QCOMPARE(view->picker()->itemText(0), QStringLiteral("Seleccionar"));
            break;
        case Control::checkbox:
            QCOMPARE(view->checkbox()->isChecked(), shown == u"on");
            QCOMPARE(view->checkbox()->text(), QStringLiteral("Sí"));
            break;
        case Control::multipleChoice: {
            QStringList ticked;
            for (QCheckBox *box : view->choices()) {
                if (box->isChecked())
                    ticked << box->text();
            }
            QCOMPARE(ticked.join(u','), shown);
            break;
        }
        case Control::platformFilled:
            QCOMPARE(view->infoText(), shown);
            break;
        default:
            break;
        }

        // Splitting an empty string would give a list with one empty step, and the dirty check at
        // the end would then expect a change that never happened.
        const QStringList steps = actions.isEmpty() ? QStringList() : actions.split(u'|');
        for (const QString &step : steps) {
            // The view may be rebuilt between steps only if the form changed; it must not be.
            QCOMPARE(page.view(), view);
            if (step.startsWith(u"type:")) {
                // The cast gives both branches a common type, since the two editor classes do not
                // convert to each other.
                QWidget *target = view->lineEdit() ? static_cast<QWidget *>(view->lineEdit()) : view->textArea();
                target->setFocus();
                // Typing starts at the end, so "hola" plus " mundo" gives "hola mundo". Passing
                // false to end() moves the cursor without selecting, as a selection would be
                // overwritten by the first key.
                if (auto *area = view->textArea())
                    area->moveCursor(QTextCursor::End);
                else
                    view->lineEdit()->end(false);
                const QString text = step.mid(5);
                // Characters go in one at a time so that each is a separate edit. Line breaks are
                // sent as Return keys, with Shift for U+2028, so that the editor inserts them
                // itself.
                for (const QChar c : text) {
                    if (c == u'\n')
                        QTest::keyClick(target, Qt::Key_Return);
                    else if (c == QChar::LineSeparator)
                        QTest::keyClick(target, Qt::Key_Return, Qt::ShiftModifier);
                    else
                        QTest::keyClicks(target, QString(c));
                }
            } else if (step.startsWith(u"paste:")) {
                view->textArea()->setFocus();
                view->textArea()->moveCursor(QTextCursor::End);
                // Inserts at the cursor in a single edit, without touching the system clipboard.
                view->textArea()->insertPlainText(step.mid(6));
            } else if (step.startsWith(u"pick:")) {
                const int index = step.mid(5).toInt();
                view->picker()->setCurrentIndex(index);
                // Qt emits activated() only for a user's choice, not for setCurrentIndex(), so the
                // test emits it itself. This also covers picking the entry that is already
                // current, where the index does not change.
                Q_EMIT view->picker()->activated(index);
            } else if (step == u"click") {
                view->checkbox()->click();
            } else if (step.startsWith(u"tick:")) {
                const QString option = step.mid(5);
                // Makes a step fail when no box carries the option's text; otherwise a misspelt
                // option would pass as a click.
                bool clicked = false;
                for (QCheckBox *box : view->choices()) {
                    if (box->text() == option) {
                        box->click();
                        clicked = true;
                    }
                }
                QVERIFY(clicked);
            }
        }
        // The answer is read from the session, not from the widget, so it shows that the change
        // reached the model without a save.
        QCOMPARE(session.answer(QStringLiteral("f")), result);
        // Rows without actions prove that merely showing an answer leaves the form clean, even for
        // odd ones such as "zz" or "1".
        QCOMPARE(session.model().formDirty.get(), !steps.isEmpty());
        if (!steps.isEmpty())
            QCOMPARE(session.model().formStatus.get(), QStringLiteral("Cambios sin guardar"));
    }

    // A checkbox never touched keeps no answer until it is first changed.
    void untouchedCheckboxStoresNothing()
    {
        Session session;
        Shown page(session, field("f", "checkbox"));
        // Asks whether an answer exists, because drawing an unticked box must not store "false" by
        // itself.
        QVERIFY(!session.hasAnswer(QStringLiteral("f")));
        QVERIFY(!page.view()->checkbox()->isChecked());
    }

    // Typing keeps the cursor: the view never puts back the text the agent is typing.
    void typingKeepsTheCursor()
    {
        Session session;
        Shown page(session, field("f", "text"), {{"f", "hola"}});
        QLineEdit *line = page.view()->lineEdit();
        line->setFocus();
        line->setCursorPosition(2);
        // Two keys are needed to notice a reset. If the view set the text again after "X", the
        // cursor would jump to the end and "Y" would give "hoXlaY" instead of "hoXYla".
        QTest::keyClicks(line, "XY");
        QCOMPARE(session.answer(QStringLiteral("f")), QStringLiteral("hoXYla"));
        QCOMPARE(line->cursorPosition(), 4);
    }

    // A redraw with the same answer leaves the editor alone: its undo history and cursor stay, and a text the
    // agent did not type is not written back.
    void textAreaRedrawKeepsTheEditor()
    {
        Session session;
        // The editor shows the non-breaking space and "\r\n" differently from how they are stored,
        // so comparing its plain text with the answer would wrongly look like a change.
        const QString stored = QStringLiteral("uno\u00a0dos\r\ntres");
        Shown page(session, field("f", "textarea"), {{"f", stored}});
        QPlainTextEdit *area = page.view()->textArea();
        area->setFocus();
        QTextCursor cursor = area->textCursor();
        // Position 3 is just after "uno", so the "X" lands there and leaves the cursor at 4.
        cursor.setPosition(3);
        area->setTextCursor(cursor);
        QTest::keyClicks(area, "X");
        const QString typed = QStringLiteral("unoX\u00a0dos\r\ntres");
        QCOMPARE(session.answer(QStringLiteral("f")), typed);
        for (int redraw = 0; redraw < 3; ++redraw) {
            page.view()->present({{QStringLiteral("f"), typed}}, false);
            // Lets queued work run after each redraw, so that a late rewrite of the editor would
            // show up in the checks below.
            QCoreApplication::processEvents();
        }
        QCOMPARE(area->textCursor().position(), 4);
        // Replacing the whole text with setPlainText() would clear the undo history, so an
        // available undo shows that the document was left in place.
        QVERIFY(area->document()->isUndoAvailable());
        QCOMPARE(session.answer(QStringLiteral("f")), typed);
    }

    // Another answer arriving (the platform's copy after a save) is shown; a focused editor keeps its cursor.
    void textAreaNewAnswerKeepsTheCursor()
    {
        Session session;
        Shown page(session, field("f", "textarea"), {{"f", "primera línea"}});
        QPlainTextEdit *area = page.view()->textArea();
        area->setFocus();
        // Focus may arrive only after the window system activates the window, so the test waits
        // for it before placing the cursor.
        QTRY_VERIFY(area->hasFocus());
        QTextCursor cursor = area->textCursor();
        cursor.setPosition(5);
        area->setTextCursor(cursor);
        page.view()->present({{QStringLiteral("f"), QStringLiteral("primera línea\r\nsegunda")}}, false);
        QCOMPARE(area->toPlainText(), QStringLiteral("primera línea\nsegunda"));
        QCOMPARE(area->textCursor().position(), 5);
        // Shorter than where the cursor was: it stays at the end.
        page.view()->present({{QStringLiteral("f"), QStringLiteral("pri")}}, false);
        QCOMPARE(area->textCursor().position(), 3);
        // The new texts were handed straight to the view, so the session still holds the first
        // answer. Showing an answer must not write it back.
        QCOMPARE(session.answer(QStringLiteral("f")), QStringLiteral("primera línea"));
    }

    // An absent help and an empty one must look the same.
    void helpLine_data()
    {
        QTest::addColumn<QJsonObject>("field");
        QTest::addColumn<QString>("help");
        QTest::newRow("absent") << field("f") << "";
        QTest::newRow("empty") << field("f", "text", {{"help", ""}}) << "";
        // The two leading spaces and the trailing one are kept: the help text is not trimmed.
        QTest::newRow("verbatim") << field("f", "text", {{"help", "  Como en la cédula "}}) << "  Como en la cédula ";
    }

    void helpLine()
    {
        QFETCH(QJsonObject, field);
        QFETCH(QString, help);
        Session session;
        Shown page(session, field);
        QCOMPARE(page.view()->helpText(), help);
    }

    // A legal draft, the lawyer role or a running save is each enough to lock the controls.
    void locking_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("legalOnly");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("locked");
        QTest::newRow("agent") << "agent" << false << false << false;
        QTest::newRow("legal draft") << "agent" << true << false << true;
        QTest::newRow("lawyer") << "lawyer" << false << false << true;
        // The role is compared by exact case, so "Lawyer" keeps the fields editable.
        QTest::newRow("Lawyer in capitals is not legal") << "Lawyer" << false << false << false;
        QTest::newRow("save running") << "agent" << false << true << true;
        // An empty role stands for signed out, which does not lock anything on its own; the next
        // row shows that a running save still does.
        QTest::newRow("signed out") << "" << false << false << false;
        QTest::newRow("signed out, save running") << "" << false << true << true;
    }

    // Puts editable and display-only fields in one draft, so each row checks that the lock reaches
    // the first group and leaves the second alone.
    void locking()
    {
        QFETCH(QString, role);
        QFETCH(bool, legalOnly);
        QFETCH(bool, busy);
        QFETCH(bool, locked);
        // A signed-out row still starts as an agent and then logs out, waiting for the logout to
        // succeed before the draft is opened.
        Session session(role.isEmpty() ? QStringLiteral("agent") : role);
        if (role.isEmpty())
            QVERIFY(tarnel::testing::awaitTask(session.pbx().logout()).succeeded());
        const QJsonObject options{{"options", QJsonArray{"a", "b"}}};
        // t, x, s, c and m have input widgets and follow the lock. p, l and w only show text, the
        // last because "firma" is not a known kind.
        const QJsonArray fields{field("t", "text"), field("x", "textarea"), field("s", "select", options),
            field("c", "checkbox"), field("m", "multiselect", options), field("p", "text", {{"source", "crm.phone"}}),
            field("l", "lookup"), field("w", "firma")};
        session.openDraft(schema(fields), {{"p", "3001234567"}}, QString(), legalOnly);
        FormWorkspace page(session.model(), session.pbx());
        page.show();
        // Set after the page is shown, so the lock has to follow a change in the model and not
        // just the state at opening.
        session.model().formBusy.set(busy);
        DraftEditor *editor = page.editor();
        QVERIFY(editor);
        QCOMPARE(editor->fieldView("t")->lineEdit()->isEnabled(), !locked);
        QCOMPARE(editor->fieldView("x")->textArea()->isEnabled(), !locked);
        QCOMPARE(editor->fieldView("s")->picker()->isEnabled(), !locked);
        QCOMPARE(editor->fieldView("c")->checkbox()->isEnabled(), !locked);
        for (QCheckBox *box : editor->fieldView("m")->choices())
            QCOMPARE(box->isEnabled(), !locked);
        // The platform's answer and the informative texts still show; the platform-filled text is never disabled.
        FieldView *filled = editor->fieldView("p");
        QCOMPARE(filled->infoText(), QStringLiteral("3001234567"));
        // A widget also counts as disabled when a parent is, so this fails if the lock is put on
        // the whole editor or page. Requiring a label keeps the loop below from passing with
        // nothing to check.
        QVERIFY(filled->findChild<QLabel *>() && filled->isEnabled());
        for (QLabel *label : filled->findChildren<QLabel *>())
            QVERIFY(label->isEnabled());
        QCOMPARE(editor->fieldView("l")->infoText(), QStringLiteral("Completa este catálogo o referencia en Tarnel"));
        QCOMPARE(editor->fieldView("w")->infoText(), QStringLiteral("Este campo se completa en Tarnel"));
    }
};

// Supplies main() with the application object that widgets need. The moc output is included after
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestFieldView)
#include "tst_fieldview.moc"
