// The detailed reports page's body: agent state times with pause reasons, the overflow report, the evolution
// with its per-period table, the figures per extension, the demand by hour and the indicator kDefinitions.

#include "app/plaintext.h"
#include "app/themedlabel.h"
#include "models/colombiatime.h"
#include "models/supervisor/supervisorformat.h"
#include "supervisor/supervisorworkspace.h"

#include <QGridLayout>
#include <QHash>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarnel {

namespace {

// Stands in a cell whose figure is absent, so that a missing value is not read as zero.
const QString kDash = QStringLiteral("\u2014");

// Falls back to the value itself, so a key that the table lacks appears in the cell as it was
// received instead of leaving it blank.
QString label(const QHash<QString, QString> &table, const QString &value)
{
    return table.value(value, value);
}

QString causeLabel(const QString &value)
{
    // Built on the first call and then reused, since the function runs once for each overflow row.
    static const QHash<QString, QString> labels{
        {QStringLiteral("queue_full"), QStringLiteral("Cola llena")},
        {QStringLiteral("wait_timeout"), QStringLiteral("Espera agotada")},
    };
    return label(labels, value);
}

// Keys match exactly, case included: "callback" gives "Devolución", while "Callback" would be
// shown unchanged.
QString actionLabel(const QString &value)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("hangup"), QStringLiteral("Mensaje y colgar")},
        {QStringLiteral("callback"), QStringLiteral("Devolución")},
        {QStringLiteral("extension"), QStringLiteral("Extensión")},
    };
    return label(labels, value);
}

QString resultLabel(const QString &value)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("not_answered"), QStringLiteral("Sin respuesta")},
        {QStringLiteral("callback_registered"), QStringLiteral("Devolución registrada")},
        {QStringLiteral("answered"), QStringLiteral("Atendida")},
    };
    return label(labels, value);
}

// A group whose content shows only while it is expanded; collapsed at first.
QWidget *collapsible(const QString &title, QWidget *content)
{
    // The group starts without a parent, so the caller has to place it in a layout or delete it.
    // It becomes the parent of the content below, which is then destroyed along with it.
    auto *group = new QWidget;
    group->setObjectName(QStringLiteral("pauseGroup"));
    auto *column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *toggle = new QToolButton(group);
    setPlainButtonText(toggle, title);
    toggle->setCheckable(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setAutoRaise(true);
    toggle->setFont(PBXTheme::font(SupervisorText::callout));
    column->addWidget(toggle);
    content->setParent(group);
    // The explicit hide is what keeps the content closed: a child that was never hidden explicitly
    // is shown together with its parent.
    content->setHidden(true);
    column->addWidget(content);
    // The group is the connection's context. The two captured widgets are its children, so the
    // connection ends when they do.
    QObject::connect(toggle, &QToolButton::toggled, group, [toggle, content](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        content->setVisible(open);
    });
    return group;
}

// Each entry becomes one paragraph of the page's last section. The strings are fixed and nothing
// here computes the ratios they describe, so a change in how a figure is calculated has to be
// repeated in this wording.
const QStringList kDefinitions{
    QStringLiteral("Conexión: atendidas ÷ (recibidas − rechazadas por capacidad). La atención requiere conexión con un "
                   "agente; el IVR no cuenta. Las devoluciones vinculadas se contabilizan aparte."),
    QStringLiteral(
        "Espera: desde el ingreso a cola, o el inicio si no hubo cola, hasta la atención o el fin. "
        "Conversación: respuesta a fin, solo atendidas. Las llamadas en curso usan el instante de consulta."),
    QStringLiteral(
        "Cobertura: audio recuperable entre llamadas conectadas y finalizadas. La cobertura actual disminuye "
        "cuando vencen archivos. Estas cifras son metadatos; no se reproduce ni descarga audio."),
};

} // namespace

