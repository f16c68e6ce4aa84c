/*
 * Builds widgets whose texts wrap to the width they are given, so their height has to follow that
 * width. For a row this runs as a cycle: its vertical policy is fixed, a resize to another width
 * asks the parent layout to measure again, and the size hint answers with the height the texts
 * need at the current width. The scroll area made here hands its content the viewport's width, so
 * texts inside it wrap rather than run sideways.
 */
#include "forms/formrow.h"

#include "app/effects.h"
#include "app/glyph.h"
#include "app/keyboard.h"
#include "app/themedlabel.h"
#include "app/wrappedlines.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace tarnel {

// The area takes ownership of `content` and is itself returned without a parent, for the caller to
// place. `content` must already have its layout: QScrollArea does not show a widget that gets one
// after setWidget().
QScrollArea *verticalScroll(QWidget *content)
{
    auto *scroll = new QScrollArea;
    scrollByItsControls(scroll);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar's room is taken in advance, so the content keeps its width and line breaks whether
    // or not it overflows.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The page's background shows through, as around the softphone column.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    return scroll;
}

FormRow::FormRow(
    const QString &icon, const QString &title, const QString &subtitle, const QString &meta, QWidget *parent)
    : QAbstractButton(parent)
    , m_title(new ThemedLabel(title, 13, QFont::DemiBold, PBXTheme::ink))
    , m_subtitle(new ThemedLabel(subtitle, 12, QFont::Normal, PBXTheme::muted))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(18, 18, 18, 18);
    row->setSpacing(12);
    auto *symbol = new GlyphView(icon, 15, QFont::Normal, Color::vesk);
    // With a third line the icon stays beside the title; with two it is centred on the card, as
    // the chevron is in both cases.
    row->addWidget(symbol, 0, meta.isEmpty() ? Qt::AlignVCenter : Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    // A platform's name of any length wraps, a longer word breaking, rather than widen the list.
    m_title->setMaximumLines(kAllLines);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    if (!meta.isEmpty()) {
        m_meta = new ThemedLabel(meta, 10.5, QFont::Normal, PBXTheme::muted);
        m_meta->setMaximumLines(kAllLines);
        texts->addWidget(m_meta);
    }
    // This makes the labels, created without a parent, children of the row; the search for its
    // parts further down finds them only after this step.
    row->addLayout(texts, 1);
    row->addWidget(
        new GlyphView(QStringLiteral("chevron.right"), 12, QFont::Normal, PBXTheme::dim), 0, Qt::AlignVCenter);
    // The row is one button: its parts never take the pointer.
    for (QWidget *part : findChildren<QWidget *>())
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    new PressScaleStyle(this);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

QString FormRow::title() const
{
    return m_title->text();
}

QString FormRow::subtitle() const
{
    return m_subtitle->text();
}

QString FormRow::meta() const
{
    return m_meta ? m_meta->text() : QString();
}

QSize FormRow::sizeHint() const
{
    // Only the height of the base hint is replaced. At a width of 336 the side margins of 18 leave
    // 300 for the contents, and the result is their height at 300 plus 36 for the margins above
    // and below.
    QSize hint = QAbstractButton::sizeHint();
    if (width() > 0 && layout()->hasHeightForWidth())
        hint.setHeight(layout()->totalHeightForWidth(width()));
    return hint;
}

// The layout answers updateGeometry() with a new height; that resize arrives here with the width
// unchanged, which ends the cycle.
void FormRow::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    // The row keeps its fixed height, which follows its width.
    if (event->size().width() != event->oldSize().width())
        updateGeometry();
}

void FormRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(PBXTheme::line.resolve(), 1.0));
    painter.setBrush((isEnabled() ? PBXTheme::card : PBXTheme::soft).resolve());
    // The half-pixel inset puts the 1-pixel line on whole pixels: in a row 300 wide it runs from
    // 0.5 to 299.5 and covers the first and last pixel columns.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

void FormRow::changeEvent(QEvent *event)
{
    // A disabled row lies on the soft fill, with its texts faded.
    if (event->type() == QEvent::EnabledChange) {
        // The other texts are muted in either state, so only the title changes colour. The fill is
        // chosen in paintEvent(), hence the repaint.
        m_title->setColor(isEnabled() ? PBXTheme::ink : PBXTheme::muted);
        update();
    }
    QAbstractButton::changeEvent(event);
}

// Without a colour the icon falls back to ink, while the text label receives the empty value as it
// is.
IconLabel::IconLabel(const QString &icon, const QString &text, qreal size, QFont::Weight weight,
    std::optional<ThemeColor> color, QWidget *parent)
    : QWidget(parent)
    , m_icon(new GlyphView(icon, size, weight, color.value_or(PBXTheme::ink), this))
    , m_text(new ThemedLabel(text, size, weight, color, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_text->setMaximumLines(kAllLines);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addWidget(m_text, 1);
}

void IconLabel::set(const QString &icon, const QString &text)
{
    m_icon->setName(icon);
    if (m_text->text() != text)
        m_text->setText(text);
}

QString IconLabel::icon() const
{
    return m_icon->name();
}

QString IconLabel::text() const
{
    return m_text->text();
}

} // namespace tarnel
