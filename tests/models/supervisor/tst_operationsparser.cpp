/*
 * Feeds event-stream bytes to OperationsByteParser and checks which byte yields a snapshot, what
 * the snapshot holds and which input throws. Feeding one byte at a time is the yardstick: feeding
 * in runs, framing without decoding and carrying on with a copy must all end events at the same
 * byte indexes. OperationsEventParser, which takes whole lines, is also tested alone. A byte
 * parser keeps the unfinished line and event between calls, so bytes must go in stream order.
 * Large snapshots are decoded both in pieces and whole, and the two results must agree.
 */
#include "models/supervisor/operationsparser.h"

#include "common/json.h"
#include "common/phoneerror.h"
#include "models/supervisor/fixtures.h"

#include <QJsonArray>
#include <QTest>

#include <functional>
#include <variant>

using namespace tarnel;
using fixtures::js;

namespace {

const QByteArray kLineTooLong = QStringLiteral("La línea del stream supera el tamaño permitido.").toUtf8();
const QByteArray kNotUtf8 = QStringLiteral("El stream no contiene texto UTF-8 válido.").toUtf8();
const QByteArray kEventTooLarge = QStringLiteral("El evento de operación supera el tamaño permitido.").toUtf8();

// Compact JSON has no line breaks, so the whole object fits in one "data" line. Its keys come out
// sorted, with "agents" first, which some edits of the text further down count on.
QByteArray snapshotData()
{
    return fixtures::compact(fixtures::fullSnapshot());
}

// Decoded straight from the fixture object, without any stream text. Comparing with it tests the
// framing and the text on the way, while the decoding of the members is the same on both sides.
OperationsSnapshot expectedSnapshot()
{
    return json::decode<OperationsSnapshot>(QJsonValue(fixtures::fullSnapshot()));
}

// One "operations" event with the given line end after each line and the closing blank line.
QByteArray operationsEvent(const QByteArray &eol)
{
    // The line end is written three times: after the event line, after the data line, and once
    // more as the blank line that completes the event.
    return "event: operations" + eol + "data: " + snapshotData() + eol + eol;
}

// Feeds every byte in order; records the index of each byte whose call returned a snapshot.
struct Fed {
    QList<int> at;
    QList<OperationsSnapshot> snapshots;
};

// The parser is the caller's and keeps its state afterwards, so a stream can be fed in several
// calls; the indexes then count from the start of the bytes given to this call.
Fed feed(OperationsByteParser &parser, const QByteArray &bytes)
{
    Fed fed;
    for (int i = 0; i < bytes.size(); ++i) {
        if (std::optional<OperationsSnapshot> s = parser.append(quint8(bytes[i]))) {
            fed.at.append(i);
            fed.snapshots.append(*s);
        }
    }
    return fed;
}

// Feeds the bytes in runs of `chunk` bytes through the run form; records the index of each byte that completed a
// snapshot, as the one-byte form would have.
Fed feedInRuns(OperationsByteParser &parser, const QByteArray &bytes, qsizetype chunk)
{
    Fed fed;
    for (qsizetype from = 0; from < bytes.size(); from += chunk) {
        const qsizetype size = std::min(chunk, bytes.size() - from);
        qsizetype at = 0;
        // One run may complete more than one event. append stops after the byte that completes a
        // snapshot and says in used how far it got, so the rest of the run is passed again.
        while (at < size) {
            qsizetype used = 0;
            const std::optional<OperationsSnapshot> s = parser.append(bytes.constData() + from + at, size - at, used);
            at += used;
            if (s) {
                // at already includes the bytes just taken, so the completing byte is one before
                // it: with from 64 and at 10 it is byte 73.
                fed.at.append(int(from + at - 1));
                fed.snapshots.append(*s);
            } else if (at != size) {
                // QFAIL returns without a value and cannot be used here. Going on instead could
                // loop for ever if a call took nothing.
                qFatal("a run without a snapshot must be taken whole");
            }
        }
    }
    return fed;
}

// A large tenant's snapshot text (far above the size from which lists are decoded a record at a time), with
// `change` applied to its object first.
QByteArray largeSnapshot(const std::function<void(QJsonObject &)> &change = {})
{
    QJsonObject snapshot = fixtures::fullSnapshot();
    const QJsonObject call = snapshot.value("calls").toArray().first().toObject();
    const QJsonObject agent = snapshot.value("agents").toArray().first().toObject();
    QJsonArray calls, agents;
    for (int i = 0; i < 400; ++i) {
        QJsonObject c = call;
        // The ids hold an escaped quote followed by a closing brace and bracket. Code that cuts
        // the list into records must treat them as text, or it would end a record or the list too
        // early.
        c.insert("id", QStringLiteral("c%1 \"}]").arg(i));
        calls.append(c);
    }
    for (int i = 0; i < 800; ++i) {
        QJsonObject a = agent;
        // In JSON this id ends in a doubled backslash, so the quote after it does close the text.
        // Looking only at the single character before a quote would read it as escaped.
        a.insert("id", QStringLiteral("a%1\\").arg(i));
        agents.append(a);
    }
    snapshot.insert("calls", calls);
    snapshot.insert("agents", agents);
    // An empty std::function throws when called, hence the test. The change runs after the lists
    // have been filled, so it can reach items such as agents[700].
    if (change)
        change(snapshot);
    return fixtures::compact(snapshot);
}

// What decoding gave: the snapshot, or the error's path and problem.
using Decoded = std::variant<OperationsSnapshot, std::pair<QString, QString>>;

// Index 0 of the result is a snapshot and index 1 an error, which largeSnapshotDecodesAsWhole uses
// to compare outcomes. An exception that is not a DecodeError passes through and fails the test.
Decoded decodedOrError(const std::function<OperationsSnapshot()> &decoding)
{
    try {
        return decoding();
    } catch (const json::DecodeError &e) {
        return std::pair(e.path(), e.problem());
    }
}

// Frames the bytes, cut in two runs at `split`, without decoding; records the index of each byte that completed
// an event and its data.
struct Framed {
    QList<int> at;
    QList<QByteArray> data;
};

Framed frameInTwoRuns(OperationsByteParser &parser, const QByteArray &bytes, qsizetype split)
{
    Framed framed;
    // A split at 0 or at the end leaves one of the two runs empty, and the inner loop then skips
    // it.
    for (const auto &[from, size] : {std::pair(qsizetype(0), split), std::pair(split, bytes.size() - split)}) {
        // The loop has no step of its own: it ends only because frame takes at least one byte from
        // a run that is not empty.
        for (qsizetype at = 0; at < size;) {
            qsizetype used = 0;
            std::optional<QByteArray> data = parser.frame(bytes.constData() + from + at, size - at, used);
            at += used;
            if (data) {
                framed.at.append(int(from + at - 1));
                framed.data.append(*data);
            }
        }
    }
    return framed;
}

// Feeds the bytes and returns the message of the PhoneError thrown and the index of the byte that threw;
// -1 and an empty message when nothing was thrown.
std::pair<int, QString> feedUntilError(OperationsByteParser &parser, const QByteArray &bytes)
{
    for (int i = 0; i < bytes.size(); ++i) {
        try {
            parser.append(quint8(bytes[i]));
        } catch (const PhoneError &e) {
            return {i, e.message()};
        }
    }
    return {-1, QString()};
}

void feedFiller(OperationsByteParser &parser, qsizetype count, char byte = 'x')
{
    for (qsizetype i = 0; i < count; ++i)
        parser.append(quint8(byte));
}

} // namespace

