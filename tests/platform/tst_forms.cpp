// Platform forms and form drafts: the forms list, the drafts of a form, resuming a call's draft, loading and
// saving a draft, and the forms load of the sign-in.

#include "signedinfixture.h"

#include <QTest>

using namespace fixture;

// Lets Reply be the type of a data table column, as in formsLoadFails_data and
// signInLoadsForms_data, and be read back with QFETCH. The macro has to stand at global scope, so
// it comes before the anonymous namespace.
Q_DECLARE_METATYPE(tarnel::testing::Reply)

namespace {

// The tests compare these texts with the client's messages in full, so a wording change on either
// side has to be made on both.
const QString listRefused = QStringLiteral("Tu sesión no permite retomar estos borradores en la app.");
const QString detailRefusedMessage = QStringLiteral("El borrador no corresponde a tu sesión.");
const QString detailMismatch = QStringLiteral("El borrador recibido no corresponde a esta llamada y usuario.");
const QString saveRefusedMessage
    = QStringLiteral("El borrador no corresponde a la sesión actual o requiere el flujo jurídico de Tarnel.");
const QString severalDrafts = QStringLiteral("Hay varios borradores para esta llamada. Revísalos en Tarnel.");
const QString listFull
    = QStringLiteral("Revisa los borradores anteriores en Tarnel antes de crear otro para esta llamada.");

// The baseline that allows forms: this permission, plus the module both granted (first argument of
// capabilities) and enabled (second). The refusal tables start from it and take one condition away
// per row.
const QStringList formRights{"crm.read"};
const QJsonObject formsTenant = capabilities({"forms"}, {"forms"});

QJsonObject schema(const QStringList &roles)
{
    return {
        {"name", "Atención"}, {"icon", "doc"}, {"roles", QJsonArray::fromStringList(roles)}, {"fields", QJsonArray{}}};
}

// Passing std::nullopt as roles leaves "published" out altogether, which makes an unpublished
// form. An empty list is a different case: the form is published, but for no role.
QJsonObject formJson(
    const QString &id, bool active = true, const std::optional<QStringList> &roles = QStringList{"agent"})
{
    QJsonObject form{{"id", id}, {"version", 1}, {"active", active}};
    if (roles)
        form.insert("published", schema(*roles));
    return form;
}

// Goes through the real decoder, so the result has its published schema set. The save tests rely
// on that when they call published.value().
DynamicForm form(const QString &id = QStringLiteral("f1"))
{
    return DynamicForm::fromJson(formJson(id));
}

// Defaults describe a draft of user u1 on form f1. A formID of std::nullopt omits the key instead
// of sending it empty; draftsKeptForThisUserAndForm needs that case.
QJsonObject summaryJson(const QString &id, const QString &callID, const QString &actor = QStringLiteral("u1"),
    const QString &status = QStringLiteral("draft"), const std::optional<QString> &formID = QStringLiteral("f1"))
{
    QJsonObject summary{{"id", id}, {"actorId", actor}, {"callId", callID}, {"status", status}};
    if (formID)
        summary.insert("formId", *formID);
    return summary;
}

// Starts from a complete entry that matches summaryJson("e1", "c1") and overwrites the keys given
// in `changes`. With {{"callId", "c9"}} the entry keeps id e1 and form f1 but belongs to call c9.
// A key can be replaced or added this way, not removed.
QJsonObject entryJson(const QJsonObject &changes = {})
{
    QJsonObject entry{{"id", "e1"}, {"formId", "f1"}, {"actorId", "u1"}, {"contactId", ""}, {"callId", "c1"},
        {"schema", schema({"agent"})}, {"values", QJsonObject{{"motivo", "cita"}}}, {"status", "draft"},
        {"version", 2}};
    for (auto it = changes.begin(); it != changes.end(); ++it)
        entry.insert(it.key(), it.value());
    return entry;
}

// Builds the raw body of a list answer. With no items it is "[]", still a valid list.
QByteArray listOf(const QList<QJsonObject> &items)
{
    QJsonArray array;
    for (const QJsonObject &item : items)
        array.append(item);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Keeps the list's order, so comparing the result with a QStringList checks the order as well as
// the members.
QStringList idsOf(const QList<DynamicForm> &forms)
{
    QStringList ids;
    for (const DynamicForm &f : forms)
        ids.append(f.id);
    return ids;
}

QStringList idsOf(const QList<FormEntrySummary> &summaries)
{
    QStringList ids;
    for (const FormEntrySummary &s : summaries)
        ids.append(s.id);
    return ids;
}

// `count` drafts of other calls.
QList<QJsonObject> unrelatedDrafts(int count)
{
    // A count of 3 gives d0 to d2 on calls other0 to other2. They are drafts of u1 on f1, so they
    // pass the user and form filter and differ from the wanted draft by their call alone.
    QList<QJsonObject> drafts;
    for (int i = 0; i < count; ++i)
        drafts.append(summaryJson(QStringLiteral("d%1").arg(i), QStringLiteral("other%1").arg(i)));
    return drafts;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row with a session built anew, so rows don't share
// client or server state.
class TestForms : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ---- The forms list ----

    void formsNotAllowed_data()
    {
        // False means the test signs in first and then logs out, because the session fixture
        // always starts signed in.
        QTest::addColumn<bool>("signIn");
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QJsonObject>("tenant");
        QTest::newRow("signed out") << false << formRights << formsTenant;
        QTest::newRow("without crm.read") << true << QStringList{"phone.use"} << formsTenant;
        QTest::newRow("module granted, not enabled") << true << formRights << capabilities({"forms"}, {});
        QTest::newRow("module enabled, not granted") << true << formRights << capabilities({}, {"forms"});
    }

    void formsNotAllowed()
    {
        QFETCH(bool, signIn);
        QFETCH(QStringList, permissions);
        QFETCH(QJsonObject, tenant);
        SignedIn session(member("u1", permissions), tenant);
        QVERIFY(session.signedIn);
        if (!signIn)
            QVERIFY(awaitTask(session.client->logout()).succeeded());
        // Puts a form in the list after any logout, so that finding it empty later proves
        // loadForms cleared it and not that it was empty all along.
        session.client->forms.set({form()});
        // Forgets the requests of sign-in and logout; the last check must see what loadForms
        // itself sends.
        session.server.clearRequests();

        // Not being allowed is no failure here: the task succeeds, the list is emptied and the
        // server is never asked.
        QVERIFY(awaitTask(session.client->loadForms()).succeeded());
        QVERIFY(session.client->forms.get().isEmpty());
        QVERIFY(session.server.requests().isEmpty());
    }

    void formsOfferedToTheRole()
    {
        SignedIn session(member("u1", formRights), formsTenant);
        QVERIFY(session.signedIn);
        // Seven forms, of which two may stay. A form has to be active, published and list the role
        // exactly: "Agent" does not match "agent", and an empty role list offers the form to
        // nobody. One matching role among several is enough, as in kept2.
        session.server.route("GET", "/api/forms/",
            Reply::json(200,
                listOf({formJson("kept1"), formJson("inactive", false), formJson("unpublished", true, std::nullopt),
                    formJson("capital role", true, QStringList{"Agent"}), formJson("no roles", true, QStringList{}),
                    formJson("kept2", true, QStringList{"supervisor", "agent"}),
                    formJson("other role", true, QStringList{"supervisor"})})));

        QVERIFY(awaitTask(session.client->loadForms()).succeeded());
        QCOMPARE(idsOf(session.client->forms.get()), (QStringList{"kept1", "kept2"}));
        QCOMPARE(session.server.requests("GET", "/api/forms/").size(), 1);
        // Leaving out forms that don't apply is normal filtering, so no error may be shown for it.
        QCOMPARE(session.client->error.get(), QString());
    }

    // A form whose conditions nest deeper than the decoder allows is left out and named; the others stay.
    void formNestedTooDeepIsSkipped()
    {
        SignedIn session(member("u1", formRights), formsTenant);
        QVERIFY(session.signedIn);
        QJsonObject condition{{"key", "motivo"}};
        // Wraps the leaf condition kMaxDepth times, which gives one level more than kMaxDepth when
        // the leaf is counted. For a limit of 2 the result would be all(all(leaf)), three levels.
        // Using the constant keeps the test just past the limit if that changes.
        for (int depth = 1; depth <= FormCondition::kMaxDepth; ++depth)
            condition = QJsonObject{{"all", QJsonArray{condition}}};
        QJsonObject deep = formJson("deep");
        QJsonObject published = schema({"agent"});
        // The other forms are all called "Atención", so a name of its own shows that the message
        // points at the right form.
        published.insert("name", "Quejas");
        published.insert("modules", QJsonArray{QJsonObject{{"key", "m"}, {"title", "M"}, {"when", condition}}});
        deep.insert("published", published);
        session.server.route(
            "GET", "/api/forms/", Reply::json(200, listOf({formJson("kept1"), deep, formJson("kept2")})));

        QVERIFY(awaitTask(session.client->loadForms()).succeeded());
        QCOMPARE(idsOf(session.client->forms.get()), (QStringList{"kept1", "kept2"}));
        // The load still succeeds and fills the list; the skipped form is reported through
        // `error`, by its published name and not by its id "deep".
        QVERIFY2(
            session.client->error.get().contains(QStringLiteral("«Quejas»")), qPrintable(session.client->error.get()));
    }

    void formsLoadFails_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("error");
        // With an empty body there is no text to show, so the message falls back to the HTTP
        // status. The next row has an "error" field in its body, and that text is shown as it is.
        QTest::newRow("status") << Reply::json(500, QByteArray()) << "PBX respondió HTTP 500.";
        QTest::newRow("error text") << Reply::json(403, QByteArray("{\"error\":\"Sin formularios.\"}"))
                                    << "Sin formularios.";
        // Unlike a form nested too deep, one that lacks a required field fails the whole list,
        // valid form included. The index in the message counts from zero, so [1] is the second
        // form, which has an id but no version.
        QTest::newRow("one malformed form")
            << Reply::json(200, listOf({formJson("ok"), QJsonObject{{"id", "bad"}}}))
            << "La respuesta del servidor no tiene el formato esperado: el campo «[1].version»";
    }

    void formsLoadFails()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, error);
        SignedIn session(member("u1", formRights), formsTenant);
        QVERIFY(session.signedIn);
        // A form left from before must not survive a failed load, so the list starts filled.
        session.client->forms.set({form()});
        session.server.route("GET", "/api/forms/", reply);

