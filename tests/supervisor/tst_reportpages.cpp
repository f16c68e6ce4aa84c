// The report area of the summary and reports pages from recorded platform answers: the indicator cards, the
// highlights and agent cards, the charts, the callback line, the health panel and the detailed tables.

#include "pagesfixture.h"

#include "app/themedlabel.h"
#include "app/webkpi.h"
#include "supervisor/liveoperations.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QClipboard>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QProgressBar>
#include <QScrollBar>
#include <QStackedBarSeries>
#include <QToolButton>

using namespace pagestest;

// Lets the cards table carry a whole expected card in one column, read back with QFETCH.
Q_DECLARE_METATYPE(tarnel::SupervisorMetric)

namespace {

// The mark for a figure the platform did not send, as opposed to a zero, which is shown as a
// number.
const QString kDash = QStringLiteral("\u2014");

// Turns a fragment of fields into decoded metrics by way of the JSON reader, so a test of the
// cards also covers how absent fields are read.
Report::Metrics decoded(const char *values)
{
    return ReportMetrics::fromJson(metrics("", values));
}

// The smallest set of figures these tests send; the others are absent and must show as unknown. It
// has no closing comma, so a case adds fields by appending text that begins with one, such as
// ",'ringAnswered':3".
const char *kRequired
    = "'calls':1,'answered':1,'unanswered':0,'inbound':1,'outbound':0,'averageTalk':65,'answerRate':100";

// Collects the texts of the labels below root at any depth. isHidden reports a label's own state,
// so a label that was not hidden itself is listed even when it sits inside a hidden parent. A test
// that cares about visibility on screen has to ask the parent as well.
QStringList labelTexts(QWidget *root)
{
    QStringList out;
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->isHidden())
            out.append(label->text());
    }
    return out;
}

// Reads the cards back from the widgets in the form that SupervisorWorkspace::metrics produces, so
// the two lists can be compared directly. The search stops at direct children, which keeps tiles
// nested deeper out of the count.
QList<SupervisorMetric> tilesOf(QWidget *grid)
{
    QList<SupervisorMetric> out;
    for (WebKpi *tile : grid->findChildren<WebKpi *>(Qt::FindDirectChildrenOnly))
        out.append({tile->label(), tile->value(), tile->tag()});
    return out;
}

// Finds a table by its object name at any depth. The result is null when there is none, and
// callers here use it without a check.
SupervisorTable *table(QWidget *root, const QString &name)
{
    return root->findChild<SupervisorTable *>(name);
}

// Takes the number of columns from the headers, so a missing or an extra column shows up as a
// difference in the list.
QStringList row(SupervisorTable *table, int r)
{
    QStringList out;
    for (int c = 0; c < table->headers().size(); ++c)
        out.append(table->text(r, c));
    return out;
}

} // namespace

