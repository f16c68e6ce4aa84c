/*
 * Turns the client's latest operations snapshot into the live page and keeps it current.
 * LivePicture::of reads the client's state at a given instant and returns plain texts and flags;
 * LiveOperationsView::redraw copies them into the widgets built by the constructor and rebuilds
 * only the hourly chart. A redraw follows a change in the client's values or a one-second ticker
 * that runs while the page is on screen. Parsed timestamps are carried from one redraw to the
 * next, because the same texts return every second. The health panel follows the client by itself
 * and is also refreshed by each redraw that has a snapshot.
 */
#include "supervisor/liveoperations.h"

#include "app/glyph.h"
#include "app/onscreenwatch.h"
#include "app/steadydigits.h"
#include "app/themedlabel.h"
#include "app/webkpi.h"
#include "models/colombiatime.h"
#include "models/supervisor/supervisorformat.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

const QString kDash = QStringLiteral("\u2014");

// A limit of 0 is reported as blocked calls, which also keeps the division below away from zero.
// Otherwise 3 of 12 gives "25 % en uso"; use above the limit is not capped and reads over 100.
QString channelNote(qint64 used, qint64 limit)
{
    if (limit == 0)
        return QStringLiteral("Nuevas llamadas bloqueadas");
    return QString::asprintf("%.0f %% en uso", double(used) / double(limit) * 100.0);
}

QString seconds(qint64 value)
{
    return QString::number(value) + QStringLiteral(" s");
}

// Fonts of the agent cards, taken once per process: reading the text scale is a preferences lookup, and the
// window rebuilds its pages when the scale changes.
struct CardFonts {
    QFont headline = PBXTheme::font(SupervisorText::headline, QFont::DemiBold);
    QFont callout = PBXTheme::font(SupervisorText::callout);
    QFont caption = PBXTheme::font(SupervisorText::caption);
    QFont clock = PBXTheme::font(SupervisorText::caption);
    qreal icon = glyph::boxSide(22);
};

const CardFonts &cardFonts()
{
    // Built at the first call instead of during static initialisation, when no application object
    // exists yet for fonts to rely on.
    static const CardFonts fonts;
    return fonts;
}

constexpr int kCardPadding = 16;
constexpr int kCardSpacing = 8;
// The least width of a column when several fit, not the width drawn: cardRect() stretches the
// columns over the widget, and a single column may be narrower than this.
constexpr int kCardColumn = 220;
constexpr int kCardGap = 12;

} // namespace

// ---- Health panel ----

OperationHealth::OperationHealth(PBXClient &pbx, QWidget *parent)
    : SupervisorSection(QStringLiteral("Salud de la operación"), parent)
    , m_pbx(pbx)
{
    setObjectName(QStringLiteral("health"));
    // lines() returns four texts at most, so five labels are enough. Texts beyond the number of
    // labels would be dropped silently by refresh().
    for (int i = 0; i < 5; ++i) {
        ThemedLabel *line = textLine(QString(), SupervisorText::callout, PBXTheme::ink);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_lines.append(line);
        add(line);
    }
    // These are the three client values that lines() reads. A further one read there has to be
    // followed here too, or the panel would miss its changes.
    m_refresh.follow(pbx.operations.notifier(), &ChangeNotifier::changed);
    m_refresh.follow(pbx.supervisorSIP.notifier(), &ChangeNotifier::changed);
    m_refresh.follow(pbx.user.notifier(), &ChangeNotifier::changed);
    // Fills the labels at once, so the panel is not blank until the first change arrives.
    refresh(QDateTime::currentDateTimeUtc());
}

