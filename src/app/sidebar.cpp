/*
 * Shows the navigation column and keeps it in step with the phone, PBX and window models.
 * refresh() works out the groups anew from those models; it rebuilds the rows when an id, a label
 * or the collapsed state differs, and otherwise updates the rows it has, so that their badges can
 * roll. Input goes the other way: a click sets the section or the collapsed flag in a model, and
 * the column follows when refresh() reads it back. The collapse button belongs to the column's
 * parent when there is one, so the column has to place, show, raise and delete it by hand.
 */
#include "app/sidebar.h"
#include "app/keyboard.h"

#include "app/brandmark.h"
#include "app/effects.h"
#include "app/glyph.h"
#include "app/picturetransition.h"
#include "app/rollingdigits.h"
#include "app/statusdot.h"
#include "app/steadydigits.h"
#include "app/themedlabel.h"
#include "app/transitions.h"
#include "app/usercard.h"
#include "app/windowstate.h"
#include "phone/phonemodel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

constexpr qreal rowHeight = NavRow::kRowHeight;
constexpr qreal rowPadding = 10;
constexpr qreal glyphFrame = 20;
constexpr qreal badgeSide = 20;

// The badge's number changes, and the badge comes and goes, on this spring.
const MotionTiming badgeMotion = MotionTiming::spring(0.35, 0.6);

// The badge's width for its text: at least its height, the number padded 4 points from 10 up.
qreal badgeWidth(const QString &text)
{
    const qreal textWidth = steadydigits::width(QFontMetricsF(PBXTheme::font(11, QFont::Bold)), text);
    // A single character gets no padding and sits in a 20-point circle. A two-digit text 13.2
    // points wide gives 14 + 8 = 22.
    const qreal inset = text.size() > 1 ? 4 : 0;
    return std::max(badgeSide, std::ceil(textWidth) + 2 * inset);
}

// The space between the column's edge and its rows. applyCollapsed() gives it to the header, the
// blocks and, less 6 points, the user card; the accent bar's shift in NavList counts on these two
// values.
qreal columnPadding(bool collapsed)
{
    return collapsed ? 14 : 22;
}

// The selection behind the rows: a soft rounded fill and the accent bar in the column's padding, gliding from
// the old row to the new one when the section changes.
class NavList : public QWidget {
public:
    // The glide runs from 0, the rectangle in m_from, to 1, the selected row. It rests at 1.
    explicit NavList(QWidget *parent)
        : QWidget(parent)
        , m_glide(Motion::spring(0.42, 0.86, 1.0, this))
    {
        connect(m_glide, &Motion::valueChanged, this, qOverload<>(&QWidget::update));
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

    // The row pointers are borrowed. rebuild() leaves the old rows to be deleted later, so the new
    // ones have to be handed over here before control returns to the event loop.
    void setRows(const QList<NavRow *> &rows, bool collapsed)
    {
        m_rows = rows;
        m_collapsed = collapsed;
        // A new layout: the highlight sits on its row at once.
        m_from.reset();
        m_glide->jumpTo(1.0);
        update();
    }

    void selectionChanged()
    {
        const std::optional<QRectF> shown = shownHighlight();
        const bool instant = PBXTheme::reduceMotion() || !shown;
        m_from = shown;
        if (instant) {
            m_from.reset();
            m_glide->jumpTo(1.0);
        } else {
            m_glide->jumpTo(0.0);
            m_glide->animateTo(1.0);
        }
        update();
    }

    // The highlight's rectangle now, if a row is selected.
    std::optional<QRectF> shownHighlight() const
    {
        const std::optional<QRectF> target = targetHighlight();
        if (!target)
            return std::nullopt;
        if (!m_from)
            return target;
        // The target is measured again on each call, so a row that moves or changes height takes
        // the highlight with it. With m_from at y 40 and the row at y 120, a glide value of 0.25
        // puts the highlight at y 60.
        const double p = m_glide->value();
        const QRectF &a = *m_from;
        const QRectF &b = *target;
        return QRectF(a.x() + (b.x() - a.x()) * p, a.y() + (b.y() - a.y()) * p, a.width() + (b.width() - a.width()) * p,
            a.height() + (b.height() - a.height()) * p);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const std::optional<QRectF> highlight = shownHighlight();
        if (!highlight)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PBXTheme::soft.resolve());
        painter.drawRoundedRect(*highlight, 10, 10);
        // Rows start 14 points in when collapsed and 22 when expanded, so the bar stands 4 or 8
        // points from the column's edge. It can be drawn there because the list is as wide as the
        // column.
        const qreal shift = m_collapsed ? 10 : 14;
        const QRectF bar(highlight->left() - shift, highlight->center().y() - 10, 3, 20);
        painter.setBrush(PBXTheme::accent.resolve());
        painter.drawRoundedRect(bar, 2, 2);
    }

private:
    std::optional<QRectF> targetHighlight() const
    {
        // The rows are children of their group's block, not of the list, hence the mapping into
        // the list's coordinates. With no selected row there is no highlight at all, as when the
        // current section has no entry in the column.
        for (NavRow *row : m_rows) {
            if (row->isSelected() && !row->isHidden())
                return QRectF(QPointF(row->mapTo(this, QPoint(0, 0))), QSizeF(row->size()));
        }
        return std::nullopt;
    }

