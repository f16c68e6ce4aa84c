// The in-call form: opening the call's draft or a new one, answering, opening a saved draft, saving and
// closing, against the stand-in platform.

#include "phone/phonefixture.h"
#include "platform/signedinfixture.h"

#include <QRegularExpression>
#include <QTest>

using namespace phonetest;
using tarnel::testing::Reply;
using tarnel::testing::TestPlatform;

// The macro makes Reply usable as a QVariant, which the test tables need to hold it in a column
// and QFETCH needs to read it back. It stands outside the unnamed namespace because it specialises
// a global Qt template.
Q_DECLARE_METATYPE(tarnel::testing::Reply)

namespace {

using namespace std::chrono_literals;

// The status texts are compared letter by letter with what the model shows, so a change of wording
// there has to be repeated here.
const QString unsaved = QStringLiteral("Cambios sin guardar");
const QString saved = QStringLiteral("Borrador guardado en PBX");
const QString recovered = QStringLiteral("Borrador recuperado de PBX");
const QString severalDrafts = QStringLiteral("Hay varios borradores para esta llamada. Revísalos en Tarnel.");
const QString notYourDraft = QStringLiteral("El borrador no corresponde a tu sesión.");
// Holds the id that form() gives its definition; the two have to change together or the list
// request finds no route.
const QString draftsPath = QStringLiteral("/api/forms/f1/entries");

// An omitted default or source leaves its key out of the JSON, while an empty string writes the
// key with empty text. The schema below uses both cases.
QJsonObject field(const QString &key, const std::optional<QString> &initial = std::nullopt,
    const std::optional<QString> &source = std::nullopt)
{
    QJsonObject f{{"key", key}, {"label", key}, {"kind", "text"}, {"required", false}, {"section", ""}, {"whenKey", ""},
        {"whenValue", ""}};
    if (initial)
        f.insert("default", *initial);
    if (source)
        f.insert("source", *source);
    return f;
}

// A with a default and no source, B with a default and a source, C without a default, then a second A.
QJsonObject schemaJson()
{
    // D carries an empty source, which must count as no source: a new draft is expected to take
    // its default "cuatro", while B, with a real source, gets no value.
    return {{"name", "Atención"}, {"icon", "doc"}, {"roles", QJsonArray{"agent"}},
        {"fields",
            QJsonArray{field("A", QStringLiteral("uno")),
                field("B", QStringLiteral("dos"), QStringLiteral("crm.phone")), field("C"),
                field("D", QStringLiteral("cuatro"), QString()), field("A", QStringLiteral("otra"))}}};
}

// With published set to false the definition has no schema at all, which is the case in which
// openForm must leave everything as it was.
DynamicForm form(bool published = true)
{
    QJsonObject f{{"id", "f1"}, {"version", 1}, {"active", true}};
    if (published)
        f.insert("published", schemaJson());
    return DynamicForm::fromJson(f);
}

// The default author is the member the tests sign in as. The call id decides whether openForm
// takes the draft as belonging to the linked call.
QJsonObject summaryJson(const QString &id, const QString &callID, const QString &actor = QStringLiteral("u1"))
{
    return {{"id", id}, {"actorId", actor}, {"callId", callID}, {"status", "draft"}, {"formId", "f1"}};
}

// The author is fixed to u1, so a test that needs another author varies the summary instead.
QJsonObject entryJson(const QString &id, const QString &callID, qint64 version, const QJsonObject &values)
{
    return {{"id", id}, {"formId", "f1"}, {"actorId", "u1"}, {"contactId", ""}, {"callId", callID},
        {"schema", schemaJson()}, {"values", values}, {"status", "draft"}, {"version", version}};
}

// An empty list gives the text "[]", a valid answer meaning no drafts, and not an empty body.
QByteArray listOf(const QList<QJsonObject> &items)
{
    QJsonArray array;
    for (const QJsonObject &item : items)
        array.append(item);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

FormEntrySummary summary(
    const QString &id, const QString &callID, const QString &scope, const QString &actor = QStringLiteral("u1"))
{
    // The scope is set by hand because summaryJson has no such key. Tests pass the model's current
    // scope, so that a refusal comes from what the test varies and not from a foreign summary.
    FormEntrySummary s = FormEntrySummary::fromJson(summaryJson(id, callID, actor));
    s.sessionScope = scope;
    return s;
}

QMap<QString, QString> answers(std::initializer_list<std::pair<QString, QString>> pairs)
{
    QMap<QString, QString> map;
    // A repeated key keeps its last value. The map sorts by key, so the order of the pairs does
    // not affect a comparison.
    for (const auto &[key, value] : pairs)
        map.insert(key, value);
    return map;
}

// The observable state of the form flow in one comparable text.
QString formState(const PhoneModel &model)
{
    const auto &entry = model.entry.get();
    // A new draft has an empty id and version 0 and reads "entry=/0"; a stored one reads
    // "entry=e7/1". Answers are left out, so tests compare them separately. The status is filled
    // in last, so a percent marker inside it cannot be taken for a place still to fill.
    return QStringLiteral("entry=%1 dirty=%2 busy=%3 status=%4")
        .arg(entry ? entry->id + u'/' + QString::number(entry->version) : QStringLiteral("none"))
        .arg(int(model.formDirty.get()))
        .arg(int(model.formBusy.get()))
        .arg(model.formStatus.get());
}

} // namespace

class TestPhoneForms : public QObject {
    Q_OBJECT