// Works only from its arguments and touches no widget. It gives one line without a snapshot and
// otherwise three or four, depending on whether the SIP line is included.
QStringList OperationHealth::lines(const PBXClient &pbx, const QDateTime &now)
{
    const std::optional<OperationsSnapshot> &snapshot = pbx.operations.get();
    if (!snapshot)
        return {QStringLiteral("Sin datos de operación")};
    QStringList out;
    // Both directions are added up: 3 inbound and 2 outbound calls with limits of 10 and 5 read
    // "Troncal: 5 / 15 canales".
    out.append(QStringLiteral("Troncal: ") + QString::number(snapshot->inbound + snapshot->outbound)
        + QStringLiteral(" / ") + QString::number(snapshot->limits.inbound + snapshot->limits.outbound)
        + QStringLiteral(" canales"));
    const std::optional<PBXUser> &user = pbx.user.get();
    // The SIP line needs both the permission and a loaded directory; without either it is omitted,
    // not shown as zero. The instant passed in serves only this count of registrations.
    if (user && user->can(QStringLiteral("sip.read_all")) && pbx.supervisorSIP.get()) {
        const SIPDirectorySummary &sip = *pbx.supervisorSIP.get();
        out.append(QStringLiteral("Teléfonos SIP: ") + QString::number(sip.registered(now)) + QStringLiteral(" / ")
            + QString::number(sip.extensions.size()) + QStringLiteral(" registrados en la consulta"));
    }
    if (!snapshot->recordingStorage)
        out.append(QStringLiteral("Estado de grabaciones no disponible"));
    else if (snapshot->recordingStorage->error && !snapshot->recordingStorage->error->isEmpty())
        out.append(QStringLiteral("Grabaciones: incidencia · ") + *snapshot->recordingStorage->error);
    else
        out.append(QStringLiteral("Grabaciones: ") + QString::number(snapshot->recordingStorage->active)
            + QStringLiteral(" capturas activas"));
    if (!snapshot->history) {
        out.append(QStringLiteral("Estado del historial no disponible"));
    } else {
        // An error text takes precedence over the unsafe count. With 4 pending, 2 unsafe and no
        // error the line reads "Historial: 4 pendientes · requiere revisión". An empty error
        // string counts as no error, and pending entries alone do not change the normal line.
        const OperationsSnapshot::HistoryStatus &history = *snapshot->history;
        const bool error = history.error && !history.error->isEmpty();
        if (error || history.unsafe > 0)
            out.append(QStringLiteral("Historial: ") + QString::number(history.pending)
                + QStringLiteral(" pendientes · ") + (error ? *history.error : QStringLiteral("requiere revisión")));
        else
            out.append(QStringLiteral("Historial persistido"));
    }
    return out;
}

// Tests the explicit hidden flag and not visibility, so the lines are returned even while the
// panel itself is off screen.
QStringList OperationHealth::shownLines() const
{
    QStringList out;
    for (ThemedLabel *line : m_lines) {
        if (!line->isHidden())
            out.append(line->text());
    }
    return out;
}

// Maps the texts onto the fixed labels by position and hides the labels left over. Since a line
// can be omitted, a given label does not always carry the same subject.
void OperationHealth::refresh(const QDateTime &now)
{
    const QStringList texts = lines(m_pbx, now);
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        ThemedLabel *line = m_lines.at(i);
        if (i < texts.size()) {
            // The ticker reaches this code every second. Writing only changed texts leaves the
            // labels, whose text can be selected with the mouse, alone in between.
            if (line->text() != texts.at(i))
                line->setText(texts.at(i));
            line->setHidden(false);
        } else {
            line->setHidden(true);
        }
    }
}

// ---- The page's texts ----

QString LivePicture::strategyLabel(const QString &key)
{
    // A key that matches none of the three is returned unchanged, so a new strategy still shows
    // something.
    if (key == u"ring_all")
        return QStringLiteral("Todos a la vez");
    if (key == u"least_recent")
        return QStringLiteral("Mayor tiempo sin atender");
    if (key == u"fewest_calls")
        return QStringLiteral("Menos llamadas atendidas");
    return key;
}

// Expects the extension and the mode joined by a colon: "1042:whisper" becomes "Susurro · Ext.
// 1042", and a mode other than "whisper" reads "Escucha". A call without an entry gives the dash,
// as does a missing map.
QString LivePicture::monitorCell(const std::optional<QMap<QString, QString>> &monitors, const QString &callId)
{
    if (!monitors)
        return kDash;
    const auto found = monitors->constFind(callId);
    if (found == monitors->cend())
        return kDash;
    // Empty parts are skipped, so "1042:" yields one piece and is shown as received.
    const QStringList pieces = found->split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return *found;
    const QString mode = pieces.at(1) == u"whisper" ? QStringLiteral("Susurro") : QStringLiteral("Escucha");
    return mode + QStringLiteral(" · Ext. ") + pieces.at(0);
}