    Motion *m_glide;
    QList<NavRow *> m_rows;
    bool m_collapsed = false;
    std::optional<QRectF> m_from;
};

// The round button on the column's trailing border that collapses and expands it.
class SidebarToggle : public QAbstractButton {
public:
    static constexpr int face = 24;
    static constexpr int frame = 32; // room for the shadow

    explicit SidebarToggle(QWidget *parent)
        : QAbstractButton(parent)
    {
        setFixedSize(frame, frame);
        setCursor(Qt::PointingHandCursor);
        new PressScaleStyle(this);
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

    void setCollapsed(bool collapsed)
    {
        m_collapsed = collapsed;
        const QString help = collapsed ? QStringLiteral("Expandir menú") : QStringLiteral("Colapsar menú");
        setToolTip(help);
        setAccessibleName(help);
        update();
    }

protected:
    // The round face takes clicks, while the shadow and the corners of the square do not. The
    // centre is at (16, 16), so a press at (16, 4) is 12 points away and counts, and one at (16,
    // 3) does not.
    bool hitButton(const QPoint &pos) const override
    {
        const QPointF d = QPointF(pos) - QRectF(rect()).center();
        return std::hypot(d.x(), d.y()) <= face / 2.0;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        const QRectF circle(centre.x() - face / 2.0, centre.y() - face / 2.0, face, face);
        // A soft shadow, 1 point down, fading out over 4 points.
        painter.setPen(Qt::NoPen);
        // Four discs of 3% black lie on top of one another, so the shade builds up towards the
        // face and is faintest at the rim. The largest reaches 12 + 3 points from its centre,
        // which lies 1 point lower: 16 in all, just the half height of the widget.
        for (int i = 4; i >= 1; --i) {
            painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.12 / 4));
            painter.drawEllipse(circle.translated(0, 1).adjusted(-i * 0.75, -i * 0.75, i * 0.75, i * 0.75));
        }
        painter.setBrush(PBXTheme::card.resolve());
        painter.setPen(QPen(PBXTheme::line.resolve(), 1));
        painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
        const qreal side = glyph::boxSide(10);
        glyph::paint(painter, m_collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.left"),
            QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), PBXTheme::muted.resolve(), QFont::Bold);
    }

private:
    bool m_collapsed = false;
};

// Over the list's bottom edge while more entries lie below: the list fades out under a small chevron, and a click
// scrolls down. Keyboard users reach every row by Tab anyway (the list follows the focus).
class ScrollCue : public QAbstractButton {
public:
    static constexpr int kHeight = 28;

    explicit ScrollCue(QWidget *parent)
        : QAbstractButton(parent)
    {
        // A click on the cue must not take the keyboard focus away from the row or control that
        // has it.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Más opciones abajo"));
        setAccessibleName(QStringLiteral("Más opciones abajo"));
        setObjectName(QStringLiteral("sidebarScrollCue"));
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient fade(0, 0, 0, height());
        QColor base = PBXTheme::background.resolve();
        base.setAlphaF(0);
        fade.setColorAt(0, base);
        base.setAlphaF(0.95f);
        // The fade reaches 95% at 0.7 of the height, 19.6 of the 28 points, and holds that value
        // down to the bottom edge.
        fade.setColorAt(0.7, base);
        fade.setColorAt(1, base);
        painter.fillRect(rect(), fade);
        const qreal side = glyph::boxSide(11);
        glyph::paint(painter, QStringLiteral("chevron.down"),
            QRectF(width() / 2.0 - side / 2, height() - side - 4, side, side), PBXTheme::muted.resolve(), QFont::Bold);
    }
};

// Splits at blanks, tabs and line ends, as the role's words are.
bool separatesWords(QChar c)
{
    return c.isSpace();
}

} // namespace

// Four roles have names of their own, matched with their exact case; another role is shown with a
// capital at the start of each word and its blanks kept. "night SHIFT" becomes "Night Shift", and
// "ADMIN", which matches no known role, becomes "Admin". An empty role gives an empty text, while
// no user at all means the manual line.
QString roleName(const std::optional<PBXUser> &user)
{
    if (!user)
        return QStringLiteral("Línea manual");
    const QString &role = user->role;
    if (role == u"admin")
        return QStringLiteral("Administrador");
    if (role == u"supervisor")
        return QStringLiteral("Supervisor");
    if (role == u"agent")
        return QStringLiteral("Agente");
    if (role == u"lawyer")
        return QStringLiteral("Orientación jurídica");
    QString shown;
    shown.reserve(role.size());
    qsizetype i = 0;
    while (i < role.size()) {
        if (separatesWords(role.at(i))) {
            shown += role.at(i);
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < role.size() && !separatesWords(role.at(end)))
            ++end;
        const QString word = role.mid(i, end - i);
        // A letter beyond the 16-bit range takes two QChars, and cutting between them would leave
        // two broken halves. The word has at least one character here, because the loop has just
        // passed over the blanks.
        const qsizetype first = word.at(0).isHighSurrogate() && word.size() > 1 ? 2 : 1;
        shown += word.left(first).toUpper() + word.mid(first).toLower();
        i = end;
    }
    return shown;
}

// ---- NavRow

