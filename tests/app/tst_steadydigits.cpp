// Digits in cells of equal width: a clock's text keeps its width and the characters after a changing digit keep
// their place, in the painter every clock label uses and in the labels that use it.

#include "app/pbxtheme.h"
#include "app/steadydigits.h"
#include "app/themedlabel.h"

#include <QPainter>
#include <QTest>

#include <cmath>

using namespace tarnel;

namespace {

QImage drawnText(const QString &text, Qt::Alignment alignment, const QFont &font)
{
    QImage image(240, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    steadydigits::draw(painter, QRectF(10, 0, 220, 40), alignment, text);
    return image;
}

QImage columns(const QImage &image, int from, int to)
{
    return image.copy(from, 0, to - from, image.height());
}

} // namespace

class TestSteadyDigits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sameWidthForSamePattern_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::newRow("minutes") << QStringLiteral("1:11") << QStringLiteral("0:08");
        QTest::newRow("hours") << QStringLiteral("1:04:07") << QStringLiteral("8:59:59");
        QTest::newRow("countdown") << QStringLiteral("El panel se limpia en 0:11")
                                   << QStringLiteral("El panel se limpia en 0:08");
        QTest::newRow("count") << QStringLiteral("111 cupos") << QStringLiteral("808 cupos");
    }
    void sameWidthForSamePattern()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        for (const QFont &font : {PBXTheme::font(13), PBXTheme::font(44, QFont::Medium)}) {
            const QFontMetricsF metrics(font);
            QCOMPARE(steadydigits::width(metrics, a), steadydigits::width(metrics, b));
        }
    }

    // The text after a changed digit does not move, whichever side the text is held by.
    void laterCharactersKeepTheirPlace_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("changed");
        QTest::newRow("leading minute") << QStringLiteral("1:05") << QStringLiteral("8:05") << 1;
        QTest::newRow("two digits") << QStringLiteral("11:05") << QStringLiteral("40:05") << 2;
    }
    void laterCharactersKeepTheirPlace()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, changed);
        const QFont font = PBXTheme::font(20);
        const qreal cell = steadydigits::cell(QFontMetricsF(font));
        // Left-aligned, the rest starts after the changed cells; right-aligned, it ends at the box's edge.
        const int after = 10 + int(std::ceil(changed * cell)) + 1;
        QCOMPARE(columns(drawnText(a, Qt::AlignLeft | Qt::AlignVCenter, font), after, 240),
            columns(drawnText(b, Qt::AlignLeft | Qt::AlignVCenter, font), after, 240));
        const QImage right = drawnText(a, Qt::AlignRight | Qt::AlignVCenter, font);
        const qreal width = steadydigits::width(QFontMetricsF(font), a);
        const int start = int(std::ceil(230 - width + changed * cell)) + 1;
        QCOMPARE(
            columns(right, start, 240), columns(drawnText(b, Qt::AlignRight | Qt::AlignVCenter, font), start, 240));
        // Something was drawn there at all.
        bool inked = false;
        const QImage rest = columns(right, start, 240);
        for (int y = 0; y < rest.height() && !inked; ++y)
            for (int x = 0; x < rest.width() && !inked; ++x)
                inked = qAlpha(rest.pixel(x, y)) > 0;
        QVERIFY(inked);
    }

    // A line that gives up width keeps its digits in their cells and ends (or starts) in "…", measured by those cells.
    void elidedByTheCells_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");
        QTest::addColumn<qreal>("share");
        QTest::addColumn<QString>("expected");
        const QString parties = QStringLiteral("Ana María Restrepo · 3001234567  →  Cola Citas · 1001");
        QTest::newRow("fits") << parties << int(Qt::ElideRight) << 1.0 << parties;
        QTest::newRow("right") << parties << int(Qt::ElideRight) << 0.5 << QStringLiteral("end");
        QTest::newRow("left") << parties << int(Qt::ElideLeft) << 0.5 << QStringLiteral("start");
        QTest::newRow("middle") << parties << int(Qt::ElideMiddle) << 0.5 << QStringLiteral("inside");
        QTest::newRow("no room") << QStringLiteral("1001") << int(Qt::ElideRight) << 0.01 << QStringLiteral("…");
        // A character outside the basic plane is never cut in half.
        QTest::newRow("emoji") << QStringLiteral("😀😀😀😀😀😀 3001234567") << int(Qt::ElideRight) << 0.3
                               << QStringLiteral("end");
    }
    void elidedByTheCells()
    {
        QFETCH(QString, text);
        QFETCH(int, mode);
        QFETCH(qreal, share);
        QFETCH(QString, expected);
        const QFontMetricsF metrics(PBXTheme::font(13, QFont::Medium));
        const qreal available = steadydigits::width(metrics, text) * share;
        const QString shown = steadydigits::elided(metrics, text, Qt::TextElideMode(mode), available);
        if (expected == u"end")
            QVERIFY2(shown.endsWith(u'…') && text.startsWith(shown.chopped(1)), qPrintable(shown));
        else if (expected == u"start")
            QVERIFY2(shown.startsWith(u'…') && text.endsWith(shown.mid(1)), qPrintable(shown));
        else if (expected == u"inside")
            QVERIFY2(shown.contains(u'…') && !shown.startsWith(u'…') && !shown.endsWith(u'…'), qPrintable(shown));
        else
            QCOMPARE(shown, expected);
        if (shown != text && shown != u"…")
            QVERIFY(steadydigits::width(metrics, shown) <= available);
        QVERIFY(shown.isValidUtf16());
    }

    // One label does both: steady digits on a line that gives up width (a history row's parties).
    void labelElidesWithSteadyDigits()
    {
        QWidget window;
        window.resize(400, 60);
        auto *label = new ThemedLabel(
            QStringLiteral("3001234567  →  Cola Citas · 1001"), 13, QFont::Medium, PBXTheme::ink, &window);
        label->setElideMode(Qt::ElideRight);
        label->setSteadyDigits(true);
        const QFontMetricsF metrics(label->font());
        QCOMPARE(label->sizeHint().width(), int(std::ceil(steadydigits::width(metrics, label->text()))));
        // It can give up width down to the ellipsis, unlike a clock.
        QVERIFY(label->minimumSizeHint().width() < label->sizeHint().width() / 4);
        label->setGeometry(0, 0, label->sizeHint().width(), 30);
        QCOMPARE(label->shownText(), label->text());
        label->setGeometry(0, 0, label->sizeHint().width() / 2, 30);
        QVERIFY(label->shownText().endsWith(u'…'));
        QVERIFY(steadydigits::width(metrics, label->shownText()) <= label->width());
        // The same text with other digits of the same count shortens at the same place.
        const QString shown = label->shownText();
        label->setText(QStringLiteral("3118889990  →  Cola Citas · 2002"));
        QCOMPARE(label->shownText().size(), shown.size());
    }

    // A number or address on as many lines as it needs, in steady digits: every line fits by the cells (the face's
    // own narrower digits would let a line run past the label's edge), and nothing of the text is lost.
    void labelWrapsWithSteadyDigits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::newRow("a long number") << QStringLiteral("+57 311 111 1111 111 211 111 411 111") << 70;
        QTest::newRow("an address without a blank")
            << QStringLiteral("sip:31111111111111111111111111@central.clinicanorte.example.co:5060") << 90;
        QTest::newRow("one line") << QStringLiteral("3001234567") << 200;
    }
    void labelWrapsWithSteadyDigits()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        ThemedLabel label(text, 12, QFont::DemiBold, PBXTheme::ink);
        label.setSteadyDigits(true);
        label.setMaximumLines(12);
        QVERIFY(label.hasSteadyDigits());
        label.resize(width, label.heightForWidth(width));
        const QFontMetricsF metrics(label.font());
        const QStringList lines = steadydigits::wrapped(metrics, text, width, 12);
        for (const QString &line : lines)
            QVERIFY2(steadydigits::width(metrics, line) <= width, qPrintable(line));
        QCOMPARE(lines.join(QString()).remove(u' '), QString(text).remove(u' '));
        QCOMPARE(label.heightForWidth(width), int(std::ceil(metrics.lineSpacing() * qreal(lines.size()))));
        QVERIFY(!label.shortened());
        // On one line when there is room, as wide as the cells make it.
        QCOMPARE(label.sizeHint().width(), int(std::ceil(steadydigits::width(metrics, text))));
        QCOMPARE(label.heightForWidth(label.sizeHint().width()), int(std::ceil(metrics.lineSpacing())));
    }

    void labelKeepsItsWidth()
    {
        ThemedLabel label(QStringLiteral("1:11"), 13, QFont::Normal, PBXTheme::muted);
        label.setSteadyDigits(true);
        const int width = label.sizeHint().width();
        for (const QString &text : {QStringLiteral("0:00"), QStringLiteral("8:88"), QStringLiteral("4:07")}) {
            label.setText(text);
            QCOMPARE(label.sizeHint().width(), width);
            QCOMPARE(label.minimumSizeHint().width(), width);
        }
    }
};

QTEST_MAIN(TestSteadyDigits)
#include "tst_steadydigits.moc"
