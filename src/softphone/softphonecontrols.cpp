/*
 * Painted buttons and the containers around them. The painted widgets resolve their theme colours
 * in paintEvent(), so a change of appearance needs no more than an update(). The pickers keep no
 * selection of their own: refresh() brings the agents and flags, showAgents() keeps or rebuilds
 * the rows, and a click goes from the row through the virtual rowClicked() to a signal of the
 * picker. PanelPopover puts such a picker in a popup window, places it by its anchor and reports
 * when it hides.
 */
#include "softphone/softphonecontrols.h"

#include "app/focusring.h"
#include "app/glyph.h"
#include "app/plaintext.h"
#include "app/themedlabel.h"
#include "softphone/plaintextbutton.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

// ControlTile::drawnOpacity() in the header spells out the same 0.45, so the two have to change
// together.
constexpr qreal disabledAlpha = 0.45;

constexpr qreal tileHeight = 48;
constexpr qreal tileRadius = 16;
constexpr qreal tileSymbolSize = 18;

// StatusPill's sizeHint() and paintEvent() both add up these values; a change in one sum alone
// would cut the text or leave a gap.
constexpr qreal pillDot = 6;
constexpr qreal pillSpacing = 6;
constexpr qreal pillPaddingX = 10;
constexpr qreal pillPaddingY = 3;

constexpr qreal rowInset = 10;
constexpr qreal rowRadius = 8;
constexpr qreal rowDot = 6;
constexpr qreal rowSpacing = 8;
constexpr qreal rowTextSize = 14;

// Shared by PanelPicker, which fixes its width to it, and by AgentRow, which works out its own
// preferred width from it.
constexpr int pickerWidth = 320;
constexpr int pickerInset = 20;
constexpr int pickerSpacing = 14;

QFont pillFont()
{
    // Measuring and painting take the font from here, so that the measured width is the drawn one.
    return PBXTheme::font(12, QFont::DemiBold);
}

QFont rowFont()
{
    return PBXTheme::font(rowTextSize);
}

QPainterPath roundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The prominent button of the transfer picker: its title on an accent fill.
class ProminentButton : public QAbstractButton {
public:
    ProminentButton(const QString &title, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(title);
        setAccessibleName(title);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(PBXTheme::font(13, QFont::DemiBold));
        // The text is centred, so the extra 28 gives 14 on each side: a title 62.3 wide asks for
        // 63 + 28 = 91.
        return QSize(int(std::ceil(metrics.horizontalAdvance(text()))) + 28, 30);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A press dims the fill alone; the title below keeps full strength until the button is
        // disabled.
        const qreal alpha = isEnabled() ? (isDown() ? 0.8 : 1.0) : disabledAlpha;
        painter.setPen(Qt::NoPen);
        painter.setBrush(PBXTheme::accent.resolve(alpha));
        painter.drawPath(roundedRect(QRectF(rect()), 8));
        painter.setFont(PBXTheme::font(13, QFont::DemiBold));
        painter.setPen(PBXTheme::card.resolve(isEnabled() ? 1.0 : disabledAlpha));
        painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
    }

    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange)
            update();
        QAbstractButton::changeEvent(event);
    }
};

} // namespace

// ---- ControlTile ----

