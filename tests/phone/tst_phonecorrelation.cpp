// The link between the SIP call and the platform's record of it, against the stand-in platform: when a poll
// asks, what it copies from the matched call, the failure notice, late answers, the agent directory, the
// transfer hand-off and the form that opens with a newly linked call.

#include "phone/linkedcallfixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarnel;
using namespace phonetest;

// addColumn and QFETCH carry the records of a data table in a QVariant, so the type must be known
// to Qt's meta-type system. The macro has to stand at global scope, ahead of the first use.
Q_DECLARE_METATYPE(phonetest::CallRecord)

namespace {

using NameMap = QMap<QString, QString>;

// Gives an active, published form without fields, in the shape DynamicForm::fromJson reads.
QJsonObject formRecord(const QString &id, const std::optional<QString> &launch)
{
    QJsonObject schema{
        {"name", "Ficha " + id}, {"icon", "doc"}, {"roles", QJsonArray{"agent"}}, {"fields", QJsonArray()}};
    // Without a launch the key is left out altogether, so "no launch" stays distinct from a launch
    // with some value.
    if (launch)
        schema.insert("launch", *launch);
    return {{"id", id}, {"version", 1}, {"active", true}, {"published", schema}};
}

} // namespace

// Each test scripts the platform's answer in LinkedPhone's phoneBody, lets a poll read it and
// compares the model afterwards. The body has to be set before answerCall(), since answering
// already polls once. A failed QVERIFY inside the poll() helper marks the test as failed but
// returns only from the helper.
class TestPhoneCorrelation : public QObject {
    Q_OBJECT

private:
    // Shared by all tests of the class; init() resets it so that nothing carries over from one to
    // the next.
    Environment env;

    // Runs one poll to its end.
    static void poll(PhoneModel &model) { QVERIFY(testing::awaitTask(model.pollPBX()).succeeded()); }

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each row of a data table.
    void init() { env.reset(); }

