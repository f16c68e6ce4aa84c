/*
 * Paints and animates the pad's keys, and keeps the dial field and the phone model's text in step.
 * A pad key only emits a signal with its text; whoever owns the pad decides where it goes. The
 * field writes typing, erasing and Escape to the model, and a subscription to the model's text
 * leads back to dialChanged, which sounds the tone, updates the shown text and shows or hides the
 * erase button. Because that one handler compares the last text seen with the new one, the field
 * reacts alike to its own edits and to changes made elsewhere.
 */
#include "softphone/dialpad.h"

#include "app/effects.h"
#include "app/glyph.h"
#include "phone/phonemodel.h"
#include "phone/ringer.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarnel {

namespace {

constexpr qreal keyRadius = 16;
constexpr qreal keyTextSize = 22;
constexpr qreal lettersSize = 9;
constexpr qreal lettersSpacing = 1.5;
constexpr qreal pressedScale = 0.9;
constexpr int padSpacing = 8;

constexpr qreal fieldPadding = 30;
constexpr qreal clearSymbolSize = 18;

QFont keyFont()
{
    return PBXTheme::font(keyTextSize, QFont::Medium);
}

QFont lettersFont()
{
    QFont font = PBXTheme::font(lettersSize, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, lettersSpacing);
    return font;
}

// Mixes red, green and blue separately: a channel going from 0.2 to 0.6 at progress 0.25 gives
// 0.3. Alpha is not carried over, so the result is opaque. Progress must lie within 0 to 1, or a
// channel could leave the range that QColor accepts.
QColor blend(const ThemeColor &from, const ThemeColor &to, double progress)
{
    const QColor a = from.resolve();
    const QColor b = to.resolve();
    auto mix = [progress](float x, float y) { return x + (y - x) * float(progress); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()));
}

// The erase-last button of the dial field.
class EraseButton : public QAbstractButton {
public:
    explicit EraseButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        const QString label = QStringLiteral("Borrar último dígito");
        setAccessibleName(label);
        setToolTip(label);
        // Erasing must not take the keyboard focus from the field, so that typing can go on after
        // a click.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        // The side is rounded up to whole pixels, and the extra 4 leave about 2 pixels around the
        // symbol on each side.
        const int side = int(std::ceil(glyph::boxSide(clearSymbolSize))) + 4;
        setFixedSize(side, side);
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setOpacity(isDown() ? 0.6 : 1.0);
        const qreal side = glyph::boxSide(clearSymbolSize);
        glyph::paint(painter, QStringLiteral("delete.left"),
            QRectF(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side), PBXTheme::muted.resolve());
    }
};

} // namespace

// ---- PhoneKeyButton ----

PhoneKeyButton::PhoneKeyButton(const QString &key, const QString &letters, QWidget *parent)
    : QAbstractButton(parent)
    , m_letters(letters)
    , m_press(Motion::easeOut(0.1, 0, this))
{
    // The key is kept as the button's own text, which key() returns and paintEvent draws.
    setText(key);
    setAccessibleName(QStringLiteral("Marcar ") + key);
    // Clicking a key leaves the keyboard focus where it was (the dial field).
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_press, &Motion::valueChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::pressed, this, [this] { m_press->animateTo(1); });
    connect(this, &QAbstractButton::released, this, [this] { m_press->animateTo(0); });
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

double PhoneKeyButton::pressProgress() const
{
    // Holds the value within 0 to 1, since both the colour blend and the scale rely on that range.
    return std::clamp(m_press->value(), 0.0, 1.0);
}

double PhoneKeyButton::drawnScale() const
{
    if (PBXTheme::reduceMotion())
        return 1.0;
    // Half pressed gives 1 - 0.1 * 0.5 = 0.95; fully pressed gives 0.9.
    return 1.0 - (1.0 - pressedScale) * pressProgress();
}

QSize PhoneKeyButton::sizeHint() const
{
    // Three keys and two gaps of 8 make a row 304 wide by preference, and 160 at the least with
    // the minimum width of 48.
    return QSize(96, m_height);
}

QSize PhoneKeyButton::minimumSizeHint() const
{
    return QSize(48, m_height);
}

void PhoneKeyButton::setKeyHeight(int height)
{
    if (height == m_height)
        return;
    m_height = height;
    // The vertical size policy is fixed, so the height in the size hint is the height the key
    // gets; the layout has to be told to ask for it again.
    updateGeometry();
}

void PhoneKeyButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        // A key disabled while held down is not left drawn pressed.
        if (!isEnabled())
            m_press->jumpTo(0);
        // The drawn opacity depends on the enabled state, so either change needs a repaint.
        update();
    }
    QAbstractButton::changeEvent(event);
}

void PhoneKeyButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(drawnOpacity());
    const QRectF face(rect());
    const double scale = drawnScale();
    // Moving the origin to the centre before scaling, and back after it, shrinks the key about its
    // middle; scaling alone would pull it towards the top left corner.
    painter.translate(face.center());
    painter.scale(scale, scale);
    painter.translate(-face.center());

    const double progress = pressProgress();
    QPainterPath shape;
    shape.addRoundedRect(face, keyRadius, keyRadius);
    painter.fillPath(shape, blend(PBXTheme::background, PBXTheme::okBG, progress));

    const QColor ink = blend(PBXTheme::ink, PBXTheme::ok, progress);
    const QFontMetricsF keyMetrics(keyFont());
    const QFontMetricsF letterMetrics(lettersFont());
    const qreal keyLine = keyMetrics.height();
    // The letters add their own height and a gap of 1; without letters the key's text is centred
    // alone. With lines of 26 and 11 in a key 54 high, the block is 38 high and starts at 27 - 19
    // = 8.
    const qreal letterLine = m_letters.isEmpty() ? 0 : 1 + letterMetrics.height();
    const qreal top = face.center().y() - (keyLine + letterLine) / 2;
    painter.setPen(ink);
    painter.setFont(keyFont());
    painter.drawText(QRectF(face.left(), top, face.width(), keyLine), Qt::AlignCenter | Qt::TextSingleLine, text());
    if (!m_letters.isEmpty()) {
        painter.setFont(lettersFont());
        // The letters do not blend: they change from the muted colour to the key's current ink
        // once the press is past half way.
        painter.setPen(progress > 0.5 ? ink : PBXTheme::muted.resolve());
        painter.drawText(QRectF(face.left(), top + keyLine + 1, face.width(), letterMetrics.height()),
            Qt::AlignCenter | Qt::TextSingleLine, m_letters);
    }
}

// ---- DialPadView ----

