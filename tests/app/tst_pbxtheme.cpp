/*
 * Checks the theme through its public calls: colour tokens in both schemes, which scheme is in
 * effect, the text scale read from the settings, and the fonts, palette and signals that follow
 * from them. Functions ending in _data supply rows, and the test of the same name runs once per
 * row. The scheme, the motion flag and the settings are shared by the whole process, so every test
 * relies on the previous one having been undone, mostly by cleanup().
 */
#include "app/pbxtheme.h"

#include <QApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace tarnel;

// Lets a test row carry a pointer to a token, so that the stored token itself is resolved and not
// a copy.
Q_DECLARE_METATYPE(const ThemeColor *)

class TestPBXTheme : public QObject {
    Q_OBJECT
private:
    // Must outlive every settings access: the directory is deleted together with the test object.
    QTemporaryDir m_settingsDir;

    // An invalid value stands for "no entry": the key is removed, so the theme meets a missing key
    // and not an empty one.
    void storeScale(const QVariant &value)
    {
        if (value.isValid())
            QSettings().setValue(QStringLiteral("pbxTextScale"), value);
        else
            QSettings().remove(QStringLiteral("pbxTextScale"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before the first QSettings object, since a path change does not reach
        // objects that already exist. Both formats are redirected so that the user's own settings
        // stay untouched.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    }

    // Runs after each test and each data row, also after a failed one. It leaves no stored scale,
    // no forced scheme and a light desktop, the state from which forcedSchemeWinsOverTheDesktop()
    // counts its signals.
    void cleanup()
    {
        storeScale(QVariant());
        PBXTheme::setColorScheme(std::nullopt);
        PBXTheme::setDesktopScheme(ColorScheme::light);
    }

    // The columns are dark, then light, the reverse of the argument order of PBXTheme::token().
    // The u suffix matters: a row value must have exactly the column's type.
    void tokens_data()
    {
        QTest::addColumn<const ThemeColor *>("token");
        QTest::addColumn<uint>("dark");
        QTest::addColumn<uint>("light");
        QTest::newRow("background") << &PBXTheme::background << 0x111111u << 0xFAFAFAu;
        QTest::newRow("ink") << &PBXTheme::ink << 0xF0F0F0u << 0x141414u;
        QTest::newRow("muted") << &PBXTheme::muted << 0x8C8C8Cu << 0x767676u;
        QTest::newRow("dim") << &PBXTheme::dim << 0x4D4D4Du << 0xB3B3B3u;
        QTest::newRow("line") << &PBXTheme::line << 0x262626u << 0xE6E6E6u;
        QTest::newRow("soft") << &PBXTheme::soft << 0x1A1A1Au << 0xF1F1F1u;
        QTest::newRow("accent") << &PBXTheme::accent << 0xF0733Au << 0xC2410Cu;
        QTest::newRow("ok") << &PBXTheme::ok << 0x3ECF7Au << 0x1A7F4Bu;
        QTest::newRow("warn") << &PBXTheme::warn << 0xE3A53Au << 0xB7791Fu;
        QTest::newRow("info") << &PBXTheme::info << 0x8FB0F0u << 0x3457A6u;
        QTest::newRow("accentBG") << &PBXTheme::accentBG << 0x2E1C14u << 0xFDE8DDu;
        QTest::newRow("okBG") << &PBXTheme::okBG << 0x15291Eu << 0xE3F4EAu;
        QTest::newRow("warnBG") << &PBXTheme::warnBG << 0x2B2416u << 0xFBF0D9u;
        QTest::newRow("infoBG") << &PBXTheme::infoBG << 0x161F2Fu << 0xE6EDF8u;
        QTest::newRow("dimBG") << &PBXTheme::dimBG << 0x1E1E1Eu << 0xEFEFEFu;
        QTest::newRow("card") << &PBXTheme::card << 0x171717u << 0xFFFFFFu;
    }

    void tokens()
    {
        QFETCH(const ThemeColor *, token);
        QFETCH(uint, dark);
        QFETCH(uint, light);
        // QColor built from a QRgb ignores the alpha byte and is opaque, so 0x111111 needs no
        // leading FF.
        QCOMPARE(token->resolve(ColorScheme::dark), QColor(QRgb(dark)));
        QCOMPARE(token->resolve(ColorScheme::light), QColor(QRgb(light)));
        QCOMPARE(token->resolve(ColorScheme::dark).alphaF(), 1.0f);

        // The same stored token follows every switch of the appearance.
        PBXTheme::setColorScheme(ColorScheme::dark);
        QCOMPARE(token->resolve(), QColor(QRgb(dark)));
        PBXTheme::setColorScheme(ColorScheme::light);
        QCOMPARE(token->resolve(), QColor(QRgb(light)));
    }

    void tokenArgumentsAreLightThenDark()
    {
        const ThemeColor colour = PBXTheme::token(0x102030, 0x405060);
        QCOMPARE(colour.resolve(ColorScheme::light), QColor(0x10, 0x20, 0x30));
        QCOMPARE(colour.resolve(ColorScheme::dark), QColor(0x40, 0x50, 0x60));
        // Half of 255 is 127.5 and 128 is expected, so cutting off the fraction would fail here.
        QCOMPARE(colour.resolve(ColorScheme::dark, 0.5).alpha(), 128);
    }

    void aliasesAreTheTokensThemselves()
    {
        // Compares addresses: a second token with equal colours would not pass.
        QCOMPARE(&Color::vesk, &PBXTheme::accent);
        QCOMPARE(&Color::canvas, &PBXTheme::background);
    }

    void appearanceChoiceSchemes()
    {
        QCOMPARE(colorScheme(AppearanceChoice::light), std::optional(ColorScheme::light));
        QCOMPARE(colorScheme(AppearanceChoice::dark), std::optional(ColorScheme::dark));
        QCOMPARE(colorScheme(AppearanceChoice::system), std::nullopt);
    }

    void forcedSchemeWinsOverTheDesktop()
    {
        QSignalSpy changed(PBXTheme::instance(), &PBXTheme::appearanceChanged);
        PBXTheme::setDesktopScheme(ColorScheme::dark);
        QCOMPARE(PBXTheme::scheme(), ColorScheme::dark);
        // Counts are cumulative, and are read straight after each call, so the signal has to be
        // emitted before the setter returns.
        QCOMPARE(changed.size(), 1);

        PBXTheme::setColorScheme(ColorScheme::light);
        QCOMPARE(PBXTheme::scheme(), ColorScheme::light);
        QCOMPARE(changed.size(), 2);

        // While forced, the desktop's changes do not show.
        PBXTheme::setDesktopScheme(ColorScheme::light);
        // Leaves the desktop dark under the forced light scheme, so that releasing it below is a
        // visible change and brings the third signal.
        PBXTheme::setDesktopScheme(ColorScheme::dark);
        QCOMPARE(PBXTheme::scheme(), ColorScheme::light);
        QCOMPARE(changed.size(), 2);

        // "system": back to following the desktop.
        PBXTheme::setColorScheme(colorScheme(AppearanceChoice::system));
        QCOMPARE(PBXTheme::scheme(), ColorScheme::dark);
        QCOMPARE(changed.size(), 3);
        QCOMPARE(PBXTheme::accent.resolve(), QColor(QRgb(0xF0733A)));
    }

    // Both bounds, 0.9 and 1.5, are accepted. Anything outside falls back to 1.0 and not to the
    // nearer bound: 1.6 gives 1.0, not 1.5.
    void textScale_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("scale");
        QTest::newRow("absent") << QVariant() << 1.0;
        QTest::newRow("zero") << QVariant(0.0) << 1.0;
        QTest::newRow("lower bound") << QVariant(0.9) << 0.9;
        QTest::newRow("upper bound") << QVariant(1.5) << 1.5;
        QTest::newRow("1.12") << QVariant(1.12) << 1.12;
        QTest::newRow("1.4") << QVariant(1.4) << 1.4;
        QTest::newRow("just below") << QVariant(0.89) << 1.0;
        QTest::newRow("just above") << QVariant(1.51) << 1.0;
        QTest::newRow("1.6 is not clamped") << QVariant(1.6) << 1.0;
        QTest::newRow("negative") << QVariant(-1.2) << 1.0;
        // NaN is neither below 0.9 nor above 1.5, so a check for those two cases alone would let
        // it through.
        QTest::newRow("NaN") << QVariant(std::numeric_limits<double>::quiet_NaN()) << 1.0;
        QTest::newRow("text") << QVariant(QStringLiteral("large")) << 1.0;
        // Ini files keep numbers as text, so a scale saved by an earlier run can come back as a
        // string.
        QTest::newRow("stored as text") << QVariant(QStringLiteral("1.25")) << 1.25;
    }

    void textScale()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, scale);
        // The same value is tried twice, passed in directly and then read back from the settings.
        QCOMPARE(PBXTheme::textScale(stored), scale);
        storeScale(stored);
        QCOMPARE(PBXTheme::textScale(), scale);
    }

