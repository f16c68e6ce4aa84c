// A forms company's pages and the call history in the real window at the small desktop sizes, filled by the platform
// with hostile names (a 140-character word in a form's name, labels, choices and help, very long names in the calls):
// the forms list keeps its start in view when a row takes the keys, the draft editor shows its fields and check boxes
// whole within its width and its title ends in "…" with the whole name as tooltip, and the history keeps the parties
// of every call readable beside the call's detail.

#include "forms/drafteditor.h"
#include "forms/fieldview.h"
#include "forms/formrow.h"
#include "forms/formworkspace.h"
#include "support/fitcheck.h"
#include "windowfixture.h"
#include "windowsize.h"
#include "workspace/historyboard.h"
#include "workspace/historyfixture.h"

#include <QJsonDocument>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace tarnel;
using tarnel::testing::longName;
using tarnel::testing::longWord;

namespace {

// An upper bound only: the platform's answers and the window's redraws come later on a loaded machine.
constexpr int kPlatformWait = 30000;

QJsonObject field(const QString &key, const QString &kind, const QJsonObject &extra = {})
{
    QJsonObject f{{"key", key}, {"label", longWord}, {"kind", kind}, {"required", false}, {"section", ""},
        {"whenKey", ""}, {"whenValue", ""}, {"help", longName + QStringLiteral(" ") + longWord}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        f.insert(it.key(), it.value());
    return f;
}

// A form with a field of every kind the editor draws, named and labelled by the hostile texts.
QJsonObject hostileSchema()
{
    const QJsonArray choices{longWord, longName, QStringLiteral("Sí")};
    const QJsonArray fields{field("nombre", "text"), field("nota", "textarea"),
        field("motivo", "select", {{"options", choices}}), field("canales", "multiselect", {{"options", choices}}),
        field("acepta", "checkbox"), field("catalogo", "lookup"), field("llenado", "text", {{"source", "crm"}})};
    const QJsonArray modules{QJsonObject{{"key", "m1"}, {"title", longWord}}};
    return {
        {"name", longWord}, {"icon", "doc"}, {"roles", QJsonArray{"agent"}}, {"fields", fields}, {"modules", modules}};
}

QJsonArray hostileForms()
{
    QJsonObject named = hostileSchema();
    named.insert("name", longName);
    return {QJsonObject{{"id", "f1"}, {"version", 1}, {"active", true}, {"published", hostileSchema()}},
        QJsonObject{{"id", "f2"}, {"version", 1}, {"active", true}, {"published", named}}};
}

QByteArray hostileHistory()
{
    QList<QJsonObject> calls;
    for (int i = 0; i < 4; ++i)
        calls << historytest::callJson(QStringLiteral("h%1").arg(i),
            {{"fromName", longName}, {"toName", longWord},
                {"createdAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}});
    return historytest::pageJson(calls);
}

const QStringList places{"forms list", "forms list, a row with the keys", "draft editor", "history, a call's detail"};

} // namespace

class TestFormsFit : public QObject {
    Q_OBJECT
private:
    windowtest::WindowSetup w;
    std::unique_ptr<tarnel::testing::TestPlatform> server;

    void open(QSize size, QSize desktop)
    {
        using tarnel::testing::Reply;
        w.start();
        windowtest::resizeAs(*w.window, size, desktop);
        server = std::make_unique<tarnel::testing::TestPlatform>();
        fixture::routeSignIn(*server, fixture::member("u1", {"phone.use", "crm.read", "history.read"}),
            fixture::bytes(fixture::capabilities({"forms"}, {"forms"})));
        server->route("GET", "/api/forms/", Reply::json(200, QJsonDocument(hostileForms()).toJson()));
        server->route("GET", "/api/history", Reply::json(200, hostileHistory()));
        QVERIFY(fixture::signIn(w.pbx(), *server));
        windowtest::settle();
        QCOMPARE(w.window->size(), size);
    }

    FormWorkspace *formsPage()
    {
        w.phone().section.set(QStringLiteral("phone"));
        windowtest::settle();
        auto *page = w.window->findChild<FormWorkspace *>();
        if (!page || !QTest::qWaitFor([&] { return page->formRows().size() == 2; }, kPlatformWait))
            return nullptr;
        windowtest::settle();
        return page;
    }

private Q_SLOTS:
    void init() { PBXTheme::setReduceMotion(true); }
    void cleanup()
    {
        w.stop();
        server.reset();
    }

    void formsFit_data() { windowtest::addFitRows("place", places); }

    void formsFit()
    {
        QFETCH(QString, place);
        QFETCH(QSize, size);
        QFETCH(QSize, desktop);
        open(size, desktop);
        QWidget *checked = w.window.get();
        QStringList faults;

        if (place.startsWith(u"forms list")) {
            FormWorkspace *page = formsPage();
            QVERIFY(page);
            checked = page;
            if (place.endsWith(u"keys")) {
                FormRow *row = page->formRows().constFirst();
                row->setFocus(Qt::TabFocusReason);
                QTRY_VERIFY(row->hasFocus());
                windowtest::settle();
                QScrollArea *list = nullptr;
                for (QWidget *up = row->parentWidget(); up && !list; up = up->parentWidget())
                    list = qobject_cast<QScrollArea *>(up);
                QVERIFY(list);
                if (list->horizontalScrollBar()->value() != 0)
                    faults << QStringLiteral("the list scrolled %1 sideways").arg(list->horizontalScrollBar()->value());
            }
        } else if (place == u"draft editor") {
            FormWorkspace *page = formsPage();
            QVERIFY(page);
            page->formRows().constFirst()->click();
            QTRY_VERIFY_WITH_TIMEOUT(page->editor() && page->editor()->isVisible(), kPlatformWait);
            windowtest::settle();
            DraftEditor *editor = page->editor();
            QVERIFY(editor->listedFields().size() >= 6);
            checked = page;
            // Every field lies inside the editor's column, from its start to its end.
            for (QWidget *view : editor->listedFields()) {
                QScrollArea *fields = tarnel::testing::enclosingScrollArea(view, editor);
                QVERIFY(fields);
                const QRect place(view->mapTo(fields->viewport(), QPoint(0, 0)), view->size());
                if (place.left() < 0 || place.right() >= fields->viewport()->width())
                    faults << QStringLiteral("%1 lies from %2 to %3 in a column of %4")
                                  .arg(view->objectName())
                                  .arg(place.left())
                                  .arg(place.right())
                                  .arg(fields->viewport()->width());
            }
        } else {
            w.phone().section.set(QStringLiteral("history"));
            windowtest::settle();
            auto *board = w.window->findChild<HistoryBoard *>();
            QVERIFY(board);
            QTRY_VERIFY_WITH_TIMEOUT(board->rowWidgets().size() == 4, kPlatformWait);
            board->toggleRow(QStringLiteral("h0"));
            QTRY_VERIFY_WITH_TIMEOUT(board->detailPanel() && board->detailPanel()->isVisible(), kPlatformWait);
            windowtest::settle();
            checked = board;
            // Beside the detail, each call still names its parties (cut with "…"), not only "…".
            for (HistoryRow *row : board->rowWidgets()) {
                auto *parties = row->findChild<ThemedLabel *>(QStringLiteral("parties"));
                QVERIFY(parties);
                if (!parties->shownText().startsWith(longName.left(12)))
                    faults
                        << QStringLiteral("%1 shows «%2» of its parties").arg(row->objectName(), parties->shownText());
            }
        }
        windowtest::settle();
        faults << tarnel::testing::fitFaults(checked);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }
};

int main(int argc, char **argv)
{
    return windowtest::runFramed<TestFormsFit>(argc, argv);
}
#include "tst_formsfit.moc"
