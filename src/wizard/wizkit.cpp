/*
 * Draws the wizard's shared controls by hand and joins labels, inputs and menus into fields.
 * Colours are resolved inside the paint code, so a change of appearance needs just a repaint.
 * Mouse and keys both end in QAbstractButton's clicked signal, which runs a button's action, opens
 * a menu or picks a chip. A choice by the agent is stored first and then emitted, while
 * setSelection() and setValue() store without a signal. The kind picker and the fitting row
 * arrange their children by the room followViewRoom() reports, and measure again when they or the
 * view they follow are resized.
 */
#include "wizard/wizkit.h"

#include "app/effects.h"
#include "app/focusring.h"
#include "app/glyph.h"
#include "app/plaintext.h"
#include "app/scrollheight.h"
#include "app/themedlabel.h"
#include "app/typing.h"
#include "wizard/wiztyp.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

// The widget is the connection's context, so the connection ends when the widget is destroyed and
// needs no disconnect.
void repaintOnAppearance(QWidget *widget)
{
    QObject::connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, widget, qOverload<>(&QWidget::update));
}

// The ring of a field's box while its input has the keys, as strong as the kit's ring around other controls.
void paintFocusRing(QPainter &painter, const QRectF &rect, qreal radius)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(PBXTheme::accent.resolve(), 2));
    // A pen of 2 is centred on its path, so moving the path in by 1 keeps the whole ring inside
    // the rectangle, where the widget's edge does not clip it.
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
}

// Two small chevrons, one above the other: the face mark of the wizard's menus.
void paintUpDownChevrons(QPainter &painter, const QRectF &box, const QColor &colour)
{
    // The sizes follow the box. The menu face passes 10 × 12: each chevron is 5 wide and 2.64
    // high, and starts 1.2 from the centre line, which leaves 2.4 between the two.
    const qreal w = box.width() * 0.5;
    const qreal h = box.height() * 0.22;
    const QPointF c = box.center();
    QPen pen(colour, 1.4);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal gap = box.height() * 0.1;
    painter.drawPolyline(
        QPolygonF{{c.x() - w / 2, c.y() - gap}, {c.x(), c.y() - gap - h}, {c.x() + w / 2, c.y() - gap}});
    painter.drawPolyline(
        QPolygonF{{c.x() - w / 2, c.y() + gap}, {c.x(), c.y() + gap + h}, {c.x() + w / 2, c.y() + gap}});
}

constexpr qreal kControlHeight = 36;

// The rounded 36-point face shared by the labelled field and the labelled menu.
void paintControlFace(QPainter &painter, const QRectF &rect)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a point in, a line of 1 falls on whole pixels instead of blurring over two.
    const QRectF face = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(PBXTheme::background.resolve());
    painter.setPen(QPen(PBXTheme::line.resolve(), 1));
    painter.drawRoundedRect(face, 8, 8);
}