DialPadView::DialPadView(QWidget *parent)
    : QWidget(parent)
{
    setAccessibleName(QStringLiteral("Teclado"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(padSpacing);
    for (const QStringList &keys : rows()) {
        auto *row = new QHBoxLayout;
        row->setSpacing(padSpacing);
        for (const QString &key : keys) {
            // A key missing from the table yields an empty string, which the button takes as
            // having no letters.
            auto *button = new PhoneKeyButton(key, letters().value(key), this);
            // The key is captured by value because the loop's reference is gone by the time of a
            // click.
            connect(button, &QAbstractButton::clicked, this, [this, key] { Q_EMIT keyPressed(key); });
            row->addWidget(button, 1);
            m_buttons.append(button);
        }
        column->addLayout(row);
    }
}

void DialPadView::setKeyHeight(int height)
{
    for (PhoneKeyButton *button : m_buttons)
        button->setKeyHeight(height);
}

const QList<QStringList> &DialPadView::rows()
{
    // Built once, on the first call, so the returned reference stays valid for later callers.
    static const QList<QStringList> keys{
        {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
        {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")},
        {QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9")},
        {QStringLiteral("*"), QStringLiteral("0"), QStringLiteral("#")},
    };
    return keys;
}

const QMap<QString, QString> &DialPadView::letters()
{
    static const QMap<QString, QString> table{
        {QStringLiteral("2"), QStringLiteral("ABC")},
        {QStringLiteral("3"), QStringLiteral("DEF")},
        {QStringLiteral("4"), QStringLiteral("GHI")},
        {QStringLiteral("5"), QStringLiteral("JKL")},
        {QStringLiteral("6"), QStringLiteral("MNO")},
        {QStringLiteral("7"), QStringLiteral("PQRS")},
        {QStringLiteral("8"), QStringLiteral("TUV")},
        {QStringLiteral("9"), QStringLiteral("WXYZ")},
        {QStringLiteral("0"), QStringLiteral("+")},
    };
    return table;
}

PhoneKeyButton *DialPadView::button(const QString &key) const
{
    for (PhoneKeyButton *button : m_buttons) {
        if (button->key() == key)
            return button;
    }
    // A key that is not on the pad gives null, so callers must check the result.
    return nullptr;
}

void DialPadView::setKeysEnabled(bool enabled)
{
    for (PhoneKeyButton *button : m_buttons)
        button->setEnabled(enabled);
}

// ---- DialField ----

DialField::DialField(PhoneModel &phone, QWidget *parent)
    : QLineEdit(parent)
    , m_phone(phone)
    , m_seen(phone.dial())
    , m_clear(new EraseButton(this))
{
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    setPlaceholderText(QStringLiteral("00:00"));
    setAccessibleName(QStringLiteral("Extensión o número de destino"));
    // Equal margins on both sides keep the text centred in the field while holding it off the
    // trailing edge, where the erase button lies.
    setTextMargins(int(fieldPadding), 0, int(fieldPadding), 0);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // The field is drawn on the panel itself, in no box of its own, whatever the style would paint for a field.
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    setText(m_seen);
    m_clear->setVisible(!m_seen.isEmpty());

    // textEdited fires for the user's edits and not for setText, so the text that dialChanged puts
    // in the field is not sent back to the model.
    connect(this, &QLineEdit::textEdited, this, [this](const QString &text) { m_phone.setDial(text); });
    connect(this, &QLineEdit::returnPressed, this, [this] { m_phone.call(); });
    connect(
        m_clear, &QAbstractButton::clicked, this, [this] { m_phone.setDial(withoutLastCharacter(m_phone.dial())); });
    m_phone.dialPad().text.subscribe(this, [this] { dialChanged(); });
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, &DialField::restyle);
    restyle();
}

void DialField::setPointSize(qreal size)
{
    if (m_pointSize == size)
        return;
    m_pointSize = size;
    restyle();
}

Ringer &DialField::ringer() const
{
    // The field does not own a ringer given to it; that ringer must outlive its use here.
    return m_ringer ? *m_ringer : Ringer::shared();
}

void DialField::dialChanged()
{
    const QString now = m_phone.dial();
    // The new text is remembered before anything else runs, so the next change is compared with
    // this one. The constructor starts it with the model's current text, so digits already there
    // are not taken for a typed key.
    const QString before = std::exchange(m_seen, now);
    // The tone first, so that nothing stands between the key and its sound.
    // Only a field on screen sounds, as a field that is not shown does not take typing.
    if (const std::optional<QString> key = typedKey(before, now); key && isVisible())
        ringer().keyTone(*key);
    // After typing, the field already holds this text. Setting it again would throw the cursor to
    // the end and clear the undo history, which would spoil edits in the middle of a number.
    if (text() != now)
        setText(now);
    m_clear->setVisible(!now.isEmpty());
}

void DialField::keyPressEvent(QKeyEvent *event)
{
    // Handled before the base class and accepted, so a plain Escape goes no further; with a
    // modifier held it takes the normal path.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        m_phone.setDial(QString());
        event->accept();
        return;
    }
    // The base class emits returnPressed during this call, and the connected handler places the
    // call.
    QLineEdit::keyPressEvent(event);
    // Return has called already; it goes no further up (the panel would call a second time).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        event->accept();
}

void DialField::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    placeClearButton();
}

void DialField::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        placeClearButton();
}

bool DialField::event(QEvent *event)
{
    // The base class goes first, so that the theme's colours are set after its own handling of the
    // event.
    const bool handled = QLineEdit::event(event);
    // A new application palette (the window follows the appearance with one) can take the field's colours back
    // to the plain field ones; the theme's are put back.
    if (event->type() == QEvent::ApplicationPaletteChange)
        restyle();
    return handled;
}

void DialField::placeClearButton()
{
    // The button is in no layout and has to be placed by hand. In a field of 300 by 60, a button
    // with a side of 24 goes to x 276, y 18.
    m_clear->move(width() - m_clear->width(), (height() - m_clear->height()) / 2);
}

void DialField::restyle()
{
    QFont font = PBXTheme::font(m_pointSize, QFont::Medium);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -2);
    setFont(font);
    // Starts from the current palette, so the roles not set below keep their colours.
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, PBXTheme::ink.resolve());
    p.setColor(QPalette::PlaceholderText, PBXTheme::dim.resolve());
    p.setColor(QPalette::Highlight, PBXTheme::accentBG.resolve());
    p.setColor(QPalette::HighlightedText, PBXTheme::ink.resolve());
    setPalette(p);
    m_clear->update();
}

std::optional<QString> DialField::typedKey(const QString &before, const QString &after)
{
    // From "12" to "123" passes and yields "3", and from empty to "5" yields "5". A paste from
    // "12" to "1234" adds two characters, and "312" does not start with "12", so neither sounds a
    // tone.
    if (!after.startsWith(before) || characterCount(after) != characterCount(before) + 1)
        return std::nullopt;
    const QString added = after.mid(before.size());
    // `before` may end in the middle of what is now one character (a combining mark was added to it).
    if (characterCount(added) != 1)
        return std::nullopt;
    return added;
}

QString DialField::withoutLastCharacter(const QString &text)
{
    if (text.isEmpty())
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    // Steps back over one whole visible character: "123" is cut at 2 and leaves "12", while a
    // letter with a combining accent goes in one step. If no boundary is found, the result is
    // empty.
    const qsizetype cut = finder.toPreviousBoundary();
    return text.left(cut < 0 ? 0 : cut);
}

int DialField::characterCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder starts at position 0, so each boundary it reaches closes one character: "123"
    // stops at 1, 2 and 3, then returns -1, for a count of 3.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace tarnel
