// Text that comes from the platform and from other users is shown as written, across the whole window: a
// stand-in platform answers every name, note and error with text that looks like markup and holds an "&";
// every page and tab is opened, with the detail of the first row it lists, and every visible label, button,
// check box, tab, menu entry and tooltip is read. A rendered tag, a lost "&" or an Alt+letter shortcut taken
// from such text fails.

#include "appointments/appointmentsfixture.h"
#include "supervisor/pagesfixture.h"
#include "support/tooltip.h"
#include "windowfixture.h"
#include "workspace/historyfixture.h"

#include "app/webtabs.h"
#include "wizard/patientstep.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

using namespace tarnel;
using namespace tarnel::testing;
using namespace windowtest;

namespace {

// Made so that each wrong way of showing it leaves a trace. Read as rich text, the tags disappear;
// read as a label with shortcuts, "A&B" turns into "AB" and Alt+B is taken.
const QString marker = QStringLiteral("<b>A&B</b> <img src=x>");

// The keys whose texts people wrote: names, notes, titles and messages.
const QSet<QString> humanKeys{"name", "fromName", "toName", "patientName", "doctorName", "createdByName", "actorName",
    "callbackName", "firstName", "lastName", "title", "label", "notes", "note", "result", "message", "error",
    "description", "address", "reason", "cancelReason", "detail", "help", "specialty", "site", "actor", "company"};

// `value` with every text under a human key (and every option of a list of options) replaced by the marker.
QJsonValue marked(const QJsonValue &value, const QString &key = QString())
{
    // Walks the value recursively and hands each entry of an object its own key. Entries of an
    // array are visited without a key, so a plain string in a list such as "roles" stays as it is,
    // while objects in the list are marked by their own keys.
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = marked(it.value(), it.key());
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i) {
            // The index keeps the options different from each other: "a" and "b" become the marker
            // followed by 0 and by 1. They still pass the check, which only asks that the marker
            // is contained in the text.
            if (key == u"options" && array.at(i).isString())
                array[i] = marker + QString::number(i);
            else
                array[i] = marked(array.at(i));
        }
        return array;
    }
    // Identifiers, dates, phone numbers and kinds keep their values, so the answers can still be
    // read by the program.
    if (value.isString() && humanKeys.contains(key))
        return marker;
    return value;
}