// The box draws the face and the ring but is not told when its input gains or loses the keys. Code
// that puts an input inside must also repaint the box on focus changes, as wizField() and
// wizTextBox() do.
class FieldBox : public QWidget {
public:
    explicit FieldBox(QWidget *parent, int height = int(kControlHeight))
        : QWidget(parent)
    {
        setFixedHeight(height);
        repaintOnAppearance(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintControlFace(painter, rect());
        // focusWidget() remembers the child that last had the focus, even after the keys moved
        // elsewhere, so hasFocus() has to confirm it. Without that check the ring would stay on
        // after leaving the field.
        if (QWidget *input = focusWidget(); input && input->hasFocus() && isAncestorOf(input))
            paintFocusRing(painter, rect(), 8);
    }
};

// The clickable face of a WizMenu. It asks the menu for the text and the selection on each paint
// and measurement and keeps no copy, so the menu must call for a new layout and repaint when
// either changes.
class MenuFace : public WizPlainButton {
    static constexpr int kNarrowestFace = 120;

public:
    MenuFace(WizMenu *menu)
        : WizPlainButton(menu)
        , m_menu(menu)
    {
        setFixedHeight(int(kControlHeight));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setOpensOnArrows(true);
    }
    QSize sizeHint() const override
    {
        const qreal text = QFontMetricsF(PBXTheme::font(14)).horizontalAdvance(m_menu->faceText());
        // 22 covers the 11 points of inset on both sides and 24 the chevrons with some air.
        // Rounding up matters: a text of 80.3 gives 127, where 126 would be less than asked for.
        return QSize(int(std::ceil(text + 22 + 24)), int(kControlHeight));
    }
    // A long choice (a platform's name, a long reason) ends in "…" in a narrow column rather than widen it.
    QSize minimumSizeHint() const override
    {
        // A short face keeps its own width as the minimum (a hint of 90 stays 90), while a hint of
        // 300 may be squeezed to 120.
        return QSize(std::min(sizeHint().width(), kNarrowestFace), int(kControlHeight));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintControlFace(painter, rect());
        const QRectF inner = QRectF(rect()).adjusted(11, 0, -11, 0);
        const QRectF mark(inner.right() - 10, inner.center().y() - 6, 10, 12);
        painter.setFont(PBXTheme::font(14));
        painter.setPen((m_menu->selection().isEmpty() ? PBXTheme::dim : PBXTheme::ink).resolve());
        // 16 points are the 10 of the mark and a gap of 6.
        const QRectF textBox = inner.adjusted(0, 0, -16, 0);
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetricsF(painter.font()).elidedText(m_menu->faceText(), Qt::ElideRight, textBox.width()));
        paintUpDownChevrons(painter, mark, PBXTheme::muted.resolve());
    }

private:
    WizMenu *m_menu;
};

// One chip of the kind picker: its fill follows the selection with a short ease-out, at once under reduced
// motion.
class KindChip : public WizPlainButton {
public:
    // The motion starts at the end that matches `selected`, so a new picker shows its choice
    // without an animation.
    KindChip(const QString &code, const QString &label, bool selected, QWidget *parent)
        : WizPlainButton(parent)
        , m_motion(Motion::easeOut(0.18, selected ? 1.0 : 0.0, this))
    {
        // The code lives in the object name; KindPicker::setValue() finds the chosen chip by
        // comparing it.
        setObjectName(code);
        setText(label);
        setCheckable(true);
        setChecked(selected);
        // Being the only one selected is the picker's job, in setValue(), and not that of Qt's own
        // exclusive groups.
        setAutoExclusive(false);
        setFixedHeight(32);
        setMinimumWidth(150);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(m_motion, &Motion::valueChanged, this, qOverload<>(&QWidget::update));
    }
    void setSelected(bool selected)
    {
        setChecked(selected);
        if (PBXTheme::reduceMotion())
            m_motion->jumpTo(selected ? 1.0 : 0.0);
        else
            m_motion->animateTo(selected ? 1.0 : 0.0);
        update();
    }

protected:
    // Left empty so that a click does not toggle the chip by itself. Otherwise clicking the
    // selected chip would clear it; here the state changes through setSelected() alone, which the
    // picker calls.
    void nextCheckState() override { }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double t = std::clamp(m_motion->value(), 0.0, 1.0);
        // Mixes each component in a straight line: halfway between 0.2 and 0.8 is 0.5. The fill
        // goes from soft to ink while the text goes from ink to background, so the two trade
        // places together.
        auto mix = [t](const QColor &a, const QColor &b) {
            return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                float(a.greenF() + (b.greenF() - a.greenF()) * t), float(a.blueF() + (b.blueF() - a.blueF()) * t));
        };
        painter.setPen(Qt::NoPen);
        painter.setBrush(mix(PBXTheme::soft.resolve(), PBXTheme::ink.resolve()));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
        painter.setFont(PBXTheme::font(12, isChecked() ? QFont::DemiBold : QFont::Medium));
        painter.setPen(mix(PBXTheme::ink.resolve(), PBXTheme::background.resolve()));
        painter.drawText(QRectF(rect()).adjusted(6, 0, -6, 0), Qt::AlignCenter | Qt::TextSingleLine, text());
    }