    Environment env;
    TestPlatform server;

    // A model signed in as u1 with the forms module, its section elsewhere than the phone page.
    std::unique_ptr<PhoneModel> signedInModel(const QStringList &permissions = {"crm.read", "phone.use"})
    {
        // The routes have to exist before signIn runs, as it talks to the server. The permissions
        // given here decide whether forms are allowed: without crm.read openForm does nothing.
        fixture::routeSignIn(
            server, fixture::member("u1", permissions), fixture::bytes(fixture::capabilities({"forms"}, {"forms"})));
        server.route("GET", "/api/forms/", Reply::json(200, QByteArray("[]")));
        auto model = env.model(false);
        // QVERIFY returns without a value and cannot be used in a function with a result, so a
        // failed sign-in gives null and the callers check the pointer.
        if (!fixture::signIn(model->pbx(), server))
            return nullptr;
        // Opening a draft moves the section to "phone"; starting from another value lets a test
        // see whether that happened.
        model->section.set(QStringLiteral("summary"));
        // Forgets the sign-in traffic, so that request counts in the tests start from zero.
        server.clearRequests();
        return model;
    }

    // Opens a new unlinked draft (no request is made for it).
    static void openNew(PhoneModel &model)
    {
        // Relies on no call being linked; with one, openForm would first ask for the call's
        // drafts. A failed check here leaves this helper only, and the calling test goes on with
        // the failure recorded.
        QVERIFY(testing::awaitTask(model.openForm(form())).succeeded());
        QVERIFY(model.entry->has_value());
    }

private Q_SLOTS:
    // Qt Test runs this before each row of a data-driven test too, so routes and recorded requests
    // do not carry over from one row to the next.
    void init()
    {
        env.reset();
        server.clearRoutes();
        server.clearRequests();
    }

    // ---- openForm ----

    void openFormDoesNothing_data()
    {
        // The test compares these strings literally to build its situation, so a new row also
        // needs its branch there.
        QTest::addColumn<QString>("situation");
        QTest::newRow("a form is open") << "open";
        QTest::newRow("a load is running") << "loading";
        QTest::newRow("a save is running") << "saving";
        QTest::newRow("forms not allowed") << "no crm.read";
        QTest::newRow("no published schema") << "unpublished";
        QTest::newRow("signed out") << "signed out";
    }

