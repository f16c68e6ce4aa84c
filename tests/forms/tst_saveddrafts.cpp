// The saved drafts sheet: its rows (title, form, call and date), loading every form's drafts newest first,
// the listing limit, failures, reopening a draft, and closing when the session changes.

#include "formspagefixture.h"

#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

using namespace formspage;
using namespace std::chrono_literals;

namespace {

// Builds one entry of a form's draft listing. The actor is "u1", the same user the listing request
// names in its actor parameter. A missing updatedAt leaves the key out altogether instead of
// sending an empty string, so tests can tell a draft with no time from one whose time cannot be
// read.
QJsonObject summaryJson(const QString &id, const QString &formID, const std::optional<QString> &updatedAt,
    const QString &callID = QString(), const QJsonObject &values = {})
{
    QJsonObject s{
        {"id", id}, {"actorId", "u1"}, {"callId", callID}, {"status", "draft"}, {"formId", formID}, {"values", values}};
    if (updatedAt)
        s.insert("updatedAt", *updatedAt);
    return s;
}

// A published form with the single field "nombre", so the answer stored under "nombre" is what
// becomes the row's title.
QJsonObject formOf(const QString &id, const QString &name)
{
    return formJson(id, schema(QJsonArray{field("nombre")}, std::nullopt, name));
}

QString draftsPath(const QString &formID)
{
    return QStringLiteral("/api/forms/") + formID + QStringLiteral("/entries");
}

// The ids in the order of items(), which lets a test compare the whole sort order in one go.
QStringList rowIDs(const SavedDraftsView &sheet)
{
    QStringList ids;
    for (const SavedDraftItem &item : sheet.items())
        ids << item.summary.id;
    return ids;
}

// Parses both halves from JSON as the platform would send them, so the title, call and date texts
// can be checked without a session or a sheet.
SavedDraftItem item(const QJsonObject &form, const QJsonObject &summary)
{
    return SavedDraftItem{DynamicForm::fromJson(form), FormEntrySummary::fromJson(summary)};
}

} // namespace