// Looks among the texts of this pass, then among those of the previous one, and parses only when
// both miss. The result is stored whatever it is, so a text that yields no instant is not parsed
// again on every redraw either.
std::optional<QDateTime> TimestampCache::operator()(const QString &text)
{
    if (const auto found = m_current.constFind(text); found != m_current.cend())
        return *found;
    std::optional<QDateTime> instant;
    if (const auto kept = m_previous.constFind(text); kept != m_previous.cend())
        instant = *kept;
    else
        instant = ColombiaTime::date(text);
    // Copying the entry into the current pass is what lets it survive the next nextPass().
    m_current.insert(text, instant);
    return instant;
}

// Must run once before the lookups of each pass. The swap keeps what the last pass used and the
// clear drops what it did not, so the cache holds the texts of two passes at most. A text seen in
// pass 1 but not in pass 2 is gone when pass 3 begins. Clearing before the swap would throw away
// the last pass instead.
void TimestampCache::nextPass()
{
    m_previous.swap(m_current);
    m_current.clear();
}

// Builds everything the page shows for one instant without touching a widget. The tick decides
// whether the data are fresh; all call clocks are then measured against picture.now, which differs
// from the tick when the data are stale.
LivePicture LivePicture::of(const PBXClient &pbx, const QDateTime &tick, TimestampCache *times)
{
    // Serves callers that pass no cache: texts repeated within this picture are still parsed only
    // once.
    TimestampCache ownTimes;
    TimestampCache &cache = times ? *times : ownTimes;
    cache.nextPass();
    // Captures the cache by reference, so the reader must not outlive this call.
    const LiveCall::TimeReader read = [&cache](const QString &text) { return cache(text); };
    LivePicture picture;
    picture.fresh = SupervisorFormat::fresh(pbx.operationsReceivedAt.get(), pbx.operationsConnected.get(), tick);
    picture.badge
        = picture.fresh ? QStringLiteral("En vivo · cada 2 s") : QStringLiteral("Sin conexión · datos anteriores");
    picture.message = pbx.operationsError.get();
    picture.now = tick;
    const std::optional<OperationsSnapshot> &snapshot = pbx.operations.get();
    // Without a snapshot only the freshness, badge, message and instant are set. redraw() checks
    // hasSnapshot before it uses the rest.
    if (!snapshot)
        return picture;
    const OperationsSnapshot &s = *snapshot;
    picture.hasSnapshot = true;
    // For a call answered at 09:59:30, a snapshot of 10:00:00 shown at 10:00:40 keeps the clock at
    // 30 s instead of 70 s. If the snapshot's time cannot be read, the tick stays in use.
    if (!picture.fresh) {
        // Stale data is measured against its own time, so the clocks stop instead of counting on.
        if (const std::optional<QDateTime> at = cache(s.at))
            picture.now = *at;
    }
    const QDateTime &now = picture.now;
    const std::optional<Report> &report = pbx.report.get();

    // Cards.
    if (s.queue)
        picture.cards.append({QStringLiteral("En cola"), QString::number(*s.queued()),
            QString::number(s.queue->waiting) + QStringLiteral(" en espera · ") + QString::number(s.queue->ringing)
                + QStringLiteral(" timbrando")});
    else
        picture.cards.append({QStringLiteral("En cola"), kDash, QStringLiteral("Cola no disponible")});
    picture.cards.append({QStringLiteral("Canales entrantes"),
        QString::number(s.inbound) + QStringLiteral(" / ") + QString::number(s.limits.inbound),
        channelNote(s.inbound, s.limits.inbound)});
    picture.cards.append({QStringLiteral("Canales salientes"),
        QString::number(s.outbound) + QStringLiteral(" / ") + QString::number(s.limits.outbound),
        channelNote(s.outbound, s.limits.outbound)});
    picture.cards.append({QStringLiteral("Agentes disponibles"),
        QString::number(s.available()) + QStringLiteral(" / ") + QString::number(s.agents.size()),
        QString::number(s.busy()) + QStringLiteral(" en llamada · ") + QString::number(s.paused())
            + QStringLiteral(" pausa")});
    picture.cards.append({QStringLiteral("Agentes configurados"), QString::number(s.configuredAgents),
        QStringLiteral("cuentas activas con extensión")});
    // Comes last because it is the optional card. Without a report there are five cards, and the
    // page hides its sixth tile while the others keep their places.
    if (report)
        picture.cards.append({QStringLiteral("Espera media hoy"),
            report->total.averageWait ? QString::asprintf("%.0f s", *report->total.averageWait) : kDash,
            QString::number(report->total.calls) + QStringLiteral(" llamadas en la consulta de hoy")});

    // Calls in progress, in the snapshot's order; the first call of each id is the one agents point at.
    picture.callsTitle = QStringLiteral("Llamadas en curso · ") + QString::number(s.calls.size());
    picture.calls.reserve(s.calls.size());
    // Holds pointers into the snapshot's own list, valid only while that list stays unchanged;
    // they are used no further than the team loop below.
    QHash<QString, const LiveCall *> callsById;
    callsById.reserve(s.calls.size());
    for (const LiveCall &call : s.calls) {
        // The test matters because QHash::insert replaces an existing entry, which would make the
        // last call of a repeated id win.
        if (!callsById.contains(call.id))
            callsById.insert(call.id, &call);
        // The cells follow the headings given to m_callsTable in the LiveOperationsView
        // constructor; a change of order has to be made in both places.
        picture.calls.append(SupervisorTable::plain({SupervisorFormat::direction(call.direction), call.displayFrom(),
            call.displayTo(), SupervisorFormat::state(call.state), SupervisorFormat::clock(call.wait(now, read)),
            SupervisorFormat::clock(call.elapsed(now, read)), monitorCell(s.monitors, call.id)}));
    }

    // The team.
    picture.agents.reserve(s.agents.size());
    for (const LiveAgent &agent : s.agents) {
        LiveAgentCard card;
        card.name = agent.name;
        card.extension = QStringLiteral("Ext. ") + agent.extension;
        card.state = SupervisorFormat::state(agent.state);
        if (agent.pauseReason)
            card.state += QStringLiteral(" · ") + *agent.pauseReason;
        card.available = agent.state == u"available";
        // Null both for an agent without a call id and for an id that is not among the snapshot's
        // calls, so either card reads "Sin llamada".
        const LiveCall *call = agent.callId ? callsById.value(*agent.callId) : nullptr;
        if (!call) {
            card.party = QStringLiteral("Sin llamada");
        } else {
            card.inCall = true;
            // The card names the other party. For a direction that is neither inbound nor outbound
            // it is the end that is not this agent: in a call from 101 to 205, the card of 101
            // shows 205 and the card of 205 shows 101.
            if (call->direction == u"inbound")
                card.party = call->displayFrom();
            else if (call->direction == u"outbound")
                card.party = call->displayTo();
            else
                card.party = call->from == agent.extension ? call->to : call->from;
            // Stays empty unless the call is active and its answer time can be read; the clock
            // then falls back to the elapsed time of the call.
            std::optional<double> talk;
            if (call->state == u"active" && call->answeredAt) {
                // An answer at 10:00:05 seen at 10:01:10 gives 65 seconds. An answer time later
                // than now, possible when clocks differ, is held at zero.
                if (const std::optional<QDateTime> answered = cache(*call->answeredAt))
                    talk = std::max(0.0, answered->msecsTo(now) / 1000.0);
            }
            card.clock = SupervisorFormat::clock(talk ? talk : call->elapsed(now, read));
        }
        picture.agents.append(std::move(card));
    }

    // The queue.
    if (s.queue) {
        const OperationsSnapshot::Settings &settings = s.queue->settings;
        picture.hasQueue = true;
        // redraw() pairs these rows with six label pairs by position, so a seventh row would not
        // appear until the constructor creates a pair for it.
        picture.queue = {
            {QStringLiteral("Distribución"),
                settings.enabled ? QStringLiteral("Activada") : QStringLiteral("Desactivada")},
            {QStringLiteral("Estrategia"), strategyLabel(settings.strategy)},
            {QStringLiteral("Timbrado por agente"), seconds(settings.ringSeconds)},
            {QStringLiteral("Espera total"), seconds(settings.waitSeconds)},
            {QStringLiteral("Trabajo posterior"), seconds(settings.wrapSeconds)},
            {QStringLiteral("Miembros"), QString::number(settings.members.size())},
        };
    }

    // The chart needs both a loaded report and the right to see reports; neither alone is enough.
    picture.showsHourly = report.has_value() && pbx.reportsAllowed();
    picture.footer = QStringLiteral("Actualizado por el servidor: ") + SupervisorFormat::timestamp(s.at)
        + QStringLiteral(". El registro de una extensión no verifica audio ni autorización del proveedor.");
    const std::optional<PBXUser> &user = pbx.user.get();
    picture.monitorNote = user && user->can(QStringLiteral("calls.monitor"));
    return picture;
}