    // Builds the situation, records the state, calls openForm and expects the same state, answers
    // and section, with no request sent. The call itself still ends normally: being refused is not
    // an error.
    void openFormDoesNothing()
    {
        QFETCH(QString, situation);
        const auto model = signedInModel(
            situation == u"no crm.read" ? QStringList{"phone.use"} : QStringList{"crm.read", "phone.use"});
        QVERIFY(model);
        // The delay keeps the load or the save running during the second openForm and the
        // comparison after it. With an immediate reply the state could change in between for a
        // legitimate reason.
        server.route("GET", draftsPath, Reply::json(200, listOf({})).after(300ms));
        server.route(
            "POST", "/api/forms/entries", Reply::json(200, fixture::bytes(entryJson("e1", "", 1, {}))).after(300ms));

        std::optional<testing::PendingTask<void>> running;
        // Both rows need an open draft. The typed answer makes a replaced draft visible, since a
        // fresh one would have "otra" in A.
        if (situation == u"open" || situation == u"saving") {
            openNew(*model);
            model->setAnswer(QStringLiteral("A"), QStringLiteral("escrito"));
            if (situation == u"saving") {
                running.emplace(model->saveForm());
                // The save has to reach the server before the requests are cleared below; arriving
                // later, it would be counted against openForm.
                QVERIFY(server.waitForRequests(1));
            }
        } else if (situation == u"loading") {
            // A linked call makes openForm ask for the drafts, which gives a load that lasts as
            // long as the delayed reply.
            model->pbxCallID.set(QStringLiteral("c1"));
            running.emplace(model->openForm(form()));
            // Busy is expected as soon as the task has started, before the server has seen
            // anything, so a second call cannot slip in between.
            QVERIFY(model->formBusy.get());
            QVERIFY(server.waitForRequests(1));
        } else if (situation == u"signed out") {
            QVERIFY(testing::awaitTask(model->pbx().logout()).succeeded());
        }
        server.clearRequests();
        // openNew has moved the section to "phone" in some rows; it is put back so that a second
        // move would show.
        model->section.set(QStringLiteral("summary"));
        const QString before = formState(*model);
        const QMap<QString, QString> values
            = model->entry.get() ? model->entry.get()->values : QMap<QString, QString>();

        const auto outcome = testing::awaitTask(model->openForm(form(situation != u"unpublished")));
        QVERIFY(outcome.succeeded());
        QCOMPARE(formState(*model), before);
        const QMap<QString, QString> after = model->entry.get() ? model->entry.get()->values : QMap<QString, QString>();
        QCOMPARE(after, values);
        QCOMPARE(model->section.get(), QStringLiteral("summary"));
        QVERIFY(server.requests().isEmpty());
        // Lets the delayed load or save end within this row, because the next one uses the same
        // server.
        if (running)
            QVERIFY(running->wait());
    }

    void openFormStartsANewDraft_data()
    {
        QTest::addColumn<QString>("callID");
        QTest::addColumn<QByteArray>("drafts");
        QTest::addColumn<int>("requests");
        QTest::newRow("no linked call") << QString() << QByteArray() << 0;
        // Neither draft belongs to c9: one is of call c8 and the other of no call. The list is
        // asked for once and a new draft begins.
        QTest::newRow("linked call without a draft")
            << "c9" << listOf({summaryJson("d1", "c8"), summaryJson("d2", "")}) << 1;
    }

    void openFormStartsANewDraft()
    {
        QFETCH(QString, callID);
        QFETCH(QByteArray, drafts);
        QFETCH(int, requests);
        const auto model = signedInModel();
        QVERIFY(model);
        // Without a linked call no request is expected, so no route is set for it.
        if (!drafts.isEmpty())
            server.route("GET", draftsPath, Reply::json(200, drafts));
        model->pbxCallID.set(callID);
        // An old message is left in place to show that a successful opening clears it.
        model->formStatus.set(QStringLiteral("antes"));

        QVERIFY(testing::awaitTask(model->openForm(form())).succeeded());
        QCOMPARE(server.requests().size(), requests);
        QVERIFY(model->entry->has_value());
        const FormEntry entry = *model->entry.get();
        QCOMPARE(entry.sessionScope, std::optional(model->pbx().sessionScope()));
        QVERIFY(entry.requestId);
        // The request id is a UUID in capitals without braces: groups of 8, 4, 4, 4 and 12
        // hexadecimal digits.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"))
                    .match(*entry.requestId)
                    .hasMatch());
        // An empty id with version 0 marks a draft the platform has not stored yet; the answer to
        // a save brings the real ones.
        QCOMPARE(entry.id, QString());
        QCOMPARE(entry.formId, QStringLiteral("f1"));
        QCOMPARE(entry.actorId, QStringLiteral("u1"));
        QCOMPARE(entry.contactId, QString());
        QCOMPARE(entry.callId, callID);
        // The schema keeps both fields with key A, although they share a single entry in the
        // values.
        QCOMPARE(entry.schema.fields.size(), 5);
        // A's later default replaces the earlier one; B is the platform's; C has none.
        QCOMPARE(entry.values, answers({{"A", "otra"}, {"D", "cuatro"}}));
        QCOMPARE(entry.status, QStringLiteral("draft"));
        QCOMPARE(entry.version, qint64(0));
        QCOMPARE(entry.legalOnly, std::nullopt);
        QCOMPARE(formState(*model), QStringLiteral("entry=/0 dirty=0 busy=0 status="));
        QCOMPARE(model->section.get(), QStringLiteral("phone"));

