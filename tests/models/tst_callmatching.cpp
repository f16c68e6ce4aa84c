/*
 * Checks how a local SIP call is paired with a call in the platform's list, and the number
 * handling this rests on. The pairing tests start from a line that fits the signed-in user and
 * change it row by row: ownership of the line has to hold first, then an equal Call-ID decides,
 * and after that a single live candidate with fitting numbers and direction. Other tables cover
 * the reduction of a SIP peer to its number, the test for an extension, and the title shown for a
 * call.
 */
#include "models/callmatching.h"

#include "models/sipprofile.h"

#include <QTest>

using namespace tarnel;

namespace {

const QString kOrigin = QStringLiteral("https://pbx.test");
const QString kSipID = QStringLiteral("a84b4c76e66710@pc33.test");
// Reduces to +573001234567, as does the spaced number in callerCall(), so the two fit by number
// although their texts differ.
const QString kCallerPeer = QStringLiteral("\"Cliente\" <sip:+573001234567@carrier.test:5060;transport=udp>");

// Without a sipCallId the call can be found by its numbers alone.
PBXCall call(const QString &id, const QString &from, const QString &to, const QString &state, const QString &direction,
    std::optional<QString> sipCallId = std::nullopt)
{
    PBXCall c;
    c.id = id;
    c.from = from;
    c.to = to;
    c.state = state;
    c.direction = direction;
    c.sipCallId = std::move(sipCallId);
    return c;
}

// Agrees with importedLine() in id, extension and company slug. Passing std::nullopt leaves the
// company unset, which is a different case from another slug.
PBXUser agent(std::optional<QString> companySlug = QStringLiteral("acme"))
{
    PBXUser u;
    u.id = QStringLiteral("u1");
    u.name = QStringLiteral("Ana");
    u.role = QStringLiteral("agent");
    u.extension = QStringLiteral("1001");
    if (companySlug)
        u.company = PBXUser::Company{*companySlug, QStringLiteral("Acme"), QStringLiteral("production")};
    return u;
}

// The line Ana imported from the platform at kOrigin.
SIPProfile importedLine()
{
    // Ownership rests on pbxManaged, pbxOrigin, pbxUserID, pbxCompany and username, which agree
    // here with agent() and kOrigin. When one of them alone stops agreeing, correlate() has to
    // give no match, even if the Call-ID is equal.
    SIPProfile p;
    p.host = QStringLiteral("sip.pbx.test");
    p.username = QStringLiteral("1001");
    p.pbxManaged = true;
    p.pbxOrigin = kOrigin;
    p.pbxUserID = QStringLiteral("u1");
    p.pbxCompany = QStringLiteral("acme");
    return p;
}

// The arguments of one correlate() call. The defaults describe an inbound call on Ana's own line,
// so a row sets its calls and whatever it puts to the test.
struct Scenario {
    QList<PBXCall> calls;
    QString sipID = kSipID;
    QString peer = kCallerPeer;
    bool inbound = true;
    SIPProfile profile = importedLine();
    PBXUser user = agent();
    QString origin = kOrigin;
};

// A live inbound call from the caller to Ana's extension, with the given SIP Call-ID.
PBXCall callerCall(const QString &id, std::optional<QString> sipCallId = std::nullopt,
    const QString &state = QStringLiteral("ringing"))
{
    return call(id, QStringLiteral("+57 300 123 4567"), QStringLiteral("1001"), state, QStringLiteral("inbound"),
        std::move(sipCallId));
}

// A live call that only the SIP Call-ID can match: other parties, direction against the local call.
PBXCall unrelatedCall(const QString &id, std::optional<QString> sipCallId)
{
    return call(id, QStringLiteral("1001"), QStringLiteral("5550000"), QStringLiteral("active"),
        QStringLiteral("outbound"), std::move(sipCallId));
}

} // namespace

// Needed for the Scenario column; it stands here because the macro wants global scope and a
// complete type.
Q_DECLARE_METATYPE(Scenario)