NavRow::NavRow(const NavEntry &entry, QWidget *parent)
    : QAbstractButton(parent)
    , m_entry(entry)
    , m_live(new StatusDot(7, PBXTheme::ok, this))
    , m_badge(new RollingDigits(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(int(rowHeight));
    setCursor(Qt::PointingHandCursor);
    m_live->setAccessibleName(QStringLiteral("Llamada en curso"));
    m_live->enablePulse(true);
    new NavItemStyle(this);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    restyle();
    // Without a roll, so that the number of a new row is simply there. Later changes come through
    // setEntry(), which does roll.
    m_badge->setText(badgeShown(), false, badgeMotion);
}

void NavRow::setEntry(const NavEntry &entry)
{
    if (m_entry == entry)
        return;
    // Stored before the rest because restyle() and badgeShown() both read m_entry. When the
    // badge's text comes out the same, RollingDigits::setText() returns early and no roll starts.
    m_entry = entry;
    restyle();
    // Changed in place: the number rolls, the badge grows in or shrinks away.
    m_badge->setText(badgeShown(), true, badgeMotion);
}

// An empty text stands for "no badge", and badgeRect() and paintBadge() rely on it. A live call
// wins over a number, since its dot takes the same place, and a collapsed row shows neither but
// the corner dot instead.
QString NavRow::badgeShown() const
{
    return m_collapsed || m_entry.live || m_entry.badge < 1 ? QString() : Sidebar::badgeText(m_entry.badge);
}

void NavRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void NavRow::setCollapsed(bool collapsed)
{
    if (m_collapsed == collapsed)
        return;
    m_collapsed = collapsed;
    restyle();
    // Switched without a roll: a collapsed row is painted without its badge, so there would be
    // nothing to see of it.
    m_badge->setText(badgeShown(), false, badgeMotion);
}

void NavRow::restyle()
{
    setAccessibleName(m_entry.label);
    // A collapsed row draws no label, so the tooltip carries it. The pending count stays in the
    // accessible description even then, when the eye sees no more than a dot.
    setToolTip(m_collapsed ? m_entry.label : QString());
    setAccessibleDescription(!m_entry.live && m_entry.badge >= 1
            ? Sidebar::badgeText(m_entry.badge) + QStringLiteral(" pendientes")
            : QString());
    m_live->setVisible(m_entry.live && !m_collapsed);
    placeLiveMarker();
    update();
}

// 20 + 2 × 10 = 40 points wide, room for the glyph alone. The label is left out on purpose of the
// sum: a long one is elided in paintEvent() and does not ask for a wider column.
QSize NavRow::sizeHint() const
{
    return QSize(int(glyphFrame + 2 * rowPadding), int(rowHeight));
}

void NavRow::keyPressEvent(QKeyEvent *event)
{
    // Return activates the row at once when pressed. With a modifier held, the key goes on to the
    // base class, as other keys do, Space among them.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void NavRow::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    placeLiveMarker();
}

// The dot hangs from the row's right edge, so it is placed again whenever the row is resized or
// restyled. paintEvent() takes the dot's x as the limit for the label, which makes this position
// part of the label's layout too.
void NavRow::placeLiveMarker()
{
    m_live->move(
        int(std::round(width() - rowPadding - m_live->width())), int(std::round((height() - m_live->height()) / 2.0)));
}

// Gives the badge's final place, not its width in the middle of a roll. The label therefore makes
// room once, while paintBadge() works out the moving width for itself. Null when there is no
// badge.
QRectF NavRow::badgeRect() const
{
    const QString text = badgeShown();
    if (text.isEmpty())
        return {};
    const qreal w = badgeWidth(text);
    return QRectF(width() - rowPadding - w, (height() - badgeSide) / 2, w, badgeSide);
}

QRectF NavRow::cornerDotRect() const
{
    // The two markers exclude each other: this dot exists in a collapsed row, the badge and the
    // live dot in an expanded one.
    if (!m_collapsed || (!m_entry.live && m_entry.badge < 1))
        return {};
    return QRectF(width() - 8 - 4, 6, 8, 8);
}

void NavRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor foreground = (m_selected ? PBXTheme::ink : PBXTheme::muted).resolve();
    const QFont::Weight weight = m_selected ? QFont::DemiBold : QFont::Normal;
    const qreal side = glyph::boxSide(14);

    if (m_collapsed) {
        glyph::paint(painter, m_entry.icon, QRectF(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side),
            foreground, weight);
        const QRectF dot = cornerDotRect();
        if (!dot.isEmpty()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_entry.live ? PBXTheme::ok.resolve() : Sidebar::badgeColor());
            painter.drawEllipse(dot);
        }
        return;
    }

    const QRectF glyphBox(rowPadding + glyphFrame / 2 - side / 2, height() / 2.0 - side / 2, side, side);
    glyph::paint(painter, m_entry.icon, glyphBox, foreground, weight);

    // The label ends 4 points before whatever stands at the right. In a row 200 wide with a
    // one-digit badge, the badge starts at 200 - 10 - 20 = 170, so the label runs from 40 to 166.
    qreal trailing = width() - rowPadding;
    const QRectF badge = badgeRect();
    if (m_entry.live)
        trailing = m_live->x();
    else if (!badge.isEmpty())
        trailing = badge.left();
    const QFont labelFont = PBXTheme::font(14, weight);
    const qreal labelLeft = rowPadding + glyphFrame + 10;
    // A row too narrow for any label, as can happen while the column changes width, would give a
    // negative width; it becomes zero.
    const QRectF labelBox(labelLeft, 0, std::max<qreal>(0, trailing - 4 - labelLeft), height());
    painter.setFont(labelFont);
    painter.setPen(foreground);
    painter.drawText(labelBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
        QFontMetricsF(labelFont).elidedText(m_entry.label, Qt::ElideRight, labelBox.width()));

    // Painted after the label, so a badge still shrinking away lies over a label that has already
    // taken its room.
    paintBadge(painter);
}

