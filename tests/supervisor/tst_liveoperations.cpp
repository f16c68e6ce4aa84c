// The live operations page: its texts from sequences of snapshots (freshness, frozen clocks, cards, calls,
// monitoring, the team, the queue), and the page following the real stream of the stand-in platform through
// a closed connection and its reconnection.

#include "pagesfixture.h"

#include "app/glyph.h"
#include "app/webkpi.h"
#include "supervisor/liveoperations.h"

#include <QLabel>

using namespace pagestest;
using namespace std::chrono_literals;

namespace {

// The text expected where a card or cell has no value to show, as distinct from a zero.
const QString kDash = QStringLiteral("\u2014");
const QString kLive = QStringLiteral("En vivo · cada 2 s");
const QString kStale = QStringLiteral("Sin conexión · datos anteriores");

// The text needs its final "Z": without a zone it would be read as local time and shifted by
// toUTC(). Milliseconds may be left out.
QDateTime utc(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs).toUTC();
}

// A snapshot at 10:00:00 UTC with the given members replaced.
QJsonObject snapshot(const char *members = nullptr)
{
    // Members are replaced whole, not merged: giving 'limits' with just 'inbound' would drop the
    // 'outbound' of the minimal snapshot.
    QJsonObject s = fixtures::minimalSnapshot();
    if (members) {
        const QJsonObject extra = object(members);
        for (auto it = extra.begin(); it != extra.end(); ++it)
            s.insert(it.key(), it.value());
    }
    return s;
}

// What the stream publishes for one snapshot.
void publish(PBXClient &client, const QJsonObject &json, const QDateTime &received, bool connected = true)
{
    // The time of receipt is given apart from the snapshot's own 'at', because the badge depends
    // on the first and frozen clocks on the second. The error is cleared even when `connected` is
    // false.
    client.operations.set(OperationsSnapshot::fromJson(json));
    client.operationsReceivedAt.set(received);
    client.operationsConnected.set(connected);
    client.operationsError.set(QString());
}

// Reduces a row to its texts, so that comparisons ignore whatever else a cell carries.
QStringList rowOf(const SupervisorTable::Row &row)
{
    QStringList out;
    for (const SupervisorTable::Cell &cell : row)
        out.append(cell.text);
    return out;
}

} // namespace

