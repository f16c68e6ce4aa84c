/*
 * Builds a centred column of symbol, title and explanation, and renders the symbol to a pixmap.
 * symbol() tries the desktop icon theme first, then the drawn calendar, then the kit's glyph, and
 * colours the result itself. Because that colour is fixed in the pixmap, restyleIcon() renders it
 * again when the icon or the theme appearance changes. The two texts live in their labels, which
 * the setters and getters use directly.
 */
#include "app/webempty.h"

#include "app/glyph.h"
#include "app/pbxtheme.h"
#include "app/themedlabel.h"

#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QVBoxLayout>

namespace tarnel {

namespace {

// Symbol size and the stroke of the drawn fallback (a light weight).
constexpr int symbolSize = 26;

// Names of the freedesktop icon naming scheme with the same meaning.
QString desktopIconName(const QString &symbol)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("calendar"), QStringLiteral("x-office-calendar")},
    };
    // A symbol without an entry is looked up under its own name.
    return names.value(symbol, symbol);
}

void drawCalendar(QPainter &painter, qreal size, const QColor &colour)
{
    // Every measure is a fraction of the size, so the drawing scales as a whole; at 26 the stroke
    // is about 1.44 wide.
    const qreal stroke = size / 18.0;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    const QRectF body(size * 0.12, size * 0.18, size * 0.76, size * 0.7);
    painter.drawRoundedRect(body, size * 0.12, size * 0.12);
    painter.drawLine(QPointF(body.left(), body.top() + size * 0.17), QPointF(body.right(), body.top() + size * 0.17));
    painter.drawLine(QPointF(size * 0.32, size * 0.1), QPointF(size * 0.32, size * 0.26));
    painter.drawLine(QPointF(size * 0.68, size * 0.1), QPointF(size * 0.68, size * 0.26));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    const qreal dot = size * 0.07;
    // Two rows of three day dots. At size 26 the first centre is (8.58, 13.52), the columns are
    // 4.42 apart and the radius is 0.07 * 26 / 1.4 = 1.3.
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 3; ++column)
            painter.drawEllipse(
                QPointF(size * (0.33 + 0.17 * column), size * (0.52 + 0.17 * row)), dot / 1.4, dot / 1.4);
}

} // namespace

QPixmap WebEmpty::symbol(const QString &icon, int size, const QColor &colour, qreal devicePixelRatio)
{
    // Allocated in device pixels, then drawn in logical ones: size 26 at ratio 2 is a 52 by 52
    // pixmap that still paints as 26 by 26.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap has undefined content, and the tinting below depends on the alpha outside the
    // icon being zero.
    pixmap.fill(Qt::transparent);
    const QString name = desktopIconName(icon);
    // The symbolic variant is preferred; the plain name is its fallback, and the icon is null when
    // the theme has neither.
    const QIcon themed = QIcon::fromTheme(name + QStringLiteral("-symbolic"), QIcon::fromTheme(name));
    QPainter painter(&pixmap);
    if (!themed.isNull()) {
        // Symbolic icons are masks: paint them in the requested colour.
        themed.paint(&painter, QRect(0, 0, size, size));
        // SourceIn keeps the alpha already painted and replaces the colour, so the icon has to be
        // drawn before this fill.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRect(0, 0, size, size), colour);
    } else if (icon == QLatin1String("calendar")) {
        drawCalendar(painter, size, colour);
    } else {
        // The kit's own drawing when the desktop has no such icon.
        glyph::paint(painter, icon, QRectF(0, 0, size, size), colour, QFont::Light);
    }
    return pixmap;
}

WebEmpty::WebEmpty(const QString &title, const QString &text, const QString &icon, QWidget *parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_iconLabel(new QLabel(this))
    , m_title(new ThemedLabel(title, 14, QFont::DemiBold, PBXTheme::ink, this))
    , m_text(new ThemedLabel(text, 12, QFont::Normal, PBXTheme::muted, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 40, 0, 40);
    stack->setSpacing(8);
    m_iconLabel->setAlignment(Qt::AlignCenter);
    m_title->setAlignment(Qt::AlignCenter);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    stack->addWidget(m_iconLabel);
    stack->addWidget(m_title);
    stack->addWidget(m_text);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, &WebEmpty::restyleIcon);
    restyleIcon();
}

void WebEmpty::setTitle(const QString &title)
{
    m_title->setText(title);
}

void WebEmpty::setText(const QString &text)
{
    m_text->setText(text);
}

void WebEmpty::setIcon(const QString &icon)
{
    m_icon = icon;
    restyleIcon();
}

QString WebEmpty::title() const
{
    return m_title->text();
}

QString WebEmpty::text() const
{
    return m_text->text();
}

void WebEmpty::restyleIcon()
{
    // Symbols keep their size whatever the text scale.
    const QPixmap pixmap = symbol(m_icon, symbolSize, PBXTheme::dim.resolve(), devicePixelRatioF());
    m_iconLabel->setPixmap(pixmap);
    // The fixed height keeps the title in place even when the symbol comes out blank.
    m_iconLabel->setFixedHeight(symbolSize);
}

} // namespace tarnel