void NavRow::paintBadge(QPainter &painter) const
{
    const QString now = m_badge->text();
    const QString before = m_badge->previous();
    // Going away, the badge shows its last number as it shrinks.
    const QString text = now.isEmpty() ? before : now;
    if (text.isEmpty())
        return;
    // Three cases share this progress. From nothing to "3" the badge scales by p, from "3" to
    // nothing by 1 - p, and from "9" to "10" it keeps its size while the width moves between the
    // two. At rest both texts are equal and p is 1, which gives the plain badge.
    const double p = m_badge->progress();
    double size = 1.0;
    qreal w = badgeWidth(text);
    if (before.isEmpty())
        size = p;
    else if (now.isEmpty())
        size = 1.0 - p;
    else
        w = badgeWidth(before) + (w - badgeWidth(before)) * p;
    // A badge that starts to appear has progress 0. There is nothing to see yet, and scaling by
    // zero would give a transform that cannot be inverted.
    if (size <= 0.0)
        return;
    const QRectF badge(width() - rowPadding - w, (height() - badgeSide) / 2, w, badgeSide);
    painter.save();
    // It comes and goes scaling about its centre, fading with its size.
    painter.translate(badge.center());
    painter.scale(size, size);
    painter.translate(-badge.center());
    painter.setOpacity(size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Sidebar::badgeColor());
    painter.drawRoundedRect(badge, badgeSide / 2, badgeSide / 2);
    painter.setFont(PBXTheme::font(11, QFont::Bold));
    painter.setPen(Qt::white);
    // During a roll the digits travel 20 points, the badge's full height. The clip keeps those
    // that leave or arrive from showing above and below it.
    painter.setClipRect(badge);
    // When one of the two texts is empty the badge itself is coming or going, so its number is
    // drawn still inside it. Rolling it as well would move the digits within a badge that already
    // scales.
    if (before.isEmpty() || now.isEmpty())
        steadydigits::draw(painter, badge, Qt::AlignCenter, text);
    else
        m_badge->paint(painter, badge, Qt::AlignCenter, badgeSide);
    painter.restore();
}

// ---- Sidebar: rules

int Sidebar::unseenMissed(const QList<RecentCall> &history, double seenAt)
{
    int count = 0;
    for (const RecentCall &call : history) {
        if (!call.missed() || !call.date.isValid())
            continue;
        if (call.date.toMSecsSinceEpoch() / 1000.0 > seenAt)
            ++count;
    }
    return count;
}

// The number in full and without separators, whatever the locale: 1200 gives "1200". There is no
// upper limit, so the badge grows with it.
QString Sidebar::badgeText(int count)
{
    return QString::number(qlonglong(count));
}

QColor Sidebar::badgeColor()
{
    return QColor::fromRgbF(0.85f, 0.18f, 0.16f, 1.0f);
}

// Reads the models and changes nothing. The order here is the order in the column, and the ids are
// the values that activate() writes to the phone's section and refresh() compares with it. Of the
// values after the icon, the first marks a live call and the second is the badge's count; entries
// that give neither show no marker.
QList<NavGroup> Sidebar::groups(const PhoneModel &phone, double recentsSeenAt)
{
    const PBXClient &pbx = phone.pbx();
    QList<NavGroup> all;

    NavGroup supervision{QStringLiteral("Supervisión"), {}};
    if (pbx.reportsAllowed())
        supervision.entries.append({QStringLiteral("summary"), QStringLiteral("Resumen"), QStringLiteral("chart.pie")});
    if (pbx.operationsAllowed())
        supervision.entries.append({QStringLiteral("operations"), QStringLiteral("Operación en vivo"),
            QStringLiteral("dot.radiowaves.left.and.right")});
    if (pbx.reportsAllowed())
        supervision.entries.append(
            {QStringLiteral("reports"), QStringLiteral("Reportes"), QStringLiteral("chart.bar.xaxis")});
    all.append(supervision);

    NavGroup work{QStringLiteral("Trabajo"), {}};
    work.entries.append(
        {QStringLiteral("phone"), QStringLiteral("Mi softphone"), QStringLiteral("phone"), phone.inCall()});
    if (pbx.callbacksAllowed())
        work.entries.append({QStringLiteral("callbacks"), QStringLiteral("Devoluciones"),
            QStringLiteral("arrow.uturn.backward"), false, pbx.pendingCallbackCount()});
    if (pbx.appointmentsAllowed() || pbx.formsAllowed())
        work.entries.append({QStringLiteral("attentions"), QStringLiteral("Mis atenciones"),
            QStringLiteral("person.crop.rectangle.stack")});
    if (pbx.appointmentsAllowed())
        work.entries.append({QStringLiteral("appointments"), QStringLiteral("Citas"), QStringLiteral("calendar")});
    if (pbx.historyAllowed())
        work.entries.append(
            {QStringLiteral("history"), QStringLiteral("Histórico"), QStringLiteral("clock.arrow.circlepath")});
    if (pbx.contactsAllowed())
        work.entries.append({QStringLiteral("contacts"), QStringLiteral("Contactos"), QStringLiteral("person.2")});
    all.append(work);

    NavGroup telephony{QStringLiteral("Telefonía"), {}};
    telephony.entries.append({QStringLiteral("recent"), QStringLiteral("Recientes en este dispositivo"),
        QStringLiteral("clock"), false, unseenMissed(phone.history.get(), recentsSeenAt)});
    // The label depends on whether a user is signed in. Labels are part of what refresh()
    // compares, so signing in or out rebuilds the rows.
    telephony.entries.append(
        {QStringLiteral("pbx"), pbx.user.get() ? QStringLiteral("Mi cuenta") : QStringLiteral("Iniciar sesión"),
            QStringLiteral("person.crop.circle")});
    all.append(telephony);

    // Only the supervision group can end up empty, when neither reports nor operations are
    // allowed. The other two have entries that need no permission.
    all.removeIf([](const NavGroup &group) { return group.entries.isEmpty(); });
    return all;
}