private:
    Motion *m_motion;
};

} // namespace

void paintPanel(QWidget *widget, const ThemeColor &fill, qreal radius, std::optional<QColor> stroke)
{
    // Opens its own painter on the widget, so it may be called only from that widget's
    // paintEvent() and while no other painter is active on it.
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(fill.resolve());
    painter.setPen(stroke ? QPen(*stroke, 1) : QPen(Qt::NoPen));
    // The inset exists for the outline's sake; without a stroke the fill reaches the widget's
    // edges.
    const qreal inset = stroke ? 0.5 : 0;
    painter.drawRoundedRect(QRectF(widget->rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
}

// ---- WizPanel

WizPanel::WizPanel(const ThemeColor &fill, qreal radius, bool outlined, QWidget *parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_radius(radius)
    , m_outlined(outlined)
{
    repaintOnAppearance(this);
}

void WizPanel::paintEvent(QPaintEvent *)
{
    // Only the wish for an outline is stored. Its colour is resolved at each paint, since a stored
    // QColor would keep the old appearance.
    paintPanel(
        this, m_fill, m_radius, m_outlined ? std::optional<QColor>(PBXTheme::line.resolve()) : std::optional<QColor>());
}

// ---- WizPlainButton

WizPlainButton::WizPlainButton(QWidget *parent)
    : QAbstractButton(parent)
{
    // Set explicitly because Qt's default for buttons depends on the platform's style, and the
    // controls here must be reachable with Tab as well as by click.
    setFocusPolicy(Qt::StrongFocus);
    repaintOnAppearance(this);
}

void WizPlainButton::keyPressEvent(QKeyEvent *event)
{
    // Returning without ignoring the event keeps it here, so that Return does not go on to a
    // parent that handles keys itself.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    // A menu's face opens on the up and down arrows too; other buttons leave the arrows to Qt.
    if (m_opensOnArrows && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)
        && (event->modifiers() & ~(Qt::AltModifier | Qt::KeypadModifier)) == Qt::NoModifier) {
        // A held arrow opens the menu once: the repeats are taken but do not click. Alt is
        // allowed, and so is the keypad flag, which macOS sets on its arrow keys; with Shift or
        // Control the key goes on to Qt.
        if (!event->isAutoRepeat())
            click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

// ---- WizCard

WizCard::WizCard(QWidget *parent)
    : QFrame(parent)
    , m_content(new QVBoxLayout(this))
{
    m_content->setContentsMargins(18, 18, 18, 18);
    m_content->setSpacing(14);
    m_content->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    repaintOnAppearance(this);
}

void WizCard::paintEvent(QPaintEvent *)
{
    paintPanel(this, PBXTheme::card, 14, PBXTheme::line.resolve());
}

// ---- WizPill

WizPill::WizPill(const QString &text, const ThemeColor &color, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(color)
{
    // The text is painted and not held by a label, so assistive tools would find nothing without
    // this name.
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    repaintOnAppearance(this);
}

QSize WizPill::sizeHint() const
{
    const QFontMetricsF metrics(PBXTheme::font(11, QFont::DemiBold));
    // Leaves 8 points at each side and 3 above and below the text.
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_text) + 16)), int(std::ceil(metrics.height() + 6)));
}

void WizPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color.resolve(0.12));
    const QRectF r(rect());
    // A radius of half the height turns the ends into half circles at whatever height the font
    // gives.
    painter.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    painter.setFont(PBXTheme::font(11, QFont::DemiBold));
    painter.setPen(m_color.resolve());
    painter.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, m_text);
}

// ---- WizButton