QByteArray markedBytes(const QJsonValue &value)
{
    // A JSON document holds an array or an object at its root, and the platform's answers come in
    // both shapes. Any other kind of value would end up as an empty object.
    const QJsonValue shown = marked(value);
    return shown.isArray() ? QJsonDocument(shown.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(shown.toObject()).toJson(QJsonDocument::Compact);
}

QJsonValue parsed(const QByteArray &bytes)
{
    // Turns the fixtures that come as bytes back into a value, so that marked() can go through
    // them. Bytes that do not parse give an empty object.
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

QJsonObject formJson()
{
    const auto field = [](const QString &key, const QString &kind, const QJsonObject &extra = {}) {
        // The label starts out as the key and "help" as a plain word; both are replaced when the
        // form passes through markedBytes(), while "key" keeps its value.
        QJsonObject f{{"key", key}, {"label", key}, {"kind", kind}, {"required", false}, {"section", ""},
            {"whenKey", ""}, {"whenValue", ""}, {"help", "ayuda"}};
        // insert() replaces an entry that exists, so `extra` can override a default as well as add
        // "options".
        for (auto it = extra.begin(); it != extra.end(); ++it)
            f.insert(it.key(), it.value());
        return f;
    };
    // One field of each of four kinds, so that the text is read from different sorts of controls.
    const QJsonArray fields{field("nombre", "text"), field("motivo", "select", {{"options", QJsonArray{"a", "b"}}}),
        field("canales", "multiselect", {{"options", QJsonArray{"a", "b"}}}), field("datos", "checkbox")};
    return {{"id", "registro"}, {"version", 1}, {"active", true},
        {"published",
            QJsonObject{{"name", "Registro"}, {"icon", "doc"}, {"roles", QJsonArray{"agent"}}, {"fields", fields}}}};
}

// The stand-in platform: the sign-in, lists for every page unless `refuse`, and a refusal with the marker for
// anything else.
void routePlatform(TestPlatform &server, const QStringList &modules, bool refuse)
{
    const QStringList permissions{"phone.use", "crm.read", "history.read", "callbacks.read", "reports.read",
        "reports.export", "operations.read", "appointments.read", "appointments.book", "appointments.manage"};
    QJsonObject me = fixture::user(QStringLiteral("u1"), permissions);
    // The sign-in answer does not go through markedBytes(), so the names in it are marked by hand.
    me.insert("name", marker);
    me.insert("company", QJsonObject{{"slug", "acme"}, {"name", marker}, {"mode", "live"}});
    fixture::routeSignIn(server, me, fixture::bytes(fixture::capabilities(modules, modules)));
    // Set before the early return below, so it serves both runs: for a path without an answer when
    // the lists are answered, and for every list when they are refused.
    server.routeOthers([](const Request &) { return Reply::json(500, QJsonObject{{"error", marker}}); });
    // The sign-in is already routed at this point. In a refused run the user still gets in, and
    // then each page has only the marked error to show.
    if (refuse)
        return;

    const auto answer = [&server](const QString &path, const QJsonValue &value) {
        server.route("GET", path, Reply::json(200, markedBytes(value)));
    };
    answer("/api/announcements/active", QJsonArray{QJsonObject{{"id", "n1"}, {"message", "aviso"}}});
    answer("/api/history",
        parsed(historytest::pageJson({historytest::callJson("h1", {{"fromName", "x"}, {"toName", "y"}}),
            historytest::callJson("h2", {{"direction", "outbound"}, {"toName", "y"}})})));
    // "callbackName", "actor" and "result" are human keys and get marked; "disposition",
    // "direction" and the times are not, and keep values the program can interpret.
    const QJsonObject callback{
        {"call",
            QJsonObject{{"id", "c1"}, {"from", "3001234567"}, {"to", "1001"}, {"direction", "inbound"},
                {"createdAt", "2025-03-01T10:00:00Z"}, {"callbackName", "x"}}},
        {"attempts",
            QJsonArray{QJsonObject{{"callId", "o1"}, {"actor", "x"}, {"result", "x"}, {"disposition", "no_answer"},
                {"at", "2025-03-01T11:00:00Z"}}}}};
    answer("/api/callbacks", QJsonObject{{"entries", QJsonArray{callback}}, {"more", false}});
    answer("/api/crm/contacts",
        QJsonObject{{"contacts",
            QJsonArray{QJsonObject{{"id", "k1"}, {"phone", "3001234567"}, {"name", "x"}, {"company", "x"},
                {"email", "ana@example.com"}, {"version", 1}}}}});
    answer("/api/appointments/catalog", appointmentstest::catalogJson());
    answer("/api/appointments/templates",
        QJsonObject{{"templates", QJsonArray{appointmentstest::templateJson(QStringLiteral("t1"))}}});
    answer("/api/appointments/blocks", QJsonObject{{"blocks", QJsonArray{appointmentstest::blockJson("b1")}}});
    answer("/api/appointments/bookings",
        QJsonObject{
            {"bookings", QJsonArray{appointmentstest::bookingJson("k1"), appointmentstest::bookingJson("k2")}}});
    answer("/api/forms/", QJsonArray{formJson()});
    // The document number is the one the test types in the wizard's patient step.
    const auto patient = [](const QString &id) {
        return QJsonObject{{"id", id}, {"documentType", "CC"}, {"documentNumber", "12345678"}, {"firstName", "x"},
            {"lastName", "x"}, {"sex", "F"}, {"birthDate", "1990-01-01"},
            {"phones", QJsonArray{QJsonObject{{"phone", "3001234567"}, {"sms", true}}}}, {"dataConsent", true},
            {"smsConsent", true}, {"version", 1}};
    };
    answer("/api/appointments/patients", QJsonObject{{"patients", QJsonArray{patient("pa1"), patient("pa2")}}});
    answer("/api/reports", pagestest::reportAnswer());
    answer("/api/reports/agent-states", pagestest::agentStatesAnswer());
    answer("/api/reports/overflows", pagestest::overflowsAnswer());
    answer("/api/reports/agents", parsed(pagestest::agentsAnswer));
}

bool mentions(const QString &text)
{
    // Looks for pieces rather than the whole marker, so that damaged text is still noticed: as
    // written, with the "&" doubled for a shortcut-reading widget, or escaped for rich text.
    // Escaped, "A&B" becomes "A&amp;B", which only the last test catches.
    return text.contains(QLatin1String("A&B")) || text.contains(QLatin1String("A&&B"))
        || text.contains(QLatin1String("<b>A")) || text.contains(QLatin1String("&lt;b&gt;"));
}

// Gives the text a reader would see. An escaped "&lt;b&gt;A&amp;B" comes back as "<b>A&B" and
// passes; the bare marker loses its tags and fails.
QString fromRichText(const QString &text, bool markdown = false)
{
    QTextDocument document;
    if (markdown)
        document.setMarkdown(text);
    else
        document.setHtml(text);
    // No-break spaces count as plain ones, as the marker has plain spaces.
    return document.toPlainText().replace(QChar(0x00A0), QLatin1Char(' '));
}

// What a widget that reads "&" as a shortcut marker shows of `text`.
QString withoutMnemonics(const QString &text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Drops the "&" and takes the next character as it is, so "A&B" gives "AB" and "A&&B"
        // gives "A&B". An "&" at the very end has nothing after it and is kept.
        if (text.at(i) == u'&' && i + 1 < text.size())
            ++i;
        shown += text.at(i);
    }
    return shown;
}

bool styleDrawn(const QAbstractButton *button)
{
    // For these classes the style draws the text and reads "&" as a shortcut marker. Any other
    // subclass of QAbstractButton has to paint itself, so its text is taken as shown literally.
    return qobject_cast<const QPushButton *>(button) || qobject_cast<const QToolButton *>(button)
        || qobject_cast<const QCheckBox *>(button) || qobject_cast<const QRadioButton *>(button);
}

// Collects faults instead of failing at the first one, so a single run reports them for all pages.
// `seen` counts readings, not distinct texts: the same label is counted again on each walk.
struct Walk {
    QStringList faults;
    int seen = 0;

    void check(const QObject *where, const QString &what, const QString &raw, const QString &shown)
    {
        // Texts of the program itself end here; only those that carry a trace of the marker are
        // judged.
        if (!mentions(raw))
            return;
        ++seen;
        // The whole marker must be there, so a text cut short is a fault just like a rendered tag.
        if (!shown.contains(marker))
            faults << QStringLiteral("%1 %2 shows «%3»")
                          .arg(QString::fromLatin1(where->metaObject()->className()), what, shown);
    }

    void walk(QWidget *top)
    {
        for (QWidget *widget : top->findChildren<QWidget *>()) {
            // Asks whether the widget would show if `top` does, which leaves out the pages and
            // tabs that are hidden at the moment. They are read when the test opens them.
            if (!widget->isVisibleTo(top))
                continue;
            // The tooltip as it shows when the pointer rests on the widget.
            const QString tip = widget->toolTip();
            if (mentions(tip))
                check(widget, QStringLiteral("tooltip"), tip, shownToolTip(widget));
            if (auto *label = qobject_cast<QLabel *>(widget)) {
                const QString text = label->text();
                const Qt::TextFormat format = label->textFormat();
                // Follows QLabel's own rule: under AutoText, the default format, the label guesses
                // from the content. The marker looks like markup, so an AutoText label given the
                // bare marker renders it.
                const bool plain = format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text));
                check(label, QStringLiteral("label"), text,
                    plain ? text : fromRichText(text, format == Qt::MarkdownText));
            } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
                const QString text = button->text();
                check(button, QStringLiteral("button"), text, styleDrawn(button) ? withoutMnemonics(text) : text);
                // Setting a text with a single "&" gives a QAbstractButton the matching shortcut,
                // even if the class paints the text literally. So this is checked apart from what
                // is shown.
                if (mentions(text) && !button->shortcut().isEmpty())
                    faults << QStringLiteral("%1 «%2» takes the shortcut %3")
                                  .arg(QString::fromLatin1(button->metaObject()->className()), text,
                                      button->shortcut().toString());
                if (auto *tool = qobject_cast<QToolButton *>(button); tool && tool->menu())
                    walkMenu(tool->menu());
            } else if (auto *tabs = qobject_cast<QTabBar *>(widget)) {
                // All tabs are read, not just the current one, since their titles are on screen
                // together.
                for (int i = 0; i < tabs->count(); ++i)
                    check(tabs, QStringLiteral("tab"), tabs->tabText(i), withoutMnemonics(tabs->tabText(i)));
            } else if (auto *group = qobject_cast<QGroupBox *>(widget)) {
                check(group, QStringLiteral("group"), group->title(), withoutMnemonics(group->title()));
            }
        }
        // Menus are read without asking for visibility, because they stay hidden until opened. One
        // that also hangs from a tool button is simply read twice.
        for (QMenu *menu : top->findChildren<QMenu *>())
            walkMenu(menu);
    }

    void walkMenu(QMenu *menu)
    {
        for (QAction *action : menu->actions())
            check(menu, QStringLiteral("menu entry"), action->text(), withoutMnemonics(action->text()));
    }
};