// ---- Sidebar: view

Sidebar::Sidebar(PhoneModel &phone, WindowState &window, QWidget *parent)
    : QWidget(parent)
    , m_phone(phone)
    , m_window(window)
    , m_header(new QWidget(this))
    , m_mark(new PBXBrandMark(m_header))
    , m_brandBlock(new QWidget(m_header))
    , m_company(new ThemedLabel(QString(), 12, QFont::Medium, PBXTheme::muted, m_brandBlock))
    , m_scroll(new QScrollArea(this))
    , m_list(new NavList(m_scroll))
    , m_blocks(new QVBoxLayout(m_list))
    , m_cardBox(new QWidget(this))
    , m_card(new UserCard(phone, window, m_cardBox))
    , m_width(Motion::spring(0.42, 0.86, expandedWidth, this))
    , m_cue(new ScrollCue(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

    // Header: the animated mark alone when collapsed, the brand with the company's name when expanded.
    auto *brandStack = new QVBoxLayout(m_brandBlock);
    brandStack->setContentsMargins(0, 0, 0, 0);
    brandStack->setSpacing(4);
    brandStack->addWidget(new PBXBrand(m_brandBlock));
    auto *companyRow = new QHBoxLayout;
    companyRow->setContentsMargins(50, 0, 0, 0);
    // The label's own width is ignored in the layout, so a long company name cannot ask for more
    // room than the header has.
    m_company->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    companyRow->addWidget(m_company);
    brandStack->addLayout(companyRow);
    auto *headerRow = new QHBoxLayout(m_header);
    headerRow->setSpacing(0);
    headerRow->addWidget(m_mark, 0, Qt::AlignLeft | Qt::AlignVCenter);
    headerRow->addWidget(m_brandBlock, 1);

    // The groups scroll without a visible scroll bar. The list spans the column's whole width so that the
    // selection bar can sit in the column's padding.
    m_scroll->setFrameShape(QFrame::NoFrame);
    scrollByItsControls(m_scroll);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setWidget(m_list);
    // The column's own veil shows through (the scroll area fills its widget by default).
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    // This has to come after setWidget(), which turns the filling on for the widget it is given.
    m_list->setAutoFillBackground(false);
    m_blocks->setSpacing(22);

    auto *cardRow = new QVBoxLayout(m_cardBox);
    cardRow->setSpacing(10);
    cardRow->addWidget(m_card);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 22);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_scroll, 1);
    column->addSpacing(12);
    column->addWidget(m_cardBox);

    auto *toggle = new SidebarToggle(this);
    m_toggle = toggle;
    // The toggle begins as a child of the column. adoptHost(), at the end of this constructor,
    // moves it to the parent, because its outer half lies beyond the column's edge and a child is
    // clipped to its parent.
    m_toggleHost = this;
    connect(toggle, &QAbstractButton::clicked, this, [this] { m_window.collapsed.set(!m_window.collapsed.get()); });

    connect(m_width, &Motion::valueChanged, this, [this](double w) { setFixedWidth(int(std::lround(w))); });
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    m_refresh.follow(phone.anyChange(), &ChangeNotifier::changed);
    m_refresh.follow(phone.pbx().anyChange(), &ChangeNotifier::changed);
    m_refresh.follow(window.anyChange(), &ChangeNotifier::changed);

    m_cue->hide();
    connect(m_cue, &QAbstractButton::clicked, this, [this] {
        QScrollBar *bar = m_scroll->verticalScrollBar();
        bar->setValue(bar->value() + bar->pageStep());
    });
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &Sidebar::placeCue);
    // The range changes when rows come, go or change height, with no scrolling at all, so the
    // value's signal alone would leave a stale cue.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &Sidebar::placeCue);
    m_scroll->viewport()->installEventFilter(this);

    m_width->jumpTo(m_window.collapsed.get() ? collapsedWidth : expandedWidth);
    // On this first call no collapsed state has been shown yet, so refresh() lays the column out
    // and builds its rows without animating the titles.
    refresh();
    adoptHost();
}