WizButton::WizButton(const QString &title, bool primary, std::function<void()> action, QWidget *parent)
    : WizPlainButton(parent)
    , m_primary(primary)
{
    setPlainButtonText(this, title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The connection owns the action, which therefore lives as long as the button. An empty one
    // has to be skipped, because calling an empty std::function throws.
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

QSize WizButton::sizeHint() const
{
    const qreal text = QFontMetricsF(PBXTheme::font(13, QFont::DemiBold)).horizontalAdvance(this->text());
    // The 28 are the 14 points that paintEvent() leaves free at each side; changing one without
    // the other cuts the title or pushes it off its margins.
    return QSize(int(std::ceil(text + 28)), 34);
}

void WizButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so the fill and the title fade together.
    painter.setOpacity(stateOpacity());
    painter.setPen(Qt::NoPen);
    painter.setBrush((m_primary ? PBXTheme::ink : PBXTheme::soft).resolve());
    painter.drawRoundedRect(QRectF(rect()), 9, 9);
    painter.setFont(PBXTheme::font(13, QFont::DemiBold));
    painter.setPen((m_primary ? PBXTheme::background : PBXTheme::ink).resolve());
    painter.drawText(QRectF(rect()).adjusted(14, 0, -14, 0), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// ---- WizLink

WizLink::WizLink(const QString &title, const ThemeColor &color, std::function<void()> action, QWidget *parent)
    : WizPlainButton(parent)
    , m_color(color)
{
    setPlainButtonText(this, title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
}

void WizLink::setWeight(QFont::Weight weight)
{
    m_weight = weight;
    // A heavier text is wider, and the fixed size policy goes by sizeHint(), so the layout must
    // ask for it again; a repaint alone would clip the title.
    updateGeometry();
    update();
}

QSize WizLink::sizeHint() const
{
    const QFontMetricsF metrics(PBXTheme::font(12, m_weight));
    return QSize(int(std::ceil(metrics.horizontalAdvance(text()))) + 2, int(std::ceil(metrics.height())) + 2);
}

void WizLink::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(stateOpacity());
    painter.setFont(PBXTheme::font(12, m_weight));
    painter.setPen(m_color.resolve());
    painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// ---- avatar

QString wizInitials(const QString &name)
{
    // Takes the first character of the first two words: "ana maría lópez" gives "AM". Repeated
    // spaces make no empty words, and a blank name ends as "?".
    QString initials;
    int words = 0;
    for (const QString &word : name.split(u' ', Qt::SkipEmptyParts)) {
        if (words == 2)
            break;
        // Cuts after a whole visible character, so a letter with a separate accent, or one stored
        // as two code units, is not split in half.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
        const qsizetype end = graphemes.toNextBoundary();
        initials += word.left(end > 0 ? end : 1);
        ++words;
    }
    initials = initials.toUpper();
    return initials.isEmpty() ? QStringLiteral("?") : initials;
}

WizAvatar::WizAvatar(const QString &name, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_name(name)
    , m_size(size)
{
    // The widget needs a whole size, so 30.5 takes 31, while the circle is still drawn at the
    // exact size from the top left corner.
    setFixedSize(int(std::ceil(size)), int(std::ceil(size)));
    setAccessibleName(name);
    repaintOnAppearance(this);
}

void WizAvatar::setName(const QString &name)
{
    m_name = name;
    setAccessibleName(name);
    update();
}

void WizAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PBXTheme::accentBG.resolve());
    const QRectF frame(0, 0, m_size, m_size);
    painter.drawEllipse(frame);
    painter.setFont(PBXTheme::font(initialsSize(), QFont::DemiBold));
    painter.setPen(PBXTheme::accent.resolve());
    painter.drawText(frame, Qt::AlignCenter | Qt::TextSingleLine, initials());
}

// ---- WizCheckMark

WizCheckMark::WizCheckMark(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(60, 60);
    repaintOnAppearance(this);
}

void WizCheckMark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ok = PBXTheme::ok.resolve();
    painter.setPen(QPen(ok, 2.2));
    painter.setBrush(Qt::NoBrush);
    // Of the 60 points 4 go at each side, which leaves room for the pen of 2.2. The circle is then
    // 52 across and the mark inside it gets 52 - 28 = 24.
    const QRectF circle = QRectF(rect()).adjusted(4, 4, -4, -4);
    painter.drawEllipse(circle);
    glyph::paint(painter, QStringLiteral("checkmark"), circle.adjusted(14, 14, -14, -14), ok, QFont::Light);
}

// ---- wizField

QWidget *wizField(const QString &label, const std::optional<QString> &hint, QLineEdit *input, QWidget *parent,
    ThemedLabel **hintLabel)
{
    auto *field = new QWidget(parent);
    auto *column = new QVBoxLayout(field);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto *caption = new QHBoxLayout;
    caption->setSpacing(6);
    caption->addWidget(new ThemedLabel(label, 12, QFont::DemiBold, PBXTheme::muted, field));
    if (hint) {
        auto *hintText = new ThemedLabel(*hint, 11, QFont::Normal, PBXTheme::dim, field);
        caption->addWidget(hintText);
        // Written only when there is a hint. Without one the caller's pointer keeps what it held,
        // so it should be initialised before the call.
        if (hintLabel)
            *hintLabel = hintText;
    }
    caption->addStretch(1);
    column->addLayout(caption);
    auto *box = new FieldBox(field);
    auto *inside = new QHBoxLayout(box);
    inside->setContentsMargins(11, 0, 11, 0);
    // From here on the box owns the input, which is destroyed along with the field.
    input->setParent(box);
    // The frame, the macOS focus ring and the background are all turned off, because the box
    // beneath draws the face and would otherwise be covered or doubled.
    input->setFrame(false);
    input->setFont(PBXTheme::font(14));
    input->setAttribute(Qt::WA_MacShowFocusRect, false);
    input->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    input->setAccessibleName(label);
    inside->addWidget(input);
    // The box draws the focus ring around its input.
    FocusRing::drawsOwnRing(input);
    // Fires for focus moves anywhere in the application, so the box repaints both when its input
    // gets the keys and when it loses them. With the box as context the connection ends with it.
    QObject::connect(qApp, &QApplication::focusChanged, box, [box] { box->update(); });
    column->addWidget(box);
    return field;
}

QWidget *wizTextBox(QPlainTextEdit *editor, int height, int inset, QWidget *parent)
{
    auto *box = new FieldBox(parent, height);
    auto *inside = new QVBoxLayout(box);
    inside->setContentsMargins(inset, inset, inset, inset);
    editor->setParent(box);
    editor->setFrameShape(QFrame::NoFrame);
    // Without the document's own margin, `inset` alone sets the distance between the text and the
    // box.
    editor->document()->setDocumentMargin(0);
    editor->setAttribute(Qt::WA_MacShowFocusRect, false);
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
    // The viewport is a widget of its own and would fill its background over the box's face.
    editor->viewport()->setAutoFillBackground(false);
    passTabOn(editor);
    inside->addWidget(editor);
    QObject::connect(qApp, &QApplication::focusChanged, box, [box] { box->update(); });
    return box;
}

// ---- WizMenu

WizMenu::WizMenu(const QString &label, const Options &options, const QString &selection, QWidget *parent)
    : QWidget(parent)
    , m_options(options)
    , m_selection(selection)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    column->addWidget(new ThemedLabel(label, 12, QFont::DemiBold, PBXTheme::muted, this));
    // Created once the options and the selection are set, because the face reads its text from
    // them through the menu.
    m_face = new MenuFace(this);
    m_face->setAccessibleName(label);
    m_face->setAccessibleDescription(faceText());
    column->addWidget(m_face);
    connect(m_face, &QAbstractButton::clicked, this, &WizMenu::openMenu);
}

// The first option with the selected key gives the text. A selection that no option holds reads
// "Elegir", the same as none, though the selection itself is kept.
QString WizMenu::faceText() const
{
    for (const auto &option : m_options) {
        if (option.first == m_selection)
            return option.second;
    }
    return QStringLiteral("Elegir");
}

void WizMenu::setSelection(const QString &value)
{
    m_selection = value;
    m_face->setAccessibleDescription(faceText());
    // The face's width hint depends on its text, so a new choice can change the layout as well as
    // the picture.
    m_face->updateGeometry();
    m_face->update();
}

// The selection is stored before the signal, so a listener that asks for it gets the new one.
// Choosing the current option again emits too.
void WizMenu::choose(const QString &value)
{
    setSelection(value);
    Q_EMIT selectionChanged(value);
}

void WizMenu::openMenu()
{
    QMenu menu(this);
    findByTyping(&menu);
    QAction *current = nullptr;
    for (const auto &option : m_options) {
        // A menu takes a single "&" as the mark of a shortcut letter, so the text goes through
        // literalAmpersands() first. The key travels as data, untouched by that.
        QAction *action = menu.addAction(literalAmpersands(option.second));
        action->setData(option.first);
        action->setToolTip(m_tips.value(option.first));
        if (option.first == m_selection)
            current = action;
    }
    menu.setActiveAction(current);
    menu.setToolTipsVisible(!m_tips.isEmpty());
    // The list is never narrower than the face it drops from.
    menu.setMinimumWidth(m_face->width());
    QAction *chosen = menu.exec(m_face->mapToGlobal(QPoint(0, m_face->height() + 2)), current);
    // A dismissed menu returns null and so neither changes the selection nor emits.
    if (chosen)
        choose(chosen->data().toString());
}

// ---- KindPicker

QList<QPair<QString, QString>> KindPicker::offered(const std::optional<QList<QString>> &only)
{
    // The chips come in the order of WizTyp::kinds(), whatever the order of `only`, and a code
    // there that is not among the kinds adds nothing. No list at all means no filter, while an
    // empty list offers no chips.
    QList<QPair<QString, QString>> chips;
    for (const auto &row : WizTyp::kinds()) {
        if (!only || only->contains(row.first))
            chips.append({row.first, row.second});
    }
    return chips;
}

KindPicker::KindPicker(const QString &value, const std::optional<QList<QString>> &only, QWidget *parent)
    : QWidget(parent)
    , m_value(value)
    , m_grid(new QGridLayout)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new ThemedLabel(QStringLiteral("¿Qué necesita?"), 12, QFont::DemiBold, PBXTheme::muted, this));
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(6);
    m_grid->setVerticalSpacing(6);
    column->addLayout(m_grid);
    for (const auto &[code, label] : offered(only)) {
        auto *chip = new KindChip(code, label, code == value, this);
        // The code is copied into the lambda, as the loop's reference does not outlive its turn.
        // Clicking the chip already chosen emits again.
        connect(chip, &QAbstractButton::clicked, this, [this, code = code] {
            setValue(code);
            Q_EMIT valueChanged(code);
        });
        m_chips.append(chip);
    }
    // The chips have no place in the grid until relayout() gives them one.
    relayout();
}