// Builds the whole body anew from the report and from what the client holds at the moment of the
// call; nothing here updates it afterwards. The widget is returned without a parent, so the caller
// has to place it. The order of the addWidget calls is the order of the sections on the page.
QWidget *SupervisorWorkspace::detailed(const Report &report)
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    // Agent states and overflows come from the client, not from the argument, and either can be
    // absent. Its section is then left out entirely, whereas the sections below are added in every
    // case.
    if (const std::optional<AgentStatesReport> &states = m_pbx.agentStates.get())
        column->addWidget(agentStatesSection(*states));
    if (const std::optional<OverflowReport> &overflows = m_pbx.overflows.get())
        column->addWidget(overflowSection(*overflows));

    auto *evolutionSection = new SupervisorSection(QStringLiteral("Evolución del periodo"), body);
    evolutionSection->add(evolution(report));
    column->addWidget(evolutionSection);

    auto *extensions = new SupervisorSection(QStringLiteral("Por extensión"), body);
    auto *table
        = new SupervisorTable({QStringLiteral("Agente"), QStringLiteral("Atendidas"), QStringLiteral("Conversación"),
                                  QStringLiteral("Contesta en"), QStringLiteral("Conexión")},
            extensions);
    table->setObjectName(QStringLiteral("extensions"));
    QList<SupervisorTable::Row> rows;
    // A report without agents gives an empty list, so the table keeps its headings and has no
    // rows. The loop holds the list returned by value_or until it ends.
    for (const ReportBucket &bucket : report.agents.value_or(QList<ReportBucket>{})) {
        const ReportMetrics &m = bucket.metrics;
        // An average over no answered rings means nothing, so the cell shows the dash unless at
        // least one was counted.
        const bool answeredRing = m.ringAnswered && *m.ringAnswered > 0;
        // The limit is exclusive and is tested before rounding: an average of 15.0 stays in the
        // normal ink, while 15.4 is printed as "15 s" in the accent colour.
        const bool slow = m.averageRing && *m.averageRing > 15;
        rows.append({{agentName(bucket.key), std::nullopt}, {QString::number(m.answered), std::nullopt},
            {SupervisorFormat::clock(m.averageTalk), std::nullopt},
            {answeredRing ? QString::asprintf("%.0f s", m.averageRing.value_or(0)) : kDash,
                slow ? PBXTheme::accent : PBXTheme::ink},
            {SupervisorFormat::percent(m.answerRate), std::nullopt}});
    }
    table->setRows(rows);
    extensions->add(table);
    column->addWidget(extensions);

    auto *demand = new SupervisorSection(QStringLiteral("Demanda por hora"), body);
    // Missing hours are passed on as an empty list, so the section keeps its place on the page.
    demand->add(hourly(report.hours.value_or(QList<ReportBucket>{})));
    column->addWidget(demand);

    auto *how = new SupervisorSection(QStringLiteral("Cómo se calculan los indicadores"), body);
    how->setObjectName(QStringLiteral("kDefinitions"));
    for (const QString &paragraph : kDefinitions)
        how->add(textLine(paragraph, SupervisorText::callout, PBXTheme::ink));
    column->addWidget(how);
    return body;
}