    // Each row takes away one condition of a poll, so a request that slips out points to a single
    // guard. The signed-out row also differs in using a ringing call instead of an active one.
    void guardsSendNothing_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<bool>("managed");
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("running");
        const QStringList phone{"phone.use"};
        QTest::newRow("idle") << phone << true << "idle" << true << false;
        QTest::newRow("line of another provider") << phone << false << "active" << true << false;
        QTest::newRow("without phone.use") << QStringList{"crm.read"} << true << "active" << true << false;
        QTest::newRow("signed out") << phone << true << "ringing" << false << false;
        QTest::newRow("a poll is running") << phone << true << "active" << true << true;
    }

    // The call is put together by setting the model's values directly, because answerCall() would
    // poll by itself and spoil the count of zero requests.
    void guardsSendNothing()
    {
        QFETCH(QStringList, permissions);
        QFETCH(bool, managed);
        QFETCH(QString, state);
        QFETCH(bool, signedIn);
        QFETCH(bool, running);
        LinkedPhone line;
        QVERIFY(line.setUp(env, permissions));
        PhoneModel &model = *line.model;
        if (!managed)
            model.profile.set(manualLine());
        // Removing the user after setUp leaves the rest of the line as it was, so the missing
        // session is what stops the poll.
        if (!signedIn)
            model.pbx().user.set(std::nullopt);
        model.callState.set(state);
        model.sipID.set(QStringLiteral("call-1"));
        model.peer.set(callerURI);
        // One agent is planted so that a refused poll can be told from one that cleared the list:
        // the size must still be 1 at the end.
        model.pbxAgents.set({agent(QStringLiteral("Luis"), QStringLiteral("1002"))});
        // Raises the flag by hand, as though another poll were under way. The refused poll must
        // leave it raised, since it belongs to the other one.
        PhoneModelTestAccess::polling(model) = running;
        // The default record matches call-1, so a poll that got through would also show up as a
        // filled pbxCallID.
        line.phoneBody = snapshotBody({CallRecord()});

        poll(model);
        QCOMPARE(line.phoneRequests(), 0);
        QCOMPARE(line.polling(), running);
        QVERIFY(model.message->isEmpty());
        QVERIFY(model.pbxCallID->isEmpty());
        QCOMPARE(model.pbxAgents->size(), 1);
    }

    // The notice is limited per call, while clearing the agents happens on every failure checked
    // here.
    void failureNoticeOncePerCall()
    {
        LinkedPhone line;
        QVERIFY(line.setUp(env));
        PhoneModel &model = *line.model;
        line.phoneStatus = 503;
        line.phoneBody = QByteArrayLiteral("{\"error\":\"Servicio caído\"}");
        // The notice is a fixed prefix followed by the text of the "error" field in the 503 body.
        const QString notice = QStringLiteral("No se pudo vincular la llamada con PBX: Servicio caído");

        // Answering is enough to trigger the first poll, hence one request without calling poll().
        QVERIFY(line.answerCall());
        QCOMPARE(line.phoneRequests(), 1);
        QCOMPARE(model.message.get(), notice);
        QVERIFY(!line.polling());

        // A second failure of the same call: no notice, but the agents are cleared again.
        model.message.set(QString());
        // With the message emptied and an agent planted, the second failure shows both effects
        // separately: the message stays empty, the list is cleared.
        model.pbxAgents.set({agent(QStringLiteral("Luis"), QStringLiteral("1002"))});
        poll(model);
        QCOMPARE(line.phoneRequests(), 2);
        QVERIFY(model.message->isEmpty());
        QVERIFY(model.pbxAgents->isEmpty());

        // A new call may show the notice again.
        model.receive(QStringLiteral("closed"), callerURI, QStringLiteral("call-1"), 0);
        // The message was still empty after the second failure, so the notice seen now can only
        // come from call-2.
        QVERIFY(line.answerCall(QStringLiteral("call-2")));
        QCOMPARE(model.message.get(), notice);
    }

    // The first two rows change the call while the answer is on its way. The third leaves the call
    // alone, with an empty change that skips both branches, and has the snapshot itself marked as
    // not native.
    void answerOfAGoneCallIsDropped_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("native");
        QTest::newRow("call ended") << "closed" << true;
        QTest::newRow("another call replaced it") << "replaced" << true;
        QTest::newRow("snapshot not native") << "" << false;
    }

    // The poll is started without waiting for it, the call is changed in between, and the late
    // answer must then leave no trace in the model.
    void answerOfAGoneCallIsDropped()
    {
        QFETCH(QString, change);
        QFETCH(bool, native);
        LinkedPhone line;
        QVERIFY(line.setUp(env));
        PhoneModel &model = *line.model;
        QVERIFY(line.answerCall());
        // Choice, agents and names all differ from those in the coming answer, so any copied value
        // would be noticed.
        model.ivrChoice.set(IVRChoice::fromJson(ivrRecord(QStringLiteral("Antes"))));
        model.pbxAgents.set({agent(QStringLiteral("Luis"), QStringLiteral("1002"))});
        model.agentNames.set({{QStringLiteral("1002"), QStringLiteral("Luis")}});

        CallRecord record;
        record.ivrChoice = ivrRecord(QStringLiteral("Después"));
        record.priority = true;
        record.transferTo = QStringLiteral("1005");
        // A record for call-2 as well, so that in the "replaced" row the late answer does hold a
        // match for the new current call. It must be dropped all the same, because it was asked
        // for on behalf of call-1.
        CallRecord second = record;
        second.id = QStringLiteral("p2");
        second.sipCallId = QStringLiteral("call-2");
        line.phoneBody = snapshotBody({record, second}, native, QJsonArray{agentRecord("Marta", "1003")});
        // Leaves time to end or replace the call between the arrival of the request and its
        // answer.
        line.phoneDelay = std::chrono::milliseconds(300);
        // Forgets the request made by answerCall(); otherwise waitForRequests(1) would be
        // satisfied at once and the later count would be 2.
        line.server.clearRequests();

        auto pending = testing::startTask(model.pollPBX());
        // The request must have reached the server before the call changes, or the poll could
        // still stop at its guards and never get a late answer.
        QVERIFY(line.server.waitForRequests(1));
        if (change == u"closed" || change == u"replaced")
            model.receive(QStringLiteral("closed"), callerURI, QStringLiteral("call-1"), 0);
        if (change == u"replaced")
            establish(model, QStringLiteral("call-2")); // its own poll finds the running one and returns
        // Taken after the change and before the answer, so the comparisons below cover only what
        // the answer does, not what closing or replacing the call did.
        const QString state = model.callState.get();
        const QList<PBXAgent> agents = model.pbxAgents.get();
        const std::optional<IVRChoice> choice = model.ivrChoice.get();
        const NameMap names = model.agentNames.get();
        QVERIFY(pending.wait());

        QCOMPARE(line.phoneRequests(), 1);
        // A dropped answer must still lower the flag, or every later poll would take itself for a
        // second one and return.
        QVERIFY(!line.polling());
        QCOMPARE(model.callState.get(), state);
        QCOMPARE(model.pbxAgents.get(), agents);
        QCOMPARE(model.ivrChoice.get(), choice);
        QCOMPARE(model.agentNames.get(), names);
        QVERIFY(model.pbxCallID->isEmpty());
        QVERIFY(!model.callPriority.get());
        QVERIFY(model.transferTarget->isEmpty());
        QVERIFY(model.message->isEmpty());
    }

    void agentDirectory()
    {
        LinkedPhone line;
        QVERIFY(line.setUp(env));
        PhoneModel &model = *line.model;
        QVERIFY(line.answerCall());
        // 1002 has an outdated name that the directory replaces; 1009 is missing from the
        // directory and must survive.
        model.agentNames.set({{QStringLiteral("1002"), QStringLiteral("Vieja")}, {"1009", QStringLiteral("Sigue")}});
        // Entries lacking a name (1003) or an address (Marta) are skipped. Pedro is offline and
        // still gets in: the names do not depend on availability.
        const QJsonArray directory{agentRecord("Luis", "1002"), agentRecord("", "1003"), agentRecord("Marta", ""),
            agentRecord("Pedro", "1004", "offline")};
        // No call matches: the directory is still read, the call's agents are not.
        line.phoneBody = snapshotBody({}, true, directory);
        // Created after the names are planted, so it counts only the writes made by polls.
        QSignalSpy writes(model.agentNames.notifier(), &ChangeNotifier::changed);

        poll(model);
        const NameMap expected{{"1002", "Luis"}, {"1004", "Pedro"}, {"1009", QStringLiteral("Sigue")}};
        QCOMPARE(model.agentNames.get(), expected);
        // Two names changed, Luis and Pedro, yet there is one notification: the merged map is
        // written in one go.
        QCOMPARE(writes.size(), 1);
        QVERIFY(model.pbxAgents->isEmpty());

        // The same directory again, and one without some agents: nothing is written, nobody is forgotten.
        poll(model);
        line.phoneBody = snapshotBody({}, true, QJsonArray{agentRecord("Luis", "1002")});
        poll(model);
        line.phoneBody = snapshotBody({}, true, std::nullopt);
        poll(model);
        QCOMPARE(model.agentNames.get(), expected);
        QCOMPARE(writes.size(), 1);
    }

    // "first" answers the poll made on answering, "second" the next one; the other columns are the
    // model's values after both.
    void matchedCallIsCopied_data()
    {
        QTest::addColumn<CallRecord>("first");
        QTest::addColumn<CallRecord>("second");
        QTest::addColumn<QString>("callID");
        QTest::addColumn<QString>("ivrLabel");
        QTest::addColumn<bool>("priority");
        QTest::addColumn<QString>("target");

        CallRecord rich;
        rich.ivrChoice = ivrRecord(QStringLiteral("Citas"));
        rich.priority = true;
        CallRecord bare;
        QTest::newRow("first match, facts absent") << bare << bare << "p1"
                                                   << "" << false << "";
        QTest::newRow("first match with choice and priority") << rich << rich << "p1"
                                                              << "Citas" << true << "";

        CallRecord lost = bare;
        // An explicit false, while the choice is simply absent: neither takes back what the first
        // snapshot gave.
        lost.priority = false;
        QTest::newRow("same call loses its facts: kept") << rich << lost << "p1"
                                                         << "Citas" << true << "";

        CallRecord other = bare;
        // A new choice replaces the old one, but the absent priority leaves the earlier true in
        // place.
        other.ivrChoice = ivrRecord(QStringLiteral("Pagos"));
        QTest::newRow("same call, new choice") << rich << other << "p1"
                                               << "Pagos" << true << "";

        CallRecord urgent = bare;
        urgent.priority = true;
        QTest::newRow("priority only rises") << bare << urgent << "p1"
                                             << "" << true << "";

        CallRecord relinked = bare;
        // The SIP call is the same but the platform's id goes from p1 to p2. The facts belong to
        // the platform's call, so "Citas" and the priority must not pass to p2.
        relinked.id = QStringLiteral("p2");
        QTest::newRow("relinked call replaces the facts") << rich << relinked << "p2"
                                                          << "" << false << "";

        CallRecord pending = rich;
        pending.transferTo = QStringLiteral("1005");
        QTest::newRow("pending transfer") << rich << pending << "p1"
                                          << "Citas" << true << "1005";
        // Unlike choice and priority, the transfer target follows each snapshot: once transferTo
        // is gone, 1005 is cleared.
        QTest::newRow("transfer dropped") << pending << rich << "p1"
                                          << "Citas" << true << "";
    }

    void matchedCallIsCopied()
    {
        QFETCH(CallRecord, first);
        QFETCH(CallRecord, second);
        QFETCH(QString, callID);
        QFETCH(QString, ivrLabel);
        QFETCH(bool, priority);
        QFETCH(QString, target);
        LinkedPhone line;
        QVERIFY(line.setUp(env));
        PhoneModel &model = *line.model;
        const QJsonArray agents{agentRecord("Luis", "1002")};
        line.phoneBody = snapshotBody({first}, true, agents);
        QVERIFY(line.answerCall());
        QCOMPARE(model.pbxCallID.get(), first.id);

        line.phoneBody = snapshotBody({second}, true, agents);
        poll(model);
        QCOMPARE(model.pbxCallID.get(), callID);
        QCOMPARE(model.ivrChoice->has_value() ? model.ivrChoice->value().label : QString(), ivrLabel);
        // Checked apart from the label, since a choice with an empty label would otherwise pass
        // for no choice.
        QCOMPARE(model.ivrChoice->has_value(), !ivrLabel.isEmpty());
        QCOMPARE(model.callPriority.get(), priority);
        QCOMPARE(model.transferTarget.get(), target);
        QCOMPARE(model.pbxAgents.get(), QList<PBXAgent>{agent(QStringLiteral("Luis"), QStringLiteral("1002"))});
        QVERIFY(model.message->isEmpty());
    }

    // The rows fix the precedence: an internal direction wins over transferredFrom, a non-empty
    // transferredFrom makes an inbound call a transfer, and otherwise the kind found from the peer
    // stays.
    void kindFromThePlatform_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("transferredFrom"); // "-" for absent
        QTest::addColumn<QString>("peer");
        QTest::addColumn<CallKind>("kind");
        const QString extension = QStringLiteral("sip:1005@pbx.provider.test");
        QTest::newRow("monitor") << "monitor"
                                 << "-" << callerURI << CallKind::internal;
        QTest::newRow("internal") << "internal"
                                  << "-" << callerURI << CallKind::internal;
        QTest::newRow("internal, transferred") << "internal"
                                               << "1007" << callerURI << CallKind::internal;
        QTest::newRow("transferred in") << "inbound"
                                        << "1007" << callerURI << CallKind::transfer;
        QTest::newRow("empty transferredFrom keeps external") << "inbound"
                                                              << "" << callerURI << CallKind::external;
        QTest::newRow("absent keeps the engine's internal") << "inbound"
                                                            << "-" << extension << CallKind::internal;
    }

    void kindFromThePlatform()
    {
        QFETCH(QString, direction);
        QFETCH(QString, transferredFrom);
        QFETCH(QString, peer);
        QFETCH(CallKind, kind);
        LinkedPhone line;
        QVERIFY(line.setUp(env));
        CallRecord record;
        record.direction = direction;
        // "-" leaves the field unset, while an empty string is sent as present but empty; the
        // table needs both cases.
        if (transferredFrom != u"-")
            record.transferredFrom = transferredFrom;
        line.phoneBody = snapshotBody({record});
        QVERIFY(line.answerCall(QStringLiteral("call-1"), peer));
        QCOMPARE(line.model->pbxCallID.get(), QStringLiteral("p1"));
        QCOMPARE(line.model->callKind.get(), kind);
    }

    // Each entry of "shown" is one poll and tells whether the platform lists a pending transfer.
    // The watch ends only after the transfer has been seen and then disappears: {true, false}
    // clears p1, while {false, false} keeps it, as the platform may not have recorded the transfer
    // yet. A hand-off for p9 is untouched by what p1 shows.
    void handoffWatch_data()
    {
        QTest::addColumn<QString>("handoff");
        QTest::addColumn<QList<bool>>("shown");
        QTest::addColumn<QString>("handoffAfter");
        QTest::addColumn<bool>("seenAfter");
        QTest::newRow("seen, then the platform dropped it") << "p1" << QList<bool>{true, false} << "" << false;
        QTest::newRow("still pending") << "p1" << QList<bool>{true, true} << "p1" << true;
        QTest::newRow("never shown") << "p1" << QList<bool>{false, false} << "p1" << false;
        QTest::newRow("another call's hand-off") << "p9" << QList<bool>{true, false} << "p9" << false;
    }

    void handoffWatch()
    {
        QFETCH(QString, handoff);
        QFETCH(QList<bool>, shown);
        QFETCH(QString, handoffAfter);
        QFETCH(bool, seenAfter);
        LinkedPhone line;
        QVERIFY(line.setUp(env));
        PhoneModel &model = *line.model;
        QVERIFY(line.answerCall());
        // Set once the call is linked, so that the poll made on answering takes no part in the
        // sequence.
        PhoneModelTestAccess::handoffCallID(model) = handoff;
        for (const bool pending : shown) {
            CallRecord record;
            if (pending)
                record.transferTo = QStringLiteral("1005");
            line.phoneBody = snapshotBody({record});
            poll(model);
        }
        QCOMPARE(PhoneModelTestAccess::handoffCallID(model), handoffAfter);
        QCOMPARE(PhoneModelTestAccess::handoffSeen(model), seenAfter);
    }

    // In "mixed", f1 has no launch, f2 is manual, and f3 and f4 both launch on calls, so f3 shows
    // that the first in list order wins. The supervisor and watcher rows hold the agent's rights
    // plus one more, and that extra right alone keeps the form from opening.
    void formOfANewlyLinkedCall_data()
    {
        QTest::addColumn<QStringList>("permissions");
        QTest::addColumn<bool>("entryOpen");
        QTest::addColumn<QStringList>("launches"); // one form per entry: f1, f2, ...; "-" for no launch
        QTest::addColumn<QString>("opened");
        const QStringList agentRights{"phone.use", "crm.read"};
        const QStringList mixed{"-", "manual", "call", "call"};
        QTest::newRow("agent: first form launched by calls") << agentRights << false << mixed << "f3";
        QTest::newRow("supervisor with reports")
            << QStringList{"phone.use", "crm.read", "reports.read"} << false << mixed << "";
        QTest::newRow("operations watcher")
            << QStringList{"phone.use", "crm.read", "operations.read"} << false << mixed << "";
        QTest::newRow("forms not allowed") << QStringList{"phone.use"} << false << mixed << "";
        QTest::newRow("a form is already open") << agentRights << true << mixed << "f9";
        QTest::newRow("no form launches on calls") << agentRights << false << QStringList{"-", "manual"} << "";
    }

    void formOfANewlyLinkedCall()
    {
        QFETCH(QStringList, permissions);
        QFETCH(bool, entryOpen);
        QFETCH(QStringList, launches);
        QFETCH(QString, opened);
        LinkedPhone line;
        QVERIFY(line.setUp(env, permissions, {"forms"}));
        PhoneModel &model = *line.model;
        QList<DynamicForm> forms;
        for (qsizetype i = 0; i < launches.size(); ++i) {
            const QString id = QStringLiteral("f%1").arg(i + 1);
            forms << DynamicForm::fromJson(
                formRecord(id, launches.at(i) == u"-" ? std::nullopt : std::optional(launches.at(i))));
            // Opening a form asks for its entries, so every form gets a route, with an empty list.
            line.server.route("GET", "/api/forms/" + id + "/entries", Reply::json(200, QByteArray("[]")));
        }
        // The forms must be in place before the call is answered, because the first poll is the
        // one that opens a form.
        model.pbx().forms.set(forms);
        if (entryOpen) {
            const DynamicForm open = DynamicForm::fromJson(formRecord(QStringLiteral("f9"), std::nullopt));
            // f9 is not one of the listed forms, so finding it afterwards means the open draft was
            // not replaced.
            model.entry.set(FormEntry::newDraft(
                model.pbx().sessionScope(), open.id, QStringLiteral("u1"), QString(), *open.published));
        }
        line.phoneBody = snapshotBody({CallRecord()});

        QVERIFY(line.answerCall());
        QCOMPARE(model.entry->has_value() ? model.entry->value().formId : QString(), opened);
        // The draft is tied to the platform's call id, not to the SIP Call-ID call-1.
        if (!opened.isEmpty() && !entryOpen)
            QCOMPARE(model.entry->value().callId, QStringLiteral("p1"));

        // Later polls of the same call open nothing, even with the form closed.
        const auto draftRequests = [&line] {
            // The prefix ends in "f" to match the entries of f1, f2 and so on, but not a request
            // for the form list itself.
            qsizetype count = 0;
            for (const testing::Request &request : line.server.requests())
                count += request.path.startsWith(u"/api/forms/f") ? 1 : 0;
            return count;
        };
        QCOMPARE(draftRequests(), opened.isEmpty() || entryOpen ? 0 : 1);
        // With the form closed, nothing but the memory of the link keeps the next poll from
        // opening it again.
        if (!entryOpen)
            model.closeForm();
        poll(model);
        QCOMPARE(draftRequests(), opened.isEmpty() || entryOpen ? 0 : 1);
        QCOMPARE(model.entry->has_value(), entryOpen);
    }

    // An ambiguous snapshot must neither drop the existing link nor move it to one of the
    // candidates.
    void ambiguousMatchKeepsTheLink()
    {
        LinkedPhone line;
        QVERIFY(line.setUp(env));
        PhoneModel &model = *line.model;
        CallRecord linked;
        linked.ivrChoice = ivrRecord(QStringLiteral("Citas"));
        line.phoneBody = snapshotBody({linked}, true, QJsonArray{agentRecord("Luis", "1002")});
        QVERIFY(line.answerCall());
        QCOMPARE(model.pbxCallID.get(), QStringLiteral("p1"));

        // Two calls from the same number, neither naming the SIP call: no match.
        CallRecord a;
        a.id = QStringLiteral("p7");
        // Without a SIP Call-ID only the number is left to match by, and p7 and p8 share it.
        a.sipCallId.reset();
        CallRecord b = a;
        b.id = QStringLiteral("p8");
        line.phoneBody = snapshotBody({a, b}, true, QJsonArray{agentRecord("Marta", "1003")});
        poll(model);
        // One request from answering and one from this poll: the link was kept after reading the
        // ambiguous answer, not for want of asking.
        QCOMPARE(line.phoneRequests(), 2);
        QCOMPARE(model.pbxCallID.get(), QStringLiteral("p1"));
        QCOMPARE(model.ivrChoice->value().label, QStringLiteral("Citas"));
        // Luis stays and Marta is not taken over, as the call's agents are copied only along with
        // a match.
        QCOMPARE(model.pbxAgents.get(), QList<PBXAgent>{agent(QStringLiteral("Luis"), QStringLiteral("1002"))});
    }
};

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestPhoneCorrelation)
#include "tst_phonecorrelation.moc"