void KindPicker::setValue(const QString &value)
{
    // Every chip is visited, so the one chosen before is cleared in the same pass. A value that
    // matches no chip leaves them all unselected.
    m_value = value;
    for (QAbstractButton *chip : std::as_const(m_chips))
        static_cast<KindChip *>(chip)->setSelected(chip->objectName() == value);
}

void KindPicker::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    relayout();
}

bool KindPicker::eventFilter(QObject *watched, QEvent *event)
{
    // The view can narrow while the picker keeps its width, and then no resize of its own arrives;
    // this one stands in for it. The event still goes on to the view.
    if (watched == m_view && event->type() == QEvent::Resize)
        relayout();
    return QWidget::eventFilter(watched, event);
}

void KindPicker::relayout()
{
    // As many columns of at least 150 points as fit, 6 points apart, in the room the view gives: the picker's own
    // width keeps the columns it was laid out with (a scroll area's content is never narrower than its minimum), so
    // a column that narrows after the call would scroll sideways.
    const ViewRoom room = followViewRoom(this, this, m_view);
    // n columns need 150n + 6(n - 1) points, so adding one gap makes the division exact: 462 gives
    // 468 / 156 = 3, and 461 gives 2. Below one column's width there is still one.
    const int columns = std::max(1, (room.width + 6) / (150 + 6));
    // Moving the chips invalidates the layout and can bring another resize, so nothing is touched
    // while the number of columns stays the same.
    if (columns == m_columns)
        return;
    m_columns = columns;
    // The chips leave their old cells before any gets a new one, so that none is held in two
    // places.
    for (QAbstractButton *chip : std::as_const(m_chips))
        m_grid->removeWidget(chip);
    // Fills row by row: with 3 columns, the chip at index 4 goes to row 1, column 1.
    for (int i = 0; i < m_chips.size(); ++i)
        m_grid->addWidget(m_chips.at(i), i / columns, i % columns);
    // A column left empty by a narrower layout would still take its share of the width if it kept
    // its stretch, so that is set back to 0.
    for (int c = 0; c < 8; ++c)
        m_grid->setColumnStretch(c, c < columns ? 1 : 0);
}

