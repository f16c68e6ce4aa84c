#pragma once

// The live operations page and the operation health panel it shares with the summary page.
//
// The page follows PBXClient's live snapshot: every published change of the stream is drawn on the next turn
// of the event loop (a burst of writes is drawn once), and a one-second tick keeps the freshness badge and
// the clocks current while the page is on screen (it catches up at once when it comes back). While the stream is stale
// the clocks are measured against the snapshot's own server time, so they stop instead of counting on from old data;
// the last snapshot stays on screen until another one arrives or the client clears it.
//
// A large tenant is drawn in linear passes: the texts of the whole page are computed into a LivePicture,
// the calls table and the agent cards paint only the rows and cards in view.

#include "common/coalescedrefresh.h"
#include "platform/pbxclient.h"
#include "supervisor/supervisorblocks.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class QGridLayout;

namespace tarnel {

class GlyphView;
class ThemedLabel;
class WebKpi;

// The operation health panel: trunk use, registered SIP phones, recordings and history persistence.
class OperationHealth : public SupervisorSection {
    Q_OBJECT
public:
    explicit OperationHealth(PBXClient &pbx, QWidget *parent = nullptr);

    // The panel's lines for the client's state at `now` (the SIP registrations are counted at that instant).
    static QStringList lines(const PBXClient &pbx, const QDateTime &now);
    QStringList shownLines() const;
    void refresh(const QDateTime &now);

private:
    PBXClient &m_pbx;
    QList<ThemedLabel *> m_lines;
    CoalescedRefresh m_refresh{this, [this] { refresh(QDateTime::currentDateTimeUtc()); }};
};

// One agent card of the team grid, as texts.
struct LiveAgentCard {
    QString name;
    QString extension; // "Ext. 201"
    QString state; // the state label, with " · " and the pause reason when there is one
    bool available = false;
    // Without a current call: "Sin llamada" and no clock.
    QString party;
    QString clock;
    bool inCall = false;

    friend bool operator==(const LiveAgentCard &, const LiveAgentCard &) = default;
};

// ColombiaTime::date with memory: a snapshot repeats the timestamps of the previous one, and parsing them
// again at every tick would dominate the page's drawing. Entries not read during one pass are dropped at the
// next, so the memory follows the snapshot.
class TimestampCache {
public:
    std::optional<QDateTime> operator()(const QString &text);
    // Starts a pass: what the previous pass read is kept for this one, the rest is dropped.
    void nextPass();

private:
    QHash<QString, std::optional<QDateTime>> m_current;
    QHash<QString, std::optional<QDateTime>> m_previous;
};

// Everything the live page shows for one tick, computed from the client's state.
struct LivePicture {
    bool fresh = false;
    // The instant the durations are measured against.
    QDateTime now;
    QString badge;
    QString message;
    bool hasSnapshot = false;
    QList<SupervisorMetric> cards;
    QString callsTitle;
    QList<SupervisorTable::Row> calls;
    QList<LiveAgentCard> agents;
    // Label and value rows of the queue section; empty without a queue.
    QList<std::pair<QString, QString>> queue;
    bool hasQueue = false;
    bool showsHourly = false;
    QString footer;
    bool monitorNote = false;

    // `times` (optional) remembers parsed timestamps between ticks.
    static LivePicture of(const PBXClient &pbx, const QDateTime &tick, TimestampCache *times = nullptr);
    // The monitoring cell of a call: "Susurro · Ext. 2001", the raw entry, or "—".
    static QString monitorCell(const std::optional<QMap<QString, QString>> &monitors, const QString &callId);
    static QString strategyLabel(const QString &key);
};

// The team's cards in a grid of columns at least 220 points wide; only the cards in view are painted.
class AgentCardGrid : public QWidget {
    Q_OBJECT
public:
    explicit AgentCardGrid(QWidget *parent = nullptr);

    void setCards(const QList<LiveAgentCard> &cards);
    const QList<LiveAgentCard> &cards() const { return m_cards; }
    int columns(int width) const;
    QRect cardRect(int index) const;
    static int cardHeight();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<LiveAgentCard> m_cards;
};

class OnScreenWatch;

class LiveOperationsView : public QWidget {
    Q_OBJECT
public:
    explicit LiveOperationsView(PBXClient &pbx, QWidget *parent = nullptr);

    // The tick's time; the system clock unless a test sets another.
    void setClock(std::function<QDateTime()> clock);
    // Draws the client's state for the clock's time now (what each tick and each published change does).
    void redraw();

    const LivePicture &picture() const { return m_picture; }
    QString badge() const;
    SupervisorTable *callsTable() const { return m_callsTable; }
    AgentCardGrid *agentGrid() const { return m_agents; }
    OperationHealth *health() const { return m_health; }
    QList<WebKpi *> tiles() const { return m_tiles; }
    QWidget *hourlySection() const { return m_hourlySection; }
    QTimer *ticker() { return &m_ticker; }

private:
    void rebuildHourly();

    PBXClient &m_pbx;
    std::function<QDateTime()> m_clock;
    QTimer m_ticker;
    OnScreenWatch *m_onScreen;
    // A snapshot arrives as a burst of writes (snapshot, time, connection, message): it is drawn once.
    CoalescedRefresh m_refresh{this, [this] { redraw(); }};
    bool m_hourlyDirty = true;
    LivePicture m_picture;
    TimestampCache m_times;

    GlyphView *m_badgeIcon;
    ThemedLabel *m_badge;
    ThemedLabel *m_message;
    ThemedLabel *m_waiting;
    QWidget *m_body;
    QList<WebKpi *> m_tiles;
    SupervisorSection *m_callsSection;
    SupervisorTable *m_callsTable;
    ThemedLabel *m_callsEmpty;
    AgentCardGrid *m_agents;
    ThemedLabel *m_agentsEmpty;
    SupervisorSection *m_queueSection;
    QList<ThemedLabel *> m_queueValues;
    QList<ThemedLabel *> m_queueLabels;
    SupervisorSection *m_hourlySection;
    QPointer<QWidget> m_hourlyChart;
    OperationHealth *m_health;
    ThemedLabel *m_footer;
    ThemedLabel *m_monitorNote;
};

} // namespace tarnel
