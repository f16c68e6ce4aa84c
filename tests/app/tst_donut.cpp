/*
 * Checks the ring chart on two levels: the arithmetic that turns amounts into arcs, and the pixels
 * and animation of the widget that draws them. Arcs are pairs of start and end, as fractions of a
 * full turn clockwise from 12 o'clock. The drawing tests show a chart, grab it and sample colours
 * on the ring; the last one reads the arcs on display while segments change.
 */
#include "app/donutchart.h"

#include <QTest>

#include <cmath>
#include <numbers>

using namespace tarnel;

using Amounts = QList<double>;
using Arcs = QList<QPair<double, double>>;

class TestDonut : public QObject {
    Q_OBJECT
private:
    // The colour on the ring (radius 52 around the centre) at a clock angle in degrees (0 = 12 o'clock).
    static QColor ringColour(Donut &donut, double clockDegrees)
    {
        const QImage image = donut.grab().toImage();
        // A grabbed image is in device pixels while frameRect() is in logical ones, so the point
        // is multiplied by the ratio before the lookup.
        const qreal dpr = image.devicePixelRatio();
        const QPointF centre = donut.frameRect().center();
        const double radians = clockDegrees * std::numbers::pi / 180;
        // Sine goes to x and cosine is subtracted from y, which grows downwards: 90 degrees gives
        // 52 to the right of the centre, 3 o'clock.
        const QPointF point(centre.x() + 52 * std::sin(radians), centre.y() - 52 * std::cos(radians));
        return image.pixelColor(QPoint(int(point.x() * dpr), int(point.y() * dpr)));
    }

private Q_SLOTS:
    // The forced scheme is global and would otherwise reach later tests.
    void cleanup() { PBXTheme::setColorScheme(std::nullopt); }

    void arcs_data()
    {
        QTest::addColumn<Amounts>("amounts");
        QTest::addColumn<Arcs>("arcs");
        // Each arc starts where the one before ends, and its length is amount over total: 3 of 4
        // ends at 0.75.
        QTest::newRow("three quarters and a quarter") << Amounts{3, 1} << Arcs{{0, 0.75}, {0.75, 1}};
        QTest::newRow("equal halves") << Amounts{1, 1} << Arcs{{0, 0.5}, {0.5, 1}};
        QTest::newRow("one segment is the whole ring") << Amounts{5} << Arcs{{0, 1}};
        // The empty arc stays in the list, so arcs and segments keep the same indexes.
        QTest::newRow("a zero amount is an empty arc") << Amounts{2, 0, 2} << Arcs{{0, 0.5}, {0.5, 0.5}, {0.5, 1}};
        QTest::newRow("no segments") << Amounts{} << Arcs{};
        QTest::newRow("all zero") << Amounts{0, 0} << Arcs{};
        // The total is 1 − 3 = −2. Like a total of zero, it gives no arcs instead of a division.
        QTest::newRow("negative total") << Amounts{1, -3} << Arcs{};
    }

    void arcs()
    {
        QFETCH(Amounts, amounts);
        QFETCH(Arcs, arcs);
        QCOMPARE(Donut::arcs(amounts), arcs);
    }

    void defaultsAndFrame()
    {
        Donut donut;
        QCOMPARE(donut.chartSize(), 104.0);
        QCOMPARE(donut.thickness(), 11.0);
        // The ring straddles the 104 circle: 115 across outside, so the widget holds the overhang.
        QCOMPARE(donut.size(), QSize(115, 115));
        // Half of the thickness, 5.5, lies outside the circle on each side, which moves the frame
        // in by that much.
        QCOMPARE(donut.frameRect(), QRectF(5.5, 5.5, 104, 104));
    }

    void segmentsRunClockwiseFromTwelve()
    {
        // Set before the colours are drawn or resolved, so both use the same scheme.
        PBXTheme::setColorScheme(ColorScheme::light);
        Donut donut({{3, PBXTheme::ok}, {1, PBXTheme::warn}});
        donut.show();
        const QColor ok = PBXTheme::ok.resolve();
        const QColor warn = PBXTheme::warn.resolve();
        QCOMPARE(ringColour(donut, 10), ok);
        QCOMPARE(ringColour(donut, 90), ok); // 3 o'clock
        QCOMPARE(ringColour(donut, 180), ok); // 6 o'clock
        // The boundary is at 0.75 × 360 = 270 degrees. Sampling at 260 and 280 keeps clear of the
        // blended pixels at the edge.
        QCOMPARE(ringColour(donut, 260), ok);
        QCOMPARE(ringColour(donut, 280), warn); // between 9 and 12 o'clock
        QCOMPARE(ringColour(donut, 350), warn);
    }

    void emptyChartShowsTheBackgroundRing_data()
    {
        QTest::addColumn<Amounts>("amounts");
        QTest::newRow("no segments") << Amounts{};
        QTest::newRow("zero amounts") << Amounts{0, 0};
    }

    void emptyChartShowsTheBackgroundRing()
    {
        QFETCH(Amounts, amounts);
        QList<Donut::Segment> segments;
        for (const double amount : amounts)
            segments.append({amount, PBXTheme::ok});
        Donut donut(segments);
        donut.show();
        for (const double angle : {0.0, 90.0, 200.0, 315.0})
            QCOMPARE(ringColour(donut, angle), PBXTheme::line.resolve());
    }

    void changedTotalAnimatesSameTotalJumps()
    {
        Donut donut({{1, PBXTheme::ok}, {1, PBXTheme::warn}});
        donut.show();
        // Same total: the boundary jumps from 6 to 12 o'clock.
        donut.setSegments({{2, PBXTheme::ok}, {0, PBXTheme::warn}});
        // Both totals are 2, so the final arcs are there at once; the zero segment sits at the end
        // as an empty arc.
        QCOMPARE(donut.shownArcs(), (Arcs{{0, 1}, {1, 1}}));

        // A new total: the boundary moves from 6 o'clock towards 3 o'clock under the spring.
        donut.setSegments({{1, PBXTheme::ok}, {1, PBXTheme::warn}});
        // The total goes from 2 to 4, which starts the spring; the call above kept it at 2 and so
        // put the boundary straight at 0.5.
        donut.setSegments({{1, PBXTheme::ok}, {3, PBXTheme::warn}});
        const double boundary = donut.shownArcs().at(0).second;
        // Read right after the change, the boundary may not have moved yet, but it must not be at
        // 0.25 already.
        QVERIFY2(boundary > 0.25 && boundary <= 0.5, qPrintable(QString::number(boundary)));
        QTRY_COMPARE(donut.shownArcs(), (Arcs{{0, 0.25}, {0.25, 1}}));
    }
};

QTEST_MAIN(TestDonut)
#include "tst_donut.moc"
