/*
 * Checks that a label drawn from a kept picture looks exactly like one drawn from scratch, and
 * that line breaking, shortening, selection and line spacing land where the font metrics say. The
 * picture comparison goes through make, which builds a small label, worn, which repaints it on
 * screen, and fresh, which draws the same state in a new window as the reference. The layout tests
 * measure heights, or render labels into images and look for inked or differing pixels. The colour
 * scheme is shared by the whole process, so the test that switches it hands it back at its end.
 */
#include "app/themedlabel.h"

#include "app/wrappedlines.h"

#include <QGraphicsOpacityEffect>
#include <QHelpEvent>
#include <QRegularExpression>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

using namespace tarnel;

// A label redrawn unchanged keeps a picture of its text; what it shows must never differ from a label drawn afresh.
class TestThemedLabel : public QObject {
    Q_OBJECT
private:
    using Setup = std::function<void(ThemedLabel &)>;

    static ThemedLabel *make(QWidget *parent, const Setup &setup)
    {
        auto *label = new ThemedLabel(QStringLiteral("Registrada · 1001"), 13, QFont::Medium, PBXTheme::ok, parent);
        label->setGeometry(10, 10, 150, 40);
        setup(*label);
        return label;
    }

    // Several repaints on screen, so that the label takes its picture there and is then drawn from it.
    static QImage worn(ThemedLabel &label)
    {
        // repaint paints at once, without waiting for the event loop, but does nothing on a hidden
        // widget, so the window has to be on screen before this is called.
        for (int i = 0; i < 4; ++i)
            label.repaint();
        return label.grab().toImage();
    }

