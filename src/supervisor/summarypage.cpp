// The summary page's body: highlights and attention per agent, the evolution and hourly charts, the callback
// figures and the operation health panel.

#include "app/themedlabel.h"
#include "models/supervisor/supervisorformat.h"
#include "supervisor/liveoperations.h"
#include "supervisor/supervisorworkspace.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnel {

namespace {

// Stands in for a figure that cannot be given: a highlight without agents or states, a duration
// without agent states, a missing average wait.
const QString kDash = QStringLiteral("\u2014");
const QString kNoData = QStringLiteral("Sin datos");

// Agents ranked by answered calls, "Sin asignar" left out; equal counts keep the platform's order.
QList<ReportBucket> ranked(const Report &report)
{
    // A report without an agent list counts as one with an empty list, so callers need only test
    // for an empty result.
    QList<ReportBucket> agents;
    for (const ReportBucket &bucket : report.agents.value_or(QList<ReportBucket>{})) {
        if (bucket.key != u"Sin asignar")
            agents.append(bucket);
    }
    std::stable_sort(agents.begin(), agents.end(),
        [](const ReportBucket &a, const ReportBucket &b) { return a.metrics.answered > b.metrics.answered; });
    return agents;
}

// The denominator of every share on this page. It is summed over the ranked agents, so calls under
// "Sin asignar" are not in it and the shares add up to 100 % before rounding.
qint64 totalAnswered(const QList<ReportBucket> &agents)
{
    qint64 total = 0;
    for (const ReportBucket &agent : agents)
        total += agent.metrics.answered;
    return total;
}

// A card on the soft fill, rounded.
class SoftCard : public QWidget {
public:
    SoftCard(qreal radius, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_radius(radius)
    {
        // The colour is looked up at paint time, so a repaint is all a theme change needs. `this`
        // as context ends the connection with the card.
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without this the painter's default pen would draw an outline around the card.
        painter.setPen(Qt::NoPen);
        painter.setBrush(PBXTheme::soft.resolve());
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    qreal m_radius;
};

} // namespace

// Returns four cards in a fixed order whatever data there is: two from the report's agents, then
// two from the agent states. Each half falls back to a dash and "Sin datos" on its own, so missing
// states do not hide the call figures.
QList<SupervisorMetric> SupervisorWorkspace::highlights(const Report &report) const
{
    const QList<ReportBucket> agents = ranked(report);
    const qint64 total = totalAnswered(agents);
    QList<SupervisorMetric> cards;
    if (agents.isEmpty()) {
        cards.append({QStringLiteral("Mayor % de atenciones"), kDash, kNoData});
        cards.append({QStringLiteral("Más llamadas contestadas"), kDash, kNoData});
    } else {
        // The ranking puts the largest count first, so the same agent fills both cards. When all
        // counts are zero it is the first agent in the platform's order.
        const ReportBucket &top = agents.first();
        // Agents may be listed without a single answered call, and the guard then avoids dividing
        // zero by zero. With 30 of 120 calls the card reads "25 %".
        cards.append({QStringLiteral("Mayor % de atenciones"),
            total > 0 ? QString::asprintf("%.0f %%", double(top.metrics.answered) * 100.0 / double(total))
                      : QStringLiteral("0 %"),
            agentName(top.key)});
        cards.append(
            {QStringLiteral("Más llamadas contestadas"), QString::number(top.metrics.answered), agentName(top.key)});
    }

    QList<AgentStateBucket> matched;
    // Only states whose extension is the key of a ranked agent take part, so somebody with pause
    // time but no entry in the report cannot win a card. An agent listed with zero calls still
    // can.
    if (const std::optional<AgentStatesReport> &states = m_pbx.agentStates.get()) {
        for (const AgentStateBucket &state : states->agents) {
            if (std::any_of(agents.cbegin(), agents.cend(),
                    [&state](const ReportBucket &a) { return a.key == state.extension; }))
                matched.append(state);
        }
    }
    if (matched.isEmpty()) {
        cards.append({QStringLiteral("Más tiempo atendiendo"), kDash, kNoData});
        cards.append({QStringLiteral("Mayor tiempo en pausa"), kDash, kNoData});
    } else {
        // The first of several equal maxima wins.
        const AgentStateBucket *active = &matched.first();
        // Both pointers aim into `matched`, so the list must not change until the two cards below
        // are built.
        const AgentStateBucket *paused = &matched.first();
        for (const AgentStateBucket &state : matched) {
            if (state.activeSeconds > active->activeSeconds)
                active = &state;
            if (state.pausedSeconds > paused->pausedSeconds)
                paused = &state;
        }
        cards.append(
            {QStringLiteral("Más tiempo atendiendo"), SupervisorFormat::duration(active->activeSeconds), active->name});
        // The note is the agent's name, followed by the label of the primary pause when there is
        // one.
        QString note = paused->name;
        if (const std::optional<PauseBreakdown> pause = paused->primaryPause())
            note += QStringLiteral(" · ") + pause->label;
        cards.append(
            {QStringLiteral("Mayor tiempo en pausa"), SupervisorFormat::duration(paused->pausedSeconds), note});
    }
    return cards;
}

// Builds a new widget tree at each call. The body has no parent yet, so the caller has to place or
// delete it; the sections are its children and go with it.
QWidget *SupervisorWorkspace::summary(const Report &report)
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    auto *attention = new SupervisorSection(QStringLiteral("Atención por agente"), body);
    attention->setObjectName(QStringLiteral("attention"));
    attention->add(metricGrid(highlights(report)));
    const QList<ReportBucket> agents = ranked(report);
    if (agents.isEmpty())
        attention->add(emptyLine(QStringLiteral("Sin llamadas por agente en el periodo.")));
    // Summed once and handed to each card, so all shares and bars are measured against the same
    // total.
    const qint64 total = totalAnswered(agents);
    for (const ReportBucket &agent : agents)
        attention->add(agentCard(agent, total));
    column->addWidget(attention);

