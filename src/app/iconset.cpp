#include "app/iconset.h"

#include "app/shapecache.h"

#include <QFile>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

// The icons live in this static library; without this call the linker drops them.
static void initLucideResource()
{
    Q_INIT_RESOURCE(lucide);
}

namespace tarnel::iconset {

namespace {

constexpr Fill line = Fill::line;
constexpr Fill solid = Fill::solid;

// The build reads the icon names from these rows (src/app/CMakeLists.txt) and stops when the set lacks one: keep one
// row per line, written as {"symbol", "icon", fill}. A row without an icon keeps the kit's drawing (glyph.cpp) and
// says why; there are five.
struct Entry {
    const char *symbol;
    const char *icon;
    Fill fill;
};
constexpr Entry entries[]{
    // Calls and the line.
    {"phone", "phone", line},
    {"phone.fill", "phone", solid},
    {"phone.arrow.down.left", "phone-incoming", line},
    // The set's arrows are open strokes: filled they would close into wedges, so the solid form is the outline.
    {"phone.arrow.down.left.fill", "phone-incoming", line},
    {"phone.arrow.up.right", "phone-outgoing", line},
    // The set has no handset laid down (only one struck through): the kit's hang-up handset stays.
    {"phone.down", "", solid},
    {"phone.down.fill", "", solid},
    {"mic", "mic", line},
    {"mic.slash", "mic-off", line},
    {"mic.slash.fill", "mic-off", line},
    {"speaker.wave.2", "volume-2", line},
    {"headphones", "headphones", line},
    {"play", "play", line},
    {"play.fill", "play", solid},
    {"pause", "pause", line},
    {"pause.fill", "pause", solid},
    {"stop.fill", "square", solid},
    {"square.grid.3x3", "grid-3x3", line},
    {"delete.left", "delete", line},
    {"arrow.right.arrow.left", "arrow-right-left", line},
    {"arrow.left.arrow.right", "arrow-left-right", line},
    {"waveform", "audio-waveform", line},
    {"dot.radiowaves.left.and.right", "radio", line},
    {"antenna.radiowaves.left.and.right", "radio-tower", line},
    {"wifi.exclamationmark", "wifi-off", line},
    {"bolt.slash", "zap-off", line},
    // Sections and pages.
    {"chart.pie", "chart-pie", line},
    {"chart.bar.xaxis", "chart-column", line},
    {"calendar", "calendar", line},
    {"calendar.badge.clock", "calendar-clock", line},
    {"clock", "clock", line},
    {"clock.arrow.circlepath", "history", line},
    {"person", "user", line},
    {"person.2", "users", line},
    {"person.crop.circle", "circle-user", line},
    {"person.crop.circle.badge.plus", "user-round-plus", line},
    {"person.badge.plus", "user-plus", line},
    {"person.crop.rectangle.stack", "contact", line},
    {"person.text.rectangle", "id-card", line},
    {"building.2", "building-2", line},
    {"doc", "file", line},
    {"doc.text", "file-text", line},
    {"rectangle.and.pencil.and.ellipsis", "square-pen", line},
    {"text.bubble", "message-square-text", line},
    {"message", "message-circle", line},
    {"questionmark.bubble", "message-circle-question-mark", line},
    {"megaphone", "megaphone", line},
    {"tray", "inbox", line},
    // The set's trays are all empty: the kit's tray with its letters stays.
    {"tray.full", "", line},
    {"list.number", "list-ordered", line},
    {"slider.horizontal.3", "sliders-horizontal", line},
    {"rectangle.portrait.and.arrow.right", "log-out", line},
    // Actions and marks.
    {"plus", "plus", line},
    {"pencil", "pencil", line},
    {"magnifyingglass", "search", line},
    {"checkmark", "check", line},
    {"checkmark.circle", "circle-check", line},
    // Filling the circle would hide its mark: the outlined circle stands for the solid one.
    {"checkmark.circle.fill", "circle-check", line},
    {"checkmark.seal.fill", "badge-check", line},
    {"xmark", "x", line},
    // The set has only the outlined circle; the kit's solid disc with the cross cut out stays.
    {"xmark.circle.fill", "", solid},
    {"info.circle", "info", line},
    {"exclamationmark.circle", "circle-alert", line},
    {"exclamationmark.triangle", "triangle-alert", line},
    {"eye.slash", "eye-off", line},
    {"lock", "lock", line},
    {"lock.shield", "shield-check", line},
    {"key", "key", line},
    {"link", "link", line},
    // The set has no link with a plus: the kit's chain with its badge stays.
    {"link.badge.plus", "", line},
    {"camera.fill", "camera", line},
    {"arrow.right", "arrow-right", line},
    {"arrow.down.to.line", "arrow-down-to-line", line},
    {"arrow.up.right.square", "square-arrow-out-up-right", line},
    {"arrow.uturn.backward", "undo-2", line},
    {"arrow.clockwise", "rotate-cw", line},
    {"arrow.counterclockwise", "rotate-ccw", line},
    {"chevron.left", "chevron-left", line},
    {"chevron.right", "chevron-right", line},
    {"chevron.down", "chevron-down", line},
    {"chevron.up.chevron.down", "chevrons-up-down", line},
    {"sun.max", "sun", line},
    {"moon", "moon", line},
};

const QList<Row> &table()
{
    static const QList<Row> all = [] {
        QList<Row> list;
        for (const Entry &entry : entries)
            list.append(Row{QString::fromLatin1(entry.symbol), QString::fromLatin1(entry.icon), entry.fill});
        return list;
    }();
    return all;
}

const QHash<QString, const Row *> &bySymbol()
{
    static const QHash<QString, const Row *> index = [] {
        QHash<QString, const Row *> all;
        for (const Row &row : table())
            all.insert(row.symbol, &row);
        return all;
    }();
    return index;
}

QString resourcePath(const QString &icon)
{
    return QStringLiteral(":/Icons/") + icon + QStringLiteral(".svg");
}

// The icon's source with its strokes and fill made plain black of the asked width: the picture is tinted
// afterwards, so one drawing serves every colour.
QByteArray prepared(const QString &icon, Fill fill, qreal strokeWidth)
{
    QFile file(resourcePath(icon));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray source = file.readAll();
    source.replace("currentColor", "#000");
    source.replace("stroke-width=\"2\"", "stroke-width=\"" + QByteArray::number(strokeWidth, 'f', 2) + '"');
    if (fill == Fill::solid)
        source.replace("fill=\"none\"", "fill=\"#000\"");
    return source;
}

} // namespace

const QList<Row> &rows()
{
    return table();
}

QString iconOf(const QString &symbol)
{
    const Row *row = bySymbol().value(symbol);
    return row ? row->icon : QString();
}

bool draws(const QString &symbol)
{
    static const bool loaded = [] {
        initLucideResource();
        return true;
    }();
    Q_UNUSED(loaded);
    const QString icon = iconOf(symbol);
    if (icon.isEmpty())
        return false;
    static QHash<QString, bool> present;
    const auto found = present.constFind(icon);
    if (found != present.constEnd())
        return *found;
    return *present.insert(icon, QFile::exists(resourcePath(icon)));
}

QImage picture(const QString &symbol, qreal side, const QColor &colour, qreal strokeWidth, qreal dpr)
{
    if (!draws(symbol) || side <= 0)
        return {};
    const Row &row = *bySymbol().value(symbol);
    const QString key = QStringLiteral("icon %1 %2 %3 %4 %5")
                            .arg(row.icon)
                            .arg(QLatin1Char(row.fill == Fill::solid ? 's' : 'l'))
                            .arg(side)
                            .arg(strokeWidth)
                            .arg(colour.name(QColor::HexArgb));
    return cachedShape(key, QSizeF(side, side), dpr, [&](QPainter &painter) {
        QSvgRenderer renderer(prepared(row.icon, row.fill, strokeWidth));
        renderer.render(&painter, QRectF(0, 0, side, side));
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(0, 0, side, side), colour);
    });
}

bool paint(QPainter &painter, const QString &symbol, const QRectF &box, const QColor &colour, qreal strokeWidth)
{
    // A symbol the set does not draw gives a null picture.
    const qreal side = std::min(box.width(), box.height());
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QImage image = picture(symbol, side, colour, strokeWidth, dpr);
    if (image.isNull())
        return false;
    painter.drawImage(QPointF(box.center().x() - side / 2, box.center().y() - side / 2), image);
    return true;
}

} // namespace tarnel::iconset
