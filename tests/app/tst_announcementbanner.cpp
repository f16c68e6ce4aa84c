/*
 * Checks the announcement strip first as arithmetic, then as a live widget. The static offset
 * function is fed seconds and a text width. The widget tests then follow one chain: the text gives
 * a width, that width against the track decides whether the strip scrolls, and scrolling decides
 * whether its clock ticks. The offset is worked out from the start time taken when the text was
 * set, so tests ask for it at chosen moments instead of waiting. Reduced motion is shared by the
 * whole process and is put back after each test.
 */
#include "app/announcementbanner.h"
#include "app/pbxtheme.h"
#include "models/pbxannouncement.h"
#include "platform/pbxclient.h"

#include <QDateTime>
#include <QTest>

#include <memory>

using namespace tarnel;

class TestAnnouncementBanner : public QObject {
    Q_OBJECT
private:
    // A shown banner whose track is `extra` points wider than its text (negative: narrower).
    static std::unique_ptr<AnnouncementBanner> bannerWithRoom(const QString &text, double extra)
    {
        auto banner = std::make_unique<AnnouncementBanner>();
        // The text must go in before the width is worked out, because textWidth() measures it.
        // With extra = -300 the track ends up about 300 points narrower than the text; int() can
        // take off a fraction of a point more.
        banner->setText(text);
        // The track is the strip less the padding (16 each side) and the icon with its spacing (26).
        const int width = int(banner->textWidth() + extra) + 16 + 26 + 16;
        banner->resize(width, 36);
        banner->show();
        return banner;
    }

    static QString longText()
    {
        // Three copies make the text wide enough to leave a track above zero after 300 points are
        // taken away.
        return QStringLiteral("Mantenimiento programado de la plataforma esta noche").repeated(3);
    }

private Q_SLOTS:
    // QTest runs this after each test, also after a failed check has left the test early, so a
    // reduced motion setting cannot leak into the next one.
    void cleanup() { PBXTheme::setReduceMotion(false); }

    void scrollOffset_data()
    {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<double>("textWidth");
        QTest::addColumn<double>("offset");
        QTest::newRow("start") << 0.0 << 800.0 << 0.0;
        QTest::newRow("one second: 60 points") << 1.0 << 800.0 << 60.0;
        QTest::newRow("ten seconds") << 10.0 << 800.0 << 600.0;
        // One period is (800 + 56) / 60 s: the picture is back where it began.
        QTest::newRow("one period") << (800.0 + 56.0) / 60.0 << 800.0 << 0.0;
        // 15 s make 900 points; one period of 856 is taken off, which leaves 44.
        QTest::newRow("past one period") << 15.0 << 800.0 << 900.0 - 856.0;
        QTest::newRow("short text wraps sooner") << 10.0 << 300.0 << 600.0 - 356.0;
        // A start time that lies ahead of the clock gives 0, not a negative offset.
        QTest::newRow("clock before the start") << -3.0 << 800.0 << 0.0;
    }

    void scrollOffset()
    {
        QFETCH(double, elapsed);
        QFETCH(double, textWidth);
        QFETCH(double, offset);
        const double r = AnnouncementBanner::scrollOffset(elapsed, textWidth);
        // A full period may land just under the period instead of at 0.
        const double period = textWidth + AnnouncementBanner::gap;
        QVERIFY2(qAbs(r - offset) < 1e-6 || qAbs(r - period - offset) < 1e-6, qPrintable(QString::number(r)));
        // The second alternative above would also let through an offset that was not wrapped, such
        // as 900 for 15 s; this bound rejects it.
        QVERIFY(r >= 0 && r < period);
    }

    void emptyTextDrawsNothing()
    {
        // The column is declared before the banner so that it is destroyed after it. The other way
        // round, the parent would delete a child that lives on the stack.
        QWidget column;
        AnnouncementBanner banner(&column);
        column.show();
        QVERIFY(!banner.isVisible());
        banner.setText(QStringLiteral("Hola"));
        QVERIFY(banner.isVisible());
        QCOMPARE(banner.height(), 36);
        banner.setText(QString());
        QVERIFY(!banner.isVisible());
        QVERIFY(!banner.isTicking());
    }

    void fittingTextStandsStill()
    {
        const auto banner = bannerWithRoom(QStringLiteral("Reunión general a las 3 p. m."), 200);
        QTRY_VERIFY(banner->trackWidth() > banner->textWidth());
        QVERIFY(!banner->scrolls());
        QVERIFY(!banner->isTicking());
        // Five seconds of scrolling would be 300 points of travel, so 0 shows that time has no
        // effect on text that fits.
        QCOMPARE(banner->offsetAt(banner->startMsecs() + 5000), 0.0);
    }