Sidebar::~Sidebar()
{
    // The toggle lives in the parent when there is one; it goes with the column.
    if (m_toggle && m_toggleHost != this)
        delete m_toggle;
}

// Null when the column has no such entry, for instance one the user is not allowed. The pointer is
// good until the next rebuild(), which replaces all rows.
NavRow *Sidebar::row(const QString &id) const
{
    for (NavRow *row : m_rows) {
        if (row->entry().id == id)
            return row;
    }
    return nullptr;
}

QAbstractButton *Sidebar::collapseToggle() const
{
    return m_toggle;
}

QString Sidebar::companyText() const
{
    // isHidden() looks at the label's own flag, not at its parents. In a collapsed column, where
    // the block around it is hidden, the name is still returned.
    return m_company->isHidden() ? QString() : m_company->text();
}

// Where the column is heading, at once after a change. width() gets there when the animation ends.
int Sidebar::targetWidth() const
{
    return m_window.collapsed.get() ? collapsedWidth : expandedWidth;
}

void Sidebar::activate(const QString &id)
{
    // Without a user and without a running engine there is no account to show, so this entry leads
    // out of the manual line. With either of them it opens its section like the others.
    if (id == u"pbx" && !m_phone.pbx().user.get() && !m_phone.engineRunning.get()) {
        // Back to the sign-in screen; the section stays.
        m_window.manualLine.set(false);
        return;
    }
    m_phone.section.set(id);
}

void Sidebar::refresh()
{
    const bool collapsed = m_window.collapsed.get();
    const QList<NavGroup> now = groups(m_phone, m_window.recentsSeenAt.get());

    // Lists what decides the rows' structure: titles, ids, labels and their order. Icons, live
    // flags and counts are left out, since setEntry() can change those in place and a rebuild
    // would cut off a rolling badge.
    const auto shape = [](const QList<NavGroup> &groups) {
        QStringList ids;
        for (const NavGroup &group : groups) {
            ids << QLatin1Char('#') + group.title;
            for (const NavEntry &entry : group.entries)
                ids << entry.id + QLatin1Char('|') + entry.label;
        }
        return ids;
    };
    // m_collapsedShown is optional, and an empty one differs from both true and false, so the
    // first call counts as a change here. The next line asks for a value as well, which keeps the
    // titles from being animated on that call.
    const bool reshaped = m_collapsedShown != collapsed || shape(now) != shape(m_groups);
    const bool turns = m_collapsedShown.has_value() && *m_collapsedShown != collapsed;
    m_groups = now;
    // The order matters. Titles must leave before rebuild() hides their blocks and empties
    // m_titles, and can enter only once rebuild() has made them. m_groups is already replaced
    // because rebuild() reads it.
    if (turns && collapsed)
        titlesLeave();
    if (m_collapsedShown != collapsed)
        applyCollapsed();
    if (reshaped)
        rebuild();
    if (turns && !collapsed)
        titlesEnter();

    const QString section = m_phone.section.get();
    bool selectionMoved = false;
    for (NavRow *row : m_rows) {
        for (const NavGroup &group : m_groups) {
            for (const NavEntry &entry : group.entries) {
                if (entry.id == row->entry().id)
                    row->setEntry(entry);
            }
        }
        // The model's section decides what is selected, not the click. Rows just built go through
        // the same step, so a rebuild does not lose the selection.
        const bool selected = row->entry().id == section;
        if (row->isSelected() != selected) {
            row->setSelected(selected);
            selectionMoved = true;
        }
    }
    if (selectionMoved && !reshaped)
        static_cast<NavList *>(m_list)->selectionChanged();
    else if (reshaped)
        static_cast<NavList *>(m_list)->setRows(m_rows, collapsed);

    const std::optional<PBXUser> &user = m_phone.pbx().user.get();
    const QString company = user && user->company ? user->company->name : QString();
    if (m_company->text() != company)
        m_company->setText(company);
    m_company->setVisible(!company.isEmpty());
}

void Sidebar::applyCollapsed()
{
    const bool collapsed = m_window.collapsed.get();
    m_collapsedShown = collapsed;
    const int pad = int(columnPadding(collapsed));
    m_header->layout()->setContentsMargins(pad, 30, pad, 26);
    m_mark->setVisible(collapsed);
    m_brandBlock->setVisible(!collapsed);
    m_blocks->setContentsMargins(pad, 0, pad, 0);
    // The roomy spacing. A change of the collapsed state also means a rebuild, and fitRows() at
    // its end tightens this when the rows do not fit.
    m_blocks->setSpacing(collapsed ? 14 : 22);
    // The card reaches 6 points further out than the rows on both sides: margins of 8 when
    // collapsed and 16 when expanded.
    m_cardBox->layout()->setContentsMargins(pad - 6, 0, pad - 6, 0);
    if (auto *toggle = static_cast<SidebarToggle *>(m_toggle.data()))
        toggle->setCollapsed(collapsed);

    const int target = collapsed ? collapsedWidth : expandedWidth;
    // A column that is not on screen takes its width at once.
    if (PBXTheme::reduceMotion() || !isVisible())
        m_width->jumpTo(target);
    else
        m_width->animateTo(target);
}