// ---- Agent cards ----

AgentCardGrid::AgentCardGrid(QWidget *parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Without this flag the surrounding layout would ignore heightForWidth() and reserve the
    // height of the size hint, whatever the number of columns.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Colours are resolved during painting, so a repaint is all that a change of appearance
    // requires.
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void AgentCardGrid::setCards(const QList<LiveAgentCard> &cards)
{
    // Compared before the assignment below overwrites the old list. Only the number of cards
    // affects the height, so the usual update, once a second, repaints without a new layout of the
    // page.
    const bool sizeChanged = cards.size() != m_cards.size();
    m_cards = cards;
    if (sizeChanged)
        updateGeometry();
    update();
}

// n columns need n × 220 + (n − 1) × 12 pixels, which is why one gap is added to the width before
// dividing by 232. A width of 684 gives 3 columns and 683 gives 2. The minimum of 1 protects the
// callers, which divide by the result.
int AgentCardGrid::columns(int width) const
{
    return std::max(1, (width + kCardGap) / (kCardColumn + kCardGap));
}

// Reserves room for a card in a call: the name block, the state, the party and the clock. Idle
// cards get the same height, so the grid does not shift when a call starts. The sum has to match
// the steps by which paintEvent() moves y.
int AgentCardGrid::cardHeight()
{
    const CardFonts &f = cardFonts();
    const int top
        = std::max<int>(int(std::ceil(f.icon)), QFontMetrics(f.headline).height() + QFontMetrics(f.caption).height());
    return 2 * kCardPadding + top + kCardSpacing + QFontMetrics(f.callout).height() + kCardSpacing
        + QFontMetrics(f.callout).height() + QFontMetrics(f.clock).height();
}

// Shares the width left by the gaps equally among the columns. At a width of 700 there are 3
// columns of (700 − 24) / 3 = 225 pixels, so index 4 falls in row 1, column 1, at x = 237. The
// remainder of the division stays empty on the right.
QRect AgentCardGrid::cardRect(int index) const
{
    const int count = columns(width());
    const int columnWidth = std::max(1, (width() - (count - 1) * kCardGap) / count);
    const int row = index / count;
    const int column = index % count;
    return QRect(column * (columnWidth + kCardGap), row * (cardHeight() + kCardGap), columnWidth, cardHeight());
}

int AgentCardGrid::heightForWidth(int width) const
{
    // With no cards the formula below would count zero rows and minus one gap, a negative height.
    if (m_cards.isEmpty())
        return 0;
    // Rounds up: 7 cards in 3 columns make (7 + 2) / 3 = 3 rows, separated by 2 gaps.
    const int rows = int((m_cards.size() + columns(width) - 1) / columns(width));
    return rows * cardHeight() + (rows - 1) * kCardGap;
}

QSize AgentCardGrid::sizeHint() const
{
    // The smallest width at which columns() returns 3.
    const int width = 3 * kCardColumn + 2 * kCardGap;
    return QSize(width, heightForWidth(width));
}

void AgentCardGrid::paintEvent(QPaintEvent *event)
{
    if (m_cards.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const CardFonts &f = cardFonts();
    const QFontMetrics headline(f.headline);
    const QFontMetrics caption(f.caption);
    const QFontMetrics callout(f.callout);
    const QFontMetrics clock(f.clock);
    // Resolved on each paint, so the colours follow the current appearance.
    const QColor soft = PBXTheme::soft.resolve();
    const QColor ink = PBXTheme::ink.resolve();
    const QColor muted = PBXTheme::muted.resolve();
    const QColor ok = PBXTheme::ok.resolve();

    // Only the rows the exposed area crosses are drawn.
    const int count = columns(width());
    // Distance between the tops of two rows. With a step of 150, an exposed area from y = 310 to
    // 460 touches rows 2 and 3 only.
    const int step = cardHeight() + kCardGap;
    const int firstRow = std::max(0, event->rect().top() / step);
    const int lastRow = event->rect().bottom() / step;
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = 0; column < count; ++column) {
            const int index = row * count + column;
            // Indexes rise throughout both loops, so the first one past the end finishes the
            // painting.
            if (index >= m_cards.size())
                return;
            const LiveAgentCard &card = m_cards.at(index);
            const QRect box = cardRect(index);
            painter.setPen(Qt::NoPen);
            painter.setBrush(soft);
            painter.drawRoundedRect(QRectF(box), 12, 12);

            const int left = box.left() + kCardPadding;
            const int right = box.right() - kCardPadding;
            int y = box.top() + kCardPadding;
            const QRectF icon(left, y, f.icon, f.icon);
            glyph::paint(painter, QStringLiteral("person.crop.circle"), icon, muted);
            const int textLeft = int(std::ceil(icon.right())) + 8;
            // On a very narrow card the icon may leave no room; the width then stops at zero
            // instead of turning negative.
            const int textWidth = std::max(0, right - textLeft);
            painter.setFont(f.headline);
            painter.setPen(ink);
            painter.drawText(QRect(textLeft, y, textWidth, headline.height()), Qt::AlignLeft | Qt::AlignVCenter,
                headline.elidedText(card.name, Qt::ElideRight, textWidth));
            painter.setFont(f.caption);
            painter.setPen(muted);
            painter.drawText(QRect(textLeft, y + headline.height(), textWidth, caption.height()),
                Qt::AlignLeft | Qt::AlignVCenter, caption.elidedText(card.extension, Qt::ElideRight, textWidth));
            // The same maximum as in cardHeight(): the taller of the icon and the two text lines.
            y += std::max<int>(int(std::ceil(f.icon)), headline.height() + caption.height()) + kCardSpacing;

            // Hides the widget's own width() for the rest of this block; from here on the name
            // means the text width inside the card.
            const int width = right - left;
            painter.setFont(f.callout);
            painter.setPen(card.available ? ok : muted);
            painter.drawText(QRect(left, y, width, callout.height()), Qt::AlignLeft | Qt::AlignVCenter,
                callout.elidedText(card.state, Qt::ElideRight, width));
            y += callout.height() + kCardSpacing;

            // A call takes two lines, the party and the clock. An idle card draws one smaller line
            // and leaves the rest of the fixed height empty.
            if (card.inCall) {
                painter.setPen(ink);
                painter.drawText(QRect(left, y, width, callout.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    callout.elidedText(card.party, Qt::ElideRight, width));
                y += callout.height();
                painter.setFont(f.clock);
                painter.setPen(muted);
                steadydigits::draw(
                    painter, QRect(left, y, width, clock.height()), Qt::AlignLeft | Qt::AlignVCenter, card.clock);
            } else {
                painter.setFont(f.caption);
                painter.setPen(muted);
                painter.drawText(QRect(left, y, width, caption.height()), Qt::AlignLeft | Qt::AlignVCenter, card.party);
            }
        }
    }
}

// ---- The page ----

LiveOperationsView::LiveOperationsView(PBXClient &pbx, QWidget *parent)
    : QWidget(parent)
    , m_pbx(pbx)
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
    , m_badgeIcon(new GlyphView(
          QStringLiteral("dot.radiowaves.left.and.right"), SupervisorText::callout, QFont::Medium, PBXTheme::ok, this))
    , m_badge(textLine(QString(), SupervisorText::callout, PBXTheme::ok, QFont::Medium, this))
    , m_message(textLine(QString(), SupervisorText::caption, PBXTheme::muted, QFont::Normal, this))
    , m_waiting(
          emptyLine(QStringLiteral("Esperando datos del servidor. La conexión se reintenta automáticamente."), this))
    , m_body(new QWidget(this))
    , m_callsSection(new SupervisorSection(QString(), m_body))
    , m_callsTable(new SupervisorTable(
          {QStringLiteral("Sentido"), QStringLiteral("Origen"), QStringLiteral("Destino"), QStringLiteral("Estado"),
              QStringLiteral("En cola"), QStringLiteral("Duración"), QStringLiteral("Supervisión")}))
    , m_callsEmpty(
          emptyLine(QStringLiteral("Listos para la próxima conversación. Las llamadas aparecerán al iniciarse.")))
    , m_agents(new AgentCardGrid)
    , m_agentsEmpty(emptyLine(QStringLiteral("Aún no hay cuentas con extensión asignada.")))
    , m_queueSection(new SupervisorSection(QStringLiteral("Cola de atención"), m_body))
    , m_hourlySection(new SupervisorSection(QStringLiteral("Demanda por hora · hoy"), m_body))
    , m_health(new OperationHealth(pbx, m_body))
    , m_footer(textLine(QString(), SupervisorText::caption, PBXTheme::muted, QFont::Normal, m_body))
    , m_monitorNote(textLine(QStringLiteral("Escucha y susurro requieren el teléfono WebRTC de la web. El teléfono SIP "
                                            "nativo conserva sus llamadas habituales."),
          SupervisorText::caption, PBXTheme::muted, QFont::Normal, m_body))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    auto *badgeRow = new QHBoxLayout;
    badgeRow->setSpacing(6);
    badgeRow->addWidget(m_badgeIcon);
    badgeRow->addWidget(m_badge, 1);
    column->addLayout(badgeRow);
    column->addWidget(m_message);
    column->addWidget(m_waiting);
    column->addWidget(m_body);

    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(24);
    auto *tiles = new QWidget(m_body);
    auto *grid = new AdaptiveGridLayout(150, 12, 12, tiles);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The tiles wrap according to the width, so their container has to pass a height that depends
    // on it up to the page's layout.
    policy.setHeightForWidth(true);
    tiles->setSizePolicy(policy);
    // Six is the most cards LivePicture::of produces. The tiles are created once and only refilled
    // or hidden afterwards.
    for (int i = 0; i < 6; ++i) {
        WebKpi *tile = metricTile({}, tiles);
        m_tiles.append(tile);
        grid->addWidget(tile);
    }
    body->addWidget(tiles);
    m_callsSection->add(m_callsTable);
    m_callsSection->add(m_callsEmpty);
    body->addWidget(m_callsSection);
    auto *team = new SupervisorSection(QStringLiteral("Equipo"), m_body);
    team->add(m_agents);
    team->add(m_agentsEmpty);
    body->addWidget(team);
    auto *queue = new QGridLayout;
    queue->setHorizontalSpacing(24);
    queue->setVerticalSpacing(8);
    // One pair for each row of LivePicture::queue, in the same order; the texts arrive with
    // redraw().
    for (int i = 0; i < 6; ++i) {
        ThemedLabel *label = textLine(QString(), SupervisorText::callout, PBXTheme::muted);
        ThemedLabel *value = textLine(QString(), SupervisorText::callout, PBXTheme::ink);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        queue->addWidget(label, i, 0);
        queue->addWidget(value, i, 1);
        m_queueLabels.append(label);
        m_queueValues.append(value);
    }
    queue->setColumnStretch(1, 1);
    m_queueSection->add(queue);
    body->addWidget(m_queueSection);
    body->addWidget(m_hourlySection);
    body->addWidget(m_health);
    body->addWidget(m_footer);
    body->addWidget(m_monitorNote);

    // Asks for a redraw instead of drawing directly. The subscriptions below cover each client
    // value that LivePicture::of reads through get(), so a new one read there needs its own
    // subscription.
    const auto changed = [this] { m_refresh.request(); };
    pbx.operations.subscribe(this, changed);
    pbx.operationsConnected.subscribe(this, changed);
    pbx.operationsReceivedAt.subscribe(this, changed);
    pbx.operationsError.subscribe(this, changed);
    pbx.user.subscribe(this, changed);
    // Only the report feeds the hourly chart, so only this subscription marks the chart as
    // outdated, and it does so before asking for the redraw.
    pbx.report.subscribe(this, [this] {
        m_hourlyDirty = true;
        m_refresh.request();
    });
    // Advances the call clocks and lets the data go stale when nothing arrives, since no value
    // changes then to cause a redraw. A coarse timer is enough because each redraw reads the clock
    // anew and the inaccuracy does not add up.
    m_ticker.setInterval(1000);
    m_ticker.setTimerType(Qt::CoarseTimer);
    connect(&m_ticker, &QTimer::timeout, this, &LiveOperationsView::redraw);
    // The callback reads m_onScreen, so it must not run before this assignment is complete.
    m_onScreen = new OnScreenWatch(this, this, [this] {
        if (!m_onScreen->isOnScreen()) {
            m_ticker.stop();
        } else if (!m_ticker.isActive()) {
            m_ticker.start();
            // The clocks stood still while the ticker was stopped; drawing now avoids showing old
            // times until the first tick.
            redraw();
        }
    });
    redraw();
}