        // Each new draft has its own request id.
        model->closeForm();
        // Nothing was typed, so closeForm did close the draft and this call is free to open
        // another. In the linked row it asks for the list again and again finds nothing for c9.
        QVERIFY(testing::awaitTask(model->openForm(form())).succeeded());
        QVERIFY(model->entry.get()->requestId != entry.requestId);
    }

    void openFormForALinkedCall_data()
    {
        QTest::addColumn<Reply>("drafts");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("section");
        // d0 belongs to another call and is passed over. With e1 as the only match its full entry
        // is loaded, and the status stays empty, unlike in openSavedDraft, which announces the
        // recovered draft.
        QTest::newRow("one draft of the call")
            << Reply::json(200, listOf({summaryJson("d0", "c8"), summaryJson("e1", "c1")}))
            << "entry=e1/2 dirty=0 busy=0 status="
            << "phone";
        // With two matches the model does not choose: it opens nothing, starts no new draft
        // either, and sends the user to the list.
        QTest::newRow("two drafts of the call")
            << Reply::json(200, listOf({summaryJson("e1", "c1"), summaryJson("e2", "c1")}))
            << "entry=none dirty=0 busy=0 status=" + severalDrafts << "summary";
        // The message in the answer's body is shown as it came; the next row has none, so the text
        // is built from the HTTP code.
        QTest::newRow("refused") << Reply::json(403, QByteArray("{\"error\":\"Sin acceso a formularios.\"}"))
                                 << "entry=none dirty=0 busy=0 status=Sin acceso a formularios."
                                 << "summary";
        QTest::newRow("server error") << Reply::json(500, QByteArray("{}"))
                                      << "entry=none dirty=0 busy=0 status=PBX respondió HTTP 500."
                                      << "summary";
    }

    void openFormForALinkedCall()
    {
        QFETCH(Reply, drafts);
        QFETCH(QString, state);
        QFETCH(QString, section);
        const auto model = signedInModel();
        QVERIFY(model);
        server.route("GET", draftsPath, drafts);
        // Set for all rows, though just the row with a single matching draft should need it.
        server.route("GET", "/api/forms/entries/e1",
            Reply::json(200, fixture::bytes(entryJson("e1", "c1", 2, {{"A", "guardado"}}))));
        model->pbxCallID.set(QStringLiteral("c1"));

        QVERIFY(testing::awaitTask(model->openForm(form())).succeeded());
        QCOMPARE(formState(*model), state);
        QCOMPARE(model->section.get(), section);
        if (model->entry.get()) {
            // The stored answers are taken as they are: A is not reset to its default "otra", and
            // D's default is not added.
            QCOMPARE(model->entry.get()->values, answers({{"A", "guardado"}}));
            QCOMPARE(model->entry.get()->sessionScope, std::optional(model->pbx().sessionScope()));
        }
    }

    void openFormDropsAnAnswerOfAnotherSession_data()
    {
        QTest::addColumn<QByteArray>("drafts");
        // The list answer arrives after the session has changed. Finding no draft would normally
        // start a new one, which must not happen here.
        QTest::newRow("no draft found") << listOf({});
        // The detail is then refused for the changed session: that failure is dropped too.
        QTest::newRow("draft found") << listOf({summaryJson("e1", "c1")});
    }

    void openFormDropsAnAnswerOfAnotherSession()
    {
        QFETCH(QByteArray, drafts);
        const auto model = signedInModel();
        QVERIFY(model);
        server.route("GET", draftsPath, Reply::json(200, drafts).after(300ms));
        server.route("GET", "/api/forms/entries/e1",
            Reply::json(200, fixture::bytes(entryJson("e1", "c1", 2, {{"A", "guardado"}}))));
        model->pbxCallID.set(QStringLiteral("c1"));
        // The old message has to survive to the end, so openForm may not clear the status before
        // it knows that its answer still counts.
        model->formStatus.set(QStringLiteral("antes"));

        auto pending = testing::startTask(model->openForm(form()));
        QVERIFY(server.waitForRequests(1));
        // Changing the company while the list is still on its way makes the session a different
        // one from the one that asked.
        model->pbx().companySlug.set(QStringLiteral("otra"));
        QVERIFY(pending.wait());
        QVERIFY(pending.outcome().succeeded());
        QCOMPARE(formState(*model), QStringLiteral("entry=none dirty=0 busy=0 status=antes"));
        QCOMPARE(model->section.get(), QStringLiteral("summary"));
    }

