/*
 * Checks how a phone snapshot with its calls and agents is decoded, and the two decisions taken
 * from the decoded values: whether an agent can receive a transfer and which kind a call counts
 * as. The decoding tests build JSON from short fixtures and compare either the resulting values or
 * the path carried by the decode error. The decision tests fill the structs directly, so they do
 * not depend on the decoder.
 */
#include "models/pbxcall.h"

#include "common/json.h"

#include <QTest>

using namespace tarnel;

// These optionals are column types in the tables below, and QFETCH must name the same type that
// addColumn declared.
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<tarnel::CallKind>)

namespace {

// Fixtures use single quotes for readability.
QByteArray js(const char *text)
{
    // Every single quote is replaced, so a fixture text cannot contain an apostrophe.
    return QByteArray(text).replace('\'', '"');
}

// A snapshot holding one call made of the required fields plus `extra` members.
QByteArray snapshotWithCall(const char *extra)
{
    // The object is left open after the direction, so `extra` must begin with a comma. For example
    // ",'priority':1" becomes the last member of calls[0], and the final append closes the call,
    // the list and the snapshot.
    return js("{'native':true,'calls':[{'id':'c1','from':'3001234567','to':'1001','state':'active',"
              "'direction':'inbound'")
        .append(js(extra))
        .append("}]}");
}

// A snapshot holding one agent made of the required fields plus `extra` members.
QByteArray snapshotWithAgent(const char *extra)
{
    // Works like the call helper, but the call list is empty and the open object is agents[0], the
    // index that the expected paths use.
    return js("{'native':true,'calls':[],'agents':[{'id':'a1','name':'Luis','extension':'1002','state':'available'")
        .append(js(extra))
        .append("}]}");
}

} // namespace