        // The task itself succeeds even when the server's answer is an error; the failure is
        // visible in `error` and in the emptied list.
        QVERIFY(awaitTask(session.client->loadForms()).succeeded());
        QVERIFY(session.client->forms.get().isEmpty());
        // Compares the beginning alone, since the decoder's message may go on after the field
        // name.
        QVERIFY2(session.client->error.get().startsWith(error), qPrintable(session.client->error.get()));
        // A failed forms load, even with a 403, must not end the session.
        QVERIFY(session.client->user.get().has_value());
    }

    void formsFailureAfterResetIsDropped()
    {
        SignedIn session(member("u1", formRights), formsTenant);
        QVERIFY(session.signedIn);
        // The delay holds the failing answer back long enough for another user to sign in before
        // it arrives.
        session.server.route(
            "GET", "/api/forms/", Reply::json(500, QByteArray()).after(std::chrono::milliseconds(300)));
        auto pending = startTask(session.client->loadForms());
        // The request has to reach the server before the session changes. Otherwise the test could
        // pass without a late answer ever existing.
        QVERIFY(session.server.waitForRequests(1));
        // u2 lacks crm.read, so this sign-in doesn't load forms itself and can't be the source of
        // a write to the list or the error.
        session.signInAgain(member("u2", {"phone.use"}));
        session.client->error.set(QStringLiteral("kept"));
        int writes = 0;
        // Subscribing after the new sign-in and after setting "kept" means that `writes` counts
        // just what the late answer of the old session does. It must stay 0: even writing back an
        // equal or empty value would belong to the wrong user.
        session.client->forms.subscribe(this, [&] { ++writes; });
        session.client->error.subscribe(this, [&] { ++writes; });

        QVERIFY(pending.wait());
        QVERIFY(pending.outcome().succeeded());
        QCOMPARE(writes, 0);
        QCOMPARE(session.client->error.get(), QStringLiteral("kept"));
    }

    void signInLoadsForms_data()
    {
        QTest::addColumn<QStringList>("permissions");
        // Raw bytes and not a QJsonObject, because one row answers with a bare JSON null, which an
        // object can't express.
        QTest::addColumn<QByteArray>("tenant");
        QTest::addColumn<Reply>("formsReply");
        QTest::addColumn<bool>("formsAsked");
        QTest::addColumn<QStringList>("forms");
        QTest::addColumn<QString>("error");

        const QByteArray tenant = bytes(formsTenant);
        // Form b is inactive, so expecting just "a" shows that the load during sign-in filters the
        // list like a direct loadForms.
        const Reply two = Reply::json(200, listOf({formJson("a"), formJson("b", false)}));
        QTest::newRow("forms allowed") << formRights << tenant << two << true << QStringList{"a"} << "";
        QTest::newRow("without crm.read") << QStringList{"phone.use"} << tenant << two << false << QStringList{} << "";
        QTest::newRow("module off") << formRights << bytes(capabilities({"forms"}, {})) << two << false << QStringList{}
                                    << "";
        QTest::newRow("capabilities null") << formRights << QByteArray("null") << two << false << QStringList{} << "";
        // The sign-in still completes when its forms load fails: the user is set, the list is
        // empty and the error tells why.
        QTest::newRow("forms fail") << formRights << tenant << Reply::json(502, QByteArray()) << true << QStringList{}
                                    << "PBX respondió HTTP 502.";
    }

    void signInLoadsForms()
    {
        QFETCH(QStringList, permissions);
        QFETCH(QByteArray, tenant);
        QFETCH(Reply, formsReply);
        QFETCH(bool, formsAsked);
        QFETCH(QStringList, forms);
        QFETCH(QString, error);
        // Sets up server and client by hand instead of using SignedIn, because the forms route
        // must be in place before the sign-in and its handler has to look at the client while that
        // sign-in is running.
        TestPlatform server;
        routeSignIn(server, member("u1", permissions), tenant);
        bool busyWhileLoading = false;
        // The route is registered before the client exists. The handler captures this pointer by
        // reference, so it sees the client once it is assigned below, and the null check covers
        // the time before.
        PBXClient *observed = nullptr;
        server.route("GET", "/api/forms/", [&](const Request &) {
            busyWhileLoading = observed && observed->busy.get();
            return formsReply;
        });
        // Declared before the client so that it is destroyed after it; the directory outlives the
        // client that was made with it.
        QTemporaryDir dir;
        const auto client = makeClient(dir);
        observed = client.get();

        QVERIFY(signIn(*client, server));
        QStringList paths;
        for (const Request &request : server.requests())
            paths.append(request.path);
        QStringList expected{"/api/auth/login", "/api/auth/me", "/api/capabilities"};
        if (formsAsked)
            expected.append(QStringLiteral("/api/forms/"));
        // Compares the full list of paths, which fixes the order too: forms come last, once the
        // user and the capabilities that decide about them are known.
        QCOMPARE(paths, expected);
        // The flag can turn true only inside the forms handler. When forms are asked for, the
        // client must still be busy at that moment; when they aren't, the flag keeps its initial
        // false.
        QCOMPARE(busyWhileLoading, formsAsked);
        QCOMPARE(idsOf(client->forms.get()), forms);
        QCOMPARE(client->error.get(), error);
        QCOMPARE(client->busy.get(), false);
        QVERIFY(client->user.get().has_value());
    }

    // ---- Drafts of a form ----

    void draftsRefused_data()
    {
        QTest::addColumn<bool>("signIn");
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QString>("role");
        QTest::newRow("signed out") << false << formRights << "agent";
        QTest::newRow("without crm.read") << true << QStringList{"phone.use"} << "agent";
        // Has the right permission and the module, so the role by itself causes the refusal.
        QTest::newRow("lawyer") << true << formRights << "lawyer";
    }

    void draftsRefused()
    {
        QFETCH(bool, signIn);
        QFETCH(QStringList, permissions);
        QFETCH(QString, role);
        SignedIn session(member("u1", permissions, "1001", role), formsTenant);
        QVERIFY(session.signedIn);
        if (!signIn)
            QVERIFY(awaitTask(session.client->logout()).succeeded());
        session.server.clearRequests();

        // Unlike loadForms, which quietly empties its list, asking for drafts without the right to
        // them fails with a message. Both refuse before sending anything.
        QCOMPARE(awaitTask(session.client->savedDrafts(form())).message(), listRefused);
        // A lawyer's call draft is refused the same way; signed out or without forms there is simply none.
        const auto resumed = awaitTask(session.client->resume(form(), QStringLiteral("c1")));
        if (role == u"lawyer") {
            QCOMPARE(resumed.message(), listRefused);
        } else {
            QVERIFY(resumed.succeeded());
            // Two layers: the outcome's value is present because the task succeeded, and the
            // optional draft inside it is empty.
            QVERIFY(!*resumed.value);
        }
        QVERIFY(session.server.requests().isEmpty());
    }

    void draftsQuery_data()
    {
        // `path` is the decoded form the server routes by, while `encodedForm` is looked for in
        // the raw request target. Both are needed, as a slash inside an id and a real separator
        // look the same once decoded.
        QTest::addColumn<QString>("formID");
        QTest::addColumn<QString>("userID");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("encodedForm");
        QTest::newRow("plain ids") << "f1"
                                   << "u1"
                                   << "/api/forms/f1/entries" << QByteArray("/forms/f1/entries");
        // The form id stays one path segment; the user id one query value.
        QTest::newRow("slash and hyphen") << "f/1"
                                          << "u-1"
                                          << "/api/forms/f/1/entries" << QByteArray("/forms/f%2F1/entries");
        // Unescaped, this form id would climb to another path and the user id would add a second
        // limit parameter. Escaped, they travel as ..%2Fadmin and as one actor value.
        QTest::newRow("dot segments") << "../admin"
                                      << "u&limit=5"
                                      << "/api/forms/../admin/entries" << QByteArray("/forms/..%2Fadmin/entries");
        QTest::newRow("letters beyond ASCII")
            << "f1" << QStringLiteral("ñandú 1") << "/api/forms/f1/entries" << QByteArray("/forms/f1/entries");
    }

    void draftsQuery()
    {
        QFETCH(QString, formID);
        QFETCH(QString, userID);
        QFETCH(QString, path);
        QFETCH(QByteArray, encodedForm);
        SignedIn session(member(userID, formRights), formsTenant);
        QVERIFY(session.signedIn);
        session.server.route("GET", path, Reply::json(200, QByteArray("[]")));

        const auto outcome = awaitTask(session.client->savedDrafts(form(formID)));
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message()));
        const QList<Request> requests = session.server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].path, path);
        QVERIFY2(requests[0].target.contains(encodedForm), requests[0].target.constData());
        // Exactly three parameters: a user id that broke out of its value, such as "u&limit=5",
        // would make it four.
        QCOMPARE(requests[0].query.queryItems().size(), 3);
        QCOMPARE(requests[0].queryValue("status"), QStringLiteral("draft"));
        QCOMPARE(requests[0].queryValue("actor"), userID);
        // The same 1000 decides in `resume` whether a list counts as full; see the rows with 999
        // and 1000 drafts.
        QCOMPARE(requests[0].queryValue("limit"), QStringLiteral("1000"));
    }

    void dotIdentifiersNeverLeaveTheirPath_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("dot") << ".";
        QTest::newRow("two dots") << "..";
    }

    // Percent-encoding leaves dots alone, so "." and ".." would remain path segments with a
    // meaning of their own. The client therefore has to reject such ids, both as form id and as
    // entry id, before a request goes out.
    void dotIdentifiersNeverLeaveTheirPath()
    {
        QFETCH(QString, id);
        SignedIn session(member("u1", formRights), formsTenant);
        QVERIFY(session.signedIn);
        const QString invalid = QStringLiteral("La dirección pedida a PBX no es válida.");
        QCOMPARE(awaitTask(session.client->savedDrafts(form(id))).message(), invalid);
        FormEntrySummary draft = FormEntrySummary::fromJson(summaryJson(id, "c1"));
        // With a valid scope the draft passes the session check, so the message that comes back is
        // about the address and not the refusal tested in detailRefused.
        draft.sessionScope = session.client->sessionScope();
        QCOMPARE(awaitTask(session.client->savedDraftDetail(draft, form())).message(), invalid);
        QVERIFY(session.server.requests().isEmpty());
    }

    void draftsKeptForThisUserAndForm()
    {
        SignedIn session(member("u1", formRights), formsTenant);
        QVERIFY(session.signedIn);
        // The answer carries a session scope of its own. The client must not keep it: the loop at
        // the end expects the current session's scope on this draft as well.
        QJsonObject tagged = summaryJson("taggedElsewhere", "c3");
        tagged.insert("sessionScope", "https://old|x|u1");
        session.server.route("GET", "/api/forms/f1/entries",
            Reply::json(200,
                listOf({summaryJson("mine", "c1"), summaryJson("otherActor", "c1", "u2"),
                    summaryJson("submitted", "c1", "u1", "submitted"),
                    summaryJson("otherForm", "c1", "u1", "draft", QStringLiteral("f2")),
                    summaryJson("noForm", "", "u1", "draft", std::nullopt), tagged})));

        const auto outcome = awaitTask(session.client->savedDrafts(form()));
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message()));
        // Another author, another status and another form id are dropped. A summary with no form
        // id at all is kept, and so is one whose call id is empty.
        QCOMPARE(idsOf(*outcome.value), (QStringList{"mine", "noForm", "taggedElsewhere"}));
        for (const FormEntrySummary &summary : *outcome.value)
            QCOMPARE(summary.sessionScope, std::optional(session.client->sessionScope()));
    }

    void draftsListMalformed()
    {
        SignedIn session(member("u1", formRights), formsTenant);
        QVERIFY(session.signedIn);
        QJsonObject bad = summaryJson("x", "c1");
        // An empty callId is accepted, as the test above shows, but a missing one is malformed.
        // The whole list then fails, without returning the valid draft next to it.
        bad.remove("callId");
        session.server.route("GET", "/api/forms/f1/entries", Reply::json(200, listOf({summaryJson("ok", "c1"), bad})));
        const auto outcome = awaitTask(session.client->savedDrafts(form()));
        QVERIFY(outcome.failedWith<json::DecodeError>());
    }

    // ---- Resuming a call's draft ----

    void resume_data()
    {
        QTest::addColumn<QString>("callID");
        QTest::addColumn<QList<QJsonObject>>("drafts");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("found");
        // Counts the list request and, when one draft is chosen, the request for its detail: 0
        // with no call id, 1 when the search ends at the list, 2 when a draft is loaded.
        QTest::addColumn<int>("requests");

        QTest::newRow("empty call id") << "" << QList<QJsonObject>{summaryJson("e1", "c1")} << "" << false << 0;
        QTest::newRow("no draft of the call") << "c1" << unrelatedDrafts(3) << "" << false << 1;
        QTest::newRow("999 drafts, none of the call") << "c1" << unrelatedDrafts(999) << "" << false << 1;
        // A list as long as the limit of 1000 may have been cut off, so a draft of this call could
        // exist unseen. The client reports that instead of "none", which would invite a duplicate.
        // With 999 the list is complete and "none" is certain.
        QTest::newRow("1000 drafts, none of the call") << "c1" << unrelatedDrafts(1000) << listFull << false << 1;
        // 999 others plus one match make a full list again. A match that was found is resumed even
        // so; fullness matters only when none was.
        QList<QJsonObject> full = unrelatedDrafts(999);
        full.append(summaryJson("e1", "c1"));
        QTest::newRow("1000 drafts, one of the call") << "c1" << full << "" << true << 2;
        QTest::newRow("one draft of the call")
            << "c1" << QList<QJsonObject>{summaryJson("x", "c2"), summaryJson("e1", "c1")} << "" << true << 2;
        // With two candidates the client doesn't pick one: it stops after the list and loads
        // neither.
        QTest::newRow("two drafts of the call")
            << "c1" << QList<QJsonObject>{summaryJson("e1", "c1"), summaryJson("e2", "c1")} << severalDrafts << false
            << 1;
        // The draft of u2 is filtered out before the candidates are counted, which leaves one, not
        // two.
        QTest::newRow("the other draft is another user's")
            << "c1" << QList<QJsonObject>{summaryJson("e1", "c1"), summaryJson("e2", "c1", "u2")} << "" << true << 2;
    }

    void resume()
    {
        QFETCH(QString, callID);
        QFETCH(QList<QJsonObject>, drafts);
        QFETCH(QString, message);
        QFETCH(bool, found);
        QFETCH(int, requests);
        SignedIn session(member("u1", formRights), formsTenant);
        QVERIFY(session.signedIn);
        session.server.route("GET", "/api/forms/f1/entries", Reply::json(200, listOf(drafts)));
        // Answers for e1 alone, with an entry that agrees with its summary, so the checks on the
        // loaded draft pass.
        session.server.route("GET", "/api/forms/entries/e1", Reply::json(200, entryJson()));

        const auto outcome = awaitTask(session.client->resume(form(), callID));
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.message(), message);
        if (message.isEmpty()) {
            QCOMPARE(outcome.value->has_value(), found);
            if (found) {
                QCOMPARE((*outcome.value)->id, QStringLiteral("e1"));
                QCOMPARE((*outcome.value)->sessionScope, std::optional(session.client->sessionScope()));
            }
        }
        QCOMPARE(session.server.requests().size(), requests);
    }

    // ---- Loading one draft ----

    void detailRefused_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QJsonObject>("summary");
        // A keyword that detailRefused turns into a scope: "current" is this session's, "previous"
        // a changed one, "none" leaves it unset, and "signedOut" takes the current one and then
        // logs out.
        QTest::addColumn<QString>("scope");
        QTest::newRow("lawyer") << "lawyer" << summaryJson("e1", "c1") << "current";
        QTest::newRow("another author") << "agent" << summaryJson("e1", "c1", "u2") << "current";
        QTest::newRow("not a draft") << "agent" << summaryJson("e1", "c1", "u1", "submitted") << "current";
        QTest::newRow("another form") << "agent" << summaryJson("e1", "c1", "u1", "draft", QStringLiteral("f2"))
                                      << "current";
        QTest::newRow("no session scope") << "agent" << summaryJson("e1", "c1") << "none";
        QTest::newRow("scope of a previous session") << "agent" << summaryJson("e1", "c1") << "previous";
        QTest::newRow("signed out since") << "agent" << summaryJson("e1", "c1") << "signedOut";
    }

    void detailRefused()
    {
        QFETCH(QString, role);
        QFETCH(QJsonObject, summary);
        QFETCH(QString, scope);
        SignedIn session(member("u1", formRights, "1001", role), formsTenant);
        QVERIFY(session.signedIn);
        FormEntrySummary draft = FormEntrySummary::fromJson(summary);
        if (scope == u"current" || scope == u"signedOut")
            draft.sessionScope = session.client->sessionScope();
        else if (scope == u"previous")
            draft.sessionScope = session.client->sessionScope() + QStringLiteral("-old");
        // The logout comes after the scope was copied, so the draft holds a scope that was valid
        // once but no longer has a session behind it.
        if (scope == u"signedOut")
            QVERIFY(awaitTask(session.client->logout()).succeeded());
        session.server.clearRequests();

        QCOMPARE(awaitTask(session.client->savedDraftDetail(draft, form())).message(), detailRefusedMessage);
        QVERIFY(session.server.requests().isEmpty());
    }

    void detailChecked_data()
    {
        // In these rows the summary passes the checks made before the request; what varies is the
        // entry the server sends back, which has to agree with that summary.
        QTest::addColumn<QString>("summaryID");
        QTest::addColumn<QJsonObject>("changes");
        QTest::addColumn<QString>("message");
        QTest::newRow("matching draft") << "e1" << QJsonObject{} << "";
        QTest::newRow("legal flag off") << "e1" << QJsonObject{{"legalOnly", false}} << "";
        // The flag counts only when it is true. Absent, as in the first row, or false, the draft
        // loads.
        QTest::newRow("legal flag on") << "e1" << QJsonObject{{"legalOnly", true}} << detailMismatch;
        QTest::newRow("another call") << "e1" << QJsonObject{{"callId", "c9"}} << detailMismatch;
        QTest::newRow("another id") << "e1" << QJsonObject{{"id", "e2"}} << detailMismatch;
        QTest::newRow("another form") << "e1" << QJsonObject{{"formId", "f2"}} << detailMismatch;
        QTest::newRow("another author") << "e1" << QJsonObject{{"actorId", "u2"}} << detailMismatch;
        QTest::newRow("submitted") << "e1" << QJsonObject{{"status", "submitted"}} << detailMismatch;
        QTest::newRow("id with a hyphen") << "e-1" << QJsonObject{{"id", "e-1"}} << "";
    }

    void detailChecked()
    {
        QFETCH(QString, summaryID);
        QFETCH(QJsonObject, changes);
        QFETCH(QString, message);
        SignedIn session(member("u1", formRights), formsTenant);
        QVERIFY(session.signedIn);
        session.server.route(
            "GET", QStringLiteral("/api/forms/entries/") + summaryID, Reply::json(200, entryJson(changes)));
        FormEntrySummary draft = FormEntrySummary::fromJson(summaryJson(summaryID, "c1"));
        draft.sessionScope = session.client->sessionScope();

        const auto outcome = awaitTask(session.client->savedDraftDetail(draft, form()));
        QCOMPARE(outcome.message(), message);
        if (message.isEmpty()) {
            QCOMPARE(outcome.value->sessionScope, std::optional(session.client->sessionScope()));
            QCOMPARE(outcome.value->values.value("motivo"), QStringLiteral("cita"));
        }
        // One request in every row: a reply that doesn't match is refused without asking again.
        QCOMPARE(session.server.requests().size(), 1);
    }

    // ---- Saving a draft ----

    void saveRefused_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("actor");
        QTest::addColumn<bool>("legal");
        QTest::newRow("no session scope") << "agent" << formRights << "none"
                                          << "u1" << false;
        QTest::newRow("another session") << "agent" << formRights << "previous"
                                         << "u1" << false;
        QTest::newRow("legal flow") << "agent" << formRights << "current"
                                    << "u1" << true;
        QTest::newRow("another author") << "agent" << formRights << "current"
                                        << "u2" << false;
        QTest::newRow("lawyer") << "lawyer" << formRights << "current"
                                << "u1" << false;
        QTest::newRow("without crm.read") << "agent" << QStringList{"phone.use"} << "current"
                                          << "u1" << false;
        QTest::newRow("signed out") << "agent" << formRights << "signedOut"
                                    << "u1" << false;
    }

    void saveRefused()
    {
        QFETCH(QString, role);
        QFETCH(QStringList, permissions);
        QFETCH(QString, scope);
        QFETCH(QString, actor);
        QFETCH(bool, legal);
        SignedIn session(member("u1", permissions, "1001", role), formsTenant);
        QVERIFY(session.signedIn);
        // Created while still signed in, because a new draft needs the session's scope. As it
        // stands it could be saved; the lines below then spoil it as the row asks.
        FormEntry entry = FormEntry::newDraft(session.client->sessionScope(), QStringLiteral("f1"), actor,
            QStringLiteral("c1"), form().published.value());
        if (scope == u"none")
            entry.sessionScope.reset();
        else if (scope == u"previous")
            entry.sessionScope = QStringLiteral("https://old|acme|u1");
        if (legal)
            entry.legalOnly = true;
        if (scope == u"signedOut")
            QVERIFY(awaitTask(session.client->logout()).succeeded());
        session.server.clearRequests();

        QCOMPARE(awaitTask(session.client->save(entry)).message(), saveRefusedMessage);
        QVERIFY(session.server.requests().isEmpty());
    }

    void saveStoresTheDraft()
    {
        SignedIn session(member("u1", formRights), formsTenant);
        QVERIFY(session.signedIn);
        // The answer differs from what was sent in id, version and call, so the checks can tell
        // the server's copy from the local entry. A save accepts the other call id, whereas
        // savedDraftDetail refuses one.
        session.server.route("POST", "/api/forms/entries",
            Reply::json(200, entryJson({{"id", "e9"}, {"version", 3}, {"callId", "other"}})));
        FormEntry entry = FormEntry::newDraft(session.client->sessionScope(), QStringLiteral("f1"),
            QStringLiteral("u1"), QStringLiteral("c1"), form().published.value());

        const auto outcome = awaitTask(session.client->save(entry));
        QVERIFY2(outcome.succeeded(), qPrintable(outcome.message()));
        // The platform's copy, as it answered, tagged with this session.
        QCOMPARE(outcome.value->id, QStringLiteral("e9"));
        QCOMPARE(outcome.value->version, qint64(3));
        QCOMPARE(outcome.value->callId, QStringLiteral("other"));
        QCOMPARE(outcome.value->sessionScope, std::optional(session.client->sessionScope()));
        const QList<Request> requests = session.server.requests("POST", "/api/forms/entries");
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].body, entry.toJson().serialize());
        // The scope ties a draft to a session inside the client and is not part of what the
        // platform receives.
        QVERIFY(!requests[0].json().contains("sessionScope"));
        QCOMPARE(requests[0].json().value("id").toString(), QString());
        // The request id sent is the one the entry was created with; save doesn't make up a new
        // one.
        QCOMPARE(requests[0].json().value("requestId").toString(), *entry.requestId);
    }

    // The server's own explanation of a conflict must reach the caller word for word, without the
    // status text or the local refusal message in its place.
    void saveFailurePassesThrough()
    {
        SignedIn session(member("u1", formRights), formsTenant);
        QVERIFY(session.signedIn);
        session.server.route("POST", "/api/forms/entries",
            Reply::json(409, QByteArray("{\"error\":\"El borrador cambió en otra sesión.\"}")));
        FormEntry entry = FormEntry::newDraft(session.client->sessionScope(), QStringLiteral("f1"),
            QStringLiteral("u1"), QStringLiteral("c1"), form().published.value());
        QCOMPARE(
            awaitTask(session.client->save(entry)).message(), QStringLiteral("El borrador cambió en otra sesión."));
    }
};

// Runs on a core application without a GUI, which still provides the event loop. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestForms)
#include "tst_forms.moc"