// Most cases call LivePicture::of() with a chosen tick, which makes clocks exact without waiting.
// The last two build the real page, which takes the current time itself, so they check states and
// texts rather than running clocks.
class TestLiveOperations : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;
    std::unique_ptr<PBXClient> client;

    // Sets the user straight into the client, with no request. The list replaces the former
    // permissions, so a second call in a case can take some away.
    void signIn(const QStringList &permissions)
    {
        PBXUser user;
        user.id = QStringLiteral("u1");
        user.name = QStringLiteral("Sara");
        user.permissions = permissions;
        client->user.set(user);
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so no snapshot, report or
    // error carries over from one row to the next.
    void init()
    {
        client = fixture::makeClient(dir);
        signIn(supervisor);
    }

    void noSnapshotYet_data()
    {
        // Both rows expect the same picture: an open connection does not count as live until a
        // snapshot has arrived.
        QTest::addColumn<bool>("connected");
        QTest::newRow("connected") << true;
        QTest::newRow("disconnected") << false;
    }

    void noSnapshotYet()
    {
        QFETCH(bool, connected);
        client->operationsConnected.set(connected);
        client->operationsError.set(QStringLiteral("No se pudo conectar con PBX. Se reintentará automáticamente."));
        const LivePicture p = LivePicture::of(*client, utc("2026-01-05T10:00:00Z"));
        QCOMPARE(p.badge, kStale);
        QVERIFY(!p.hasSnapshot);
        QVERIFY(p.cards.isEmpty());
        QCOMPARE(p.message, QStringLiteral("No se pudo conectar con PBX. Se reintentará automáticamente."));
    }

    void freshnessAndClocks_data()
    {
        // The rows place the limit of freshness between 6000 and 7000 ms since receipt, and show
        // that a lost connection makes even a snapshot of age 0 stale.
        QTest::addColumn<int>("ageMs");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("duration");
        // The call was created at 09:58:30; the snapshot's own time is 10:00:00; the tick is 10:05:00.
        QTest::newRow("6 s old") << 6000 << true << kLive << "6:30";
        QTest::newRow("7 s old: frozen at the snapshot") << 7000 << true << kStale << "1:30";
        QTest::newRow("disconnected: frozen") << 0 << false << kStale << "1:30";
    }

    void freshnessAndClocks()
    {
        QFETCH(int, ageMs);
        QFETCH(bool, connected);
        QFETCH(QString, badge);
        QFETCH(QString, duration);
        // While live, the clock runs to the tick: 10:05:00 less 09:58:30 is 6:30. When stale it
        // stops at the snapshot's time: 10:00:00 less 09:58:30 is 1:30. The call was answered at
        // 09:59:30, but this column counts from its creation.
        const QDateTime tick = utc("2026-01-05T10:05:00Z");
        publish(*client,
            snapshot("{'calls':[{'id':'c1','from':'300','to':'201','state':'active','direction':'inbound',"
                     "'createdAt':'2026-01-05T09:58:30Z','answeredAt':'2026-01-05T09:59:30Z'}],"
                     "'agents':[{'id':'a','name':'Ana','extension':'201','state':'active','callId':'c1'}]}"),
            tick.addMSecs(-ageMs), connected);
        const LivePicture p = LivePicture::of(*client, tick);
        QCOMPARE(p.badge, badge);
        // Column 5 is "Duración", as the header list in emptyTenant() shows.
        QCOMPARE(p.calls.first().at(5).text, duration);
        // A later tick of a stale page shows the same clocks.
        if (badge == kStale)
            QCOMPARE(LivePicture::of(*client, tick.addSecs(30)).calls.first().at(5).text, duration);
    }

    void unreadableSnapshotTimeUsesTheTick()
    {
        // With 'at' unreadable there is no time to freeze at, so the stale page measures to the
        // tick: 10:05:00 less 10:04:00 gives 1:00. Receipt 60 seconds earlier is what makes it
        // stale.
        const QDateTime tick = utc("2026-01-05T10:05:00Z");
        publish(*client,
            snapshot("{'at':'ayer','calls':[{'id':'c1','from':'300','to':'201','state':'ringing',"
                     "'direction':'inbound','createdAt':'2026-01-05T10:04:00Z'}]}"),
            tick.addSecs(-60), true);
        const LivePicture p = LivePicture::of(*client, tick);
        QCOMPARE(p.badge, kStale);
        QCOMPARE(p.calls.first().at(5).text, QStringLiteral("1:00"));
        QVERIFY(p.footer.startsWith("Actualizado por el servidor: Fecha no disponible."));
    }

    void cards_data()
    {
        // `index` is the card's position: 0 queue, 1 inbound, 2 outbound, 3 agents, 4 configured
        // accounts. A reordering of the cards has to be followed here.
        QTest::addColumn<QByteArray>("members");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("note");
        // The value adds both groups: 2 waiting plus 1 ringing is 3.
        QTest::newRow("queue") << QByteArray(
            "{'queue':{'settings':{'enabled':true,'members':[],'strategy':'x',"
            "'ringSeconds':1,'waitSeconds':1,'wrapSeconds':1},'waiting':2,'ringing':1}}")
                               << 0 << "3"
                               << "2 en espera · 1 timbrando";
        // A snapshot without a queue gives a dash, since a 0 would read as an empty queue.
        QTest::newRow("no queue") << QByteArray("{}") << 0 << kDash << "Cola no disponible";
        QTest::newRow("inbound 3 of 4") << QByteArray("{'inbound':3,'limits':{'inbound':4,'outbound':0}}") << 1
                                        << "3 / 4"
                                        << "75 % en uso";
        // A limit of 0 is a case of its own: there is no share to compute from 0 / 0, and the note
        // says that new calls are blocked.
        QTest::newRow("outbound blocked")
            << QByteArray("{'outbound':0,'limits':{'inbound':4,'outbound':0}}") << 2 << "0 / 0"
            << "Nuevas llamadas bloqueadas";
        // One of four agents is available. The ringing agent is counted as in a call and the one
        // in wrap-up as paused; the offline one appears just in the 4.
        QTest::newRow("agents") << QByteArray("{'agents':[{'id':'1','name':'a','extension':'1','state':'available'},"
                                              "{'id':'2','name':'b','extension':'2','state':'ringing'},"
                                              "{'id':'3','name':'c','extension':'3','state':'wrapup'},"
                                              "{'id':'4','name':'d','extension':'4','state':'offline'}]}")
                                << 3 << "1 / 4"
                                << "1 en llamada · 1 pausa";
        // This number comes from 'configuredAgents', not from the length of the agent list.
        QTest::newRow("configured") << QByteArray("{'configuredAgents':12}") << 4 << "12"
                                    << "cuentas activas con extensión";
    }

    void cards()
    {
        QFETCH(QByteArray, members);
        QFETCH(int, index);
        QFETCH(QString, value);
        QFETCH(QString, note);
        // The tick is one second after receipt, well inside the fresh range. No report is set,
        // which is why there are five cards and not six.
        publish(*client, snapshot(members.constData()), utc("2026-01-05T10:00:00Z"));
        const LivePicture p = LivePicture::of(*client, utc("2026-01-05T10:00:01Z"));
        QCOMPARE(p.cards.size(), 5);
        QCOMPARE(p.cards.at(index).value, value);
        QCOMPARE(p.cards.at(index).note, note);
    }

    void todaysWaitCard()
    {
        // A report adds the sixth card: the average wait of 12.34 is shown as "12 s", and the 40
        // calls of the total go into the note.
        publish(*client, snapshot(), utc("2026-01-05T10:00:00Z"));
        QJsonObject report = reportAnswer();
        client->report.set(Report::fromJson(report));
        LivePicture p = LivePicture::of(*client, utc("2026-01-05T10:00:01Z"));
        QCOMPARE(p.cards.size(), 6);
        QCOMPARE(p.cards.at(5), (SupervisorMetric{"Espera media hoy", "12 s", "40 llamadas en la consulta de hoy"}));
        QVERIFY(p.showsHourly);
        QJsonObject total = report["total"].toObject();
        total.remove("averageWait");
        // toObject() gave a copy, so the shortened total has to be put back for the removal to
        // take effect.
        report["total"] = total;
        client->report.set(Report::fromJson(report));
        // Without the indicator the card stays and shows a dash.
        QCOMPARE(LivePicture::of(*client, utc("2026-01-05T10:00:01Z")).cards.at(5).value, kDash);
        // Without "reports.read" no demand section.
        signIn({"operations.read"});
        // The report is still held by the client, so it is the permission alone that hides the
        // section.
        QVERIFY(!LivePicture::of(*client, utc("2026-01-05T10:00:01Z")).showsHourly);
    }

    void monitorCells_data()
    {
        // An entry is read as extension and mode. "whisper" has its own word, while "listen" and
        // "barge" both read as listening. Empty pieces are dropped, so "2001::whisper" still has
        // two; with any other number of pieces the entry is shown as it came.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("cell");
        QTest::newRow("whisper") << "2001:whisper"
                                 << "Susurro · Ext. 2001";
        QTest::newRow("listen") << "2001:listen"
                                << "Escucha · Ext. 2001";
        QTest::newRow("barge") << "2001:barge"
                               << "Escucha · Ext. 2001";
        QTest::newRow("empty piece") << "2001::whisper"
                                     << "Susurro · Ext. 2001";
        QTest::newRow("no mode") << "2001"
                                 << "2001";
        QTest::newRow("three pieces") << "a:b:c"
                                      << "a:b:c";
    }

    void monitorCells()
    {
        QFETCH(QString, entry);
        QFETCH(QString, cell);
        QCOMPARE(LivePicture::monitorCell(QMap<QString, QString>{{"c1", entry}}, "c1"), cell);
        // A call with no entry and, below, a snapshot with no monitor map at all both give a dash.
        QCOMPARE(LivePicture::monitorCell(QMap<QString, QString>{{"c1", entry}}, "c2"), kDash);
        QCOMPARE(LivePicture::monitorCell(std::nullopt, "c1"), kDash);
    }

    void strategies_data()
    {
        // A key without a label is shown as it is, so a strategy added on the server still
        // appears.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::newRow("ring_all") << "ring_all"
                                  << "Todos a la vez";
        QTest::newRow("least_recent") << "least_recent"
                                      << "Mayor tiempo sin atender";
        QTest::newRow("fewest_calls") << "fewest_calls"
                                      << "Menos llamadas atendidas";
        QTest::newRow("other") << "random"
                               << "random";
    }

    void strategies()
    {
        QFETCH(QString, key);
        QFETCH(QString, label);
        QCOMPARE(LivePicture::strategyLabel(key), label);
    }

    void callsTeamAndQueue()
    {
        // One snapshot feeds all the sections, because they depend on each other: agents find
        // their call by 'callId', and calls find their supervision by call id in 'monitors'.
        const QDateTime now = utc("2026-01-05T10:00:00Z");
        publish(*client,
            snapshot("{'calls':["
                     "{'id':'c1','from':'3001','to':'201','state':'active','direction':'inbound',"
                     "'createdAt':'2026-01-05T09:59:20Z','answeredAt':'2026-01-05T09:59:50Z',"
                     "'queueEnteredAt':'2026-01-05T09:59:22Z','contactPhone':'+57 300 1'},"
                     "{'id':'c2','from':'202','to':'203','state':'active','direction':'internal',"
                     "'createdAt':'2026-01-05T09:59:00Z'},"
                     "{'id':'c3','from':'204','to':'','state':'queued','direction':'outbound',"
                     "'createdAt':'bad'}],"
                     "'agents':["
                     "{'id':'a1','name':'Ana','extension':'201','state':'active','callId':'c1'},"
                     "{'id':'a2','name':'Luis','extension':'202','state':'active','callId':'c2'},"
                     "{'id':'a3','name':'Eva','extension':'203','state':'paused','pauseReason':'Almuerzo',"
                     "'callId':'gone'},"
                     "{'id':'a4','name':'Juan','extension':'205','state':'available'}],"
                     "'monitors':{'c1':'2001:whisper'},"
                     "'queue':{'settings':{'enabled':false,'members':['201','202'],'strategy':'least_recent',"
                     "'ringSeconds':15,'waitSeconds':120,'wrapSeconds':10},'waiting':0,'ringing':0}}"),
            now);
        // The extra 500 ms pins how part seconds are shown: 40.5 seconds since 09:59:20 read 0:41.
        const LivePicture p = LivePicture::of(*client, now.addMSecs(500));
        QCOMPARE(p.callsTitle, QStringLiteral("Llamadas en curso · 3"));
        // The contact's phone takes the place of 'from'. The queue time ends at the answer,
        // 09:59:22 to 09:59:50, so 0:28 no longer grows while the duration does.
        QCOMPARE(rowOf(p.calls.at(0)),
            (QStringList{"Entrante", "+57 300 1", "201", "En llamada", "0:28", "0:41", "Susurro · Ext. 2001"}));
        QCOMPARE(rowOf(p.calls.at(1)), (QStringList{"Interna", "202", "203", "En llamada", kDash, "1:01", kDash}));
        // An empty 'to' is shown as the queue, and an unreadable creation time gives a dash
        // instead of a wrong clock.
        QCOMPARE(
            rowOf(p.calls.at(2)), (QStringList{"Saliente", "204", "Cola de atención", "En cola", kDash, kDash, kDash}));

        // The agents keep the order of the snapshot, which the indexes below rely on. Ana's clock
        // runs from the answer: 09:59:50 to 10:00:00.5 is 10.5 seconds, shown as 0:11.
        QCOMPARE(p.agents.size(), 4);
        // Talk time from the answer for an active call.
        QCOMPARE(p.agents.at(0), (LiveAgentCard{"Ana", "Ext. 201", "En llamada", false, "+57 300 1", "0:11", true}));
        // An internal call from the agent's own extension shows the other side.
        QCOMPARE(p.agents.at(1).party, QStringLiteral("203"));
        // This call is active but has no answer time, so the clock counts from its creation at
        // 09:59:00: 60.5 seconds, shown as 1:01.
        QCOMPARE(p.agents.at(1).clock, QStringLiteral("1:01"));
        // Eva's 'callId' matches no call in the snapshot; the card then says she has none and
        // leaves the clock empty. The pause reason is added to the state.
        QCOMPARE(
            p.agents.at(2), (LiveAgentCard{"Eva", "Ext. 203", "En pausa · Almuerzo", false, "Sin llamada", "", false}));
        QVERIFY(p.agents.at(3).available);

        QVERIFY(p.hasQueue);
        // A disabled queue still lists its settings; just the first line tells that distribution
        // is off.
        QCOMPARE(p.queue,
            (QList<std::pair<QString, QString>>{{"Distribución", "Desactivada"},
                {"Estrategia", "Mayor tiempo sin atender"}, {"Timbrado por agente", "15 s"}, {"Espera total", "120 s"},
                {"Trabajo posterior", "10 s"}, {"Miembros", "2"}}));
        // The snapshot's 10:00:00 UTC is expected as 05:00:00, five hours behind. The text between
        // the date's start and the time is left unchecked.
        QVERIFY(p.footer.startsWith("Actualizado por el servidor: 5 ene"));
        QVERIFY(p.footer.endsWith(
            " · 05:00:00. El registro de una extensión no verifica audio ni autorización del proveedor."));
        QVERIFY(p.monitorNote);
        signIn({"operations.read"});
        // The snapshot still has a monitored call, so the note goes away because of the reduced
        // permissions.
        QVERIFY(!LivePicture::of(*client, now).monitorNote);
    }

    void emptyTenant()
    {
        client->report.set(std::nullopt);
        LiveOperationsView view(*client);
        view.resize(1000, 700);
        view.show();
        // The page measures age against the real clock, so receipt has to be now. The badge is
        // live although the snapshot's own time is a fixed one: freshness goes by receipt.
        publish(*client, snapshot(), QDateTime::currentDateTimeUtc());
        view.redraw();
        QCOMPARE(view.badge(), kLive);
        QCOMPARE(view.callsTable()->rowCount(), 0);
        QCOMPARE(view.callsTable()->headers(),
            (QStringList{"Sentido", "Origen", "Destino", "Estado", "En cola", "Duración", "Supervisión"}));
        QStringList shown;
        // The labels are filtered by visibility because the waiting text checked below may exist
        // in the page while hidden.
        for (QLabel *label : view.findChildren<QLabel *>()) {
            if (label->isVisible())
                shown.append(label->text());
        }
        QVERIFY(shown.contains("Listos para la próxima conversación. Las llamadas aparecerán al iniciarse."));
        QVERIFY(shown.contains("Aún no hay cuentas con extensión asignada."));
        QVERIFY(!shown.contains("Esperando datos del servidor. La conexión se reintenta automáticamente."));
        // The user has "reports.read", but no report is held, and the section stays hidden.
        QVERIFY(!view.hourlySection()->isVisible());
        // No queue: no queue section, five cards.
        QVERIFY(!view.picture().hasQueue);
        // Hidden tiles are left out of the count, so this checks what the user sees rather than
        // how many tiles the page owns.
        int tiles = 0;
        for (WebKpi *tile : view.tiles())
            tiles += tile->isVisible();
        QCOMPARE(tiles, 5);
        // The badge's symbol follows its state: the waves while live, the broken connection when stale.
        const auto symbols = [&view] {
            // The names are read afresh at each call and hidden symbols are included, so the later
            // check for the waves requires that no symbol in the page still has that name.
            QStringList names;
            for (const GlyphView *glyph : view.findChildren<GlyphView *>())
                names.append(glyph->name());
            return names;
        };
        QVERIFY(symbols().contains(QStringLiteral("dot.radiowaves.left.and.right")));
        // Received just now, so the closed connection is the sole reason for the stale badge.
        publish(*client, snapshot(), QDateTime::currentDateTimeUtc(), false);
        view.redraw();
        QCOMPARE(view.badge(), kStale);
        QVERIFY(symbols().contains(QStringLiteral("wifi.exclamationmark")));
        QVERIFY(!symbols().contains(QStringLiteral("dot.radiowaves.left.and.right")));
    }

    // The page on the real stream: a first connection delivers one snapshot and closes, the client reconnects
    // and the next connection delivers another. Meanwhile the page keeps the last snapshot.
    void followsTheStreamThroughAReconnection()
    {
        PBXClientOptions options;
        // Whatever pause the client asks for becomes 300 ms. That leaves time to observe the
        // disconnected state, yet the reconnection fits well within the 5 second waits.
        options.operationsPause = [](std::chrono::milliseconds) { return std::chrono::milliseconds(300); };
        Rig rig(supervisor, QStringLiteral("Acme S.A.S."), options);
        QVERIFY(rig.signedIn);
        int connections = 0;
        // One event of the stream: the blank line ends it, and the compact JSON keeps the data on
        // a single line, as the format requires for one "data:" field.
        const auto event = [](const char *at, const char *agent) {
            QJsonObject s = snapshot();
            s["at"] = QString::fromLatin1(at);
            s["agents"] = QJsonArray{object(agent)};
            return "event: operations\ndata: " + fixtures::compact(s) + "\n\n";
        };
        // The handler runs once per connection, so the counter both picks the answer and lets the
        // case check the number of connections. The first answer closes after its event; the
        // second stays open.
        rig.server.route("GET", "/api/operations/events", [&](const Request &) {
            ++connections;
            if (connections == 1)
                return Reply::events({Chunk{0ms,
                                         event("2026-01-05T10:00:00Z",
                                             "{'id':'a','name':'Ana','extension':'201','state':'available'}")}},
                    false);
            return Reply::events(
                {Chunk{
                    0ms, event("2026-01-05T10:00:02Z", "{'id':'a','name':'Ana','extension':'201','state':'paused'}")}},
                true);
        });
        // The stream has not been started yet, so the opened page has to be stale and without a
        // snapshot.
        auto view = rig.open(SupervisorPage::operations);
        LiveOperationsView *page = view->liveView();
        QVERIFY(page);
        QTest::qWait(0);
        QCOMPARE(page->badge(), kStale);
        QVERIFY(!page->picture().hasSnapshot);

        // The task is kept in a variable so that the end of the case can wait for it to finish.
        QCoro::Task<> run = rig.client->runOperations();
        // No redraw is asked for here: the page has to take up the new snapshot by itself while
        // the event loop runs.
        QVERIFY(QTest::qWaitFor([&] { return page->picture().hasSnapshot; }, 5000));
        QCOMPARE(page->agentGrid()->cards().first().state, QStringLiteral("Disponible"));
        // The first connection ends: the page keeps the snapshot and tells why.
        QVERIFY(QTest::qWaitFor([&] { return !rig.client->operationsConnected.get(); }, 5000));
        // The wait above watches the client, not the page, so the page is brought up to date
        // before its badge and message are read.
        page->redraw();
        QCOMPARE(page->badge(), kStale);
        QCOMPARE(page->agentGrid()->cards().first().state, QStringLiteral("Disponible"));
        QCOMPARE(page->picture().message, QStringLiteral("El stream se cerró. Reintentando conexión…"));
        // The reconnection brings the next snapshot.
        QVERIFY(QTest::qWaitFor(
            [&] { return page->agentGrid()->cards().first().state == QStringLiteral("En pausa"); }, 5000));
        QCOMPARE(page->badge(), kLive);
        QVERIFY(page->picture().message.isEmpty());
        // Exactly two: the open second answer must not lead to a further reconnection.
        QCOMPARE(connections, 2);
        // The running task uses the rig's client, so it has to end before the rig is destroyed at
        // the close of the case. Stopping merely asks for that; the wait confirms it.
        rig.client->stopOperations();
        QVERIFY(QTest::qWaitFor([&] { return run.isReady(); }, 5000));
    }
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestLiveOperations)
#include "tst_liveoperations.moc"