// The first row a page lists (a callback, a call, a booking, a form), whose press opens its detail; the
// sidebar's rows move to another section and are left alone.
QAbstractButton *firstRow(QWidget *top)
{
    for (QAbstractButton *button : top->findChildren<QAbstractButton *>()) {
        // Rows are known by the ending of their class name, so a new kind of row is found if its
        // name ends in "Row" or "RowButton". The name includes the namespace, hence the full
        // "tarnel::NavRow" below.
        const QString kind = QString::fromLatin1(button->metaObject()->className());
        const bool row = kind.endsWith(QLatin1String("Row")) || kind.endsWith(QLatin1String("RowButton"));
        if (button->isVisibleTo(top) && button->isEnabled() && row && kind != u"tarnel::NavRow")
            return button;
    }
    // Reached when the page lists nothing, as can happen when the lists are refused; the caller
    // then skips the detail.
    return nullptr;
}

// Waits until the platform has had no request for a moment: the page has asked for what it shows.
void quiet(TestPlatform &server)
{
    // Starts at -1 so that at least one round runs. With 5 requests at first and 7 after the wait,
    // a second round follows; if it still finds 7, the loop ends. Forty rounds of 150 ms put a
    // bound of a little over six seconds on the waiting itself.
    qsizetype before = -1;
    for (int round = 0; round < 40 && server.requests().size() != before; ++round) {
        before = server.requests().size();
        QTest::qWait(150);
        settle();
    }
}

} // namespace