// An empty function restores the system clock. The page is not redrawn here; the new clock takes
// effect with the next redraw.
void LiveOperationsView::setClock(std::function<QDateTime()> clock)
{
    m_clock = clock ? std::move(clock) : [] { return QDateTime::currentDateTimeUtc(); };
}

QString LiveOperationsView::badge() const
{
    return m_badge->text();
}

void LiveOperationsView::redraw()
{
    // Read once, so the freshness test, the clocks and the health panel all refer to the same
    // instant.
    const QDateTime tick = m_clock();
    m_picture = LivePicture::of(m_pbx, tick, &m_times);
    const LivePicture &p = m_picture;

    const ThemeColor &tone = p.fresh ? PBXTheme::ok : PBXTheme::warn;
    m_badge->setText(p.badge);
    // The icon follows the tone, so it is replaced only when the tone changes. This relies on the
    // constructor giving badge and icon the state for fresh data: the first stale redraw then
    // switches both.
    if (m_badge->color() != tone) {
        m_badge->setColor(tone);
        m_badgeIcon->setName(
            p.fresh ? QStringLiteral("dot.radiowaves.left.and.right") : QStringLiteral("wifi.exclamationmark"));
        m_badgeIcon->setColor(tone);
    }
    m_message->setText(p.message);
    m_message->setHidden(p.message.isEmpty());
    m_waiting->setHidden(p.hasSnapshot);
    m_body->setHidden(!p.hasSnapshot);
    // The hidden body keeps its previous contents, and a pending rebuild of the hourly chart stays
    // pending.
    if (!p.hasSnapshot)
        return;

    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        WebKpi *tile = m_tiles.at(i);
        // Happens when there is no report and so no sixth card.
        if (i >= p.cards.size()) {
            tile->setHidden(true);
            continue;
        }
        const SupervisorMetric &card = p.cards.at(i);
        if (tile->label() != card.title)
            tile->setLabel(card.title);
        tile->setValue(card.value);
        if (tile->tag() != card.note)
            tile->setTag(card.note);
        tile->setHidden(false);
    }

    m_callsSection->setTitle(p.callsTitle);
    m_callsTable->setRows(p.calls);
    m_callsEmpty->setHidden(!p.calls.isEmpty());
    m_agents->setCards(p.agents);
    m_agentsEmpty->setHidden(!p.agents.isEmpty());

    m_queueSection->setHidden(!p.hasQueue);
    // Without a queue the list is empty and the labels keep their old texts inside the hidden
    // section.
    for (qsizetype i = 0; i < p.queue.size() && i < m_queueLabels.size(); ++i) {
        m_queueLabels.at(i)->setText(p.queue.at(i).first);
        m_queueValues.at(i)->setText(p.queue.at(i).second);
    }

    m_hourlySection->setHidden(!p.showsHourly);
    // The chart is rebuilt only while its section is shown. A report that arrives meanwhile leaves
    // the flag set, and the rebuild follows once the section appears.
    if (p.showsHourly && (m_hourlyDirty || !m_hourlyChart))
        rebuildHourly();

    // Gets the tick and not the picture's instant, so registrations are judged against the present
    // time even when the snapshot is stale.
    m_health->refresh(tick);
    m_footer->setText(p.footer);
    m_monitorNote->setHidden(!p.monitorNote);
}

// Replaces the chart as a whole. The caller makes sure that the section is shown and that the
// report changed or no chart exists yet.
void LiveOperationsView::rebuildHourly()
{
    m_hourlyDirty = false;
    // Deleting the old chart also takes it out of its layout, so the new one does not end up
    // beside it. On the first run the pointer is null, and the delete does nothing.
    delete m_hourlyChart.data();
    const std::optional<Report> &report = m_pbx.report.get();
    // A missing report and a report without hours both give an empty list.
    m_hourlyChart = hourlyChart(report ? report->hours.value_or(QList<ReportBucket>{}) : QList<ReportBucket>{});
    m_hourlySection->add(m_hourlyChart);
}

} // namespace tarnel