    void openFormOutlivedByTheModel()
    {
        auto model = signedInModel();
        QVERIFY(model);
        server.route("GET", draftsPath, Reply::json(200, listOf({})).after(200ms));
        model->pbxCallID.set(QStringLiteral("c1"));
        auto pending = testing::startTask(model->openForm(form()));
        QVERIFY(server.waitForRequests(1));
        // The model is destroyed while its task still waits for the list. The task has to end
        // without using the model, and the check is that the wait below returns.
        model.reset();
        QVERIFY(pending.wait());
    }

    // ---- setAnswer and closeForm ----

    void answersMakeTheDraftUnsaved()
    {
        const auto model = signedInModel();
        QVERIFY(model);
        // Without an open draft there is nothing to answer.
        model->setAnswer(QStringLiteral("A"), QStringLiteral("x"));
        QCOMPARE(formState(*model), QStringLiteral("entry=none dirty=0 busy=0 status="));

        openNew(*model);
        model->setAnswer(QStringLiteral("A"), QStringLiteral("escrito"));
        // The key is not in the schema and the text is 5000 characters long: setAnswer is expected
        // to take both unchanged, with no check of the key and no cut.
        model->setAnswer(QStringLiteral("nuevo"), QString(5000, u'x'));
        QCOMPARE(
            model->entry.get()->values, answers({{"A", "escrito"}, {"D", "cuatro"}, {"nuevo", QString(5000, u'x')}}));
        QCOMPARE(formState(*model), QStringLiteral("entry=/0 dirty=1 busy=0 status=") + unsaved);

        // Unsaved answers keep the draft open.
        model->closeForm();
        QCOMPARE(formState(*model), QStringLiteral("entry=/0 dirty=1 busy=0 status=") + unsaved);
        QCOMPARE(model->entry.get()->values.value(QStringLiteral("A")), QStringLiteral("escrito"));
    }

    void closeFormOfASavedDraft()
    {
        const auto model = signedInModel();
        QVERIFY(model);
        openNew(*model);
        // The draft has never been sent; what lets it close is that it has no unsaved answers. The
        // message is there to show that closing clears the status.
        model->formStatus.set(QStringLiteral("algo"));
        model->closeForm();
        QCOMPARE(formState(*model), QStringLiteral("entry=none dirty=0 busy=0 status="));
        // Closing with nothing open changes nothing but the status line.
        model->closeForm();
        QCOMPARE(formState(*model), QStringLiteral("entry=none dirty=0 busy=0 status="));
    }

    // ---- saveForm ----

    void failedSaveKeepsTheAnswers_data()
    {
        QTest::addColumn<Reply>("failure");
        QTest::addColumn<QString>("status");
        QTest::newRow("refused") << Reply::json(409, QByteArray("{\"error\":\"Versión desactualizada.\"}"))
                                 << "Versión desactualizada.";
        QTest::newRow("server error") << Reply::json(502, QByteArray("nada")) << "PBX respondió HTTP 502.";
        // The id is a number where text is expected. An empty expected status means that the
        // wording is not fixed; the test then asks for some message other than the unsaved one.
        QTest::newRow("undecodable answer") << Reply::json(200, QByteArray("{\"id\":3}")) << QString();
    }