    // The change is applied before the window is shown, so the first drawing already has the final
    // state and no picture of an earlier one can be involved. That makes the result the reference
    // for a label that went through the same change on screen.
    static QImage fresh(const Setup &setup, const Setup &change = {})
    {
        QWidget window;
        window.resize(200, 80);
        ThemedLabel *label = make(&window, setup);
        if (change)
            change(*label);
        window.show();
        return label->grab().toImage();
    }

private Q_SLOTS:
    // The setup is the state the label starts with, the change is what happens to it after it has
    // been repainted. An empty change marks a row that asks just whether repeated painting alters
    // the look.
    void keptPictureShowsWhatADrawnLabelShows_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<Setup>("change");
        // A function that does nothing rather than an empty one: make calls the setup without a
        // check and an empty std::function would throw, whereas the change is tested before it is
        // called.
        const Setup none = [](ThemedLabel &) {};
        QTest::newRow("plain") << none << Setup{};
        QTest::newRow("elided") << Setup([](ThemedLabel &l) {
            l.setElideMode(Qt::ElideRight);
            l.resize(60, 20);
        }) << Setup{};
        QTest::newRow("steady digits") << Setup([](ThemedLabel &l) { l.setSteadyDigits(true); }) << Setup{};
        QTest::newRow("wrapped") << Setup([](ThemedLabel &l) {
            l.setWordWrap(true);
            l.resize(50, 40);
        }) << Setup{};
        QTest::newRow("two lines at most") << Setup([](ThemedLabel &l) {
            l.setText(QStringLiteral("Ana María Restrepo Gómez → Cola de citas de la sede norte · 1001"));
            l.setMaximumLines(2);
            l.resize(120, 40);
        }) << Setup{};
        QTest::newRow("spaced lines") << Setup([](ThemedLabel &l) {
            l.setText(QStringLiteral("Ana María Restrepo Gómez → Cola de citas de la sede norte · 1001"));
            l.setLineSpacing(4);
            l.resize(150, 70);
        }) << Setup{};
        QTest::newRow("steady digits elided") << Setup([](ThemedLabel &l) {
            l.setElideMode(Qt::ElideRight);
            l.setSteadyDigits(true);
            l.resize(70, 20);
        }) << Setup{};
        QTest::newRow("disabled") << Setup([](ThemedLabel &l) { l.setEnabled(false); }) << Setup{};
        QTest::newRow("style sheet") << Setup([](ThemedLabel &l) {
            l.setStyleSheet(QStringLiteral("color:#123456;background:#abcdef;border-radius:6px;padding:0 4px;"));
        }) << Setup{};
        QTest::newRow("indent and margin") << Setup([](ThemedLabel &l) {
            l.setIndent(7);
            l.setMargin(3);
            l.setAlignment(Qt::AlignRight | Qt::AlignBottom);
        }) << Setup{};
        QTest::newRow("text changes") << none
                                      << Setup([](ThemedLabel &l) { l.setText(QStringLiteral("Conectando…")); });
        QTest::newRow("colour changes") << none << Setup([](ThemedLabel &l) { l.setColor(PBXTheme::warn); });
        QTest::newRow("alignment changes") << none << Setup([](ThemedLabel &l) { l.setAlignment(Qt::AlignRight); });
        // With eliding on, going from 150 to 70 pixels can shorten the text, so a picture taken at
        // the old width cannot simply be drawn again.
        QTest::newRow("size changes") << Setup([](ThemedLabel &l) { l.setElideMode(Qt::ElideRight); })
                                      << Setup([](ThemedLabel &l) { l.resize(70, 40); });
        QTest::newRow("disabled later") << none << Setup([](ThemedLabel &l) { l.setEnabled(false); });
    }

    void keptPictureShowsWhatADrawnLabelShows()
    {
        QFETCH(Setup, setup);
        QFETCH(Setup, change);
        // Taking the picture must not disturb the repaint it happens in.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QWidget window;
        window.resize(200, 80);
        ThemedLabel *label = make(&window, setup);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        worn(*label);
        if (change)
            change(*label);
        QCOMPARE(worn(*label), fresh(setup, change));
    }

    // A title of at most two lines: a long one takes two and ends in "…", a short one keeps one.
    void atMostTheLinesAsked_data()
    {
        // The limit is two lines in every row; this table's lines column is how many the text
        // should really take. Being shortened is a separate matter: the row "two" fills both lines
        // and still shows in full.
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("shortened");
        QTest::newRow("short") << QStringLiteral("1001 → 1002") << 1 << false;
        QTest::newRow("two") << QStringLiteral("Ana María Restrepo → Cola de citas de la sede") << 2 << false;
        QTest::newRow("long") << QStringLiteral("Ana María Restrepo Gómez de la Torre → Cola de citas de la sede norte "
                                                "de la ciudad · 1001 · transferida")
                              << 2 << true;
        // Two hundred digits without a blank offer no place to wrap, so the label has to break
        // inside the word and still stop at two lines.
        QTest::newRow("one long word") << QString(200, u'9') << 2 << true;
        // A line break typed in a note starts its own line.
        QTest::newRow("a line break") << QStringLiteral("Llamar\nmañana") << 2 << false;
        // Three typed lines against a limit of two: the text is cut although each of its lines is
        // short.
        QTest::newRow("more line breaks than lines") << QStringLiteral("uno\ndos\ntres") << 2 << true;
    }
    void atMostTheLinesAsked()
    {
        QFETCH(QString, text);
        QFETCH(int, lines);
        QFETCH(bool, shortened);
        // A tip of the row before has gone.
        QTRY_VERIFY(!QToolTip::isVisible());
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *label = new ThemedLabel(text, 16, QFont::DemiBold, std::nullopt, &window);
        label->setMaximumLines(2);
        column->addWidget(label);
        // The stretch takes the spare height of the window, so the label keeps its height for the
        // width instead of growing.
        column->addStretch(1);
        window.resize(320, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Kept as a fraction and rounded up once for the whole text: at a spacing of 19.2, two
        // lines make 38.4 and so 39 pixels, whereas rounding line by line would give 40.
        const qreal line = QFontMetricsF(label->font()).lineSpacing();
        // Even a long number without a blank does not widen the window.
        QCOMPARE(window.width(), 320);
        QCOMPARE(label->heightForWidth(label->width()), int(std::ceil(line * lines)));
        QCOMPARE(label->height(), label->heightForWidth(label->width()));
        // The whole text is its help while it shows in part.
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), label->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(label, &help);
        QCOMPARE(QToolTip::isVisible(), shortened);
        // Qt may take the tip down a moment after this call, which is why a row begins by waiting
        // for it to go.
        QToolTip::hideText();
    }

    // A value the user can select, drawn line by line by the label, shows the selection where its characters are.
    void selectionShowsOnDrawnLines()
    {
        const QString text = QStringLiteral("uno dos tres cuatro cinco seis");
        const auto drawn = [&](bool selected) {
            ThemedLabel label(text, 13, QFont::Normal, PBXTheme::ink);
            label.setMaximumLines(kAllLines);
            label.setTextInteractionFlags(Qt::TextSelectableByMouse);
            label.resize(90, label.heightForWidth(90));
            // Polished, as a label on screen is before the user selects in it.
            label.ensurePolished();
            // Start 4 and length 3 cover "dos", since "uno" and its blank take characters 0 to 3.
            if (selected)
                label.setSelection(4, 3);
            QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            // Leaving out DrawWindowBackground keeps the white fill behind the text instead of the
            // widget's own background.
            label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return image;
        };
        const QImage plain = drawn(false);
        const QImage selected = drawn(true);
        QCOMPARE(selected.size(), plain.size());
        // The box starts inside out, so the first differing pixel sets all three bounds. Without
        // any difference right stays at -1, which the check after the loops catches.
        int left = selected.width();
        int right = -1;
        int bottom = -1;
        for (int y = 0; y < selected.height(); ++y) {
            for (int x = 0; x < selected.width(); ++x) {
                if (selected.pixel(x, y) != plain.pixel(x, y)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    bottom = std::max(bottom, y);
                }
            }
        }
        QVERIFY2(right >= 0, "the selection does not show");
        const QFontMetricsF metrics(ThemedLabel(QString(), 13, QFont::Normal, std::nullopt).font());
        // On the first line, over "dos".
        QVERIFY(left >= int(metrics.horizontalAdvance(QStringLiteral("uno "))) - 1);
        QVERIFY(right <= int(std::ceil(metrics.horizontalAdvance(QStringLiteral("uno dos")))) + 1);
        QVERIFY(bottom < int(std::ceil(metrics.lineSpacing())) + 1);
    }

    // Extra line spacing opens every gap between wrapped lines by the same amount, and the label is as much taller.
    void spacedLines_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("lines");
        const QString text = QStringLiteral("Conecta y ten los formularios de tu equipo junto a cada conversación.");
        for (const int width : {120, 200, 1000}) {
            const QFont font = ThemedLabel(QString(), 13, QFont::Normal, std::nullopt).font();
            // The number of lines is worked out with the label's own font instead of being written
            // down, since the breaks depend on the font in use.
            QTest::addRow("%d wide", width) << width << int(wrappedLines(text, font, width, 0).size());
        }
    }
    void spacedLines()
    {
        QFETCH(int, width);
        QFETCH(int, lines);
        const QString text = QStringLiteral("Conecta y ten los formularios de tu equipo junto a cada conversación.");
        // The lowest row of ink the label draws at its height for `width`, and that height.
        const auto drawn = [&](qreal spacing) {
            ThemedLabel label(text, 13, QFont::Normal, PBXTheme::ink);
            // Without spacing, the same lines laid out by the label itself.
            if (spacing > 0)
                label.setLineSpacing(spacing);
            else
                label.setMaximumLines(lines);
            const int height = label.heightForWidth(width);
            label.resize(width, height);
            QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            int lowest = -1;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (qAlpha(image.pixel(x, y)) > 0)
                        lowest = y;
                }
            }
            return std::pair{height, lowest};
        };
        const auto [plainHeight, plainInk] = drawn(0);
        const auto [spacedHeight, spacedInk] = drawn(4);
        const qreal line = QFontMetricsF(ThemedLabel(QString(), 13, QFont::Normal, std::nullopt).font()).lineSpacing();
        QCOMPARE(plainHeight, int(std::ceil(line * lines)));
        // Spacing goes between lines and not after the last: three lines at 4 pixels add 4 * 2 =
        // 8, a single line adds nothing.
        QCOMPARE(spacedHeight, int(std::ceil(line * lines + 4 * (lines - 1))));
        QVERIFY(plainInk > 0);
        // The last line moves down by the sum of the gaps, give or take a row for rounding.
        // Checking the ink besides the height shows that the extra room lies between the lines and
        // not below them.
        QVERIFY2(std::abs(spacedInk - plainInk - 4 * (lines - 1)) <= 1,
            qPrintable(QStringLiteral("%1 → %2").arg(plainInk).arg(spacedInk)));
    }

    // Inside a graphics effect a widget is painted into the effect's pixmap, not straight to the
    // window. Repainting the label there must not upset the painter, and any Qt warning fails the
    // test.
    void keptPictureInsideAnEffect()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QWidget window;
        window.resize(200, 80);
        auto *holder = new QWidget(&window);
        holder->setGeometry(0, 0, 200, 80);
        auto *effect = new QGraphicsOpacityEffect(holder);
        // At 1.0 the effect would draw its source straight through, so a value just below keeps
        // the detour in use.
        effect->setOpacity(0.99);
        holder->setGraphicsEffect(effect);
        ThemedLabel *label = make(holder, [](ThemedLabel &) {});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (int i = 0; i < 5; ++i)
            label->repaint();
        const QImage worn = window.grab().toImage();
        QVERIFY(worn != QImage());
    }

    void appearanceSwitchRedrawsTheText()
    {
        PBXTheme::setColorScheme(ColorScheme::light);
        QWidget window;
        window.resize(200, 80);
        ThemedLabel *label = make(&window, [](ThemedLabel &) {});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage light = worn(*label);
        PBXTheme::setColorScheme(ColorScheme::dark);
        const QImage dark = worn(*label);
        // The reference has to be drawn while the dark scheme is still set, so the reset comes
        // after it.
        QCOMPARE(dark, fresh([](ThemedLabel &) {}));
        // Rules out a switch that changed nothing, with which the comparison above would pass as
        // well.
        QVERIFY(dark != light);
        PBXTheme::setColorScheme(std::nullopt);
    }
};

QTEST_MAIN(TestThemedLabel)
#include "tst_themedlabel.moc"
