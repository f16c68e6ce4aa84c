/*
 * Checks the brand side of the sign-in screen: a headline typed out letter by letter, a row of
 * moving bars and a card naming the company instances. The headline text and the bar heights are
 * computed from an elapsed time, so they are tested with chosen times and no waiting. The
 * remaining cases build a panel and check when its clocks run, what assistive technology reads and
 * that the colour scheme leaves it unchanged. Reduced motion and the colour scheme are shared
 * theme settings, so they are restored after each test.
 */
#include "app/loginbrandpanel.h"
#include "app/pbxtheme.h"
#include "models/pbxinstance.h"

#include <QLabel>
#include <QTest>

#include <cmath>

using namespace tarnel;

namespace {

// Builds the expected headline: the first `count` characters, followed by the block cursor while
// it is still showing.
QString typed(int count, bool cursor)
{
    return LoginBrandPanel::hero.left(count) + (cursor ? QString(LoginBrandPanel::blockCursor) : QString());
}

} // namespace

class TestLoginBrandPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this after each test and each data row, also after a failure, so a changed
    // theme setting cannot leak into the next one.
    void cleanup()
    {
        PBXTheme::setReduceMotion(false);
        PBXTheme::setColorScheme(std::nullopt);
    }

    void hero()
    {
        QCOMPARE(LoginBrandPanel::hero.size(), 36);
        // One byte more than there are characters: one of them lies outside ASCII. Typing counts
        // characters, not bytes.
        QCOMPARE(LoginBrandPanel::hero.toUtf8().size(), 37);
        QCOMPARE(QString(LoginBrandPanel::blockCursor), QStringLiteral("▍"));
    }

    void headlineAt_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<QString>("text");
        QTest::newRow("before typing starts") << 0.2 << false << typed(0, true);
        // Typing starts at 0.5 s and adds a character every 0.038 s, so the first one appears at
        // 0.538 s.
        QTest::newRow("0.52 s: the cursor alone") << 0.52 << false << typed(0, true);
        QTest::newRow("0.56 s: T") << 0.56 << false << typed(1, true);
        // The extra millisecond keeps the time clear of the tenth step, where rounding could yield
        // nine.
        QTest::newRow("ten characters") << 0.5 + 10 * 0.038 + 0.001 << false << typed(10, true);
        // 0.5 + 36 × 0.038 = 1.868: the last character is due at that very moment, and a
        // millisecond earlier only 35 are shown.
        QTest::newRow("last character at 1.868 s") << 1.868 << false << typed(36, true);
        QTest::newRow("one short of the end") << 1.867 << false << typed(35, true);
        QTest::newRow("cursor lingers") << 3.0 << false << typed(36, true);
        // The cursor stays 1.2 s after the last character: 1.868 + 1.2 = 3.068.
        QTest::newRow("cursor gone after 3.068 s") << 3.07 << false << typed(36, false);
        QTest::newRow("long after") << 600.0 << false << typed(36, false);
        // Under reduced motion the whole text is there from the start, but the cursor leaves at
        // the same moment as otherwise.
        QTest::newRow("reduce motion, first drawing") << 0.0 << true << typed(36, true);
        QTest::newRow("reduce motion, within 3.068 s") << 3.06 << true << typed(36, true);
        QTest::newRow("reduce motion, after 3.068 s") << 3.07 << true << typed(36, false);
    }

    void headlineAt()
    {
        QFETCH(double, seconds);
        QFETCH(bool, reduceMotion);
        QFETCH(QString, text);
        QCOMPARE(LoginBrandPanel::headlineAt(seconds, reduceMotion), text);
    }

    void barHeight_data()
    {
        QTest::addColumn<double>("ms");
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("height");
        // At time 0 the height depends on the index alone. The sine's magnitude is scaled to
        // between 0.18 and 1 of 44, so a bar never falls below 7.92.
        for (int i : {0, 1, 3, 27})
            QTest::addRow("still, bar %d", i) << 0.0 << i << (std::abs(std::sin(i * 0.9)) * 0.82 + 0.18) * 44;
        QTest::newRow("lowest") << 0.0 << 0 << 7.92;
        // sin(π/2) = 1: the full 44.
        QTest::newRow("highest") << 700 * M_PI / 2 << 0 << 44.0;
        // 1400 / 700 = 2 from the clock plus 2 × 0.9 = 1.8 from the index.
        QTest::newRow("clock and index") << 1400.0 << 2 << (std::abs(std::sin(2 + 1.8)) * 0.82 + 0.18) * 44;
    }

    void barHeight()
    {
        QFETCH(double, ms);
        QFETCH(int, index);
        QFETCH(double, height);
        QVERIFY(qAbs(LoginBrandPanel::barHeight(ms, index) - height) < 1e-9);
    }

    void accentBars()
    {
        QList<int> accent;
        for (int i = 0; i < LoginBrandPanel::barCount; ++i)
            if (LoginBrandPanel::isAccentBar(i))
                accent << i;
        // Every seventh bar, counted from index 3.
        QCOMPARE(accent, (QList<int>{3, 10, 17, 24}));
    }

    void reduceMotionHoldsEverythingStill()
    {
        // Set before the panel is built, so that its first showing is already still.
        PBXTheme::setReduceMotion(true);
        LoginBrandPanel panel;
        panel.resize(470, 800);
        panel.show();
        QVERIFY(!panel.barsTicking());
        QVERIFY(!panel.headlineTicking());
        const QList<double> heights = panel.barHeightsShown();
        QCOMPARE(heights.size(), 28);
        for (int i = 0; i < heights.size(); ++i)
            QCOMPARE(heights[i], LoginBrandPanel::barHeight(0, i));
        // Only the beginning is compared, because the cursor still follows the text at this point.
        QVERIFY(panel.headlineShown().startsWith(LoginBrandPanel::hero));

        // Lifting the setting starts the bars on a panel already on screen, without showing it
        // again.
        PBXTheme::setReduceMotion(false);
        QVERIFY(panel.barsTicking());
    }

    void clocksRunOnlyWhileShown()
    {
        LoginBrandPanel panel;
        panel.resize(470, 800);
        QVERIFY(!panel.barsTicking());
        QVERIFY(!panel.headlineTicking());
        // -1 means never shown; the first showing sets the epoch from which the typing is timed.
        QCOMPARE(panel.epoch(), -1);
        panel.show();
        QVERIFY(panel.epoch() > 0);
        QVERIFY(panel.barsTicking());
        QVERIFY(panel.headlineTicking());
        // Typing begins from nothing but the cursor.
        QVERIFY(panel.headlineShown().size() < LoginBrandPanel::hero.size());
        panel.hide();
        QVERIFY(!panel.barsTicking());
        QVERIFY(!panel.headlineTicking());
        // The epoch stays with the panel: showing it again does not restart the typing.
        const qint64 epoch = panel.epoch();
        panel.show();
        QCOMPARE(panel.epoch(), epoch);
    }

    void headlineReadsWhole()
    {
        LoginBrandPanel panel;
        panel.show();
        bool found = false;
        for (const QLabel *label : panel.findChildren<QLabel *>())
            if (label->accessibleName() == LoginBrandPanel::hero)
                found = label->text() != LoginBrandPanel::hero; // still being typed, read whole
        QVERIFY(found);
    }

    // The company card names the two instances this build offers, as the instance picker does.
    void companyCardNamesThisBuildsInstances()
    {
        LoginBrandPanel panel;
        const QString first = PBXInstance(PBXInstance::brisolda).title();
        const QString second = PBXInstance(PBXInstance::kelvast).title();
        // Empty titles on both sides would let the comparison below succeed without naming
        // anything.
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        QStringList cards;
        for (const QWidget *widget : panel.findChildren<QWidget *>()) {
            if (widget->accessibleName().startsWith(QStringLiteral("Tu empresa: ")))
                cards << widget->accessibleName();
        }
        QCOMPARE(cards,
            QStringList{
                QStringLiteral("Tu empresa: %1 o %2: tu cuenta abre tus menús y formularios.").arg(first, second)});
        bool shown = false;
        // The prefix "Tu empresa: " is 12 characters long; the rest of the accessible name must
        // also be readable in a label.
        for (const QLabel *label : panel.findChildren<QLabel *>())
            shown = shown || label->text() == cards.first().mid(12);
        QVERIFY(shown);
    }

    void looksTheSameInLightAndDark()
    {
        // Still, so that two drawings made one after the other are the same picture.
        PBXTheme::setReduceMotion(true);
        LoginBrandPanel panel;
        panel.resize(470, 760);
        panel.show();
        // The scheme changes while the panel is on screen, so any colour that followed it would
        // show up in the second picture.
        PBXTheme::setColorScheme(ColorScheme::light);
        const QImage light = panel.grab().toImage();
        PBXTheme::setColorScheme(ColorScheme::dark);
        const QImage dark = panel.grab().toImage();
        QCOMPARE(light, dark);
    }
};

QTEST_MAIN(TestLoginBrandPanel)
#include "tst_loginbrandpanel.moc"