    void failedSaveKeepsTheAnswers()
    {
        QFETCH(Reply, failure);
        QFETCH(QString, status);
        const auto model = signedInModel();
        QVERIFY(model);
        server.route("POST", "/api/forms/entries", failure);
        openNew(*model);
        model->setAnswer(QStringLiteral("C"), QStringLiteral("respuesta"));
        // A copy taken before the save, to show afterwards that neither the answers nor the
        // request id changed. A second attempt therefore goes out under the same request id.
        const FormEntry typed = *model->entry.get();

        QVERIFY(testing::awaitTask(model->saveForm()).succeeded());
        // One request exactly: a failed save is not repeated by itself.
        QCOMPARE(server.requests("POST", "/api/forms/entries").size(), 1);
        QCOMPARE(server.requests().first().json().value("values").toObject().value("C").toString(),
            QStringLiteral("respuesta"));
        QCOMPARE(model->entry.get()->values, typed.values);
        QCOMPARE(model->entry.get()->requestId, typed.requestId);
        QVERIFY(model->formDirty.get());
        QVERIFY(!model->formBusy.get());
        if (!status.isEmpty())
            QCOMPARE(model->formStatus.get(), status);
        else
            QVERIFY(model->formStatus.get() != unsaved && !model->formStatus->isEmpty());
        // The answers are still unsaved, so this close must have no effect.
        model->closeForm();
        QVERIFY(model->entry->has_value());

        // Saved again, the platform's copy becomes the draft and it can be closed.
        server.route("POST", "/api/forms/entries",
            Reply::json(200, fixture::bytes(entryJson("e7", "", 1, {{"C", "respuesta"}, {"B", "3001234567"}}))));
        QVERIFY(testing::awaitTask(model->saveForm()).succeeded());
        QCOMPARE(formState(*model), QStringLiteral("entry=e7/1 dirty=0 busy=0 status=") + saved);
        // The platform's values replace the local ones instead of being merged. A and D, filled
        // from defaults in the draft, are gone because the answer holds just C and B.
        QCOMPARE(model->entry.get()->values, answers({{"C", "respuesta"}, {"B", "3001234567"}}));
        QCOMPARE(model->entry.get()->sessionScope, std::optional(model->pbx().sessionScope()));
        model->closeForm();
        QCOMPARE(formState(*model), QStringLiteral("entry=none dirty=0 busy=0 status="));
    }

    void saveDoesNothing_data()
    {
        QTest::addColumn<bool>("open");
        QTest::newRow("no form open") << false;
        QTest::newRow("a save is running") << true;
    }

    void saveDoesNothing()
    {
        QFETCH(bool, open);
        const auto model = signedInModel();
        QVERIFY(model);
        server.route(
            "POST", "/api/forms/entries", Reply::json(200, fixture::bytes(entryJson("e1", "", 1, {}))).after(200ms));
        std::optional<testing::PendingTask<void>> first;
        if (open) {
            openNew(*model);
            // Nothing was typed in this draft, yet it is sent: saveForm does not require unsaved
            // answers.
            first.emplace(model->saveForm());
            QVERIFY(server.waitForRequests(1));
        }
        QVERIFY(testing::awaitTask(model->saveForm()).succeeded());
        // The first save is finished before counting, so the total of 1 is its own request and the
        // second call added none.
        if (first)
            QVERIFY(first->wait());
        QCOMPARE(server.requests("POST", "/api/forms/entries").size(), open ? 1 : 0);
    }

    void answerTypedWhileSavingIsKept()
    {
        const auto model = signedInModel();
        QVERIFY(model);
        // The answer leaves out D, which the draft had from its default, so the result can show
        // what is merged and what is not.
        server.route("POST", "/api/forms/entries",
            Reply::json(200, fixture::bytes(entryJson("e1", "", 1, {{"A", "primera"}, {"B", "3001234567"}})))
                .after(300ms));
        openNew(*model);
        model->setAnswer(QStringLiteral("A"), QStringLiteral("primera"));

        auto pending = testing::startTask(model->saveForm());
        QVERIFY(server.waitForRequests(1));
        // Typed after the request left, so the server's answer cannot contain it. Only this change
        // is put back on the stored copy: A and B come from the answer, C from here, and D stays
        // out.
        model->setAnswer(QStringLiteral("C"), QStringLiteral("mientras"));
        QVERIFY(pending.wait());

        // The stored copy, with the answer typed meanwhile on top, still to be saved.
        QCOMPARE(formState(*model), QStringLiteral("entry=e1/1 dirty=1 busy=0 status=") + unsaved);
        QCOMPARE(model->entry.get()->values, answers({{"A", "primera"}, {"B", "3001234567"}, {"C", "mientras"}}));
        model->closeForm();
        QVERIFY(model->entry->has_value());
    }

    void draftClosedWhileSavingStaysClosed()
    {
        const auto model = signedInModel();
        QVERIFY(model);
        server.route(
            "POST", "/api/forms/entries", Reply::json(200, fixture::bytes(entryJson("e1", "", 1, {}))).after(300ms));
        openNew(*model);
        auto pending = testing::startTask(model->saveForm());
        QVERIFY(server.waitForRequests(1));
        // The draft has no unsaved answers, so it closes even with the save running. The late
        // answer must neither bring the entry back nor show the saved message.
        model->closeForm();
        QVERIFY(pending.wait());
        QCOMPARE(formState(*model), QStringLiteral("entry=none dirty=0 busy=0 status="));
    }