    void wideTextScrollsAtSixtyPointsASecond()
    {
        const auto banner = bannerWithRoom(longText(), -300);
        QTRY_VERIFY(banner->trackWidth() > 0);
        QVERIFY(banner->textWidth() > banner->trackWidth());
        QVERIFY(banner->scrolls());
        QVERIFY(banner->isTicking());
        const qint64 start = banner->startMsecs();
        QCOMPARE(banner->offsetAt(start + 1000), 60.0);
        const double period = (banner->textWidth() + 56) / 60 * 1000;
        // The cast drops the fraction and the added millisecond steps just past the period. For a
        // width of 800 that is 14267 ms, or 856.02 points, which wraps to 0.02.
        QVERIFY(banner->offsetAt(start + qint64(period) + 1) < 1.0);
    }

    void reduceMotionHoldsStill()
    {
        const auto banner = bannerWithRoom(longText(), -300);
        QTRY_VERIFY(banner->isTicking());
        PBXTheme::setReduceMotion(true);
        QVERIFY(!banner->scrolls());
        // Checked without waiting: the running banner has to react to the setting itself, with no
        // new text or resize.
        QVERIFY(!banner->isTicking());
        QCOMPARE(banner->offsetAt(banner->startMsecs() + 3000), 0.0);
        // The whole text stays available though it is cut at the track's edge.
        QCOMPARE(banner->toolTip(), longText());
        PBXTheme::setReduceMotion(false);
        QVERIFY(banner->isTicking());
    }

    void hiddenBannerStopsItsClock()
    {
        QWidget column;
        column.resize(400, 36);
        AnnouncementBanner banner(&column);
        banner.setText(longText());
        banner.resize(400, 36);
        column.show();
        QTRY_VERIFY(banner.isTicking());
        // The parent is hidden, not the banner, so the clock has to follow the visibility the
        // banner inherits.
        column.hide();
        QVERIFY(!banner.isTicking());
        column.show();
        QVERIFY(banner.isTicking());
    }

    void newTextRestartsTheScroll()
    {
        const auto banner = bannerWithRoom(longText(), -300);
        const qint64 first = banner->startMsecs();
        // Lets the clock move on first; a restart within the same millisecond would give an equal
        // start time and the later comparison could not see it.
        QTRY_VERIFY(QDateTime::currentMSecsSinceEpoch() > first + 5);
        banner->setText(longText());
        QCOMPARE(banner->startMsecs(), first); // the same text across redraws changes nothing
        banner->setText(longText() + QStringLiteral("!"));
        QVERIFY(banner->startMsecs() > first);
        QVERIFY(banner->startMsecs() <= QDateTime::currentMSecsSinceEpoch());
    }

    void narrowingKeepsThePhase()
    {
        const auto banner = bannerWithRoom(QStringLiteral("Nuevo horario de atención desde el lunes"), 100);
        QTRY_VERIFY(banner->trackWidth() > 0);
        QVERIFY(!banner->scrolls());
        const qint64 start = banner->startMsecs();
        // 58 is the padding and icon again (16 + 26 + 16), so the track becomes half the text's
        // width: a text of 240 gets a strip of 178 and a track of 120.
        banner->resize(int(banner->textWidth()) / 2 + 58, 36);
        QTRY_VERIFY(banner->scrolls());
        QCOMPARE(banner->startMsecs(), start);
        // The phase comes from the time since the text was set, not from when scrolling began.
        QCOMPARE(banner->offsetAt(start + 2000), 120.0);
    }

    void accessibleLabelAndTooltip()
    {
        AnnouncementBanner banner;
        banner.setText(QStringLiteral("A   •   B"));
        QCOMPARE(banner.accessibleName(), QStringLiteral("Anuncio: A   •   B"));
        QCOMPARE(banner.toolTip(), QStringLiteral("A   •   B"));
    }

    void followsTheClientsAnnouncements()
    {
        PBXClient client;
        QWidget column;
        AnnouncementBanner banner(client, &column);
        column.show();
        QVERIFY(!banner.isVisible());
        // Each text is trimmed, the blank third one is left out and the rest are joined with a
        // bullet. The result is checked at once, so the banner has to follow the change without a
        // turn of the event loop.
        client.announcements.set({{QStringLiteral("1"), QStringLiteral("  A \n")},
            {QStringLiteral("2"), QStringLiteral("B")}, {QStringLiteral("3"), QStringLiteral("   ")}});
        QCOMPARE(banner.text(), QStringLiteral("A   •   B"));
        QVERIFY(banner.isVisible());
        client.announcements.set({});
        QVERIFY(banner.text().isEmpty());
        QVERIFY(!banner.isVisible());
    }
};

QTEST_MAIN(TestAnnouncementBanner)
#include "tst_announcementbanner.moc"