ControlTile::ControlTile(QWidget *parent)
    : QAbstractButton(parent)
{
    // Reached with Tab; a click leaves the keys with the panel, which takes the keypad's digits.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void ControlTile::setLook(const QString &symbol, const ThemeColor &color, const ThemeColor &background)
{
    // The panel sets the look on each refresh, mostly unchanged, so equal values skip the repaint.
    if (m_symbol == symbol && m_color == color && m_background == background)
        return;
    m_symbol = symbol;
    m_color = color;
    m_background = background;
    update();
}

QSize ControlTile::sizeHint() const
{
    return QSize(56, int(tileHeight));
}

QSize ControlTile::minimumSizeHint() const
{
    return QSize(40, int(tileHeight));
}

void ControlTile::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void ControlTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set on the painter, so fill and symbol fade together. The factors multiply: 0.8 for an
    // enabled tile that is held down.
    painter.setOpacity(drawnOpacity() * (isDown() ? 0.8 : 1.0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background.resolve());
    painter.drawPath(roundedRect(QRectF(rect()), tileRadius));
    const qreal side = glyph::boxSide(tileSymbolSize);
    // Centred in both directions: on a 100 by 48 tile, a symbol box with a side of 24 starts at
    // (38, 12).
    const QRectF box(QPointF(width() / 2.0 - side / 2, height() / 2.0 - side / 2), QSizeF(side, side));
    glyph::paint(painter, m_symbol, box, m_color.resolve(), QFont::Medium);
}

// ---- ControlCell ----

ControlCell::ControlCell(QWidget *parent)
    : QWidget(parent)
    , m_tile(new ControlTile(this))
    , m_caption(new ThemedLabel(QString(), 11, QFont::Normal, PBXTheme::muted, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    m_caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Every control takes an equal share of the row: a long caption wraps instead of widening its column.
    m_caption->setWordWrap(true);
    // A new QSizePolicy has height-for-width off. It is turned on here so that a caption wrapped
    // to two lines gets the height of both at the column's real width.
    QSizePolicy captionPolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    captionPolicy.setHeightForWidth(true);
    m_caption->setSizePolicy(captionPolicy);
    // The caption is the tile's accessible name; it is not read a second time.
    m_caption->setAccessibleName(QString());
    column->addWidget(m_tile);
    column->addWidget(m_caption);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A disabled button emits no clicked, so triggered needs no check of its own for a disabled
    // control.
    connect(m_tile, &QAbstractButton::clicked, this, &ControlCell::triggered);
}

void ControlCell::setControl(
    const QString &caption, const QString &symbol, const ThemeColor &color, const ThemeColor &background, bool disabled)
{
    m_caption->setText(caption);
    m_tile->setAccessibleName(caption);
    m_tile->setToolTip(caption);
    m_tile->setLook(symbol, color, background);
    m_tile->setEnabled(!disabled);
}

QString ControlCell::caption() const
{
    return m_caption->text();
}

// ---- StatusPill ----

StatusPill::StatusPill(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void StatusPill::setStatus(const QString &text, const ThemeColor &color, const ThemeColor &tint)
{
    // Only the text affects the size; new colours need just the repaint. The comparison has to
    // come before m_text is overwritten, and updateGeometry() after it, since sizeHint() reads
    // m_text.
    const bool resized = text != m_text;
    m_text = text;
    m_color = color;
    m_tint = tint;
    setAccessibleName(text);
    if (resized)
        updateGeometry();
    update();
}

QSize StatusPill::sizeHint() const
{
    const QFontMetricsF metrics(pillFont());
    // A text 70.2 wide gives 20 + 6 + 6 + 70.2 = 102.2, rounded up to 103 so that the last letter
    // isn't cut.
    const qreal width = pillPaddingX * 2 + pillDot + pillSpacing + metrics.horizontalAdvance(m_text);
    const qreal height = pillPaddingY * 2 + metrics.height();
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

void StatusPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_tint.resolve());
    // A radius of half the height turns the rectangle into a capsule at whatever height the font
    // gives.
    painter.drawRoundedRect(face, face.height() / 2, face.height() / 2);
    const QColor color = m_color.resolve();
    painter.setBrush(color);
    painter.drawEllipse(QRectF(pillPaddingX, face.center().y() - pillDot / 2, pillDot, pillDot));
    painter.setFont(pillFont());
    painter.setPen(color);
    // The text starts at 10 + 6 + 6 = 22 and ends 10 before the right edge: 71 of a 103-wide pill,
    // enough for the 70.2 that sizeHint() measured.
    const QRectF textBox(pillPaddingX + pillDot + pillSpacing, 0,
        face.width() - pillPaddingX * 2 - pillDot - pillSpacing, face.height());
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
}

// ---- AgentRow ----

AgentRow::AgentRow(const PBXAgent &agent, QWidget *parent)
    : QAbstractButton(parent)
    , m_agent(agent)
{
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // New rows go through setAgent() as reused ones do, so the button text and the accessible name
    // are set in one place.
    setAgent(agent);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void AgentRow::setAgent(const PBXAgent &agent)
{
    m_agent = agent;
    // This text isn't what the row shows: paintEvent() draws the name and the extension from
    // m_agent.
    setPlainButtonText(this, agent.name);
    setAccessibleName(agent.name + QStringLiteral(", ") + agent.extension);
    update();
}

void AgentRow::setMarked(bool marked)
{
    if (m_marked == marked)
        return;
    m_marked = marked;
    update();
}

ThemeColor AgentRow::dotColor() const
{
    return m_agent.canTransfer() ? PBXTheme::ok : PBXTheme::warn;
}

ThemeColor AgentRow::fillColor() const
{
    return m_marked ? PBXTheme::okBG : PBXTheme::background;
}

QSize AgentRow::sizeHint() const
{
    const QFontMetricsF metrics(rowFont());
    // Asks for what the picker leaves between its insets, 320 - 2 * 20 = 280, and for 10 above and
    // below the text line.
    return QSize(pickerWidth - 2 * pickerInset, int(std::ceil(metrics.height() + 2 * rowInset)));
}

QSize AgentRow::minimumSizeHint() const
{
    return QSize(120, sizeHint().height());
}

void AgentRow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void AgentRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity((isEnabled() ? 1.0 : disabledAlpha) * (isDown() ? 0.8 : 1.0));
    const QRectF face(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor().resolve());
    painter.drawPath(roundedRect(face, rowRadius));

    const QRectF inner = face.adjusted(rowInset, rowInset, -rowInset, -rowInset);
    // The line is filled from both ends: x moves right past the dot, right moves left past the
    // tick and the extension, and the name gets what remains. In a 280-wide row x goes from 10 to
    // 24; an extension 30 wide moves right from 270 to 232, which leaves 208 for the name.
    qreal x = inner.left();
    painter.setBrush(dotColor().resolve());
    painter.drawEllipse(QRectF(x, inner.center().y() - rowDot / 2, rowDot, rowDot));
    x += rowDot + rowSpacing;

    const QFont font = rowFont();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    qreal right = inner.right();
    // The tick is taken off first, so it stands at the far right and pushes the extension inwards.
    if (m_marked) {
        const qreal side = glyph::boxSide(rowTextSize);
        glyph::paint(painter, QStringLiteral("checkmark"),
            QRectF(right - side, inner.center().y() - side / 2, side, side), PBXTheme::ink.resolve());
        right -= side + rowSpacing;
    }
    const qreal extensionWidth = metrics.horizontalAdvance(m_agent.extension);
    painter.setPen(PBXTheme::muted.resolve());
    painter.drawText(QRectF(right - extensionWidth, inner.top(), extensionWidth, inner.height()),
        Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, m_agent.extension);
    right -= extensionWidth + rowSpacing;
    painter.setPen(PBXTheme::ink.resolve());
    // In a narrow row x may already lie beyond right; the qMax keeps the width from going
    // negative. The name is the one part that is shortened.
    const QString name = metrics.elidedText(m_agent.name, Qt::ElideRight, qMax<qreal>(0, right - x));
    painter.drawText(QRectF(x, inner.top(), qMax<qreal>(0, right - x), inner.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
}

// ---- PanelPicker ----

PanelPicker::PanelPicker(const QString &heading, const QString &note, QWidget *parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this))
    , m_heading(new ThemedLabel(heading, 16, QFont::DemiBold, PBXTheme::ink, this))
    , m_note(new ThemedLabel(note, 12, QFont::Normal, PBXTheme::muted, this))
{
    setFixedWidth(pickerWidth);
    m_column->setContentsMargins(pickerInset, pickerInset, pickerInset, pickerInset);
    m_column->setSpacing(pickerSpacing);
    // The layout keeps the picker's size limits in step with its items, so its height follows the
    // number of rows.
    m_column->setSizeConstraint(QLayout::SetMinAndMaxSize);
    m_note->setWordWrap(true);
    m_column->addWidget(m_heading, 0, Qt::AlignLeft);
    m_column->addWidget(m_note);
}

// A linear search by id; the result is null when no row shows that agent.
AgentRow *PanelPicker::row(const QString &agentID) const
{
    for (AgentRow *row : m_rows) {
        if (row->agent().id == agentID)
            return row;
    }
    return nullptr;
}

QString PanelPicker::heading() const
{
    return m_heading->text();
}

QString PanelPicker::note() const
{
    return m_note->text();
}

int PanelPicker::noteIndex() const
{
    // The note moves down as rows are added, so the index holds only until the next change of the
    // rows.
    return m_column->indexOf(m_note);
}

void PanelPicker::showAgents(const QList<PBXAgent> &agents, const std::function<void(AgentRow *)> &style)
{
    // Rows are kept when the same ids come in the same order. A change of name or state then
    // updates the row in place, and it doesn't lose its focus or a press in progress.
    bool same = agents.size() == m_rows.size();
    // Testing same first ends the loop at the first difference, and keeps m_rows[i] in range when
    // the two lists differ in length.
    for (qsizetype i = 0; same && i < agents.size(); ++i)
        same = m_rows[i]->agent().id == agents[i].id;
    if (same) {
        for (qsizetype i = 0; i < agents.size(); ++i) {
            if (!(m_rows[i]->agent() == agents[i]))
                m_rows[i]->setAgent(agents[i]);
        }
    } else {
        // Deleting a widget also takes it out of its layout. The heading is then back at index 0
        // with the picker's own elements behind it, which is what the fixed start at 1 relies on.
        qDeleteAll(m_rows);
        m_rows.clear();
        // Rows go right after the heading, in list order.
        int index = 1;
        for (const PBXAgent &agent : agents) {
            auto *row = new AgentRow(agent, this);
            // The agent is read from the row at the click, not captured here, because setAgent()
            // may have replaced it since.
            connect(row, &QAbstractButton::clicked, this, [this, row] { rowClicked(row->agent()); });
            m_column->insertWidget(index++, row);
            m_rows.append(row);
        }
    }
    // Runs for kept rows too: marks and enabled states depend on flags that can change while the
    // agents stay the same.
    for (AgentRow *row : m_rows)
        style(row);
}

// ---- ConsultPicker ----

ConsultPicker::ConsultPicker(QWidget *parent)
    : PanelPicker(QStringLiteral("Consultar a"),
        QStringLiteral("La llamada queda en espera con música; al colgar la consulta vuelves a ella."), parent)
{
}

void ConsultPicker::refresh(const QList<PBXAgent> &agents, bool consultBusy)
{
    showAgents(agents, [consultBusy](AgentRow *row) {
        row->setMarked(false);
        // consultBusy locks the whole list at once, so a second agent can't be chosen while the
        // first consult is being set up.
        row->setEnabled(row->agent().canTransfer() && !consultBusy);
    });
}

void ConsultPicker::rowClicked(const PBXAgent &agent)
{
    Q_EMIT chosen(agent);
}

// ---- TransferPicker ----

TransferPicker::TransferPicker(QWidget *parent)
    : PanelPicker(QStringLiteral("Transferir a"),
        QStringLiteral("El destino tiene 30 s para contestar; si no, conservas la llamada."), parent)
    , m_transfer(new ProminentButton(QStringLiteral("Transferir"), this))
{
    // Takes the note's place and pushes it down. Rows go in at index 1 later, so two agents give
    // heading, row, row, button, note.
    column()->insertWidget(noteIndex(), m_transfer, 0, Qt::AlignLeft);
    connect(m_transfer, &QAbstractButton::clicked, this, &TransferPicker::transferRequested);
}

void TransferPicker::refresh(const QList<PBXAgent> &agents, const QString &selectedAgent, bool transferBusy)
{
    showAgents(agents, [&selectedAgent, transferBusy](AgentRow *row) {
        // Without the isEmpty() test, an agent with an empty id would be ticked while nothing is
        // selected.
        row->setMarked(!selectedAgent.isEmpty() && row->agent().id == selectedAgent);
        row->setEnabled(row->agent().canTransfer() && !transferBusy);
    });
    // Asks for a selected id, not for a row that shows it; WebSoftphoneView::startTransfer() looks
    // the id up in the current list.
    m_transfer->setEnabled(!selectedAgent.isEmpty() && !transferBusy);
}

void TransferPicker::rowClicked(const PBXAgent &agent)
{
    Q_EMIT selected(agent.id);
}

// ---- PanelPopover ----

PanelPopover::PanelPopover(QWidget *content, QWidget *parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_content(content)
{
    new FocusRing(this);
    auto *box = new QVBoxLayout(this);
    // Leaves one pixel free around the content for the border that paintEvent() draws.
    box->setContentsMargins(1, 1, 1, 1);
    // Ties the popup to its layout's size hint: it can't be resized by hand and follows a picker
    // that gains or loses rows.
    box->setSizeConstraint(QLayout::SetFixedSize);
    // From here the popover owns the content and deletes it with itself.
    content->setParent(this);
    box->addWidget(content);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void PanelPopover::open(QWidget *anchor)
{
    // The size has to be settled first: the centring and the choice between below and above both
    // use it.
    adjustSize();
    const QSize size = sizeHint();
    // Centred under the anchor with a gap of 6. For an anchor 60 wide and a popup 322 wide, the
    // left edge lies 30 - 161 = -131 from the anchor's.
    const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() / 2 - size.width() / 2, anchor->height() + 6));
    QPoint at = below;
    if (const QScreen *screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // No room below: the popup's bottom goes 6 above the anchor's top. With that top at 700
        // and a height of 300, y is 394.
        if (below.y() + size.height() > area.bottom())
            at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - 6 - size.height());
        // qBound needs a lower limit no greater than the upper one. The inner qMax ensures that
        // for a popup wider than the screen, which then starts at the left edge.
        at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - size.width())));
        // Comes after the flip, so that a popup too tall for either side still shows its top.
        at.setY(qMax(area.top(), at.y()));
    }
    move(at);
    show();
    // Opened by keys, the picker takes them at its first row (a popup takes none by itself); opened by a click, it
    // takes them too, without the ring, so that Tab and the arrows go on from there.
    const Qt::FocusReason reason = anchor->hasFocus() ? Qt::TabFocusReason : Qt::OtherFocusReason;
    // The focus chain is a ring, so reaching this popover again ends the search. It has to follow
    // show(), as no child is visible before. Disabled rows are passed over, and if nothing
    // qualifies the focus isn't set.
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisible() && w->isEnabled() && isAncestorOf(w)) {
            w->setFocus(reason);
            break;
        }
    }
}

void PanelPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(PBXTheme::line.resolve(), 1));
    painter.setBrush(PBXTheme::card.resolve());
    // The half-pixel inset puts the middle of the 1-wide line on pixel centres, which keeps it
    // sharp and inside the widget.
    painter.drawPath(roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12));
}

void PanelPopover::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // Rounded corners without relying on a compositing desktop.
    setMask(QRegion(roundedRect(QRectF(rect()), 12).toFillPolygon().toPolygon()));
}

void PanelPopover::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // Sent for a hide() from the code as well as for a click outside or Escape, so a receiver has
    // to tell from its own state whether it asked for the closing.
    Q_EMIT closed();
}

// ---- TransferPendingBlock ----

TransferPendingBlock::TransferPendingBlock(QWidget *parent)
    : QWidget(parent)
    , m_text(new ThemedLabel(QString(), 12, QFont::Normal, std::nullopt, this))
    , m_cancel(
          new PlainTextButton(QStringLiteral("Cancelar transferencia"), 12, QFont::DemiBold, PBXTheme::accent, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    m_cancel->setFocusPolicy(Qt::TabFocus);
    column->addWidget(m_text);
    column->addWidget(m_cancel, 0, Qt::AlignHCenter);
    connect(m_cancel, &QAbstractButton::clicked, this, &TransferPendingBlock::cancelRequested);
}

void TransferPendingBlock::refresh(const QString &target, bool transferBusy)
{
    m_text->setText(QStringLiteral("Transfiriendo a ") + target);
    // While a transfer request is being handled the button is off, so a cancel can't be sent
    // twice.
    m_cancel->setEnabled(!transferBusy);
}

QString TransferPendingBlock::text() const
{
    return m_text->text();
}

QAbstractButton *TransferPendingBlock::cancelButton() const
{
    return m_cancel;
}

} // namespace tarnel
