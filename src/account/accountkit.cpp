/*
 * Paints the account page's small widgets by hand and keeps them in step with the theme. Cards,
 * input frames, buttons and notices share paintRounded() for their shape and resolve those colours
 * while painting, so a change of appearance needs no more than a repaint. Text inputs and the
 * notice's text hold resolved colours in a palette instead, which has to be set afresh. An input
 * and its frame are tied by parentage and one dynamic property: accountField() puts the input
 * inside an AccountInputFrame, markInvalid() sets the property and repaints the parent, and the
 * frame reads it when it paints.
 */
#include "account/accountkit.h"

#include "app/effects.h"
#include "app/picturetransition.h"
#include "app/themedlabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

// The widget is the context of the connection, so the connection ends with it. update() is
// overloaded, and qOverload<> picks the one without arguments.
void repaintOnAppearance(QWidget *widget)
{
    QObject::connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, widget, qOverload<>(&QWidget::update));
}

// Copies the theme's present colours into the palette as plain values, so it has to run again
// after each change of appearance.
void styleInput(QLineEdit *edit)
{
    // The frame around draws the field; the style would paint a base of its own inside it.
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    edit->setFont(PBXTheme::font(14));
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, PBXTheme::ink.resolve());
    p.setColor(QPalette::PlaceholderText, PBXTheme::dim.resolve());
    edit->setPalette(p);
}

// The painter is local and ends on return. Callers rely on that: a widget takes one active painter
// at a time, and the buttons open their own right after this call.
void paintRounded(QWidget *widget, const QColor &fill, const std::optional<QColor> &outline, qreal radius)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so that the outline, 1 wide and centred on the path, stays inside the
    // widget: at a width of 100 the path runs from 0.5 to 99.5 and the stroke covers 0 to 100.
    const QRectF box = QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    painter.fillPath(path, fill);
    if (outline) {
        painter.setPen(QPen(*outline, 1));
        painter.drawPath(path);
    }
}

} // namespace

ThemedLabel *plainLabel(const QString &text, qreal size, QFont::Weight weight, const ThemeColor &color, QWidget *parent)
{
    auto *label = new ThemedLabel(text, size, weight, color, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

AccountCard::AccountCard(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this))
{
    m_column->setContentsMargins(18, 18, 18, 18);
    m_column->setSpacing(14);
    if (!title.isEmpty())
        m_column->addWidget(plainLabel(title, 13, QFont::DemiBold, PBXTheme::ink, this));
    repaintOnAppearance(this);
}

void AccountCard::paintEvent(QPaintEvent *)
{
    paintRounded(this, PBXTheme::card.resolve(0.85), PBXTheme::line.resolve(), 16);
}

AccountInputFrame::AccountInputFrame(QWidget *input, QWidget *parent)
    : QWidget(parent)
    , m_input(input)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(11, 0, 11, 0);
    // The frame becomes the input's parent and so its owner. markInvalid() also finds the frame
    // through this parent, so an input moved elsewhere would no longer show its mark.
    input->setParent(this);
    row->addWidget(input);
    setFixedHeight(36);
    repaintOnAppearance(this);
}

void AccountInputFrame::paintEvent(QPaintEvent *)
{
    // An input that was never marked has no such property; the invalid QVariant then reads as
    // false.
    const bool invalid = m_input->property("invalid").toBool();
    paintRounded(this, PBXTheme::background.resolve(isEnabled() ? 1.0 : 0.6),
        invalid ? PBXTheme::accent.resolve() : PBXTheme::line.resolve(), 9);
}

void markInvalid(QWidget *input, bool invalid)
{
    if (!input || input->property("invalid").toBool() == invalid)
        return;
    // An invalid QVariant removes the dynamic property rather than storing false. The frame
    // doesn't hear of the change, hence the explicit update() of the parent below.
    input->setProperty("invalid", invalid ? QVariant(true) : QVariant());
    if (QWidget *frame = input->parentWidget())
        frame->update();
}

QWidget *accountField(const QString &label, const QString &hint, QWidget *input, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto *labels = new QHBoxLayout;
    labels->setSpacing(6);
    labels->addWidget(plainLabel(label, 12, QFont::DemiBold, PBXTheme::muted, box));
    if (!hint.isEmpty())
        labels->addWidget(plainLabel(hint, 11, QFont::Normal, PBXTheme::dim, box));
    labels->addStretch(1);
    column->addLayout(labels);
    column->addWidget(new AccountInputFrame(input, box));
    return box;
}

QLineEdit *accountLineEdit(const QString &placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setFrame(false);
    edit->setPlaceholderText(placeholder);
    styleInput(edit);
    // A repaint alone would keep the old palette, so the whole styling runs again.
    QObject::connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, edit, [edit] { styleInput(edit); });
    return edit;
}

AccountSecretField::AccountSecretField(QWidget *parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setEchoMode(QLineEdit::Password);
    setContextMenuPolicy(Qt::NoContextMenu);
    restyle();
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, &AccountSecretField::restyle);
    // Setting the text drops the undo history, which would otherwise keep every typed state.
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) { setSecret(text); });
}

void AccountSecretField::setFramed()
{
    m_framed = true;
    restyle();
}