// ---- FitRow

FitRow::FitRow(int spacing, int comfortable, QWidget *parent)
    : QWidget(parent)
    , m_box(new QBoxLayout(QBoxLayout::LeftToRight, this))
    , m_comfortable(comfortable)
{
    m_box->setContentsMargins(0, 0, 0, 0);
    m_box->setSpacing(spacing);
}

void FitRow::addWidget(QWidget *widget, int stretch)
{
    // Aligned to the top, a short widget beside a taller one keeps its own height instead of being
    // centred or stretched.
    m_box->addWidget(widget, stretch, Qt::AlignTop);
    fit();
}

bool FitRow::stacked() const
{
    return m_box->direction() == QBoxLayout::TopToBottom;
}

void FitRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fit();
}

void FitRow::showEvent(QShowEvent *event)
{
    // The room or the hidden children may have changed while the row was out of sight, so it
    // measures again.
    QWidget::showEvent(event);
    fit();
}

bool FitRow::eventFilter(QObject *watched, QEvent *event)
{
    // As in the kind picker, the view's width can change without a resize of the row itself.
    if (watched == m_view && event->type() == QEvent::Resize)
        fit();
    return QWidget::eventFilter(watched, event);
}

void FitRow::fit()
{
    const ViewRoom room = followViewRoom(this, this, m_view);
    int beside = 0;
    int shown = 0;
    for (int i = 0; i < m_box->count(); ++i) {
        QWidget *widget = m_box->itemAt(i)->widget();
        // isHidden() is true only for a widget hidden on purpose. isVisible() would also be false
        // for children of a row not yet shown, and the row would then measure as empty.
        if (!widget || widget->isHidden())
            continue;
        // Each widget counts with the largest of three widths; minimumWidth() is asked as well
        // because a minimum set by hand is not part of the size hint.
        beside += std::max({m_comfortable, widget->minimumSizeHint().width(), widget->minimumWidth()});
        ++shown;
    }
    // Gaps lie between the shown widgets only, and with none shown the count stays at 0. With a
    // comfortable width of 200, a second widget needing 260 and a spacing of 12, the row needs
    // 472: it stacks at 471 and stands side by side at 472.
    beside += std::max(0, shown - 1) * m_box->spacing();
    const QBoxLayout::Direction direction = room.width < beside ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    // Set only on a real change, because setting the direction invalidates the layout and can lead
    // back here through a resize.
    if (m_box->direction() != direction)
        m_box->setDirection(direction);
}

} // namespace tarnel