    // ---- openSavedDraft ----

    void openSavedDraft_data()
    {
        QTest::addColumn<QString>("actor");
        QTest::addColumn<Reply>("detail");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("state");
        QTest::newRow("opened") << "u1" << Reply::json(200, fixture::bytes(entryJson("e1", "c1", 2, {{"A", "v"}})))
                                << true << "entry=e1/2 dirty=0 busy=0 status=" + recovered;
        // The summary names u2 while u1 is signed in. The message must be the one about the
        // author, not a complaint about the empty detail.
        QTest::newRow("another author") << "u2" << Reply::json(200, QByteArray("{}")) << false
                                        << "entry=none dirty=0 busy=0 status=" + notYourDraft;
        QTest::newRow("server error") << "u1" << Reply::json(500, QByteArray("{}")) << false
                                      << "entry=none dirty=0 busy=0 status=PBX respondió HTTP 500.";
    }

    void openSavedDraft()
    {
        QFETCH(QString, actor);
        QFETCH(Reply, detail);
        QFETCH(bool, opened);
        QFETCH(QString, state);
        const auto model = signedInModel();
        QVERIFY(model);
        server.route("GET", "/api/forms/entries/e1", detail);

        const auto outcome = testing::awaitTask(
            model->openSavedDraft(summary("e1", "c1", model->pbx().sessionScope(), actor), form()));
        QVERIFY(outcome.succeeded());
        // The task's result says whether the draft was opened. A refusal or server error gives
        // false and a status text, while the task itself still succeeds.
        QCOMPARE(*outcome.value, opened);
        QCOMPARE(formState(*model), state);
        QCOMPARE(model->section.get(), opened ? QStringLiteral("phone") : QStringLiteral("summary"));
    }

    void openSavedDraftRefused_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("a form is open") << "open";
        QTest::newRow("a load is running") << "loading";
    }

    void openSavedDraftRefused()
    {
        QFETCH(QString, situation);
        const auto model = signedInModel();
        QVERIFY(model);
        // Needed by the loading row alone: the delay keeps openForm busy while openSavedDraft is
        // tried.
        server.route("GET", draftsPath, Reply::json(200, listOf({})).after(300ms));
        std::optional<testing::PendingTask<void>> running;
        if (situation == u"open") {
            openNew(*model);
            model->setAnswer(QStringLiteral("A"), QStringLiteral("escrito"));
        } else {
            model->pbxCallID.set(QStringLiteral("c1"));
            running.emplace(model->openForm(form()));
            QVERIFY(server.waitForRequests(1));
        }
        server.clearRequests();
        const QString before = formState(*model);

        const auto outcome
            = testing::awaitTask(model->openSavedDraft(summary("e1", "c1", model->pbx().sessionScope()), form()));
        QVERIFY(outcome.succeeded());
        QVERIFY(!*outcome.value);
        QCOMPARE(formState(*model), before);
        // The refusal comes before any loading: the saved entry is not even asked for.
        QVERIFY(server.requests("GET", "/api/forms/entries/e1").isEmpty());
        // The loading row has no entry at this point, so the typed answer is checked only when a
        // form was open.
        if (model->entry.get())
            QCOMPARE(model->entry.get()->values.value(QStringLiteral("A")), QStringLiteral("escrito"));
        if (running)
            QVERIFY(running->wait());
    }

    void openSavedDraftOfAnotherSessionIsDropped()
    {
        const auto model = signedInModel();
        QVERIFY(model);
        server.route("GET", "/api/forms/entries/e1",
            Reply::json(200, fixture::bytes(entryJson("e1", "c1", 2, {}))).after(300ms));
        model->formStatus.set(QStringLiteral("antes"));
        auto pending
            = testing::startTask(model->openSavedDraft(summary("e1", "c1", model->pbx().sessionScope()), form()));
        QVERIFY(server.waitForRequests(1));
        // The summary matched the session when the task started; the change comes while the entry
        // is on its way. The result must be false, with no draft opened and the old status kept.
        model->pbx().companySlug.set(QStringLiteral("otra"));
        QVERIFY(pending.wait());
        QVERIFY(!*pending.outcome().value);
        QCOMPARE(formState(*model), QStringLiteral("entry=none dirty=0 busy=0 status=antes"));
    }
};

// Runs the tests with a core application and no GUI. The moc file has to be included after it
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPhoneForms)
#include "tst_phoneforms.moc"