// Runs from the constructor, from setFramed() and on each change of appearance. The framed branch
// takes back the style sheet, frame and palette that the constructor's first run had set, while
// the font of styleInput() stays.
void AccountSecretField::restyle()
{
    if (!m_framed) {
        styleInput(this);
        return;
    }
    setStyleSheet(QString());
    setFrame(true);
    setPalette(QPalette());
}

void AccountSecretField::clearSecret()
{
    setSecret(QString());
}

// Typing comes here through textEdited with the text the field already holds. setText() doesn't
// emit textEdited, so this doesn't call itself again.
void AccountSecretField::setSecret(const QString &text)
{
    // The same text again only drops the history: nobody needs to hear of it.
    const bool same = text == this->text();
    // setText() moves the cursor to the end, which would throw the user there after a key typed in
    // the middle of the text.
    const int cursor = cursorPosition();
    const bool blocked = same ? blockSignals(true) : signalsBlocked();
    setText(text);
    // Puts back the state from before the call, so a caller that had blocked the signals itself
    // still finds them blocked.
    blockSignals(blocked);
    // A shorter text limits the position: a cursor at 5 goes to 3 when the new text has 3
    // characters.
    setCursorPosition(std::min(cursor, int(text.size())));
}

AccountButton::AccountButton(const QString &title, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(36);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    new PressScaleStyle(this);
    repaintOnAppearance(this);
}

QSize AccountButton::sizeHint() const
{
    const QFontMetricsF metrics(PBXTheme::font(13, QFont::DemiBold));
    // Rounded up so that the title isn't cut, plus 16 on either side of the centred text: an
    // advance of 60.3 gives 61 + 32 = 93. The font must match the one in paintEvent().
    return QSize(int(std::ceil(metrics.horizontalAdvance(text()))) + 32, 36);
}

void AccountButton::paintEvent(QPaintEvent *)
{
    paintRounded(this, PBXTheme::ink.resolve(isEnabled() ? 1.0 : 0.35), std::nullopt, 10);
    QPainter painter(this);
    painter.setFont(PBXTheme::font(13, QFont::DemiBold));
    painter.setPen(PBXTheme::background.resolve());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

AccountTextButton::AccountTextButton(
    const QString &title, qreal size, QFont::Weight weight, const ThemeColor &color, bool capsule, QWidget *parent)
    : QAbstractButton(parent)
    , m_size(size)
    , m_weight(weight)
    , m_color(color)
    , m_capsule(capsule)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    new PressScaleStyle(this);
    repaintOnAppearance(this);
}

QSize AccountTextButton::sizeHint() const
{
    const QFontMetricsF metrics(PBXTheme::font(m_size, m_weight));
    const int width = int(std::ceil(metrics.horizontalAdvance(text())));
    if (m_capsule)
        return QSize(width + 20, 26);
    // Without a capsule there is just 1 to spare on either side and 2 above and below, so the
    // button lines up with text around it.
    return QSize(width + 2, int(std::ceil(metrics.height())) + 4);
}

void AccountTextButton::paintEvent(QPaintEvent *)
{
    if (m_capsule)
        paintRounded(this, PBXTheme::soft.resolve(), std::nullopt, height() / 2.0);
    QPainter painter(this);
    painter.setFont(PBXTheme::font(m_size, m_weight));
    painter.setPen(m_color.resolve(isEnabled() ? 1.0 : 0.45));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

AccountNotice::AccountNotice(Kind kind, QWidget *parent)
    : QLabel(parent)
    , m_kind(kind)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setContentsMargins(10, 10, 10, 10);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    restyle();
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, &AccountNotice::restyle);
    // Hides it explicitly, which is what setMessage() tests with isHidden() to tell whether a
    // message appears or goes.
    setVisible(false);
}

// isHidden() tells of this widget's own state, so a notice already shown on a page that isn't
// visible still counts as shown. Replacing one message with another runs no transition, even when
// `animated` is set.
void AccountNotice::setMessage(const QString &text, bool animated)
{
    const bool appears = isHidden() && !text.isEmpty();
    const bool goes = !isHidden() && text.isEmpty();
    if (animated && goes) {
        // The old text stays until the transition has ended; cleared earlier, the notice would
        // fade out empty.
        PictureTransition::leave(this, PictureTransition::Kind::topEdge, standardMotion, [this] {
            setText(QString());
            hide();
        });
        return;
    }
    setText(text);
    setVisible(!text.isEmpty());
    if (animated && appears)
        PictureTransition::enter(this, PictureTransition::Kind::topEdge, standardMotion);
}

void AccountNotice::restyle()
{
    setFont(PBXTheme::font(12));
    const ThemeColor &ink
        = m_kind == Kind::error ? PBXTheme::accent : (m_kind == Kind::success ? PBXTheme::ok : PBXTheme::warn);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, ink.resolve());
    setPalette(p);
    update();
}

void AccountNotice::paintEvent(QPaintEvent *event)
{
    const ThemeColor &fill
        = m_kind == Kind::error ? PBXTheme::accentBG : (m_kind == Kind::success ? PBXTheme::okBG : PBXTheme::warnBG);
    // The fill goes first, as the label's own painting puts the text on top of it.
    paintRounded(this, fill.resolve(), std::nullopt, 9);
    QLabel::paintEvent(event);
}

} // namespace tarnel
