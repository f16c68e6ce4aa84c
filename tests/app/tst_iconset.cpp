// The symbols from the icon set: every icon the table names is built in and draws; each picture is tinted with
// the colour asked and kept once per size, colour, stroke and scale; only the few symbols the set has no icon for
// are the kit's own drawings, and nothing else is drawn by hand.

#include "app/glyph.h"
#include "app/iconset.h"

#include <QFile>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>
#include <QTest>

using namespace tarnel;

namespace {

// The pixels a symbol leaves on a transparent square.
QImage drawn(const QString &symbol, const QColor &colour, int side = 32)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    glyph::paint(painter, symbol, QRectF(0, 0, side, side), colour);
    return image;
}

int inkedPixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

} // namespace

class TestIconSet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everySymbolDraws_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("icon");
        for (const iconset::Row &row : iconset::rows())
            QTest::newRow(qPrintable(row.symbol)) << row.symbol << row.icon;
    }
    void everySymbolDraws()
    {
        QFETCH(QString, symbol);
        QFETCH(QString, icon);
        // Drawn by the set or, where the table names no icon, by the kit: never nothing.
        QVERIFY(glyph::known(symbol));
        QVERIFY(inkedPixels(drawn(symbol, Qt::black)) > 20);
        if (icon.isEmpty()) {
            QVERIFY(!iconset::draws(symbol));
            return;
        }
        QVERIFY(iconset::draws(symbol));
        QFile file(QStringLiteral(":/Icons/") + icon + QStringLiteral(".svg"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(QSvgRenderer(file.readAll()).isValid());
    }

    // One source of symbols: the kit draws the symbols the set has no icon for, and those alone.
    void kitDrawsOnlyWhatTheSetLacks()
    {
        QStringList table;
        QStringList withoutIcon;
        for (const iconset::Row &row : iconset::rows()) {
            table.append(row.symbol);
            if (row.icon.isEmpty())
                withoutIcon.append(row.symbol);
        }
        table.sort();
        QCOMPARE(glyph::names(), table);
        withoutIcon.sort();
        QCOMPARE(withoutIcon,
            QStringList({QStringLiteral("link.badge.plus"), QStringLiteral("phone.down"),
                QStringLiteral("phone.down.fill"), QStringLiteral("tray.full"), QStringLiteral("xmark.circle.fill")}));
    }

    void symbolsAreUnique()
    {
        QSet<QString> seen;
        for (const iconset::Row &row : iconset::rows()) {
            QVERIFY2(!seen.contains(row.symbol), qPrintable(row.symbol));
            seen.insert(row.symbol);
        }
    }

    void tintedWithTheColourAsked_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("outline, red") << QStringLiteral("magnifyingglass") << QColor(0xff3b30);
        QTest::newRow("outline, white") << QStringLiteral("calendar.badge.clock") << QColor(Qt::white);
        QTest::newRow("solid, green") << QStringLiteral("phone.fill") << QColor(0x34c759);
        QTest::newRow("half transparent") << QStringLiteral("checkmark") << QColor(0, 0, 255, 128);
    }
    void tintedWithTheColourAsked()
    {
        QFETCH(QString, symbol);
        QFETCH(QColor, colour);
        const QImage image = iconset::picture(symbol, 24, colour, 2.0, 1.0);
        QVERIFY(!image.isNull());
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() < 250 * colour.alphaF())
                    continue;
                ++opaque;
                QVERIFY(std::abs(pixel.red() - colour.red()) <= 2);
                QVERIFY(std::abs(pixel.green() - colour.green()) <= 2);
                QVERIFY(std::abs(pixel.blue() - colour.blue()) <= 2);
                QVERIFY(pixel.alpha() <= colour.alpha());
            }
        QVERIFY(opaque > 10);
    }

    // A solid symbol covers more than the outline of the same icon.
    void solidFills()
    {
        QCOMPARE(iconset::iconOf(QStringLiteral("phone.fill")), iconset::iconOf(QStringLiteral("phone")));
        QVERIFY(inkedPixels(drawn(QStringLiteral("phone.fill"), Qt::black, 64))
            > inkedPixels(drawn(QStringLiteral("phone"), Qt::black, 64)) * 3 / 2);
    }

    // One picture per size, colour, stroke and scale: asked again, the same one comes back.
    void cachedPerSizeColourStrokeAndScale()
    {
        const QString symbol = QStringLiteral("person.2");
        // Held across the insertions below: the cache may move its own copies as it grows.
        const QImage first = iconset::picture(symbol, 20, Qt::black, 1.8, 1.0);
        QVERIFY(iconset::picture(symbol, 22, Qt::black, 1.8, 1.0).cacheKey() != first.cacheKey());
        QVERIFY(iconset::picture(symbol, 20, Qt::red, 1.8, 1.0).cacheKey() != first.cacheKey());
        QVERIFY(iconset::picture(symbol, 20, Qt::black, 2.6, 1.0).cacheKey() != first.cacheKey());
        for (int side = 1; side <= 64; ++side)
            iconset::picture(QStringLiteral("phone"), side, Qt::blue, 2.0, 1.0);
        QCOMPARE(iconset::picture(symbol, 20, Qt::black, 1.8, 1.0).cacheKey(), first.cacheKey());
        QCOMPARE(first.size(), QSize(20, 20));
        const QImage sharp = iconset::picture(symbol, 20, Qt::black, 1.8, 2.0);
        QCOMPARE(sharp.size(), QSize(40, 40));
        QCOMPARE(sharp.devicePixelRatio(), 2.0);
    }

    void unknownSymbolDrawsNothing()
    {
        QVERIFY(!glyph::known(QStringLiteral("no.such.symbol")));
        QVERIFY(!iconset::draws(QStringLiteral("no.such.symbol")));
        QVERIFY(iconset::picture(QStringLiteral("no.such.symbol"), 20, Qt::black, 2, 1).isNull());
        QCOMPARE(inkedPixels(drawn(QStringLiteral("no.such.symbol"), Qt::black)), 0);
    }
};

QTEST_MAIN(TestIconSet)
#include "tst_iconset.moc"
