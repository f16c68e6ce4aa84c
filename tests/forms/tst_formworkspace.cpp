// The forms page: its header for each kind of user, the call-link banner with and without a linked platform
// call, the forms list and its empty state, opening a form (linked or not), the error and status lines, the
// welcome page, and the editor and sheet it hosts.

#include "formspagefixture.h"

#include "app/iconbutton.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace formspage;
using namespace std::chrono_literals;

namespace {

QJsonObject published(const std::optional<QString> &launch, const QString &name = QStringLiteral("Admisión"))
{
    QJsonObject s = schema(QJsonArray{field("nombre", "text", {{"default", "sin nombre"}})}, std::nullopt, name);
    if (launch)
        s.insert("launch", *launch);
    return s;
}

QString draftsPath(const QString &formID)
{
    return QStringLiteral("/api/forms/") + formID + QStringLiteral("/entries");
}

} // namespace

class TestFormWorkspace : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void header_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("drafts");
        QTest::newRow("agent") << "agent" << true;
        QTest::newRow("lawyer") << "lawyer" << false;
    }

    void header()
    {
        QFETCH(QString, role);
        QFETCH(bool, drafts);
        Session session(role);
        FormWorkspace page(session.model(), session.pbx());
        page.show();
        QCOMPARE(page.draftsButton()->isVisibleTo(&page), drafts);
        QVERIFY(page.refreshButton()->isVisibleTo(&page));
        QCOMPARE(page.refreshButton()->help(), QStringLiteral("Actualizar formularios"));
        QCOMPARE(page.body(), FormWorkspace::Body::list);
    }

    void banner_data()
    {
        QTest::addColumn<QString>("callID");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("text");
        QTest::newRow("no linked call")
            << ""
            << "link.badge.plus"
            << "Los formularios se vinculan cuando PBX identifica tu llamada. Puedes abrir un borrador independiente.";
        QTest::newRow("linked call") << "c-9"
                                     << "link"
                                     << "Llamada vinculada con tu extensión de Tarnel";
    }

    void banner()
    {
        QFETCH(QString, callID);
        QFETCH(QString, icon);
        QFETCH(QString, text);
        Session session;
        FormWorkspace page(session.model(), session.pbx());
        session.model().pbxCallID.set(callID);
        QCOMPARE(page.bannerIcon(), icon);
        QCOMPARE(page.bannerText(), text);
        // Above the empty state too.
        QVERIFY(page.showsEmptyState());
        QVERIFY(!page.showsListTitle());
    }

    void formRows_data()
    {
        QTest::addColumn<QJsonObject>("form");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("launch");
        QTest::newRow("opens with a call") << formJson("f1", published(QStringLiteral("call"))) << "Admisión"
                                           << "Se abre con una llamada vinculada";
        QTest::newRow("Call in capitals") << formJson("f1", published(QStringLiteral("Call"))) << "Admisión"
                                          << "Apertura manual";
        QTest::newRow("empty launch") << formJson("f1", published(QString())) << "Admisión"
                                      << "Apertura manual";
        QTest::newRow("no launch") << formJson("f1", published(std::nullopt)) << "Admisión"
                                   << "Apertura manual";
    }

    void formRows()
    {
        QFETCH(QJsonObject, form);
        QFETCH(QString, title);
        QFETCH(QString, launch);
        Session session;
        FormWorkspace page(session.model(), session.pbx());
        session.publishForms(QJsonArray{form});
        QCOMPARE(page.formRows().size(), 1);
        QCOMPARE(page.formRows().first()->title(), title);
        QCOMPARE(page.formRows().first()->subtitle(), launch);
        QVERIFY(page.showsListTitle());
        QVERIFY(!page.showsEmptyState());
    }

    // A row opens its form the same way with or without a linked call; the new draft takes the linked call.
    void openForm_data()
    {
        QTest::addColumn<QString>("callID");
        QTest::addColumn<int>("requests");
        QTest::newRow("without a linked call") << "" << 0;
        QTest::newRow("with a linked call") << "c-9" << 1;
    }

    void openForm()
    {
        QFETCH(QString, callID);
        QFETCH(int, requests);
        Session session;
        FormWorkspace page(session.model(), session.pbx());
        page.show();
        session.publishForms(QJsonArray{formJson("f1", published(QStringLiteral("call")))});
        session.server.route("GET", draftsPath("f1"), Reply::json(200, QByteArray("[]")).after(100ms));
        session.server.clearRequests();
        session.model().pbxCallID.set(callID);
        page.setModule(QStringLiteral("m9"));

        page.formRows().first()->click();
        QCOMPARE(page.module(), QString());
        if (requests) {
            QVERIFY(session.model().formBusy.get());
            QVERIFY(!page.formRows().first()->isEnabled());
            QVERIFY(!page.draftsButton()->isEnabled());
            QVERIFY(page.refreshButton()->isEnabled());
        }
        QTRY_COMPARE(page.body(), FormWorkspace::Body::editor);
        QCOMPARE(session.server.requests().size(), requests);
        const FormEntry &entry = *session.model().entry.get();
        QCOMPARE(entry.callId, callID);
        QCOMPARE(entry.values.value("nombre"), QStringLiteral("sin nombre"));
        QCOMPARE(page.editor()->fieldView("nombre")->lineEdit()->text(), QStringLiteral("sin nombre"));
        QCOMPARE(page.editor()->linkIcon(), callID.isEmpty() ? QStringLiteral("doc") : QStringLiteral("link"));
        // With a draft open the header stays and "Mis borradores" is disabled.
        QVERIFY(!page.draftsButton()->isEnabled());
        QVERIFY(page.refreshButton()->isEnabled());
    }

    // An opening refused by the platform shows its reason below the list; no draft opens.
    void openFailureShowsStatus()
    {
        Session session;
        FormWorkspace page(session.model(), session.pbx());
        session.publishForms(QJsonArray{formJson("f1", published(QStringLiteral("call")))});
        const QJsonObject s{{"id", "x"}, {"actorId", "u1"}, {"callId", "c-9"}, {"status", "draft"}};
        QJsonObject t = s;
        t.insert("id", "y");
        session.server.route("GET", draftsPath("f1"), Reply::json(200, bytes(QJsonArray{s, t})));
        session.model().pbxCallID.set("c-9");
        page.formRows().first()->click();
        QTRY_VERIFY(!session.model().formBusy.get());
        QCOMPARE(page.body(), FormWorkspace::Body::list);
        QCOMPARE(page.statusText(), QStringLiteral("Hay varios borradores para esta llamada. Revísalos en Tarnel."));
        QVERIFY(page.errorText().isEmpty());
    }

    // A failed load shows the error in red; a later successful reload from the page hides it with the new list,
    // and a new failure shows again.
    void loadErrorOnlyWhileCurrent()
    {
        Session session;
        FormWorkspace page(session.model(), session.pbx());
        session.server.route("GET", "/api/forms/", Reply::json(500, QJsonObject{{"error", "Formularios caídos."}}));
        page.refreshButton()->click();
        QTRY_COMPARE(page.errorText(), QStringLiteral("Formularios caídos."));
        QVERIFY(page.showsEmptyState());

        session.server.route("GET", "/api/forms/", Reply::json(200, bytes(QJsonArray{formJson("f1", published({}))})));
        page.refreshButton()->click();
        QTRY_COMPARE(page.formRows().size(), 1);
        QTRY_VERIFY(page.errorText().isEmpty());
        // The client's own text is left alone.
        QCOMPARE(session.pbx().error.get(), QStringLiteral("Formularios caídos."));

        session.server.route("GET", "/api/forms/", Reply::json(500, QJsonObject{{"error", "Formularios caídos."}}));
        page.refreshButton()->click();
        QTRY_COMPARE(page.errorText(), QStringLiteral("Formularios caídos."));
        QVERIFY(page.formRows().isEmpty());
    }

    // A refresh with a draft open reloads the list, which shows once the draft is closed.
    void refreshWhileEditing()
    {
        Session session;
        FormWorkspace page(session.model(), session.pbx());
        session.openDraft(published({}));
        QCOMPARE(page.body(), FormWorkspace::Body::editor);
        session.server.route("GET", "/api/forms/", Reply::json(200, bytes(QJsonArray{formJson("f2", published({}))})));
        page.refreshButton()->click();
        QTRY_COMPARE(session.pbx().forms->size(), 1);
        QCOMPARE(page.body(), FormWorkspace::Body::editor);
        page.editor()->closeButton()->click();
        QCOMPARE(page.body(), FormWorkspace::Body::list);
        QCOMPARE(page.formRows().size(), 1);
    }

    // Signed out: the welcome page, whose button only takes the window to the connection page; an open draft
    // takes precedence over it.
    void welcome()
    {
        Session session;
        QVERIFY(tarnel::testing::awaitTask(session.pbx().logout()).succeeded());
        FormWorkspace page(session.model(), session.pbx());
        QCOMPARE(page.body(), FormWorkspace::Body::welcome);
        QVERIFY(!page.refreshButton()->isVisibleTo(&page));
        QVERIFY(!page.draftsButton()->isVisibleTo(&page));
        session.server.clearRequests();
        page.connectButton()->click();
        QCOMPARE(session.model().section.get(), QStringLiteral("pbx"));
        QVERIFY(session.server.requests().isEmpty());
        QVERIFY(!session.pbx().user->has_value());

        session.openDraft(published({}));
        QCOMPARE(page.body(), FormWorkspace::Body::editor);
    }

    // "Mis borradores" shows the sheet; a draft reopened there replaces the list by the editor behind it.
    void savedDraftsSheet()
    {
        Session session;
        FormWorkspace page(session.model(), session.pbx());
        page.show();
        const QJsonObject form = formJson("f1", published({}));
        session.publishForms(QJsonArray{form});
        session.server.route("GET", draftsPath("f1"),
            Reply::json(200,
                bytes(QJsonArray{QJsonObject{{"id", "d1"}, {"actorId", "u1"}, {"callId", ""}, {"status", "draft"},
                    {"values", QJsonObject{{"nombre", "Ana"}}}}})));
        session.server.route("GET", "/api/forms/entries/d1",
            Reply::json(200, bytes(entryJson("d1", "f1", published({}), {{"nombre", "Ana"}}))));
        page.setModule(QStringLiteral("m1"));
        page.draftsButton()->click();
        QVERIFY(page.savedDrafts());
        SavedDraftsView *sheet = page.savedDraftsSheet();
        QTRY_COMPARE(sheet->rows().size(), 1);
        QCOMPARE(sheet->rows().first()->title(), QStringLiteral("Ana"));
        sheet->rows().first()->click();
        QTRY_VERIFY(!page.savedDrafts());
        QCOMPARE(page.body(), FormWorkspace::Body::editor);
        QCOMPARE(page.editor()->statusText(), QStringLiteral("Borrador recuperado de PBX"));
        // Reopening from the sheet keeps the module choice.
        QCOMPARE(page.module(), QStringLiteral("m1"));
    }
};

QTEST_MAIN(TestFormWorkspace)
#include "tst_formworkspace.moc"