class TestOperationsParser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Which calls return a snapshot, for streams that frame events in every allowed way.
    void framing_data()
    {
        QTest::addColumn<QByteArray>("stream");
        // Zero-based indexes of the bytes whose call returns a snapshot; an empty list means the
        // stream must yield none.
        QTest::addColumn<QList<int>>("yieldAt");

        const QByteArray lf = operationsEvent("\n");
        const QByteArray crlf = operationsEvent("\r\n");
        const QByteArray cr = operationsEvent("\r");
        const QByteArray data = "data: " + snapshotData();
        const int lfEnd = int(lf.size()) - 1;

        QTest::newRow("LF") << lf << QList<int>{lfEnd};
        // The CR of the blank line completes the event; its LF returns nothing.
        QTest::newRow("CR LF") << crlf << QList<int>{int(crlf.size()) - 2};
        QTest::newRow("CR, so CR CR ends two lines") << cr << QList<int>{int(cr.size()) - 1};
        QTest::newRow("mixed line ends") << QByteArray("event: operations\r\n" + data + "\n\r")
                                         << QList<int>{int(("event: operations\r\n" + data + "\n\r").size()) - 1};
        QTest::newRow("two events back to back") << lf + crlf << QList<int>{lfEnd, int(lf.size() + crlf.size()) - 2};
        QTest::newRow("byte-order mark before the first line") << "\xEF\xBB\xBF" + lf << QList<int>{lfEnd + 3};
        // Only at the very start is the mark removed. Here it becomes part of the field name, so
        // the event gets no name and yields nothing.
        QTest::newRow("byte-order mark on a later line") << ": hi\n\xEF\xBB\xBF" + lf << QList<int>{};
        QTest::newRow("byte-order mark after an empty first line") << "\n\xEF\xBB\xBF" + lf << QList<int>{};
        QTest::newRow("no space after the colons")
            << QByteArray("event:operations\ndata:" + snapshotData() + "\n\n") << QList<int>{lfEnd - 2};
        // One space after the colon is removed, so the name is " operations" and does not match.
        QTest::newRow("two spaces keep one") << QByteArray("event:  operations\n" + data + "\n\n") << QList<int>{};
        QTest::newRow("comments between fields")
            << QByteArray(": open\nevent: operations\n:\n" + data + "\n: x\n\n")
            << QList<int>{int((": open\nevent: operations\n:\n" + data + "\n: x\n\n").size()) - 1};
        // Field names are case-sensitive: "Event: x" is an unknown field and does not replace the
        // name.
        QTest::newRow("id and retry ignored")
            << QByteArray("id: 7\nretry: 3000\nevent: operations\nEvent: x\n" + data + "\n\n")
            << QList<int>{int(("id: 7\nretry: 3000\nevent: operations\nEvent: x\n" + data + "\n\n").size()) - 1};
        QTest::newRow("later event field wins")
            << QByteArray("event: ping\nevent: operations\n" + data + "\n\n")
            << QList<int>{int(("event: ping\nevent: operations\n" + data + "\n\n").size()) - 1};
        QTest::newRow("no event field") << QByteArray(data + "\n\n") << QList<int>{};
        QTest::newRow("another event name") << QByteArray("event: ping\n" + data + "\n\n") << QList<int>{};
        QTest::newRow("name in other case") << QByteArray("event: Operations\n" + data + "\n\n") << QList<int>{};
        // A line without a colon is a field with an empty value, so it wipes the name set before
        // it.
        QTest::newRow("event without colon names nothing")
            << QByteArray("event: operations\nevent\n" + data + "\n\n") << QList<int>{};
        QTest::newRow("event without data") << QByteArray("event: operations\n\n") << QList<int>{};
        // The data of the two ignored events must be gone when the third begins, or it would be
        // joined to the third's data and decoding would fail.
        QTest::newRow("next event starts clean") << "event: ping\n" + data + "\n\n" + data + "\n\n"
                + lf << QList<int>{int(("event: ping\n" + data + "\n\n" + data + "\n\n").size()) + lfEnd};
        QTest::newRow("no closing blank line") << QByteArray("event: operations\n" + data + "\n") << QList<int>{};
        QTest::newRow("unterminated last line") << QByteArray("event: operations\n" + data) << QList<int>{};
        QTest::newRow("bytes after the last terminator") << lf + "event: operations\n" + data << QList<int>{lfEnd};
    }
    void framing()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QList<int>, yieldAt);
        OperationsByteParser parser;
        const Fed fed = feed(parser, stream);
        QCOMPARE(fed.at, yieldAt);
        for (const OperationsSnapshot &s : fed.snapshots)
            QCOMPARE(s, expectedSnapshot());
    }

    // Runs of received bytes give what the bytes one by one give, however the stream is cut.
    void framingInRuns_data() { framing_data(); }
    void framingInRuns()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QList<int>, yieldAt);
        // The small sizes cut inside a CR LF or the byte-order mark, and the last one passes the
        // stream as a single run. Each size gets a new parser.
        for (const qsizetype chunk : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7), qsizetype(64),
                 qsizetype(4096), stream.size() + 1}) {
            OperationsByteParser parser;
            const Fed fed = feedInRuns(parser, stream, chunk);
            QCOMPARE(fed.at, yieldAt);
            for (const OperationsSnapshot &s : fed.snapshots)
                QCOMPARE(s, expectedSnapshot());
        }
    }

    // Framing alone, the stream cut in two runs at every byte (a CR LF, a byte-order mark or a character of
    // several bytes cut in two included): the events end at the same bytes as one byte at a time, and their
    // data decodes to the snapshot.
    void framedAtEveryByteBoundary_data()
    {
        QTest::addColumn<QByteArray>("stream");
        const QByteArray data = "data: " + snapshotData();
        QTest::newRow("LF") << operationsEvent("\n") + operationsEvent("\n");
        QTest::newRow("CR LF") << operationsEvent("\r\n") + operationsEvent("\r\n");
        QTest::newRow("CR") << operationsEvent("\r") + operationsEvent("\r");
        QTest::newRow("mixed, with comments and other events")
            << QByteArray(": hola\r\nevent: ping\ndata: {}\r\revent: operations\r\n" + data + "\n\r\n")
                + operationsEvent("\r");
        QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + operationsEvent("\r\n") + operationsEvent("\n");
        // The middle event has its name spoilt by the mark, so only the first and third are
        // expected.
        QTest::newRow("byte-order mark on a later line")
            << operationsEvent("\n") + "\xEF\xBB\xBF" + operationsEvent("\n") + operationsEvent("\n");
    }
    void framedAtEveryByteBoundary()
    {
        QFETCH(QByteArray, stream);
        OperationsByteParser whole;
        const Fed expected = feed(whole, stream);
        // Without this, two empty lists would compare equal and the rows would prove nothing.
        QVERIFY(!expected.at.isEmpty());
        for (qsizetype split = 0; split <= stream.size(); ++split) {
            OperationsByteParser parser;
            const Framed framed = frameInTwoRuns(parser, stream, split);
            QCOMPARE(framed.at, expected.at);
            for (const QByteArray &data : framed.data)
                QCOMPARE(OperationsEventParser::decode(data), expectedSnapshot());
        }
    }

    // The line limit when lines are framed in runs: a line read where it lies, or gathered from several runs,
    // passes at exactly the limit and throws at the byte beyond it, which is counted as taken.
    void lineLimitWhenFramed_data()
    {
        QTest::addColumn<qsizetype>("lineBytes");
        QTest::addColumn<QByteArray>("eol");
        QTest::addColumn<qsizetype>("split");
        const qsizetype max = OperationsByteParser::maxLineBytes;
        for (const QByteArray &eol : {QByteArray("\n"), QByteArray("\r"), QByteArray("\r\n")}) {
            const QByteArray name = eol == "\n" ? "LF" : eol == "\r" ? "CR" : "CR LF";
            QTest::addRow("%s, limit, one run", name.constData()) << max << eol << max + eol.size();
            QTest::addRow("%s, beyond, one run", name.constData()) << max + 1 << eol << max + 1 + eol.size();
            QTest::addRow("%s, limit, two runs", name.constData()) << max << eol << max / 2;
            QTest::addRow("%s, beyond, two runs", name.constData()) << max + 1 << eol << max / 2;
            // The first run holds exactly the allowed bytes and must pass; the byte that is too
            // many is the first one of the second run.
            QTest::addRow("%s, beyond, cut at the limit", name.constData()) << max + 1 << eol << max;
        }
    }
    void lineLimitWhenFramed()
    {
        QFETCH(qsizetype, lineBytes);
        QFETCH(QByteArray, eol);
        QFETCH(qsizetype, split);
        // "id: " is four bytes, so the line is lineBytes long without its terminator. The second
        // eol closes an event that has no data, and the normal event after it shows that parsing
        // goes on.
        const QByteArray stream = "id: " + QByteArray(lineBytes - 4, 'x') + eol + eol + operationsEvent("\n");
        OperationsByteParser parser;
        qsizetype taken = 0;
        try {
            const Framed framed = frameInTwoRuns(parser, stream, split);
            QCOMPARE(framed.data.size(), 1);
            QVERIFY(lineBytes <= OperationsByteParser::maxLineBytes);
            return;
        } catch (const PhoneError &e) {
            QCOMPARE(e.message().toUtf8(), kLineTooLong);
        }
        QVERIFY(lineBytes > OperationsByteParser::maxLineBytes);
        // Where it threw: frame the same bytes again and count what the throwing call took.
        OperationsByteParser again;
        qsizetype used = 0;
        try {
            // If the first run ends before the byte that is too many, it must pass and its bytes
            // are added up. For a split at the limit that is taken = max, and the second call
            // throws with used = 1, which makes max + 1.
            if (split < OperationsByteParser::maxLineBytes + 1) {
                QVERIFY(!again.frame(stream.constData(), split, used));
                taken = used;
                again.frame(stream.constData() + split, stream.size() - split, used);
            } else {
                again.frame(stream.constData(), split, used);
            }
            QFAIL("an over-long line passed");
        } catch (const PhoneError &) {
            // used has to be set even though the call threw, because the caller has no other way
            // to learn how far it got.
            taken += used;
        }
        QCOMPARE(taken, OperationsByteParser::maxLineBytes + 1);
    }

    // A large snapshot's calls and agents are decoded a record at a time; whatever the text holds, that gives
    // what decoding the whole text gives, snapshot or error.
    void largeSnapshotDecodesAsWhole_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("inPieces");
        QTest::newRow("as sent") << largeSnapshot() << true;
        QTest::newRow("indented") << QJsonDocument(QJsonDocument::fromJson(largeSnapshot()).object()).toJson() << true;
        // The error path must carry the agent's place in the whole list, 700, not its place in a
        // piece.
        QTest::newRow("an agent far down lacks its state") << largeSnapshot([](QJsonObject &s) {
            QJsonArray agents = s.value("agents").toArray();
            QJsonObject agent = agents[700].toObject();
            agent.remove("state");
            agents[700] = agent;
            s.insert("agents", agents);
        }) << true;
        QTest::newRow("a call of another type") << largeSnapshot([](QJsonObject &s) {
            QJsonArray calls = s.value("calls").toArray();
            calls[3] = 7;
            s.insert("calls", calls);
        }) << false;
        QTest::newRow("calls null") << largeSnapshot([](QJsonObject &s) { s.insert("calls", QJsonValue::Null); })
                                    << false;
        QTest::newRow("no agents") << largeSnapshot([](QJsonObject &s) { s.remove("agents"); }) << false;
        QTest::newRow("a required member missing besides")
            << largeSnapshot([](QJsonObject &s) { s.remove("at"); }) << true;
        // QJsonObject cannot hold a key twice, so the second "calls" is put into the text, before
        // "agents", which is the first key.
        QTest::newRow("calls named twice")
            << largeSnapshot().replace("{\"agents\":", "{\"calls\":[],\"agents\":") << false;
        QTest::newRow("calls named again with an escape")
            << largeSnapshot().chopped(1) + ",\"c\\u0061lls\":[]}" << false;
        // Only members of the outermost object count as the lists; the same names one level down
        // must not stop the cutting.
        QTest::newRow("lists inside another member") << largeSnapshot([](QJsonObject &s) {
            s.insert("queue2", QJsonObject{{"calls", 1}, {"agents", 2}});
        }) << true;
        QTest::newRow("not JSON after the lists") << largeSnapshot().chopped(1) + ",}" << false;
    }
    void largeSnapshotDecodesAsWhole()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, inPieces);
        // Below this size the lists would not be cut, and both sides would take the same path.
        QVERIFY(data.size() >= json::pieces::from);
        QCOMPARE(
            json::pieces::cutOutLists(data, {QByteArrayView("calls"), QByteArrayView("agents")}).has_value(), inPieces);
        const Decoded piecewise = decodedOrError([&] { return OperationsEventParser::decode(data); });
        const Decoded whole = decodedOrError([&] { return json::decode<OperationsSnapshot>(json::parse(data)); });
        // std::get throws on the wrong alternative, so the kinds must be equal before the contents
        // are compared.
        QCOMPARE(piecewise.index(), whole.index());
        if (piecewise.index() == 0)
            QCOMPARE(std::get<0>(piecewise), std::get<0>(whole));
        else
            QCOMPARE(std::get<1>(piecewise), std::get<1>(whole));
    }

    void lineLimitInRuns()
    {
        // Exactly the limit passes; one more byte in the same run throws, and the byte is counted as taken.
        OperationsByteParser parser;
        const QByteArray full(OperationsByteParser::maxLineBytes, 'x');
        qsizetype used = 0;
        QVERIFY(!parser.append(full.constData(), full.size(), used));
        QCOMPARE(used, full.size());
        QVERIFY(!parser.append("\n", 1, used));
        const QByteArray over(OperationsByteParser::maxLineBytes + 10, 'y');
        try {
            parser.append(over.constData(), over.size(), used);
            QFAIL("an over-long line passed");
        } catch (const PhoneError &e) {
            QCOMPARE(e.message().toUtf8(), kLineTooLong);
        }
        // Of the ten bytes too many only the first is taken; the other nine stay with the caller.
        QCOMPARE(used, OperationsByteParser::maxLineBytes + 1);
    }

    void invalidUtf8InRuns()
    {
        OperationsByteParser parser;
        // The two bad bytes are at 6 and 7 and the LF at 8, so used must be 9, and "more" is left
        // untaken.
        const QByteArray bytes = "data: \xC0\xAF\nmore";
        qsizetype used = 0;
        try {
            parser.append(bytes.constData(), bytes.size(), used);
            QFAIL("invalid text passed");
        } catch (const PhoneError &e) {
            QCOMPARE(e.message().toUtf8(), kNotUtf8);
        }
        // Thrown at the terminator, which was taken.
        QCOMPARE(used, bytes.indexOf('\n') + 1);
    }

    // The parser is a plain value: a copy taken between any two bytes carries on exactly as the original.
    void copyAtEveryByteBoundary_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::newRow("LF") << operationsEvent("\n") + operationsEvent("\n");
        QTest::newRow("CR LF") << operationsEvent("\r\n") + operationsEvent("\r\n");
        QTest::newRow("CR") << "\xEF\xBB\xBF" + operationsEvent("\r") + operationsEvent("\r");
    }
    void copyAtEveryByteBoundary()
    {
        QFETCH(QByteArray, stream);
        OperationsByteParser whole;
        const Fed expected = feed(whole, stream);
        QCOMPARE(expected.at.size(), 2);
        for (int split = 0; split <= stream.size(); ++split) {
            OperationsByteParser first;
            Fed fed = feed(first, stream.left(split));
            // Everything a half-read line or event needs must be part of the copy, including
            // whether the last byte was a CR whose LF is still to come.
            OperationsByteParser second = first;
            const Fed rest = feed(second, stream.mid(split));
            for (int at : rest.at)
                fed.at.append(at + split);
            QCOMPARE(fed.at, expected.at);
        }
    }

    void dataLinesJoinedWithLF()
    {
        // The object is cut between two members; each part travels in its own "data" line.
        const QByteArray json = snapshotData();
        // The cut falls just after a comma, so the LF that joins the two parts lands between
        // members, where JSON allows whitespace. If the name is not found, indexOf gives -1 and
        // cut is 0, which the next line catches.
        const qsizetype cut = json.indexOf(",\"limits\"") + 1;
        QVERIFY(cut > 0);
        const QByteArray stream = "event: operations\ndata: " + json.left(cut) + "\ndata: " + json.mid(cut) + "\n\n";
        OperationsByteParser parser;
        const Fed fed = feed(parser, stream);
        QCOMPARE(fed.snapshots.size(), 1);
        QCOMPARE(fed.snapshots.first(), expectedSnapshot());
        QCOMPARE(fed.snapshots.first().agents.first().name, QStringLiteral("José Peña"));
    }

    void badJsonThrowsAndTheNextEventDecodes_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("path");
        QTest::newRow("not JSON") << QByteArray("{nope") << QString();
        QTest::newRow("a list") << QByteArray("[]") << QString();
        QTest::newRow("lacks calls") << fixtures::compact(fixtures::minimalSnapshot()).replace("\"calls\":[],", "")
                                     << QStringLiteral("calls");
        QTest::newRow("calls null")
            << fixtures::compact(fixtures::minimalSnapshot()).replace("\"calls\":[]", "\"calls\":null")
            << QStringLiteral("calls");
    }
    void badJsonThrowsAndTheNextEventDecodes()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, path);
        OperationsByteParser parser;
        const QByteArray bad = "event: operations\ndata: " + data + "\n\n";
        feed(parser, bad.chopped(1));
        try {
            parser.append('\n');
            QFAIL("decoded");
        } catch (const json::DecodeError &e) {
            QCOMPARE(e.path(), path);
        }
        // The same parser is used again: the failed event must have been cleared, or its data
        // would be joined to this one.
        const Fed fed = feed(parser, operationsEvent("\n"));
        QCOMPARE(fed.snapshots.size(), 1);
        QCOMPARE(fed.snapshots.first(), expectedSnapshot());
    }

    // The line is refused at its terminator, not before, and its bytes stay refused.
    void invalidUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("two, three and four byte forms") << QByteArray("\xC3\xB1 \xE2\x82\xAC \xF0\x9F\x98\x80") << true;
        // U+10FFFF, the last code point; F4 90 80 80 further down is the value after it, U+110000.
        QTest::newRow("highest code point") << QByteArray("\xF4\x8F\xBF\xBF") << true;
        QTest::newRow("truncated two-byte form") << QByteArray("a\xC3") << false;
        QTest::newRow("truncated before a space") << QByteArray("\xE2\x82 ") << false;
        QTest::newRow("lone continuation byte") << QByteArray("\x80") << false;
        // These bytes spell the slash, 0x2F, which fits in one byte; UTF-8 allows only the
        // shortest form.
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << false;
        QTest::newRow("overlong three-byte form") << QByteArray("\xE0\x80\xAF") << false;
        // Spells U+FFFF, which fits in three bytes.
        QTest::newRow("overlong four-byte form") << QByteArray("\xF0\x8F\xBF\xBF") << false;
        // Spells U+D800, half of a UTF-16 pair and not a character by itself.
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
        QTest::newRow("byte FF") << QByteArray("\xFF") << false;
    }
    void invalidUtf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        for (const QByteArray &eol : {QByteArray("\n"), QByteArray("\r")}) {
            OperationsByteParser parser;
            const QByteArray line = "data: " + bytes;
            QCOMPARE(feedUntilError(parser, line), std::make_pair(-1, QString()));
            const auto [at, message] = feedUntilError(parser, eol);
            if (valid) {
                QCOMPARE(at, -1);
            } else {
                QCOMPARE(at, 0);
                QCOMPARE(message.toUtf8(), kNotUtf8);
            }
        }
    }

    void lineOfExactlyTheLimitPasses()
    {
        OperationsByteParser parser;
        const QByteArray head = "id: ";
        QCOMPARE(feedUntilError(parser, head).first, -1);
        feedFiller(parser, OperationsByteParser::maxLineBytes - head.size());
        // Counted in the event too, at exactly its own limit.
        QCOMPARE(feedUntilError(parser, "\n\n" + operationsEvent("\n")), std::make_pair(-1, QString()));
    }

    void byteBeyondTheLineLimitThrows()
    {
        OperationsByteParser parser;
        feedFiller(parser, OperationsByteParser::maxLineBytes);
        QCOMPARE(feedUntilError(parser, "x"), std::make_pair(0, QString::fromUtf8(kLineTooLong)));
    }

    void lineLimitCountsBytesOfOneLineOnly()
    {
        OperationsByteParser parser;
        // CR, LF and CR LF each end the line: three lines just under the limit never throw.
        for (const QByteArray &eol : {QByteArray("\r"), QByteArray("\n"), QByteArray("\r\n")}) {
            // Colons make the lines comments, which the event limit does not count. As fields,
            // three lines of this length would go beyond that limit and throw for another reason.
            feedFiller(parser, OperationsByteParser::maxLineBytes - 5, ':');
            QCOMPARE(feedUntilError(parser, eol).first, -1);
        }
    }

    void eventSizeLimit_data()
    {
        QTest::addColumn<QByteArray>("after");
        // Index within after of the byte that throws, or -1. Each row starts with an event that is
        // exactly full.
        QTest::addColumn<int>("throwsAt");
        QTest::newRow("blank line ends the event") << QByteArray("\nid: 1\n") << -1;
        QTest::newRow("comments are not counted") << QByteArray(": comment\n") << -1;
        // The size is checked when the line ends, so the throw comes at the LF, index 1, and not
        // at the x.
        QTest::newRow("one more counted byte") << QByteArray("x\n") << 1;
        QTest::newRow("an empty-valued field counts its name") << QByteArray("data\n") << 4;
        QTest::newRow("another name counts too") << QByteArray("retry: 5\n") << 8;
    }
    void eventSizeLimit()
    {
        QFETCH(QByteArray, after);
        QFETCH(int, throwsAt);
        OperationsByteParser parser;
        // Two counted lines of 1,000,000 bytes: exactly the event's limit.
        for (int i = 0; i < 2; ++i) {
            // The lines have no colon, so they are long field names; they count although the name
            // is unknown. Their CR LF adds nothing.
            feedFiller(parser, OperationsEventParser::maxEventBytes / 2, 'a');
            QCOMPARE(feedUntilError(parser, "\r\n").first, -1);
        }
        const auto [at, message] = feedUntilError(parser, after);
        QCOMPARE(at, throwsAt);
        if (throwsAt >= 0)
            QCOMPARE(message.toUtf8(), kEventTooLarge);
    }

    void eventSizeCountsUtf8Bytes()
    {
        OperationsEventParser events;
        // 666,666 three-byte characters plus "id:" make 2,000,001 bytes, though far fewer characters.
        const QString euros(666'666, QChar(0x20AC));
        QVERIFY_THROWS_EXCEPTION(PhoneError, events.append(QStringLiteral("id:") + euros));
        OperationsEventParser fits;
        // "id" without the colon saves one byte: 2 + 3 x 666,666 is 2,000,000, exactly the limit.
        QVERIFY(!fits.append(QStringLiteral("id") + euros));
    }

    void eventParserDropsOneTrailingCR()
    {
        OperationsEventParser events;
        QVERIFY(!events.append(QStringLiteral("event: operations\r")));
        QVERIFY(!events.append(QStringLiteral("data: ") + QString::fromUtf8(snapshotData()) + QLatin1Char('\r')));
        // A lone CR is an empty line once the CR is dropped, and so ends the event.
        const std::optional<OperationsSnapshot> s = events.append(QStringLiteral("\r"));
        QVERIFY(s);
        QCOMPARE(*s, expectedSnapshot());
        // The line limit's twin in the event parser: a CR is not counted.
        OperationsEventParser full;
        QVERIFY(!full.append(QString(OperationsEventParser::maxEventBytes, QLatin1Char('a')) + QLatin1Char('\r')));
    }
};

QTEST_GUILESS_MAIN(TestOperationsParser)
#include "tst_operationsparser.moc"