void Sidebar::titlesLeave()
{
    const MotionTiming spring = MotionTiming::spring(windowSpring.response, windowSpring.damping);
    for (const QPointer<ThemedLabel> &title : std::as_const(m_titles)) {
        if (!title || !title->isVisible())
            continue;
        // Its block is rebuilt without it: the title leaves from the list, which stays, where it was.
        const QRect place(title->mapTo(m_list, QPoint(0, 0)), title->size());
        // setParent() hides the widget and takes it out of the block's layout. Its place is
        // therefore measured beforehand, in the list's coordinates, and it is given its geometry
        // and shown again afterwards.
        title->setParent(m_list);
        title->setGeometry(place);
        title->show();
        PictureTransition::leave(title, PictureTransition::Kind::fade, spring, [title] { title->hide(); });
        title->deleteLater();
    }
    m_titles.clear();
}

void Sidebar::titlesEnter()
{
    const MotionTiming spring = MotionTiming::spring(windowSpring.response, windowSpring.damping);
    // The column is still narrow as it starts to widen: each title is pictured at its whole width, and the column
    // uncovers it as it grows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Pending layouts have just been carried out, so the new titles have their real places rather
    // than the default geometry of a fresh widget. Asking for layout requests alone leaves the
    // deferred deletion of the old blocks for later.
    for (const QPointer<ThemedLabel> &title : std::as_const(m_titles)) {
        if (!title || !title->isVisible())
            continue;
        title->resize(std::max(title->width(), title->sizeHint().width()), title->height());
        PictureTransition::enter(title, PictureTransition::Kind::fade, spring);
    }
}

// Builds all blocks and rows from m_groups, which must be up to date. NavList still points to the
// old rows afterwards, until refresh() calls its setRows().
void Sidebar::rebuild()
{
    const bool collapsed = m_window.collapsed.get();
    // Old blocks may hold the row whose click led here: they go once that click is over.
    while (QLayoutItem *item = m_blocks->takeAt(0)) {
        if (QWidget *block = item->widget()) {
            // Hidden now because the deletion comes later; until then the old block would show
            // together with the new ones.
            block->hide();
            block->deleteLater();
        }
        // takeAt() hands the item over to the caller. The stretch at the end is an item without a
        // widget, so it has nothing but this to free.
        delete item;
    }
    m_rows.clear();
    m_titles.clear();

    for (const NavGroup &group : m_groups) {
        auto *block = new QWidget(m_list);
        auto *stack = new QVBoxLayout(block);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(2);
        if (collapsed) {
            auto *rule = new QWidget(block);
            rule->setFixedSize(24, 1);
            rule->setAutoFillBackground(true);
            QPalette p;
            p.setColor(QPalette::Window, PBXTheme::line.resolve());
            rule->setPalette(p);
            // The rule is filled from its palette, which holds a resolved colour and does not
            // follow the theme. With the rule as the receiver, the connection ends when its block
            // is deleted.
            connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, rule, [rule] {
                QPalette palette;
                palette.setColor(QPalette::Window, PBXTheme::line.resolve());
                rule->setPalette(palette);
            });
            auto *ruleBox = new QVBoxLayout;
            // 4 + 1 + 4 = 9 points, the head that naturalListHeight() counts for a collapsed
            // group. The title's 6-point margin below is counted there too, so changes here have
            // to be made in both.
            ruleBox->setContentsMargins(0, 4, 0, 4);
            ruleBox->addWidget(rule, 0, Qt::AlignLeft);
            stack->addLayout(ruleBox);
        } else {
            auto *title = new ThemedLabel(group.title, 11, QFont::DemiBold, PBXTheme::dim, block);
            title->setLetterSpacing(0.4);
            title->setContentsMargins(0, 0, 0, 6);
            stack->addWidget(title);
            m_titles.append(title);
        }
        for (const NavEntry &entry : group.entries) {
            auto *row = new NavRow(entry, block);
            row->setCollapsed(collapsed);
            connect(row, &QAbstractButton::clicked, this, [this, row] { activate(row->entry().id); });
            stack->addWidget(row);
            m_rows.append(row);
        }
        m_blocks->addWidget(block);
        // At once, not when the layout gets round to it: the rows are read right after a change.
        block->show();
    }
    // Takes up the spare height, so that a short list keeps its blocks together at the top.
    m_blocks->addStretch(1);
    // Row heights and spacing depend on the number of rows, and the tab order on the new row
    // objects, so both are settled after the last one is added.
    fitRows();
    orderTabs();
}

// setTabOrder() needs both of its widgets in the same window. While the toggle is in another one,
// the chain starts at the first row instead.
void Sidebar::orderTabs()
{
    // Tab follows the column from the top: the collapse toggle, the entries, then the user card's buttons (new rows
    // would otherwise come last, after the card).
    QWidget *previous = m_toggle && m_toggle->window() == window() ? m_toggle.data() : nullptr;
    const auto follow = [&previous](QWidget *next) {
        if (previous)
            QWidget::setTabOrder(previous, next);
        previous = next;
    };
    for (NavRow *row : std::as_const(m_rows))
        follow(row);
    for (QWidget *control : m_card->findChildren<QWidget *>()) {
        // Children that Tab does not reach, such as plain labels, stay out of the chain.
        if (control->focusPolicy() & Qt::TabFocus)
            follow(control);
    }
}