class TestPlatformText : public QObject {
    Q_OBJECT
private:
    WindowSetup w;

private Q_SLOTS:
    void init() { PBXTheme::setReduceMotion(true); }
    void cleanup() { w.stop(); }

    void everyPageShowsPlatformTextAsWritten_data()
    {
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<bool>("refuse");
        // Two kinds of tenant, each with answered and with refused lists: four rows.
        for (const bool refuse : {false, true}) {
            const char *answers = refuse ? "every list refused" : "lists answered";
            QTest::addRow("a clinic, %s", answers) << QStringList{"appointments"} << refuse;
            QTest::addRow("a forms tenant, %s", answers) << QStringList{"forms"} << refuse;
        }
    }

    void everyPageShowsPlatformTextAsWritten()
    {
        QFETCH(QStringList, modules);
        QFETCH(bool, refuse);
        TestPlatform server;
        // Routed before the sign-in, because the program starts asking for its data as soon as it
        // is in.
        routePlatform(server, modules, refuse);
        w.start();
        w.window->resize(1366, 768);
        QVERIFY(fixture::signIn(w.pbx(), server));
        quiet(server);

        // One walk for all sections, so the faults and the count add up until the checks at the
        // end.
        Walk walk;
        const QStringList sections{"phone", "recent", "attentions", "callbacks", "history", "contacts", "appointments",
            "summary", "reports", "operations", "account", "pbx"};
        for (const QString &section : sections) {
            // Each section is read in up to four states: as it opens, after the patient search,
            // with its first row's detail, and with each of its tabs selected.
            w.phone().section.set(section);
            quiet(server);
            walk.walk(w.window.get());
            // The call wizard's patient step: a search lists the patients found (or the refusal).
            if (auto *step = w.window->findChild<PatientStepView *>(); step && step->isVisibleTo(w.window.get())) {
                step->typeDocument(QStringLiteral("12345678"));
                step->press();
                quiet(server);
                walk.walk(w.window.get());
            }
            // Looked up after the walks above, because the search may have changed what the page
            // lists.
            if (QAbstractButton *row = firstRow(w.window.get())) {
                row->click();
                quiet(server);
                walk.walk(w.window.get());
            }
            // Every tab of a page with tabs of its own.
            QList<QPointer<WebTabs>> bars;
            // The bars are gathered first and held by guarded pointers: selecting a tab can
            // rebuild the page and delete the bars that were found.
            for (WebTabs *tabs : w.window->findChildren<WebTabs *>()) {
                if (tabs->isVisibleTo(w.window.get()))
                    bars << tabs;
            }
            for (const QPointer<WebTabs> &tabs : std::as_const(bars)) {
                // Works on a copy of the items, which stays valid if the bar goes away during the
                // loop. A bar that is already gone gives an empty list.
                const QList<WebTabs::Item> items = tabs ? tabs->items() : QList<WebTabs::Item>();
                for (const WebTabs::Item &item : items) {
                    // Checked again for every item, as the selection before it may have deleted
                    // the bar.
                    if (!tabs)
                        break;
                    // Emits the signal of a user's choice, so the page changes its tab without a
                    // click at a computed position.
                    Q_EMIT tabs->selectionWritten(item.value);
                    quiet(server);
                    walk.walk(w.window.get());
                }
            }
        }
        QVERIFY2(walk.faults.isEmpty(), qPrintable(walk.faults.join(QLatin1Char('\n'))));
        // The stand-in's texts did reach the window.
        QVERIFY2(walk.seen > 10, qPrintable(QString::number(walk.seen)));
    }
};

QTEST_MAIN(TestPlatformText)
#include "tst_platformtext.moc"