    // The expected pixels are size times accepted scale: 15 at 1.12 gives 16.8, while 2.0 is out
    // of range and leaves 12 at 12.
    void fontFollowsTheScale_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<qreal>("size");
        QTest::addColumn<int>("weight");
        QTest::addColumn<qreal>("pixels");
        QTest::newRow("absent, 13") << QVariant() << qreal(13) << int(QFont::Normal) << qreal(13);
        QTest::newRow("1.12, 15 semibold") << QVariant(1.12) << qreal(15) << int(QFont::DemiBold) << qreal(16.8);
        QTest::newRow("out of range, 12 bold") << QVariant(2.0) << qreal(12) << int(QFont::Bold) << qreal(12);
        QTest::newRow("1.4, 10 light") << QVariant(1.4) << qreal(10) << int(QFont::Light) << qreal(14);
    }

    void fontFollowsTheScale()
    {
        QFETCH(QVariant, stored);
        QFETCH(qreal, size);
        QFETCH(int, weight);
        QFETCH(qreal, pixels);
        storeScale(stored);
        // For 16.8 pixels the font holds 12.6 points, and 12.6 * 4 / 3 is 16.8 again; comparing
        // qreal values with QCOMPARE tolerates the rounding.
        const QFont font = PBXTheme::font(size, QFont::Weight(weight));
        // A design point is a device-independent pixel: 3/4 of a Qt point.
        QCOMPARE(font.pointSizeF() * 4 / 3, pixels);
        QCOMPARE(font.weight(), QFont::Weight(weight));
        QCOMPARE(font.style(), QFont::StyleNormal);
    }

    void bundledFont()
    {
        if (!PBXTheme::registerFont())
            QSKIP("The Figtree font is not installed in this build (scripts/setup.sh)");
        QVERIFY(PBXTheme::fontRegistered());
        const QFont font = PBXTheme::font(14, QFont::DemiBold);
        QCOMPARE(font.families(), QStringList{QStringLiteral("Figtree")});
        // families() only repeats what was asked for; QFontInfo reports the font actually matched,
        // which exposes a silent substitute.
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("Figtree"));
        QCOMPARE(QFontInfo(PBXTheme::font(14, QFont::Bold)).weight(), int(QFont::Bold));
        // Registering again is harmless.
        QVERIFY(PBXTheme::registerFont());
    }

    void paletteFromTokens()
    {
        const QPalette dark = PBXTheme::palette(ColorScheme::dark);
        QCOMPARE(dark.color(QPalette::Window), PBXTheme::background.resolve(ColorScheme::dark));
        QCOMPARE(dark.color(QPalette::WindowText), PBXTheme::ink.resolve(ColorScheme::dark));
        QCOMPARE(dark.color(QPalette::Highlight), Color::vesk.resolve(ColorScheme::dark));
        const QPalette light = PBXTheme::palette(ColorScheme::light);
        // A literal value, so the palette is also checked independently of the tokens.
        QCOMPARE(light.color(QPalette::Window), QColor(QRgb(0xFAFAFA)));
    }

    void reduceMotionSignal()
    {
        QSignalSpy changed(PBXTheme::instance(), &PBXTheme::reduceMotionChanged);
        PBXTheme::setReduceMotion(true);
        // Setting the same value again must stay silent: three calls, two signals.
        PBXTheme::setReduceMotion(true);
        // Also restores the shared flag, which cleanup() does not touch.
        PBXTheme::setReduceMotion(false);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(changed.at(0).at(0).toBool(), true);
        QVERIFY(!PBXTheme::reduceMotion());
    }
};

QTEST_MAIN(TestPBXTheme)
#include "tst_pbxtheme.moc"