class TestPBXCall : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The agent list is optional: a missing key and an explicit null both leave it absent, which
    // is not the same as an empty list. The call list has no such freedom, as the rejection table
    // shows.
    void emptySnapshot_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("agents missing") << js("{'calls':[],'native':true}");
        QTest::newRow("agents null") << js("{'calls':[],'native':true,'agents':null}");
    }
    void emptySnapshot()
    {
        QFETCH(QByteArray, json);
        const PhoneSnapshot s = json::decode<PhoneSnapshot>(json);
        QVERIFY(s.calls.isEmpty());
        QVERIFY(s.native);
        QVERIFY(!s.agents);
    }

    void decodesFullSnapshot()
    {
        // The first call carries all the optional members and the second none, so one decode shows
        // both forms side by side. The unknown top-level key must be ignored.
        const PhoneSnapshot s = json::decode<PhoneSnapshot>(
            js("{'native':false,'unknown':1,'calls':["
               "{'id':'c1','from':'+57 300','to':'1001','state':'ringing','direction':'inbound','sipCallId':'abc@h',"
               "'transfer':{'to':'1002','expiresAt':'2024-05-01T10:00:00Z'},'transferredFrom':'1003',"
               "'ivrChoice':{'digits':'1','label':' Citas ','priority':'yes'},'priority':true},"
               "{'id':'c2','from':'1001','to':'1004','state':'ended','direction':'internal'}],"
               "'agents':[{'id':'a1','name':'Luis','extension':'1002','state':'busy','transferAvailable':false,"
               "'transferReason':'En llamada'}]}"));
        QVERIFY(!s.native);
        QCOMPARE(s.calls.size(), 2);
        const PBXCall &c = s.calls[0];
        QCOMPARE(c.from, QStringLiteral("+57 300"));
        QCOMPARE(c.sipCallId, QStringLiteral("abc@h"));
        QCOMPARE(c.transfer, (PBXCall::Transfer{QStringLiteral("1002"), QStringLiteral("2024-05-01T10:00:00Z")}));
        QCOMPARE(c.transferredFrom, QStringLiteral("1003"));
        QVERIFY(c.ivrChoice);
        // The label is trimmed while decoding: " Citas " becomes "Citas".
        QCOMPARE(c.ivrChoice->label, QStringLiteral("Citas"));
        // Inside ivrChoice a priority that is not a boolean counts as not set, so the text "yes"
        // does not reject the call. The call's own priority is strict, and a number there is an
        // error.
        QVERIFY(!c.ivrChoice->priority);
        QCOMPARE(c.priority, std::optional<bool>(true));
        QCOMPARE(s.calls[1].id, QStringLiteral("c2"));
        QVERIFY(!s.calls[1].ivrChoice);
        QCOMPARE(s.agents->size(), 1);
        QCOMPARE(s.agents->at(0).transferReason, QStringLiteral("En llamada"));
    }

    void callOptionalsAbsent()
    {
        // Two members are null and the other three are missing; both forms must decode as absent.
        const PhoneSnapshot s = json::decode<PhoneSnapshot>(snapshotWithCall(",'sipCallId':null,'ivrChoice':null"));
        const PBXCall &c = s.calls.at(0);
        QVERIFY(!c.sipCallId);
        QVERIFY(!c.transfer);
        QVERIFY(!c.transferredFrom);
        QVERIFY(!c.ivrChoice);
        QVERIFY(!c.priority);
    }

    // Each row breaks one thing and names the path the error must report. Members are joined with
    // dots and list entries are numbered from zero, so a transfer without its expiry in the first
    // call gives "calls[0].transfer.expiresAt".
    void rejects_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("path");
        QTest::newRow("native missing") << js("{'calls':[]}") << "native";
        // Booleans are not converted from text or numbers: 'true' and 1 are both errors.
        QTest::newRow("native text") << js("{'calls':[],'native':'true'}") << "native";
        QTest::newRow("native number") << js("{'calls':[],'native':1}") << "native";
        QTest::newRow("calls missing") << js("{'native':true}") << "calls";
        QTest::newRow("calls null") << js("{'calls':null,'native':true}") << "calls";
        QTest::newRow("calls object") << js("{'calls':{},'native':true}") << "calls";
        QTest::newRow("call lacks direction")
            << js("{'native':true,'calls':[{'id':'c1','from':'1','to':'2','state':'active'}]}") << "calls[0].direction";
        QTest::newRow("call id null") << js(
            "{'native':true,'calls':[{'id':null,'from':'1','to':'2','state':'active','direction':'inbound'}]}")
                                      << "calls[0].id";
        QTest::newRow("sipCallId number") << snapshotWithCall(",'sipCallId':12") << "calls[0].sipCallId";
        QTest::newRow("transfer lacks expiresAt")
            << snapshotWithCall(",'transfer':{'to':'1002'}") << "calls[0].transfer.expiresAt";
        QTest::newRow("transfer text") << snapshotWithCall(",'transfer':'1002'") << "calls[0].transfer";
        // A lenient priority does not make the whole choice lenient: ivrChoice itself must be an
        // object or null.
        QTest::newRow("ivrChoice text") << snapshotWithCall(",'ivrChoice':'1'") << "calls[0].ivrChoice";
        QTest::newRow("ivrChoice list") << snapshotWithCall(",'ivrChoice':[]") << "calls[0].ivrChoice";
        QTest::newRow("priority number") << snapshotWithCall(",'priority':1") << "calls[0].priority";
        QTest::newRow("transferredFrom bool")
            << snapshotWithCall(",'transferredFrom':false") << "calls[0].transferredFrom";
        QTest::newRow("agent transferAvailable text")
            << snapshotWithAgent(",'transferAvailable':'true'") << "agents[0].transferAvailable";
        QTest::newRow("agent transferReason number")
            << snapshotWithAgent(",'transferReason':3") << "agents[0].transferReason";
        QTest::newRow("agent lacks extension")
            << js("{'native':true,'calls':[],'agents':[{'id':'a','name':'n','state':'available'}]}")
            << "agents[0].extension";
        QTest::newRow("agents object") << js("{'native':true,'calls':[],'agents':{}}") << "agents";
    }
    void rejects()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, path);
        try {
            // If decoding returns, QFAIL ends the test on the next line. Only a DecodeError is
            // caught, so an exception of another type also fails the test.
            json::decode<PhoneSnapshot>(json);
            QFAIL("decoded");
        } catch (const json::DecodeError &e) {
            QCOMPARE(e.path(), path);
        }
    }

    // The state "offline" or "disabled" refuses first, whatever the platform says. Otherwise the
    // platform's verdict decides, and only without one does the state have to be exactly
    // "available". So "busy" with a yes is true, and "busy" without a verdict is false.
    void canTransfer_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<std::optional<bool>>("available");
        QTest::addColumn<bool>("expected");
        QTest::newRow("offline overrides platform") << "offline" << std::optional<bool>(true) << false;
        QTest::newRow("disabled overrides platform") << "disabled" << std::optional<bool>(true) << false;
        QTest::newRow("busy but platform says yes") << "busy" << std::optional<bool>(true) << true;
        QTest::newRow("available but platform says no") << "available" << std::optional<bool>(false) << false;
        QTest::newRow("available, no verdict") << "available" << std::optional<bool>() << true;
        QTest::newRow("capitalised state, no verdict") << "Available" << std::optional<bool>() << false;
        QTest::newRow("busy, no verdict") << "busy" << std::optional<bool>() << false;
        // States are compared with case. "Offline" is not "offline", so it does not block and the
        // platform's yes stands; in the same way "Available" without a verdict does not count as
        // available.
        QTest::newRow("capitalised offline, platform yes") << "Offline" << std::optional<bool>(true) << true;
    }
    void canTransfer()
    {
        QFETCH(QString, state);
        QFETCH(std::optional<bool>, available);
        QFETCH(bool, expected);
        // The members are given by position, so a change of their order in the struct must be
        // followed here. The last one, the transfer reason, stays empty because it plays no part
        // in the answer.
        const PBXAgent agent{QStringLiteral("a"), QStringLiteral("n"), QStringLiteral("1002"), state, available, {}};
        QCOMPARE(agent.canTransfer(), expected);
    }

    // The direction is looked at before the transfer: "internal" and "monitor" count as internal
    // even when transferredFrom is set. For an inbound call a transferredFrom that is not empty
    // gives transfer. In the remaining rows no kind is matched and the result is an empty
    // optional.
    void matchedKind_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<std::optional<QString>>("transferredFrom");
        QTest::addColumn<std::optional<CallKind>>("kind");
        QTest::newRow("internal") << "internal" << std::optional<QString>() << std::optional(CallKind::internal);
        QTest::newRow("monitor despite transfer")
            << "monitor" << std::optional<QString>(QStringLiteral("1003")) << std::optional(CallKind::internal);
        QTest::newRow("inbound by transfer")
            << "inbound" << std::optional<QString>(QStringLiteral("1003")) << std::optional(CallKind::transfer);
        // A transferredFrom that is present but empty must count as no transfer, so testing only
        // whether the optional holds a value would not be enough.
        QTest::newRow("inbound, empty transferredFrom")
            << "inbound" << std::optional<QString>(QString()) << std::optional<CallKind>();
        QTest::newRow("outbound plain") << "outbound" << std::optional<QString>() << std::optional<CallKind>();
        QTest::newRow("capitalised Internal") << "Internal" << std::optional<QString>() << std::optional<CallKind>();
    }
    void matchedKind()
    {
        QFETCH(QString, direction);
        QFETCH(std::optional<QString>, transferredFrom);
        QFETCH(std::optional<CallKind>, kind);
        // Only the two members that decide the kind are set; the rest keep their defaults.
        PBXCall call;
        call.direction = direction;
        call.transferredFrom = transferredFrom;
        QCOMPARE(call.matchedKind(), kind);
    }
};

QTEST_GUILESS_MAIN(TestPBXCall)
#include "tst_pbxcall.moc"