// Lays out one table row per agent, then one collapsed group for each agent with pause reasons,
// then a caption. The section has no parent until detailed() adds it to the body's layout.
QWidget *SupervisorWorkspace::agentStatesSection(const AgentStatesReport &states)
{
    auto *section = new SupervisorSection(QStringLiteral("Tiempos de agentes"));
    section->setObjectName(QStringLiteral("agentStates"));
    auto *table
        = new SupervisorTable({QStringLiteral("Agente"), QStringLiteral("Conectado"), QStringLiteral("Disponible"),
                                  QStringLiteral("En llamada"), QStringLiteral("Timbrando"),
                                  QStringLiteral("Trabajo posterior"), QStringLiteral("Pausa")},
            section);
    QList<SupervisorTable::Row> rows;
    for (const AgentStateBucket &b : states.agents) {
        // The cells must follow the order of the headings above. The last one joins the paused
        // time with the number of pauses; only a count of 1 takes the singular, so 0 reads "0
        // pausas".
        rows.append(SupervisorTable::plain({b.name, SupervisorFormat::duration(b.onlineSeconds),
            SupervisorFormat::duration(b.availableSeconds), SupervisorFormat::duration(b.activeSeconds),
            SupervisorFormat::duration(b.ringingSeconds), SupervisorFormat::duration(b.wrapupSeconds),
            SupervisorFormat::duration(b.pausedSeconds) + QStringLiteral(" · ") + QString::number(b.pauses)
                + (b.pauses == 1 ? QStringLiteral(" pausa") : QStringLiteral(" pausas"))}));
    }
    table->setRows(rows);
    section->add(table);

    for (const AgentStateBucket &b : states.agents) {
        // Without this test an agent with no pause reasons would get a toggle that opens onto
        // nothing.
        if (b.reasons.isEmpty())
            continue;
        auto *list = new QWidget;
        auto *grid = new QGridLayout(list);
        // The left margin indents the reasons under the title of their group.
        grid->setContentsMargins(18, 0, 0, 0);
        grid->setHorizontalSpacing(24);
        grid->setVerticalSpacing(6);
        int row = 0;
        for (const PauseBreakdown &reason : b.reasons) {
            grid->addWidget(textLine(reason.label, SupervisorText::callout, PBXTheme::muted), row, 0);
            grid->addWidget(textLine(SupervisorFormat::duration(reason.seconds) + QStringLiteral(" · ")
                                    + QString::number(reason.count)
                                    + (reason.count == 1 ? QStringLiteral(" vez") : QStringLiteral(" veces")),
                                SupervisorText::callout, PBXTheme::ink),
                row, 1);
            ++row;
        }
        // The second column takes the spare width, which keeps the durations next to their labels.
        grid->setColumnStretch(1, 1);
        section->add(collapsible(QStringLiteral("Motivos de pausa · ") + b.name, list));
    }

    // The interrupted intervals are only reported here; this function adds them to none of the
    // durations above.
    section->add(textLine(
        QStringLiteral("Conectado suma disponible, llamada, timbrado, trabajo posterior y pausa. No incluye "
                       "desconectado. ")
            + QString::number(states.interrupted) + QStringLiteral(" intervalos cerrados por reinicio del servicio."),
        SupervisorText::caption, PBXTheme::muted));
    return section;
}

// Shows the report's totals in one line and its rows in a table. The totals are the report's own
// fields and are not counted from the rows here.
QWidget *SupervisorWorkspace::overflowSection(const OverflowReport &o)
{
    auto *section = new SupervisorSection(QStringLiteral("Reporte de desbordes"));
    section->setObjectName(QStringLiteral("overflows"));
    // The count in parentheses belongs to the extension figure alone. With total 9, callback 4,
    // extension 3, answered 2 and hangup 2 the line reads "9 en total · 4 devoluciones · 3 a
    // extensión (2 atendidas) · 2 mensaje y colgar".
    ThemedLabel *summaryLine = textLine(QString::number(o.total) + QStringLiteral(" en total · ")
            + QString::number(o.callback) + QStringLiteral(" devoluciones · ") + QString::number(o.extension)
            + QStringLiteral(" a extensión (") + QString::number(o.answered) + QStringLiteral(" atendidas) · ")
            + QString::number(o.hangup) + QStringLiteral(" mensaje y colgar"),
        SupervisorText::callout, PBXTheme::ink);
    summaryLine->setObjectName(QStringLiteral("overflowSummary"));
    section->add(summaryLine);
    auto *table = new SupervisorTable(
        {QStringLiteral("Fecha"), QStringLiteral("Número"), QStringLiteral("Espera"), QStringLiteral("Causa"),
            QStringLiteral("Acción"), QStringLiteral("Destino"), QStringLiteral("Resultado")},
        section);
    QList<SupervisorTable::Row> rows;
    for (const OverflowRow &row : o.rows) {
        // An empty phone and an absent destination get a substitute text, so neither leaves a
        // blank cell. Cause, action and result go through the label tables, where an unlisted key
        // stays as received.
        rows.append(SupervisorTable::plain(
            {ColombiaTime::display(row.at), row.phone.isEmpty() ? QStringLiteral("Sin número") : row.phone,
                SupervisorFormat::duration(row.waitSeconds), causeLabel(row.cause), actionLabel(row.action),
                row.destination ? agentName(*row.destination) : kDash, resultLabel(row.result)}));
    }
    table->setRows(rows);
    // The table is added even without rows; the line below then explains the bare headings.
    section->add(table);
    if (o.rows.isEmpty())
        section->add(emptyLine(QStringLiteral("No hubo desbordes en este periodo.")));
    return section;
}

} // namespace tarnel