    auto *evolutionSection = new SupervisorSection(QStringLiteral("Evolución del periodo"), body);
    evolutionSection->add(evolution(report));
    column->addWidget(evolutionSection);

    auto *demand = new SupervisorSection(QStringLiteral("Demanda por hora"), body);
    demand->add(hourly(report.hours.value_or(QList<ReportBucket>{})));
    column->addWidget(demand);

    auto *callbacks = new SupervisorSection(QStringLiteral("Devoluciones"), body);
    ThemedLabel *line
        = textLine(QStringLiteral("Solicitudes del IVR: ") + SupervisorFormat::number(report.total.callbackRequests)
                + QStringLiteral(" · Intentos vinculados: ") + SupervisorFormat::number(report.total.returned)
                + QStringLiteral(" · Volver a llamar: ") + SupervisorFormat::number(report.total.followupOutcomes),
            SupervisorText::callout, PBXTheme::ink);
    line->setObjectName(QStringLiteral("callbacks"));
    callbacks->add(line);
    column->addWidget(callbacks);

    if (m_pbx.operationsAllowed()) {
        // The panel is a child of this body, so the pointer is good only as long as the body
        // lives.
        m_health = new OperationHealth(m_pbx, body);
        column->addWidget(m_health);
    }
    return body;
}

// The parameter hides the free function totalAnswered inside this method. Agent states are matched
// by extension and the first match is used; without one the card still shows its calls, with
// dashes for the times.
QWidget *SupervisorWorkspace::agentCard(const ReportBucket &agent, qint64 totalAnswered)
{
    std::optional<AgentStateBucket> state;
    if (const std::optional<AgentStatesReport> &states = m_pbx.agentStates.get()) {
        for (const AgentStateBucket &bucket : states->agents) {
            if (bucket.extension == agent.key) {
                state = bucket;
                break;
            }
        }
    }
    auto *card = new SoftCard(10);
    card->setObjectName(QStringLiteral("agentCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(6);
    auto *top = new QHBoxLayout;
    // The stretch of 1 gives the name all spare width and pushes the count to the right edge.
    top->addWidget(textLine(agentName(agent.key), SupervisorText::headline, PBXTheme::ink, QFont::DemiBold, card), 1);
    // A total of zero would make the division meaningless, so the share is "0" then. With 45 of
    // 180 calls it is "25".
    const QString share = totalAnswered < 1
        ? QStringLiteral("0")
        : QString::asprintf("%.0f", double(agent.metrics.answered) * 100.0 / double(totalAnswered));
    ThemedLabel *count = textLine(QString::number(agent.metrics.answered) + QStringLiteral(" contestadas · ") + share
            + QStringLiteral(" % de atenciones"),
        SupervisorText::caption, PBXTheme::ink, QFont::Normal, card);
    count->setWordWrap(false);
    top->addWidget(count);
    column->addLayout(top);

    auto *bar = new QProgressBar(card);
    bar->setTextVisible(false);
    bar->setRange(0, 1000);
    // The bar counts in thousandths: 45 of 180 gives 0.25, hence 250. The clamp keeps the value
    // within the range, as QProgressBar ignores values outside it. The cast cuts decimals off, so
    // one call of three gives 333.
    bar->setValue(totalAnswered < 1
            ? 0
            : int(std::clamp(double(agent.metrics.answered) / double(totalAnswered), 0.0, 1.0) * 1000));
    bar->setFixedHeight(6);
    QPalette p = bar->palette();
    p.setColor(QPalette::Highlight, PBXTheme::accent.resolve());
    bar->setPalette(p);
    column->addWidget(bar);

    QString principal = kNoData;
    // Tells two cases apart: "Sin datos" when the agent has no states at all, "Sin pausas" when
    // there are states but no primary pause.
    if (state)
        principal = state->primaryPause() ? state->primaryPause()->label : QStringLiteral("Sin pausas");
    column->addWidget(
        textLine(QStringLiteral("Atendiendo: ") + (state ? SupervisorFormat::duration(state->activeSeconds) : kDash)
                + QStringLiteral(" · Pausa: ") + (state ? SupervisorFormat::duration(state->pausedSeconds) : kDash)
                + QStringLiteral(" · Principal: ") + principal,
            SupervisorText::caption, PBXTheme::muted, QFont::Normal, card));
    return card;
}

QWidget *SupervisorWorkspace::evolution(const Report &report)
{
    // Only the summary page for today is drawn by hours; other periods and pages use the report's
    // series. An absent list draws as an empty chart.
    const bool hours = m_page == SupervisorPage::summary && m_period == ReportPeriod::today;
    const QList<ReportBucket> buckets = (hours ? report.hours : report.series).value_or(QList<ReportBucket>{});
    if (m_page != SupervisorPage::reports)
        return evolutionChart(buckets);

    // The reports page adds the per-period table, also without buckets.
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(evolutionChart(buckets, box));
    auto *table
        = new SupervisorTable({QStringLiteral("Periodo"), QStringLiteral("Recibidas"), QStringLiteral("Atendidas"),
                                  QStringLiteral("Abandonadas"), QStringLiteral("Espera media")},
            box);
    table->setObjectName(QStringLiteral("periods"));
    QList<SupervisorTable::Row> rows;
    // The rows come from the same series as the chart above, since hours are never chosen on the
    // reports page.
    for (const ReportBucket &bucket : report.series.value_or(QList<ReportBucket>{})) {
        const ReportMetrics &m = bucket.metrics;
        // The average wait is optional: 12.4 shows as "12 s", a missing one as a dash rather than
        // as zero.
        rows.append(SupervisorTable::plain(
            {bucket.key, QString::number(m.inbound), QString::number(m.answered), SupervisorFormat::number(m.abandoned),
                m.averageWait ? QString::asprintf("%.0f s", *m.averageWait) : kDash}));
    }
    table->setRows(rows);
    column->addWidget(table);
    return box;
}

QWidget *SupervisorWorkspace::hourly(const QList<ReportBucket> &hours)
{
    // The list goes on unchanged, even when empty: summary() passes an empty one for a report
    // without hours.
    return hourlyChart(hours);
}

} // namespace tarnel