// Measured with the roomy sizes even while the rows are compact. fitRows() compares this with the
// view, and a height that shrank with its own decision could make it switch back and forth. Two
// collapsed groups of 2 and 3 entries give 2 × 9 + 5 × (kRowHeight + 2) + 14; the 2 is the gap
// above a row.
int Sidebar::naturalListHeight() const
{
    const bool collapsed = m_window.collapsed.get();
    // A group's head: the title with its margin, or the rule with its own.
    const int head = collapsed ? 9 : QFontMetrics(PBXTheme::font(11, QFont::DemiBold)).height() + 6;
    int total = 0;
    for (const NavGroup &group : m_groups)
        total += head + int(group.entries.size()) * (NavRow::kRowHeight + 2);
    if (!m_groups.isEmpty())
        total += int(m_groups.size() - 1) * (collapsed ? 14 : 22);
    return total;
}

void Sidebar::fitRows()
{
    const int room = m_scroll->viewport()->height();
    // A view of height zero has not been laid out yet and does not count as too small. If even the
    // compact rows do not fit, the list scrolls and placeCue() shows the cue.
    const bool compact = room > 0 && room < naturalListHeight();
    m_compact = compact;
    const bool collapsed = m_window.collapsed.get();
    m_blocks->setSpacing(collapsed ? (compact ? 8 : 14) : (compact ? 12 : 22));
    for (NavRow *row : std::as_const(m_rows))
        row->setFixedHeight(compact ? NavRow::kCompactRowHeight : NavRow::kRowHeight);
    static_cast<NavList *>(m_list)->update();
    placeCue();
}

void Sidebar::placeCue()
{
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    // A maximum of 0 means that everything fits. With a maximum of 120 the cue shows up to a value
    // of 119 and goes at 120, the end of the list.
    const bool more = bar->maximum() > 0 && bar->value() < bar->maximum();
    if (more) {
        m_cue->setGeometry(m_scroll->x(), m_scroll->y() + m_scroll->height() - ScrollCue::kHeight, m_scroll->width(),
            ScrollCue::kHeight);
        m_cue->raise();
    }
    m_cue->setVisible(more);
}

// Moves the toggle to the column's current parent, or keeps it in the column when there is none.
// The event filter moves with it, since it is the new host whose added children could cover the
// button.
void Sidebar::adoptHost()
{
    QWidget *host = parentWidget() ? parentWidget() : this;
    if (m_toggle && host != m_toggleHost) {
        if (m_toggleHost && m_toggleHost != this)
            m_toggleHost->removeEventFilter(this);
        // Changing the parent hides the button; placeToggle() below shows it again.
        m_toggle->setParent(host);
        m_toggleHost = host;
        if (host != this)
            host->installEventFilter(this);
    }
    placeToggle();
    orderTabs();
}

void Sidebar::placeToggle()
{
    if (!m_toggle)
        return;
    // The face's centre lies on the trailing border, 48 points below the column's top.
    const QPoint origin = m_toggleHost == this ? QPoint(0, 0) : pos();
    // 36 + 12 = 48 points down. For a column 200 wide at the host's origin the centre is (200,
    // 48), so the 32-point widget goes to (184, 32). The origin is pos() in the parent because the
    // toggle is then the column's sibling and shares its coordinates.
    const QPoint centre = origin + QPoint(width(), 36 + SidebarToggle::face / 2);
    m_toggle->move(centre - QPoint(SidebarToggle::frame / 2, SidebarToggle::frame / 2));
    // A sibling does not disappear with the column, so its visibility has to be copied. Inside the
    // column it follows by itself.
    m_toggle->setVisible(m_toggleHost == this || !isHidden());
    m_toggle->raise();
}

bool Sidebar::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
        adoptHost();
        break;
    case QEvent::ShowToParent:
        // In the window it will live in: the order set while it was being built may not have survived the move.
        orderTabs();
        placeToggle();
        placeCue();
        break;
    // Qt moves and hides children along with their parent, but not siblings: without these cases
    // the toggle would stay behind. A width animation comes through here as well, by way of the
    // resize at each step.
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        placeToggle();
        placeCue();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool Sidebar::eventFilter(QObject *watched, QEvent *event)
{
    // The height available to the rows has changed, so the choice between roomy and compact is
    // made again. The event is observed and not consumed.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize) {
        const bool wasCompact = m_compact;
        fitRows();
        // The highlight follows its row to the new spacing.
        if (wasCompact != m_compact)
            static_cast<NavList *>(m_list)->setRows(m_rows, m_window.collapsed.get());
    }
    // A sibling added later would stack above the toggle: raise it again once the sibling is in place.
    if (watched == m_toggleHost && event->type() == QEvent::ChildAdded && m_toggle)
        QMetaObject::invokeMethod(
            m_toggle,
            [toggle = m_toggle] {
                if (toggle)
                    toggle->raise();
            },
            Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void Sidebar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The thinnest veil over the workspace backdrop, and the rule along the trailing edge.
    painter.fillRect(rect(), PBXTheme::background.resolve(0.55));
    painter.fillRect(QRectF(width() - 1, 0, 1, height()), PBXTheme::line.resolve(0.8));
}

} // namespace tarnel