// Some tests call the formatting functions on decoded values without any page. Others set the
// server's answers in a Rig, open a page and read the widgets back through the helpers above, and
// a third kind builds a chart or table alone to check its layout. For the page tests the routes
// that differ from the fixture's have to be set before the page is opened, since opening it loads
// the reports.
class TestReportPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The index is the card's place on the reports page, counted from 0. Moving a card there means
    // changing the index in its rows.
    void cards_data()
    {
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<int>("index");
        QTest::addColumn<SupervisorMetric>("card");
        QTest::newRow("received") << QByteArray(fullMetrics) << 0
                                  << SupervisorMetric{"Recibidas", "32", "3 devoluciones vinculadas"};
        // The count of linked callbacks is absent, so the note keeps its wording and puts a dash
        // where the number would be.
        QTest::newRow("received, no returned")
            << QByteArray(kRequired) << 0 << SupervisorMetric{"Recibidas", "1", kDash + " devoluciones vinculadas"};
        QTest::newRow("outgoing") << QByteArray(fullMetrics) << 1
                                  << SupervisorMetric{"Salientes", "8", "4 callbacks de IVR"};
        QTest::newRow("answered") << QByteArray(fullMetrics) << 2
                                  << SupervisorMetric{"Atendidas", "30", "85.3 % de conexión"};
        QTest::newRow("unanswered") << QByteArray(fullMetrics) << 3
                                    << SupervisorMetric{"Sin atender", "10", "6 abandonadas · 1 por capacidad"};
        QTest::newRow("wait") << QByteArray(fullMetrics) << 4
                              << SupervisorMetric{"Espera media", "12.3 s", "desde el ingreso a cola"};
        QTest::newRow("wait absent") << QByteArray(kRequired) << 4
                                     << SupervisorMetric{"Espera media", kDash, "desde el ingreso a cola"};
        QTest::newRow("talk") << QByteArray(fullMetrics) << 5
                              << SupervisorMetric{"Conversación media", "2:05", "solo llamadas atendidas"};
        QTest::newRow("ring") << QByteArray(fullMetrics) << 6
                              << SupervisorMetric{
                                     "Tiempo en contestar", "6.5 s", "máximo 22 s · desde que le suena al agente"};
        // With no queue call answered there is nothing to average. The card shows a dash although
        // an average of 9 and a maximum of 30 were sent, so ringAnswered decides before the other
        // two fields are looked at.
        QTest::newRow("ring, none answered")
            << QByteArray(QByteArray(kRequired) + ",'ringAnswered':0,'averageRing':9,'maxRing':30") << 6
            << SupervisorMetric{"Tiempo en contestar", kDash, "sin llamadas de cola contestadas"};
        // An absent ringAnswered reads the same as zero.
        QTest::newRow("ring absent") << QByteArray(
            kRequired) << 6 << SupervisorMetric{"Tiempo en contestar", kDash, "sin llamadas de cola contestadas"};
        // Three answered calls but no average: the value falls back to 0.0 s and not to a dash.
        // The maximum is rounded to whole seconds with halves going up, so 12.5 becomes 13.
        QTest::newRow("ring without average, max 12.5")
            << QByteArray(QByteArray(kRequired) + ",'ringAnswered':3,'maxRing':12.5") << 6
            << SupervisorMetric{"Tiempo en contestar", "0.0 s", "máximo 13 s · desde que le suena al agente"};
        // The other side of the rounding limit: 12.49 becomes 12.
        QTest::newRow("ring max 12.49") << QByteArray(QByteArray(kRequired) + ",'ringAnswered':3,'maxRing':12.49") << 6
                                        << SupervisorMetric{"Tiempo en contestar", "0.0 s",
                                               "máximo 12 s · desde que le suena al agente"};
        QTest::newRow("follow-up") << QByteArray(fullMetrics) << 7
                                   << SupervisorMetric{"Volver a llamar", "2", "resultados comerciales"};
        QTest::newRow("coverage") << QByteArray(fullMetrics) << 8
                                  << SupervisorMetric{"Audio recuperable", "97.5 %", "28 llamadas elegibles"};
        // A known zero means there was nothing to measure, which reads "Sin muestra". The next two
        // cases differ from it: the percentage itself is missing there, and that reads "Sin
        // datos".
        QTest::newRow("coverage, none eligible")
            << QByteArray(QByteArray(kRequired) + ",'recordingEligible':0") << 8
            << SupervisorMetric{"Audio recuperable", "Sin muestra", "0 llamadas elegibles"};
        // Neither the percentage nor the number of eligible calls is known, so the note has a dash
        // where the case above has a 0.
        QTest::newRow("coverage, eligible unknown") << QByteArray(
            kRequired) << 8 << SupervisorMetric{"Audio recuperable", "Sin datos", kDash + " llamadas elegibles"};
        // Four calls were eligible but no percentage came with them. The known count is still
        // shown beside the missing value.
        QTest::newRow("coverage, some eligible")
            << QByteArray(QByteArray(kRequired) + ",'recordingEligible':4") << 8
            << SupervisorMetric{"Audio recuperable", "Sin datos", "4 llamadas elegibles"};
        QTest::newRow("integrity") << QByteArray(fullMetrics) << 9
                                   << SupervisorMetric{"Grabación sin incidencias", "90.0 %", "archivos íntegros"};
        // Integrity follows the same rule for an empty sample as the coverage card, but its note
        // carries no count.
        QTest::newRow("integrity, none eligible")
            << QByteArray(QByteArray(kRequired) + ",'recordingEligible':0") << 9
            << SupervisorMetric{"Grabación sin incidencias", "Sin muestra", "archivos íntegros"};
    }

    void cards()
    {
        QFETCH(QByteArray, values);
        QFETCH(int, index);
        QFETCH(SupervisorMetric, card);
        const Report::Metrics total = decoded(values.constData());
        // The summary page has one card fewer than the reports page. The sizes are checked for
        // every row because the optional figures change what a card says, not how many cards there
        // are.
        QCOMPARE(SupervisorWorkspace::metrics(total, SupervisorPage::summary).size(), 9);
        const QList<SupervisorMetric> reports = SupervisorWorkspace::metrics(total, SupervisorPage::reports);
        QCOMPARE(reports.size(), 10);
        // Title, value and note are compared one by one, so a failure names the part that differs.
        QCOMPARE(reports.at(index).title, card.title);
        QCOMPARE(reports.at(index).value, card.value);
        QCOMPARE(reports.at(index).note, card.note);
    }

    // Three forms: a listed agent gets name and extension, an unlisted key is shown as an
    // extension, and the bucket for unassigned calls keeps its own text without the "Ext." prefix.
    void agentNames_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::newRow("listed") << "201"
                                << "Ana · 201";
        QTest::newRow("unlisted") << "209"
                                  << "Ext. 209";
        QTest::newRow("unassigned") << "Sin asignar"
                                    << "Sin asignar";
    }

    void agentNames()
    {
        QFETCH(QString, key);
        QFETCH(QString, label);
        const QList<ReportAgent> agents{{"201", "Ana"}, {"204", "Eva"}};
        QCOMPARE(SupervisorWorkspace::agentName(agents, key), label);
    }

    void summaryPage()
    {
        Rig rig(supervisor);
        auto view = rig.open(SupervisorPage::summary);
        QWidget *area = view->reportArea();
        QVERIFY(area);
        // Nine cards first.
        const auto grids = area->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        // The grid of cards is expected to be the first direct child of the report area. Anything
        // placed above it would break the comparison that follows.
        QVERIFY(!grids.isEmpty());
        QCOMPARE(tilesOf(grids.first()),
            SupervisorWorkspace::metrics(rig.client->report.get()->total, SupervisorPage::summary));

        // Highlights: 201 leads with 18 of 30 answered; 202 and 203 tie and keep the platform's order; the state
        // bucket 999 is no ranked agent and never wins.
        QCOMPARE(view->highlights(*rig.client->report.get()),
            (QList<SupervisorMetric>{{"Mayor % de atenciones", "60 %", "Ana · 201"},
                {"Más llamadas contestadas", "18", "Ana · 201"}, {"Más tiempo atendiendo", "40 min 0 s", "Luis"},
                {"Mayor tiempo en pausa", "20 min 0 s", "Luis"}}));

        QList<QWidget *> cards = area->findChildren<QWidget *>("agentCard");
        QCOMPARE(cards.size(), 3);
        QVERIFY(labelTexts(cards.at(0)).contains("Ana · 201"));
        QVERIFY(labelTexts(cards.at(0)).contains("18 contestadas · 60 % de atenciones"));
        QVERIFY(labelTexts(cards.at(0)).contains("Atendiendo: 30 min 0 s · Pausa: 15 min 0 s · Principal: Almuerzo"));
        // The bar counts in thousandths: 18 of 30 answered calls is 0.6, hence 600.
        QCOMPARE(cards.at(0)->findChild<QProgressBar *>()->value(), 600);
        QVERIFY(labelTexts(cards.at(1)).contains("Ext. 202"));
        // This agent has recorded times but no pause reasons, so the main reason reads "Sin
        // pausas". The card names the extension while the highlights above call the agent with the
        // same 40 and 20 minutes Luis.
        QVERIFY(labelTexts(cards.at(1)).contains("Atendiendo: 40 min 0 s · Pausa: 20 min 0 s · Principal: Sin pausas"));
        QVERIFY(labelTexts(cards.at(2)).contains("Ext. 203"));
        // No state times exist for this extension. Both durations become dashes and the reason
        // reads "Sin datos", which keeps missing data apart from an agent who has no pause
        // reasons.
        QVERIFY(labelTexts(cards.at(2))
                    .contains("Atendiendo: " + kDash + " · Pausa: " + kDash + " · Principal: Sin datos"));

        // Charts: the today preset draws the hours, stacked unanswered under answered.
        QList<SupervisorChart *> charts = area->findChildren<SupervisorChart *>();
        QCOMPARE(charts.size(), 2);
        QCOMPARE(charts.at(0)->accessibleName(), QStringLiteral("Evolución de atendidas y sin atender"));
        QVERIFY(charts.at(0)->isStacked());
        QCOMPARE(charts.at(0)->categories(), (QStringList{"8h", "9h"}));
        // The order of the series matters: the first one forms the bottom of the stack, so
        // swapping the two would turn the picture around and put the colours at odds with the
        // legend text checked below.
        QCOMPARE(charts.at(0)->series().at(0).name, QStringLiteral("Sin atender"));
        QCOMPARE(charts.at(0)->series().at(0).color, PBXTheme::accent);
        QCOMPARE(charts.at(0)->series().at(1).values, (QList<double>{6, 3}));
        QCOMPARE(charts.at(1)->accessibleName(), QStringLiteral("Llamadas por hora de Bogotá"));
        // This chart shows all calls of the hour, 7 and 3, against the 6 and 3 answered ones in
        // the chart above.
        QCOMPARE(charts.at(1)->series().at(0).values, (QList<double>{7, 3}));
        QVERIFY(labelTexts(area).contains("\u25A0 Atendidas    \u25A0 Sin atender (naranja)"));
        QVERIFY(labelTexts(area).contains("Solicitudes del IVR: 4 · Intentos vinculados: 3 · Volver a llamar: 2"));

        // Any other preset draws the series (the chart follows before the next report arrives).
        rig.server.route("GET", "/api/reports",
            Reply::json(200, fixture::bytes(reportAnswer())).after(std::chrono::milliseconds(300)));
        // The new period is chosen while the route above delays its answer by 300 ms.
        view->choosePeriod(ReportPeriod::thirty);
        QVERIFY(rig.settled());
        view->redrawNow();
        // Area and charts are looked up again instead of reusing the earlier pointers, because a
        // redraw may replace the widgets.
        charts = view->reportArea()->findChildren<SupervisorChart *>();
        QCOMPARE(charts.at(0)->categories(), (QStringList{"2026-01-05", "2026-01-06"}));

        // The health panel, with the SIP line for a directory reader.
        OperationHealth *health = view->health();
        QVERIFY(health);
        // Before the first snapshot the panel says so in a single line instead of showing zeros
        // for trunk and phones.
        QCOMPARE(health->shownLines(), QStringList{"Sin datos de operación"});
        rig.client->operations.set(OperationsSnapshot::fromJson(fixtures::fullSnapshot()));
        // The panel follows on the next turn of the event loop.
        QCoreApplication::processEvents();
        QCOMPARE(health->shownLines(),
            (QStringList{"Troncal: 3 / 15 canales", "Teléfonos SIP: 1 / 2 registrados en la consulta",
                "Grabaciones: incidencia · disco lleno", "Historial: 2 pendientes · sin conexión"}));
    }

    void summaryWithoutRankedAgents()
    {
        // The constructor's list is the signed-in user's permissions. Having just this one is what
        // later leaves the page without a health panel.
        Rig rig({"reports.read"});
        QJsonObject answer = reportAnswer();
        // The one bucket left is the unassigned one. It has calls, yet it is no agent to rank, so
        // it may neither win a highlight nor get a card.
        answer["agents"] = QJsonArray{metrics("'key':'Sin asignar',", kRequired)};
        rig.server.route("GET", "/api/reports", Reply::json(200, fixture::bytes(answer)));
        // The state times fail while the main report succeeds. The page must still open, with the
        // highlights that depend on those times left unknown.
        rig.server.route("GET", "/api/reports/agent-states", Reply::json(500, QByteArray("{}")));
        auto view = rig.open(SupervisorPage::summary);
        QCOMPARE(view->highlights(*rig.client->report.get()),
            (QList<SupervisorMetric>{{"Mayor % de atenciones", kDash, "Sin datos"},
                {"Más llamadas contestadas", kDash, "Sin datos"}, {"Más tiempo atendiendo", kDash, "Sin datos"},
                {"Mayor tiempo en pausa", kDash, "Sin datos"}}));
        QWidget *area = view->reportArea();
        QVERIFY(area->findChildren<QWidget *>("agentCard").isEmpty());
        QVERIFY(labelTexts(area).contains("Sin llamadas por agente en el periodo."));
        // No "operations.read": no health panel.
        QVERIFY(!view->health());
    }

    void zeroAnswered()
    {
        Rig rig({"reports.read"});
        QJsonObject answer = reportAnswer();
        // One call and none answered: zero is a known figure, so the agent is still ranked and
        // gets a card with "0 %", where the test above expects dashes.
        answer["agents"] = QJsonArray{metrics("'key':'201',",
            "'calls':1,'answered':0,'unanswered':1,'inbound':1,"
            "'outbound':0,'averageTalk':0,'answerRate':0")};
        rig.server.route("GET", "/api/reports", Reply::json(200, fixture::bytes(answer)));
        auto view = rig.open(SupervisorPage::summary);
        // The first two highlights come from the call figures. The other two depend on state
        // times, which this test does not change, and are left out of the comparison.
        QCOMPARE(view->highlights(*rig.client->report.get()).mid(0, 2),
            (QList<SupervisorMetric>{
                {"Mayor % de atenciones", "0 %", "Ana · 201"}, {"Más llamadas contestadas", "0", "Ana · 201"}}));
        QWidget *card = view->reportArea()->findChild<QWidget *>("agentCard");
        QVERIFY(labelTexts(card).contains("0 contestadas · 0 % de atenciones"));
        QCOMPARE(card->findChild<QProgressBar *>()->value(), 0);
    }

    // Each bucket keeps its own category on the chart's axis, so every bar stands over its own label.
    void evolutionLabels_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("weeks of one year") << QStringList{"2026-W01", "2026-W02"} << QStringList{"S01", "S02"};
        // With more than one year in the data the year joins the label. Without it 2025-W01 and
        // 2026-W01 would both read S01, and since a category axis holds a given text once, the
        // bars after the second S01 would stand over the wrong labels.
        QTest::newRow("weeks of more than a year")
            << QStringList{"2025-W01", "2025-W52", "2026-W01"} << QStringList{"S01 2025", "S52 2025", "S01 2026"};
        // Keys that are days pass through unchanged.
        QTest::newRow("days") << QStringList{"2026-01-05", "2026-01-06"} << QStringList{"2026-01-05", "2026-01-06"};
    }
    void evolutionLabels()
    {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, labels);
        QList<ReportBucket> buckets;
        for (const QString &key : keys)
            buckets.append(ReportBucket{key, decoded(kRequired)});
        // evolutionChart returns a widget without a parent, so the caller has to own it; the chart
        // inside is a child and goes with it.
        std::unique_ptr<QWidget> box(evolutionChart(buckets));
        auto *chart = box->findChild<SupervisorChart *>();
        QVERIFY(chart);
        QCOMPARE(chart->categories(), labels);
        auto *axis = qobject_cast<QBarCategoryAxis *>(chart->chart()->axes(Qt::Horizontal).first());
        QVERIFY(axis);
        // The chart's own list and the axis are checked separately. A text dropped by the axis as
        // a duplicate would show up here and not in the line for the chart.
        QCOMPARE(axis->categories(), labels);
    }

    void evolutionLabelsAreWhole_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("days");
        // The chart's width on the reports page at 1280 and 1366 wide, and wider: thirty days never fit side by side,
        // a week does.
        for (const int days : {30, 7}) {
            for (const int width : {640, 760, 860, 1100})
                QTest::addRow("%d days, %d", days, width) << width << days;
        }
    }

    // Thirty days or a week: every label shown is whole (some may be left out, or drawn at an angle), and so is
    // the axis title, the chart's only one.
    void evolutionLabelsAreWhole()
    {
        QFETCH(int, width);
        QFETCH(int, days);
        QList<ReportBucket> buckets;
        // Thirty days from here run to 2026-12-16, so the labels also cross a month boundary.
        const QDate first(2026, 11, 17);
        for (int day = 0; day < days; ++day)
            buckets.append(ReportBucket{first.addDays(day).toString(Qt::ISODate), decoded(kRequired)});
        std::unique_ptr<QWidget> box(evolutionChart(buckets));
        box->resize(width, 260);
        box->show();
        // The layout and its fonts are settled once the window is shown, so measuring any earlier
        // could pass or fail on sizes the user does not see.
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        auto *chart = box->findChild<SupervisorChart *>();
        QVERIFY(chart);
        const QStringList categories = chart->categories();
        auto *axis = qobject_cast<QBarCategoryAxis *>(chart->chart()->axes(Qt::Horizontal).first());
        QVERIFY(axis);
        // Laid out: the chart's plot area is known.
        QVERIFY(QTest::qWaitFor([&] { return !chart->chart()->plotArea().isEmpty(); }));
        // Handles the events still queued after the layout, so that the texts read below belong to
        // the final arrangement.
        QCoreApplication::processEvents();
        QStringList labels;
        // What the chart draws besides the value axis's plain numbers: the category labels, when the axis shows
        // them, and the axis title.
        QStringList drawn;
        for (QGraphicsItem *item : chart->chart()->scene()->items()) {
            // The type is tested first because the static_cast below is valid for text items
            // alone.
            if (item->type() != QGraphicsTextItem::Type || !item->isVisible())
                continue;
            const QString text = static_cast<QGraphicsTextItem *>(item)->toPlainText();
            bool number = false;
            // A text that parses as a whole number is taken for a label of the value axis and
            // skipped. A date such as 2026-11-17 does not parse and is kept.
            text.toInt(&number);
            if (!text.isEmpty() && !number)
                drawn.append(text);
        }
        QCOMPARE(axis->titleText(), QStringLiteral("Periodo"));
        // There are two ways of labelling. Either the axis draws its own labels, or the chart
        // hides them and draws a strip itself; the test accepts both and checks whichever is in
        // use.
        if (axis->labelsVisible()) {
            // Removing the title by its full text fails when the axis has shortened it. What
            // remains in the list is then the category labels alone.
            QVERIFY2(drawn.removeOne(axis->titleText()), qPrintable(drawn.join(u'|') + QStringLiteral(": title cut")));
            // While the axis draws the title the strip must have none, or it would appear twice.
            QVERIFY(chart->stripTitle().first.isEmpty());
            labels = drawn;
        } else {
            // The strip draws the title, whole, under its labels; the axis draws nothing cut in its place.
            QVERIFY2(drawn.isEmpty(), qPrintable(drawn.join(u'|')));
            const auto &[title, titlePlace] = chart->stripTitle();
            QCOMPARE(title, axis->titleText());
            // A place exactly as wide as the full text in the axis's font means that the title was
            // given all the room it needs.
            QCOMPARE(QFontMetricsF(axis->titleFont()).horizontalAdvance(title), titlePlace.width());
            QVERIFY(chart->rect().contains(titlePlace.toAlignedRect()));
            // The title starts at or below the bottom of every label, so the two cannot overlap.
            for (const auto &[label, place] : chart->shownLabels())
                QVERIFY2(titlePlace.top() >= place.bottom(), qPrintable(label));
            // Every n-th label on the chart's strip, apart from each other and inside the chart.
            QRectF before;
            for (const auto &[label, place] : chart->shownLabels()) {
                QVERIFY2(chart->rect().contains(place.toAlignedRect()), qPrintable(label));
                // The first label has no predecessor, and the null rectangle marks that. From the
                // second on, each must begin strictly to the right of the one before.
                QVERIFY2(before.isNull() || place.left() > before.right(), qPrintable(label));
                // Measured in the font of the labels, which may differ from that of the title.
                QCOMPARE(QFontMetricsF(axis->labelsFont()).horizontalAdvance(label), place.width());
                before = place;
                labels.append(label);
            }
        }
        // A label that was shortened to fit is no longer equal to any category, so this catches a
        // cut text in both ways of labelling.
        for (const QString &label : std::as_const(labels))
            QVERIFY2(categories.contains(label), qPrintable(label + QStringLiteral(" is cut")));
        // At least every other day of a week, and five days of a month.
        QVERIFY(labels.size() >= (days > 7 ? 5 : 4));
    }

    void healthLines_data()
    {
        // An empty array in either of the first two columns means that the test leaves the field
        // out of the snapshot altogether.
        QTest::addColumn<QByteArray>("recording");
        QTest::addColumn<QByteArray>("history");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("absent") << QByteArray() << QByteArray()
                                << QStringList{
                                       "Estado de grabaciones no disponible", "Estado del historial no disponible"};
        // An error field without text is no error. Five entries are pending here, but with none
        // unsafe the line gives the healthy text and not the count.
        QTest::newRow("empty error is healthy")
            << QByteArray("{'active':2,'error':''}") << QByteArray("{'pending':5,'unsafe':0}")
            << QStringList{"Grabaciones: 2 capturas activas", "Historial persistido"};
        // One unsafe entry is enough to replace the healthy text by the pending count and the
        // request for a check.
        QTest::newRow("unsafe entries") << QByteArray("{'active':0}") << QByteArray("{'pending':1,'unsafe':1}")
                                        << QStringList{"Grabaciones: 0 capturas activas",
                                               "Historial: 1 pendientes · requiere revisión"};
        // The blank error must not hide the unsafe entries: the count appears even when it is 0
        // pending, because the unsafe figure decides.
        QTest::newRow("empty error, unsafe")
            << QByteArray("{'active':0}") << QByteArray("{'pending':0,'unsafe':2,'error':''}")
            << QStringList{"Grabaciones: 0 capturas activas", "Historial: 0 pendientes · requiere revisión"};
        QTest::newRow("empty error, safe")
            << QByteArray("{'active':0}") << QByteArray("{'pending':3,'unsafe':0,'error':''}")
            << QStringList{"Grabaciones: 0 capturas activas", "Historial persistido"};
    }

    void healthLines()
    {
        QFETCH(QByteArray, recording);
        QFETCH(QByteArray, history);
        QFETCH(QStringList, lines);
        // Declared before the client so that it is destroyed after it, which keeps the folder in
        // place for as long as the client exists.
        QTemporaryDir dir;
        auto client = fixture::makeClient(dir);
        QJsonObject snapshot = fixtures::minimalSnapshot();
        if (!recording.isEmpty())
            snapshot["recordingStorage"] = object(recording.constData());
        if (!history.isEmpty())
            snapshot["history"] = object(history.constData());
        client->operations.set(OperationsSnapshot::fromJson(snapshot));
        // Nobody signed in: no SIP line.
        QCOMPARE(OperationHealth::lines(*client, QDateTime::currentDateTimeUtc()),
            QStringList{"Troncal: 0 / 2 canales"} + lines);
    }

    void reportsPage()
    {
        Rig rig(supervisor);
        auto view = rig.open(SupervisorPage::reports);
        QWidget *area = view->reportArea();
        QVERIFY(area);
        QCOMPARE(tilesOf(area->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).first()).size(), 10);

        // Sections in order.
        QStringList titles;
        // findChildren also returns sections nested inside others. The check on the parent's
        // parent keeps those at the top level of the area, so the list compared below is the order
        // the reader sees.
        for (SupervisorSection *section : area->findChildren<SupervisorSection *>()) {
            if (section->parentWidget() && section->parentWidget()->parentWidget() == area)
                titles.append(section->title());
        }
        QCOMPARE(titles,
            (QStringList{"Tiempos de agentes", "Reporte de desbordes", "Evolución del periodo", "Por extensión",
                "Demanda por hora", "Cómo se calculan los indicadores"}));

        // Agent state times: every bucket in the received order, pauses singular and plural.
        QWidget *states = area->findChild<QWidget *>("agentStates");
        SupervisorTable *stateTable = states->findChild<SupervisorTable *>();
        QCOMPARE(stateTable->headers(),
            (QStringList{
                "Agente", "Conectado", "Disponible", "En llamada", "Timbrando", "Trabajo posterior", "Pausa"}));
        QCOMPARE(stateTable->rowCount(), 3);
        // Durations from an hour up drop the seconds and pad the minutes to two digits, as in "2 h
        // 00 min". Shorter ones show minutes and seconds without padding, as in "5 min 0 s".
        QCOMPARE(row(stateTable, 0),
            (QStringList{
                "Ana", "2 h 00 min", "1 h 00 min", "30 min 0 s", "1 min 5 s", "5 min 0 s", "15 min 0 s · 1 pausa"}));
        QCOMPARE(row(stateTable, 1).last(), QStringLiteral("20 min 0 s · 2 pausas"));
        // Hours are not carried over into days, so a long pause reads 27 h, and a count of zero
        // takes the plural.
        QCOMPARE(row(stateTable, 2).last(), QStringLiteral("27 h 46 min · 0 pausas"));
        // One pause group (Luis has no reasons), collapsed at first.
        QList<QWidget *> groups = states->findChildren<QWidget *>("pauseGroup");
        QCOMPARE(groups.size(), 1);
        auto *toggle = groups.first()->findChild<QToolButton *>();
        QCOMPARE(toggle->text(), QStringLiteral("Motivos de pausa · Ana"));
        // labelTexts does not look at parents, so it may list the reasons of a collapsed group.
        // The second half of the condition accepts that as long as the group itself is not
        // visible.
        QVERIFY(!labelTexts(groups.first()).contains("10 min 0 s · 1 vez") || !groups.first()->isVisible());
        toggle->click();
        // Read after the click, with the group expanded. The singular "1 vez" and the plural "2
        // veces" are both covered.
        const QStringList reasons = labelTexts(groups.first());
        QVERIFY(reasons.contains("Almuerzo"));
        QVERIFY(reasons.contains("10 min 0 s · 1 vez"));
        QVERIFY(reasons.contains("5 min 0 s · 2 veces"));
        QVERIFY(
            labelTexts(states).contains("Conectado suma disponible, llamada, timbrado, trabajo posterior y pausa. "
                                        "No incluye desconectado. 3 intervalos cerrados por reinicio del servicio."));

        // Overflows.
        QWidget *overflows = area->findChild<QWidget *>("overflows");
        QCOMPARE(overflows->findChild<QLabel *>("overflowSummary")->text(),
            QStringLiteral("2 en total · 1 devoluciones · 1 a extensión (1 atendidas) · 0 mensaje y colgar"));
        SupervisorTable *overflowTable = overflows->findChild<SupervisorTable *>();
        // The first cell holds the date and is checked apart. This row covers the gaps: no caller
        // number, an action code the page has no wording for, which is shown as received, and no
        // extension, which gives a dash.
        QCOMPARE(row(overflowTable, 0).mid(1),
            (QStringList{"Sin número", "1 min 35 s", "Cola llena", "transfer_x", kDash, "Sin respuesta"}));
        QVERIFY(row(overflowTable, 0).first().contains("10:00"));
        // An unusable date is replaced by a text and the rest of the row is still shown. The
        // extension here belongs to a listed agent, so it appears with the name.
        QCOMPARE(row(overflowTable, 1),
            (QStringList{
                "Fecha no disponible", "3001234567", "30 s", "Espera agotada", "Extensión", "Ana · 201", "Atendida"}));
        QVERIFY(!labelTexts(overflows).contains("No hubo desbordes en este periodo."));

        // Evolution: the series, and the per-period table with the raw keys.
        SupervisorTable *periods = table(area, "periods");
        QCOMPARE(periods->rowCount(), 2);
        QCOMPARE(row(periods, 0), (QStringList{"2026-01-05", "9", "8", "2", "15 s"}));
        // The last two figures are missing for this day and show as dashes, not as zeros that
        // would count as measured.
        QCOMPARE(row(periods, 1), (QStringList{"2026-01-06", "5", "5", kDash, kDash}));

        // Per extension, "Sin asignar" included; the ring cell's colour follows the average alone.
        SupervisorTable *extensions = table(area, "extensions");
        QCOMPARE(extensions->rowCount(), 4);
        QCOMPARE(row(extensions, 0), (QStringList{"Sin asignar", "0", "0:00", kDash, "0.0 %"}));
        QCOMPARE(row(extensions, 1), (QStringList{"Ext. 202", "6", "1:01", kDash, "100.0 %"}));
        // The cell shows a dash and still has the accent colour, so the colour cannot be derived
        // from the text on display.
        QCOMPARE(extensions->color(1, 3), std::optional<ThemeColor>(PBXTheme::accent));
        QCOMPARE(row(extensions, 2), (QStringList{"Ana · 201", "18", "2:11", "15 s", "90.0 %"}));
        // Together with the last row this brackets the limit: 15 s stays in the normal ink and 16
        // s turns to the accent.
        QCOMPARE(extensions->color(2, 3), std::optional<ThemeColor>(PBXTheme::ink));
        QCOMPARE(row(extensions, 3).at(3), QStringLiteral("16 s"));
        QCOMPARE(extensions->color(3, 3), std::optional<ThemeColor>(PBXTheme::accent));

        // The cells can be copied.
        QTableView *tableView = extensions->view();
        // Two model rows are selected, yet the copied text has the headings and one agent. The
        // headings are row 0 of the model, so the data row that text(r, c) calls 0 is row 1 here.
        // Keep that shift in mind when selecting through the view.
        tableView->selectionModel()->select(
            QItemSelection(tableView->model()->index(0, 0), tableView->model()->index(1, 1)),
            QItemSelectionModel::Select);
        QCOMPARE(extensions->selectedText(), QStringLiteral("Agente\tAtendidas\nSin asignar\t0"));
    }

    void reportsPageWithoutSections()
    {
        Rig rig(supervisor);
        QJsonObject answer = reportAnswer();
        // The main report arrives without its series, which must give a note and an empty table
        // instead of an error.
        answer.remove("series");
        rig.server.route("GET", "/api/reports", Reply::json(200, fixture::bytes(answer)));
        rig.server.route("GET", "/api/reports/agent-states", Reply::json(500, QByteArray("{}")));
        rig.server.route("GET", "/api/reports/overflows",
            Reply::json(200,
                fixtures::js("{'from':'a','to':'b','timezone':'America/Bogota','total':0,'callback':0,"
                             "'extension':0,'hangup':0,'answered':0,'rows':[]}")));
        auto view = rig.open(SupervisorPage::reports);
        QWidget *area = view->reportArea();
        // The two reports beside the main one behave differently: the failed one loses its
        // section, while the successful but empty one keeps its section, with an empty table and a
        // sentence that says so.
        QVERIFY(!area->findChild<QWidget *>("agentStates"));
        QWidget *overflows = area->findChild<QWidget *>("overflows");
        QCOMPARE(overflows->findChild<SupervisorTable *>()->rowCount(), 0);
        QVERIFY(labelTexts(overflows).contains("No hubo desbordes en este periodo."));
        QVERIFY(labelTexts(area).contains("No hay llamadas en este periodo."));
        QCOMPARE(table(area, "periods")->rowCount(), 0);
    }

    // 400 characters without a space cannot wrap, and the table is 300 wide. A maximum above zero
    // on the scroll bar shows that the column kept its width and can be scrolled to, rather than
    // being squeezed into the view.
    void wideTablesScrollSideways()
    {
        SupervisorTable table({"Uno", "Dos"});
        table.setRows({SupervisorTable::plain({QString(400, QLatin1Char('x')), "y"})});
        table.resize(300, 200);
        table.show();
        QTest::qWait(20);
        QVERIFY(table.view()->horizontalScrollBar()->maximum() > 0);
    }

    // A live clock or count that ticks to other digits keeps its column as wide as it was, so the columns
    // after it stay still.
    void figuresKeepTheirColumnWidth_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // Many narrow ones give way to wider digits. A column sized to the text of the moment
        // would change its width between the two.
        QTest::newRow("clock") << "1:11"
                               << "0:08";
        QTest::newRow("long clock") << "1:11:11"
                                    << "2:48:09";
        QTest::newRow("count") << "111"
                               << "808";
    }

    void figuresKeepTheirColumnWidth()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        // The application's face, whose digits differ in width.
        QVERIFY(PBXTheme::registerFont());
        // The heading is a single letter, so the figure and not the heading determines the width
        // of the first column. A long heading would hide the change this test looks for.
        SupervisorTable table({"D", "Siguiente"});
        table.setRows({SupervisorTable::plain({before, "x"})});
        const int width = table.view()->columnWidth(0);
        // The same table is filled again, as a live update would do, because the width has to hold
        // across updates of one table.
        table.setRows({SupervisorTable::plain({after, "x"})});
        QCOMPARE(table.view()->columnWidth(0), width);
        // The steady width must come from the sizing and not from padding: the cell's text is
        // still exactly what was set.
        QCOMPARE(table.text(0, 0), after);
    }
};

// The tests create widgets, charts and fonts, which need the application object this macro sets
// up. The class with Q_OBJECT lives in this source file, so its moc output is included below the
// class.
QTEST_MAIN(TestReportPages)
#include "tst_reportpages.moc"