class TestCallMatching : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void normalizedPeer_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("number");
        QTest::newRow("uri with host, port and transport") << "sip:1001@10.0.0.5:5060;transport=tcp"
                                                           << "1001";
        QTest::newRow("display name and angle brackets") << "\"Recepción\" <sip:1001@pbx.test>"
                                                         << "1001";
        QTest::newRow("bare number") << "1001"
                                     << "1001";
        QTest::newRow("sip plus, blanks and hyphens") << "sip:+57 300-123-4567@carrier.test"
                                                      << "+573001234567";
        QTest::newRow("tel plus, blanks and hyphens") << "tel:+57 300-123-4567"
                                                      << "+573001234567";
        QTest::newRow("star code") << "sip:*72@pbx.test"
                                   << "72";
        QTest::newRow("hash dropped") << "sip:#31#@pbx.test"
                                      << "31";
        QTest::newRow("letters only") << "sip:alice@pbx.test"
                                      << "";
        QTest::newRow("begins with at") << "@1001"
                                        << "";
        // With no @ to cut at, the last colon is the one before the port, so the port is taken for
        // the number.
        QTest::newRow("host with port, no user") << "sip:pbx.test:5060"
                                                 << "5060";
        QTest::newRow("host without port, no user") << "sip:pbx.test"
                                                    << "";
        QTest::newRow("plus between digits") << "12+34"
                                             << "12+34";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("only the first at counts") << "sip:1001@a@2002"
                                                  << "1001";
        // Nothing follows the last colon, so the 1001 before it is lost.
        QTest::newRow("trailing colon") << "sip:1001:"
                                        << "";
        QTest::newRow("brackets and dots") << "(601) 555.12.34"
                                           << "6015551234";
        QTest::newRow("arabic-indic digits")
            << QString::fromUtf8("sip:\u0661\u0662@pbx.test") << QString::fromUtf8("\u0661\u0662");
        // A numeric value in Unicode is enough, not just a decimal digit; the x is dropped.
        QTest::newRow("superscript, fraction, roman numeral")
            << QString::fromUtf8("\u00b2\u00bd\u2163x") << QString::fromUtf8("\u00b2\u00bd\u2163");
        QTest::newRow("numeric ideographs")
            << QString::fromUtf8("\u4e09\u5341\u4e00\u5b57") << QString::fromUtf8("\u4e09\u5341\u4e00");
        QTest::newRow("digit keeps its combining mark")
            << QString::fromUtf8("1\u03012") << QString::fromUtf8("1\u03012");
        // Here the mark joins the plus, and the pair no longer equals a plain plus, so both are
        // dropped.
        QTest::newRow("plus with a mark is not a plus") << QString::fromUtf8("+\u03011") << "1";
        // Each of these digits takes two UTF-16 units in a QString; a filter looking at single
        // units would see surrogates and drop them.
        QTest::newRow("digit outside the basic plane")
            << QString::fromUtf8("\U0001D7D8\U0001D7D9") << QString::fromUtf8("\U0001D7D8\U0001D7D9");
    }
    void normalizedPeer()
    {
        QFETCH(QString, peer);
        QFETCH(QString, number);
        // The qualifier is needed in this class: the test slots bear the names of the functions
        // they test and would hide them.
        QCOMPARE(tarnel::normalizedPeer(peer), number);
    }

    // Two to five digits from 0 to 9 make an extension. "+1234" has five characters, but the plus
    // rules it out.
    void isExtension_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("extension");
        QTest::newRow("two digits") << "10" << true;
        QTest::newRow("five digits") << "12345" << true;
        QTest::newRow("one digit") << "1" << false;
        QTest::newRow("six digits") << "123456" << false;
        QTest::newRow("plus and four digits") << "+1234" << false;
        QTest::newRow("blank between digits") << "1 2" << false;
        QTest::newRow("empty") << "" << false;
        // normalizedPeer keeps these digits, so its result may still be refused here.
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("\u0661\u0662") << false;
        QTest::newRow("fullwidth digits") << QString::fromUtf8("\uff11\uff12") << false;
    }
    void isExtension()
    {
        QFETCH(QString, number);
        QFETCH(bool, extension);
        QCOMPARE(tarnel::isExtension(number), extension);
    }

    // In the idle state the title depends on whether dial is empty. In the other states tested it
    // is the peer's number.
    void callDisplayTitle_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("dial");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("title");
        QTest::newRow("idle, empty dial") << "idle"
                                          << ""
                                          << "sip:1001@pbx.test" << QStringLiteral("¿A quién llamamos?");
        QTest::newRow("idle, dial text") << "idle"
                                         << "3"
                                         << "sip:1001@pbx.test" << QStringLiteral("Listo para llamar");
        QTest::newRow("active, numeric peer") << "active"
                                              << ""
                                              << "sip:1001@pbx.test"
                                              << "1001";
        // The number would be empty, so the peer's text is shown unchanged.
        QTest::newRow("active, peer without digits") << "active"
                                                     << ""
                                                     << "sip:alice@pbx.test"
                                                     << "sip:alice@pbx.test";
        QTest::newRow("incoming keeps dial out") << "incoming"
                                                 << "99"
                                                 << "sip:+5712@pbx.test"
                                                 << "+5712";
        QTest::newRow("dialing, empty peer") << "dialing"
                                             << ""
                                             << ""
                                             << "";
    }
    void callDisplayTitle()
    {
        QFETCH(QString, state);
        QFETCH(QString, dial);
        QFETCH(QString, peer);
        QFETCH(QString, title);
        QCOMPARE(tarnel::callDisplayTitle(state, dial, peer), title);
    }

    void correlate_data()
    {
        QTest::addColumn<Scenario>("scenario");
        // The id of the expected call; empty for no match.
        QTest::addColumn<QString>("expected");
        // Tells "no match" apart from a matched call whose own id is empty; in both cases expected
        // is empty.
        QTest::addColumn<bool>("found");

        Scenario s;
        s.calls = {unrelatedCall(QStringLiteral("c1"), kSipID)};
        // The numbers and the direction do not fit an inbound call, so this match rests on the
        // Call-ID. The next rows reuse the call to show that ownership of the line is checked even
        // then.
        QTest::newRow("by call id, nothing else compared") << s << "c1" << true;

        s = {};
        s.calls = {unrelatedCall(QStringLiteral("c1"), kSipID)};
        s.profile.pbxManaged = false;
        QTest::newRow("line typed by hand") << s << "" << false;

        s = {};
        s.calls = {unrelatedCall(QStringLiteral("c1"), kSipID)};
        // Origins are compared as text, so a trailing slash is enough to differ.
        s.origin = kOrigin + QLatin1Char('/');
        QTest::newRow("other origin") << s << "" << false;

        s = {};
        s.calls = {unrelatedCall(QStringLiteral("c1"), kSipID)};
        s.origin = QString();
        QTest::newRow("not signed in") << s << "" << false;

        s = {};
        s.calls = {unrelatedCall(QStringLiteral("c1"), kSipID)};
        s.profile.pbxUserID = QStringLiteral("u2");
        QTest::newRow("line of another user") << s << "" << false;

        s = {};
        s.calls = {unrelatedCall(QStringLiteral("c1"), kSipID)};
        s.profile.username = QStringLiteral("1002");
        QTest::newRow("line of another extension") << s << "" << false;

        s = {};
        s.calls = {unrelatedCall(QStringLiteral("c1"), kSipID)};
        s.user = agent(std::nullopt);
        QTest::newRow("user without company, line with one") << s << "" << false;

        s = {};
        s.calls = {unrelatedCall(QStringLiteral("c1"), kSipID)};
        s.user = agent(std::nullopt);
        // An unset company on both sides counts as equal; unset on one side does not.
        s.profile.pbxCompany = std::nullopt;
        QTest::newRow("neither has a company") << s << "c1" << true;

        s = {};
        s.calls = {unrelatedCall(QStringLiteral("c1"), kSipID)};
        // "Acme" and "acme" differ: the slug is compared with its letter case.
        s.user = agent(QStringLiteral("Acme"));
        QTest::newRow("company slug differs") << s << "" << false;

        s = {};
        s.calls = {unrelatedCall(QStringLiteral("c1"), kSipID)};
        s.profile.pbxCompany = std::nullopt;
        QTest::newRow("user with company, line without") << s << "" << false;

        s = {};
        // c0 comes first in the list and fits by number, but the Call-ID is tried over the whole
        // list before that. Two calls with the same Call-ID are not ambiguous; the first is taken.
        s.calls = {callerCall(QStringLiteral("c0")), unrelatedCall(QStringLiteral("c1"), kSipID),
            unrelatedCall(QStringLiteral("c2"), kSipID)};
        QTest::newRow("first of two by call id wins over number") << s << "c1" << true;

        s = {};
        // An empty id bars the call from the Call-ID step but not from the number step, so a call
        // is found and its id is empty.
        s.calls = {callerCall(QString(), kSipID)};
        QTest::newRow("empty id skips call id, still a number candidate") << s << "" << true;

        s = {};
        s.calls = {unrelatedCall(QString(), kSipID)};
        QTest::newRow("empty id, not a number candidate") << s << "" << false;

        s = {};
        // c1 has the right Call-ID but has ended. It is passed over in both steps, which leaves c2
        // as the single candidate.
        s.calls = {callerCall(QStringLiteral("c1"), kSipID, QStringLiteral("ended")), callerCall(QStringLiteral("c2"))};
        QTest::newRow("ended call with the call id, number finds another") << s << "c2" << true;

        s = {};
        // Both the Call-ID and the number fit, so the state alone rules this call out. The rows
        // that match use ringing, active or dialing.
        s.calls = {callerCall(QStringLiteral("c1"), kSipID, QStringLiteral("held"))};
        QTest::newRow("held call is not live") << s << "" << false;

        s = {};
        s.calls = {callerCall(QStringLiteral("c1"), std::nullopt, QStringLiteral("Active"))};
        QTest::newRow("state compared exactly") << s << "" << false;

        s = {};
        s.sipID = QString();
        s.calls = {callerCall(QStringLiteral("c1"))};
        QTest::newRow("incoming by number") << s << "c1" << true;

        s = {};
        // A different Call-ID does not exclude a call from the number step.
        s.calls = {callerCall(QStringLiteral("c1"), QStringLiteral("other@pc.test"))};
        QTest::newRow("call id differs, number matches") << s << "c1" << true;

        s = {};
        s.calls = {call(QStringLiteral("c1"), QStringLiteral("+57 300 123 4567"), QStringLiteral("1001"),
            QStringLiteral("active"), QStringLiteral("outbound"))};
        QTest::newRow("incoming, platform says outbound") << s << "" << false;

        s = {};
        // A direction that is neither inbound nor outbound does not contradict the local call; the
        // row before, with the opposite direction, does.
        s.calls = {call(QStringLiteral("c1"), QStringLiteral("+57 300 123 4567"), QStringLiteral("1001"),
            QStringLiteral("active"), QStringLiteral("internal"))};
        QTest::newRow("incoming, platform says internal") << s << "c1" << true;

        s = {};
        // Unlike the Call-ID step, the number step picks nothing when two calls fit, since either
        // could be the wrong one.
        s.calls = {callerCall(QStringLiteral("c1")), callerCall(QStringLiteral("c2"))};
        QTest::newRow("two candidates are ambiguous") << s << "" << false;

        s = {};
        // c2 has ended and does not count, so c1 is the sole candidate.
        s.calls = {
            callerCall(QStringLiteral("c1")), callerCall(QStringLiteral("c2"), std::nullopt, QStringLiteral("ended"))};
        QTest::newRow("second candidate not live") << s << "c1" << true;

        s = {};
        // The caller's side is normalized before comparing, but the user's side is not: "1001 "
        // with its trailing blank is not extension 1001.
        s.calls = {call(QStringLiteral("c1"), QStringLiteral("+573001234567"), QStringLiteral("1001 "),
            QStringLiteral("ringing"), QStringLiteral("inbound"))};
        QTest::newRow("user's side compared exactly") << s << "" << false;

        s = {};
        s.sipID = QString();
        // The peer reduces to an empty number, and so does the call's empty from. Two empty
        // numbers must not count as equal.
        s.peer = QStringLiteral("sip:anonymous@anonymous.invalid");
        s.calls = {call(QStringLiteral("c1"), QString(), QStringLiteral("1001"), QStringLiteral("ringing"),
            QStringLiteral("inbound"))};
        QTest::newRow("peer without digits") << s << "" << false;

        s = {};
        // For an outgoing call the sides change places: the user's extension is expected in from
        // and the peer in to, where "300-123-4567" reduces to 3001234567.
        s.inbound = false;
        s.peer = QStringLiteral("sip:3001234567@pbx.test");
        s.calls = {call(QStringLiteral("c1"), QStringLiteral("1001"), QStringLiteral("300-123-4567"),
            QStringLiteral("dialing"), QStringLiteral("outbound"))};
        QTest::newRow("outgoing by number") << s << "c1" << true;

        // From here on s is not reset; the remaining rows build on the outgoing call above. Each
        // row already added holds its own copy.
        s.calls[0].direction = QStringLiteral("inbound");
        QTest::newRow("outgoing, platform says inbound") << s << "" << false;

        s.calls[0].direction = QStringLiteral("monitor");
        QTest::newRow("outgoing, platform says monitor") << s << "c1" << true;

        // Puts the fitting direction back, so that the wrong extension is the sole reason for no
        // match.
        s.calls[0].direction = QStringLiteral("outbound");
        s.calls[0].from = QStringLiteral("1002");
        QTest::newRow("outgoing from another extension") << s << "" << false;
    }
    void correlate()
    {
        QFETCH(Scenario, scenario);
        QFETCH(QString, expected);
        QFETCH(bool, found);
        const std::optional<PBXCall> result = tarnel::correlate(scenario.calls, scenario.sipID, scenario.peer,
            scenario.inbound, scenario.profile, scenario.user, scenario.origin);
        // Comes before the id check, because a failed QCOMPARE leaves the function and the ids
        // matter just when a call was found.
        QCOMPARE(result.has_value(), found);
        if (result)
            QCOMPARE(result->id, expected);
    }
};

QTEST_GUILESS_MAIN(TestCallMatching)
#include "tst_callmatching.moc"