// The tests of titles and texts work on a single SavedDraftItem. The others build their own
// Session and a sheet on it. Server routes must be set before the sheet is constructed, because
// construction starts the load. Replies arrive through the event loop, hence the QTRY macros
// wherever a result depends on one.
class TestSavedDrafts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows for the title rule: the first text field without a platform source decides, and its
    // answer is cut to 100 characters. In the last row 99 letters plus an accented e make 100
    // characters but 101 code units, so the cut must drop only "zz" and keep the accent.
    void preview_data()
    {
        QTest::addColumn<QJsonArray>("fields");
        QTest::addColumn<QJsonObject>("values");
        QTest::addColumn<QString>("title");

        const QString fallback = QStringLiteral("Borrador de atención");
        const QString longAnswer = QString(150, u'x');
        QTest::newRow("first text field") << QJsonArray{field("n")} << QJsonObject{{"n", "Ana"}} << "Ana";
        QTest::newRow("textarea does not count")
            << QJsonArray{field("t", "textarea"), field("n")} << QJsonObject{{"t", "Nota"}, {"n", "Ana"}} << "Ana";
        QTest::newRow("a platform-filled text field is passed over")
            << QJsonArray{field("p", "text", {{"source", "crm.name"}}), field("n")}
            << QJsonObject{{"p", "CRM"}, {"n", "Ana"}} << "Ana";
        // Only a non-empty source marks a field as filled by the platform. With "" the field p
        // stays eligible and, being first, wins over "Ana".
        QTest::newRow("an empty source counts") << QJsonArray{field("p", "text", {{"source", ""}}), field("n")}
                                                << QJsonObject{{"p", "Primero"}, {"n", "Ana"}} << "Primero";
        // The choice of field does not depend on its answer: a is picked, found blank and replaced
        // by the default text, and the search does not go on to "Ana" in n.
        QTest::newRow("blank first answer gives the default")
            << QJsonArray{field("a"), field("n")} << QJsonObject{{"a", " \n\t"}, {"n", "Ana"}} << fallback;
        QTest::newRow("no answer") << QJsonArray{field("n")} << QJsonObject{} << fallback;
        QTest::newRow("no text field") << QJsonArray{field("t", "email")} << QJsonObject{{"t", "a@b.co"}} << fallback;
        QTest::newRow("cut at 100 characters")
            << QJsonArray{field("n")} << QJsonObject{{"n", longAnswer}} << QString(100, u'x');
        // Blanks matter only for deciding whether an answer is empty; the title itself is not
        // trimmed.
        QTest::newRow("leading blanks stay") << QJsonArray{field("n")} << QJsonObject{{"n", "  Ana"}} << "  Ana";
        // Characters are what the reader sees: an accent built of two code points is one.
        QTest::newRow("user-perceived characters")
            << QJsonArray{field("n")} << QJsonObject{{"n", QString(99, u'a') + QString::fromUtf8("e\u0301zz")}}
            << QString(99, u'a') + QString::fromUtf8("e\u0301");
    }

    void preview()
    {
        QFETCH(QJsonArray, fields);
        QFETCH(QJsonObject, values);
        QFETCH(QString, title);
        QCOMPARE(
            item(formJson("f1", schema(fields)), summaryJson("d1", "f1", std::nullopt, QString(), values)).preview(),
            title);
    }

    // A form without a "published" schema has no fields to take a title from, so the default text
    // must come out.
    void unpublishedForm()
    {
        const SavedDraftItem unpublished
            = item(QJsonObject{{"id", "f1"}, {"version", 1}, {"active", true}}, summaryJson("d1", "f1", std::nullopt));
        QCOMPARE(unpublished.preview(), QStringLiteral("Borrador de atención"));
    }

    void metaLine_data()
    {
        QTest::addColumn<QString>("callID");
        QTest::addColumn<QString>("updatedAt");
        QTest::addColumn<QString>("callText");
        QTest::addColumn<bool>("dated");
        QTest::newRow("no call, no date") << ""
                                          << "<none>"
                                          << "Sin llamada vinculada" << false;
        QTest::newRow("short id whole") << "c-123"
                                        << "2026-05-06T15:00:00Z"
                                        << "Llamada · c-123" << true;
        // Of the 36 characters only the last 8 are shown, here the end of the final group
        // "1c2d3e4f5a6b". The time has fractional seconds, which must be readable as well as whole
        // ones.
        QTest::newRow("long id, last 8") << "3f2a9c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b"
                                         << "2026-05-06T15:00:00.250Z"
                                         << "Llamada · 3e4f5a6b" << true;
        // A time that cannot be parsed gives no date text; the raw word is not shown.
        QTest::newRow("unreadable date") << ""
                                         << "ayer"
                                         << "Sin llamada vinculada" << false;
    }

    void metaLine()
    {
        QFETCH(QString, callID);
        QFETCH(QString, updatedAt);
        QFETCH(QString, callText);
        QFETCH(bool, dated);
        const SavedDraftItem draft = item(formOf("f1", "F"),
            summaryJson("d1", "f1", updatedAt == u"<none>" ? std::nullopt : std::optional<QString>(updatedAt), callID));
        QCOMPARE(draft.callText(), callText);
        // Only the presence of a date is checked, because its wording depends on the locale and
        // zone of the machine running the test.
        QCOMPARE(!draft.dateText().isEmpty(), dated);
    }

    // The date text follows the user's locale (order, separators, month abbreviation, clock) and zone.
    void dateTextFollowsTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("offsetHours");
        QTest::addColumn<QString>("text");
        // The expected text has a no-break space inside "P. M."; an ordinary space there would
        // fail the comparison.
        QTest::newRow("Colombian Spanish, Bogota") << "es_CO" << -5 << QStringLiteral("6 de may, 3:04 P.\u00A0M.");
        QTest::newRow("US English, Bogota") << "en_US" << -5 << "May 6, 3:04 PM";
        QTest::newRow("German, Berlin in summer") << "de_DE" << 2 << "6. Mai, 22:04";
    }

    void dateTextFollowsTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(int, offsetHours);
        QFETCH(QString, text);
        const SavedDraftItem draft
            = item(formOf("f1", "F"), summaryJson("d1", "f1", QStringLiteral("2026-05-06T20:04:00.250Z"), ""));
        // The offset is passed in seconds, so -5 becomes -18000 and 20:04 UTC reads 15:04, or 3:04
        // in the afternoon; +2 gives 22:04. Fixed offsets keep daylight saving rules out of the
        // result.
        QCOMPARE(draft.dateText(QLocale(locale), QTimeZone(offsetHours * 3600)), text);
    }

    // Every form's drafts, newest first by the saved time as text; equal times keep the forms' order; drafts
    // without a time come last; rows show title, form name and meta.
    void listsNewestFirst()
    {
        Session session;
        session.publishForms(QJsonArray{formOf("A", "Admisión"), formOf("B", "Quejas")});
        session.server.route("GET", draftsPath("A"),
            Reply::json(200,
                bytes(QJsonArray{summaryJson("a-old", "A", "2026-05-01T10:00:00Z"),
                    summaryJson("a-none", "A", std::nullopt), summaryJson("a-tie", "A", "2026-05-03T10:00:00Z"),
                    summaryJson("a-frac", "A", "2026-05-04T10:00:00.500Z")})));
        session.server.route("GET", draftsPath("B"),
            Reply::json(200,
                bytes(QJsonArray{summaryJson("b-tie", "B", "2026-05-03T10:00:00Z", "c-1", {{"nombre", "Luis"}}),
                    summaryJson("b-whole", "B", "2026-05-04T10:00:00Z"), summaryJson("b-bad", "B", "zzz")})));

        SavedDraftsView sheet(session.model(), session.pbx());
        // Checked before the event loop runs again, so the load must already be under way when the
        // constructor returns.
        QVERIFY(sheet.isLoading());
        QTRY_VERIFY(!sheet.isLoading());
        // Comparing as text explains the top of the list: "zzz" sorts above anything starting with
        // "2", and "10:00:00Z" sorts above "10:00:00.500Z" because "Z" comes after ".", although
        // it is half a second earlier. The two ties keep form A before form B.
        QCOMPARE(rowIDs(sheet), (QStringList{"b-bad", "b-whole", "a-frac", "a-tie", "b-tie", "a-old", "a-none"}));
        QVERIFY(!sheet.isLimited());
        QVERIFY(!sheet.showsLimitNote());
        QVERIFY(!sheet.showsEmptyState());
        QVERIFY(sheet.error().isEmpty());
        // The requests went out one form after the other, for this user's drafts.
        const QList<Request> requests = session.server.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(0).path, draftsPath("A"));
        QVERIFY(requests.at(0).target.contains("status=draft&actor=u1&limit=1000"));
        QCOMPARE(requests.at(1).path, draftsPath("B"));

        const QList<FormRow *> rows = sheet.rows();
        QCOMPARE(rows.size(), 7);
        // Index 4 is b-tie, the one draft here with both a call and an answer.
        FormRow *tie = rows.at(4);
        QCOMPARE(tie->title(), QStringLiteral("Luis"));
        QCOMPARE(tie->subtitle(), QStringLiteral("Quejas"));
        // Only the start is compared, since the date that follows varies with the machine's
        // locale.
        QVERIFY(tie->meta().startsWith(QStringLiteral("Llamada · c-1")));
        QCOMPARE(rows.at(6)->meta(), QStringLiteral("Sin llamada vinculada"));
        // The draft dated "zzz" sorts first by its text yet has no readable date. Its meta must
        // then be the call text alone, with no separator left hanging, just like the undated draft
        // in row 6.
        QCOMPARE(rows.at(0)->meta(), QStringLiteral("Sin llamada vinculada"));
    }

    // Each form is asked for at most 1000 drafts. A listing of exactly 1000 may have been cut
    // short, so the note appears at that count and not at 999.
    void limitNote_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("limited");
        QTest::newRow("1000 drafts") << 1000 << true;
        QTest::newRow("999 drafts") << 999 << false;
    }

    void limitNote()
    {
        QFETCH(int, count);
        QFETCH(bool, limited);
        Session session;
        session.publishForms(QJsonArray{formOf("A", "Admisión")});
        QJsonArray many;
        for (int i = 0; i < count; ++i)
            many.append(summaryJson(QStringLiteral("d%1").arg(i), "A", "2026-05-01T10:00:00Z"));
        session.server.route("GET", draftsPath("A"), Reply::json(200, bytes(many)));
        SavedDraftsView sheet(session.model(), session.pbx());
        QTRY_VERIFY(!sheet.isLoading());
        QCOMPARE(sheet.items().size(), count);
        QCOMPARE(sheet.showsLimitNote(), limited);
    }

    // The second of three forms fails: its message, no rows, the third form is not asked; an earlier full
    // listing still shows the limit note.
    void failureStopsTheLoad()
    {
        Session session;
        session.publishForms(QJsonArray{formOf("A", "Uno"), formOf("B", "Dos"), formOf("C", "Tres")});
        QJsonArray full;
        for (int i = 0; i < 1000; ++i)
            full.append(summaryJson(QStringLiteral("d%1").arg(i), "A", "2026-05-01T10:00:00Z"));
        // Form A succeeds with a full listing before B fails, so there are rows to discard and a
        // limit to remember.
        session.server.route("GET", draftsPath("A"), Reply::json(200, bytes(full)));
        session.server.route("GET", draftsPath("B"), Reply::json(503, QJsonObject{{"error", "Servicio en pausa."}}));
        session.server.route("GET", draftsPath("C"), Reply::json(200, QByteArray("[]")));
        SavedDraftsView sheet(session.model(), session.pbx());
        QTRY_VERIFY(!sheet.isLoading());
        QCOMPARE(sheet.error(), QStringLiteral("Servicio en pausa."));
        // The 1000 drafts already received from A are not shown: one failure leaves the whole list
        // empty.
        QVERIFY(sheet.items().isEmpty());
        QVERIFY(sheet.rows().isEmpty());
        // An empty list after a failure must not read as having no drafts.
        QVERIFY(!sheet.showsEmptyState());
        QVERIFY(sheet.showsLimitNote());
        // C has a working route, so the missing request shows that the load stopped at B.
        QVERIFY(session.server.requests("GET", draftsPath("C")).isEmpty());

        // "Actualizar" loads again, from a clean state.
        session.server.route("GET", draftsPath("B"), Reply::json(200, QByteArray("[]")));
        sheet.refreshButton()->click();
        QTRY_VERIFY(!sheet.isLoading());
        QVERIFY(sheet.error().isEmpty());
        // Still 1000 and not 2000, because a reload replaces the earlier drafts instead of adding
        // to them.
        QCOMPARE(sheet.items().size(), 1000);
    }

    void nothingToAsk_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("no forms") << true;
        QTest::newRow("signed out") << false;
    }

    void nothingToAsk()
    {
        QFETCH(bool, signedIn);
        Session session;
        if (!signedIn)
            QVERIFY(tarnel::testing::awaitTask(session.pbx().logout()).succeeded());
        // Signing out may have sent requests of its own; clearing them leaves only what the sheet
        // sends.
        session.server.clearRequests();
        SavedDraftsView sheet(session.model(), session.pbx());
        // No waiting here: with nobody signed in or no forms to ask about, the sheet must be idle
        // as soon as it is constructed.
        QVERIFY(!sheet.isLoading());
        QVERIFY(session.server.requests().isEmpty());
        QVERIFY(sheet.showsEmptyState());
    }

    // Pressing a row reopens its draft in the phone model and closes the sheet; a second press while it opens
    // does nothing.
    void reopens()
    {
        Session session;
        const QJsonObject form = formOf("A", "Admisión");
        session.publishForms(QJsonArray{form});
        session.server.route("GET", draftsPath("A"),
            Reply::json(200, bytes(QJsonArray{summaryJson("d1", "A", "2026-05-01T10:00:00Z", "c-9")})));
        // The 150 ms delay keeps the draft opening long enough for the disabled buttons, the
        // second press and the Escape key to be checked before the reply lands.
        session.server.route("GET", "/api/forms/entries/d1",
            Reply::json(
                200, bytes(entryJson("d1", "A", form.value("published").toObject(), {{"nombre", "Ana"}}, "c-9")))
                .after(150ms));
        // Starts from another section, so that finding "phone" at the end proves the reopening
        // changed it.
        session.model().section.set(QStringLiteral("summary"));

        SavedDraftsView sheet(session.model(), session.pbx());
        sheet.show();
        QTRY_COMPARE(sheet.rows().size(), 1);
        sheet.rows().first()->click();
        QVERIFY(sheet.isOpening());
        QVERIFY(!sheet.closeButton()->isEnabled());
        QVERIFY(!sheet.refreshButton()->isEnabled());
        QVERIFY(!sheet.rows().first()->isEnabled());
        sheet.rows().first()->click();
        // Nor does the Escape key close the sheet while the draft opens.
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QVERIFY(sheet.isVisible());
        QTRY_VERIFY(!sheet.isOpening());
        // A single request shows that the second press started nothing.
        QCOMPARE(session.server.requests("GET", "/api/forms/entries/d1").size(), 1);
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
        QVERIFY(!sheet.isVisible());
        QCOMPARE(session.answer("nombre"), QStringLiteral("Ana"));
        QCOMPARE(session.model().formStatus.get(), QStringLiteral("Borrador recuperado de PBX"));
        QCOMPARE(session.model().section.get(), QStringLiteral("phone"));
    }

    // When a form is already open the draft is not loaded, and the sheet shows the status text
    // that form has at the moment, which may be empty.
    void openFailures_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("error");
        QTest::newRow("the draft does not load") << "fails"
                                                 << "Borrador no disponible.";
        QTest::newRow("a form is already open, status empty") << "open"
                                                              << "";
        QTest::newRow("a form is already open, status kept") << "open with status"
                                                             << "Cambios sin guardar";
    }

    void openFailures()
    {
        QFETCH(QString, situation);
        QFETCH(QString, error);
        Session session;
        const QJsonObject form = formOf("A", "Admisión");
        session.publishForms(QJsonArray{form});
        session.server.route("GET", draftsPath("A"),
            Reply::json(200, bytes(QJsonArray{summaryJson("d1", "A", "2026-05-01T10:00:00Z")})));
        session.server.route(
            "GET", "/api/forms/entries/d1", Reply::json(404, QJsonObject{{"error", "Borrador no disponible."}}));
        SavedDraftsView sheet(session.model(), session.pbx());
        sheet.show();
        QTRY_COMPARE(sheet.rows().size(), 1);
        // Both "open" situations match this prefix. The form is opened after the sheet has listed
        // its rows, and only "open with status" goes on to change an answer, which is what leaves
        // "Cambios sin guardar" as the status.
        if (situation.startsWith(u"open")) {
            session.openDraft(form.value("published").toObject());
            if (situation.endsWith(u"status"))
                session.model().setAnswer("nombre", "x");
        }
        sheet.rows().first()->click();
        QTRY_VERIFY(!sheet.isOpening());
        QCOMPARE(sheet.error(), error);
        QVERIFY(sheet.isVisible());
        // Unlike a failed load, a failed opening keeps the rows and enables them again, so the
        // user can retry or pick another draft.
        QCOMPARE(sheet.rows().size(), 1);
        QVERIFY(sheet.rows().first()->isEnabled());
    }

    // Another session: the rows go and the sheet closes, without loading again.
    void sessionChangeCloses()
    {
        Session session;
        session.publishForms(QJsonArray{formOf("A", "Admisión")});
        session.server.route("GET", draftsPath("A"),
            Reply::json(200, bytes(QJsonArray{summaryJson("d1", "A", "2026-05-01T10:00:00Z")})));
        SavedDraftsView sheet(session.model(), session.pbx());
        sheet.show();
        QTRY_COMPARE(sheet.rows().size(), 1);
        session.server.clearRequests();
        QVERIFY(tarnel::testing::awaitTask(session.pbx().logout()).succeeded());
        // Checked without waiting: the rows must be gone and the sheet closed by the time the
        // logout task has finished.
        QVERIFY(sheet.items().isEmpty());
        QVERIFY(!sheet.isVisible());
        // Rejected sets this closing apart from a reopened draft, which ends the dialog with
        // Accepted.
        QCOMPARE(sheet.result(), int(QDialog::Rejected));
        QVERIFY(session.server.requests("GET", draftsPath("A")).isEmpty());
    }
};

// The sheet is a widget, so the tests need the full application object this macro creates. The moc
// file has to be included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestSavedDrafts)
#include "tst_saveddrafts.moc"
