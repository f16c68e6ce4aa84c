/*
 * Shows the phone model's history as rows under filter chips. Changes of the history or the call
 * state arrive through two subscriptions, while the buttons lead to the filter, clearing and
 * call-back actions, the last two of which write to the model. These paths, except the call-back
 * and the call state, meet in refreshList, which picks the calls for the filter, remakes the rows
 * where they differ from m_shown and brings the header, the empty state and the call-back buttons
 * in line. The layout of the list, not the order in which rows were made, decides the order on
 * screen.
 */
#include "softphone/recentview.h"

#include "app/effects.h"
#include "app/glyph.h"
#include "app/keyboard.h"
#include "app/picturetransition.h"
#include "app/slimscrollbar.h"
#include "app/themedlabel.h"
#include "models/callmatching.h"
#include "phone/phonemodel.h"
#include "softphone/plaintextbutton.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHash>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

// The chip's sizeHint and paintEvent both build on these numbers and must add them up alike, or
// the title and the count no longer fit the chip.
constexpr qreal chipPadding = 14;
constexpr qreal chipHeight = 32;
constexpr qreal badgePadding = 6;
constexpr qreal badgeHeight = 18;
constexpr qreal badgeGap = 6;

QFont chipFont()
{
    return PBXTheme::font(13, QFont::DemiBold);
}

QFont badgeFont()
{
    return PBXTheme::font(11, QFont::Bold);
}

// The tone disc behind a row's symbol.
class ToneDisc : public QWidget {
public:
    ToneDisc(const QString &symbol, const ThemeColor &tone, QWidget *parent)
        : QWidget(parent)
        , m_symbol(symbol)
        , m_tone(tone)
    {
        setFixedSize(38, 38);
        // The tone is kept unresolved and resolved in each paint, so a repaint is enough to follow
        // a change of appearance.
        QObject::connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The same tone serves twice: at 12 % for the disc and at full strength for the symbol on
        // it.
        painter.setBrush(m_tone.resolve(0.12));
        painter.drawEllipse(QRectF(rect()));
        const double side = glyph::boxSide(14);
        glyph::paint(painter, m_symbol, QRectF((width() - side) / 2, (height() - side) / 2, side, side),
            m_tone.resolve(), QFont::DemiBold);
    }

private:
    QString m_symbol;
    ThemeColor m_tone;
};

// "Devolver llamada" / "Volver a llamar": a handset and the text on a soft rounded rectangle.
class CallBackButton : public QAbstractButton {
public:
    CallBackButton(const QString &title, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(title);
        setAccessibleName(title);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        new PressScaleStyle(this);
        QObject::connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

    QSize sizeHint() const override
    {
        // From left to right: margin 12, symbol, gap 6, title, margin 12. paintEvent places its
        // parts by the same numbers, so change both together. With a symbol box of 14 and a title
        // 90.2 wide the sum is 134.2, which gives a width of 136.
        const qreal width = 2 * 12 + glyph::boxSide(12) + 6 + QFontMetricsF(font12()).horizontalAdvance(text());
        return QSize(int(std::ceil(width)) + 1, 32);
    }

protected:
    void changeEvent(QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange)
            update();
        QAbstractButton::changeEvent(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The opacity is set on the painter, so face, symbol and title fade together and their
        // colours need no disabled variant.
        painter.setOpacity(isEnabled() ? 1.0 : 0.45);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PBXTheme::soft.resolve());
        painter.drawRoundedRect(QRectF(rect()), 9, 9);
        const double side = glyph::boxSide(12);
        const QColor ink = PBXTheme::ink.resolve();
        glyph::paint(
            painter, QStringLiteral("phone.fill"), QRectF(12, (height() - side) / 2, side, side), ink, QFont::DemiBold);
        painter.setFont(font12());
        painter.setPen(ink);
        const qreal x = 12 + side + 6;
        painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    static QFont font12() { return PBXTheme::font(12, QFont::DemiBold); }
};

} // namespace

// ---- RecentFilterChip

RecentFilterChip::RecentFilterChip(const QString &key, const QString &title, QWidget *parent)
    : QAbstractButton(parent)
    , m_key(key)
{
    setText(title);
    setAccessibleName(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    new PressScaleStyle(this);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void RecentFilterChip::setSelected(bool selected)
{
    // The header refresh calls this for each chip, changed or not; the early return spares the
    // unchanged ones a repaint.
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

void RecentFilterChip::setBadge(int count)
{
    if (m_badge == count)
        return;
    m_badge = count;
    // The count is part of the width, so the layout has to ask for the size again. Selection
    // changes only colours and needs no more than a repaint.
    updateGeometry();
    update();
}

QSize RecentFilterChip::sizeHint() const
{
    // A title 40 wide takes 28 + 40 = 68 without a badge. A count 7 wide adds 6 + 12 + 7 = 25,
    // which makes 93, and 94 with the spare pixel.
    qreal width = 2 * chipPadding + QFontMetricsF(chipFont()).horizontalAdvance(text());
    if (m_badge > 0)
        width += badgeGap + 2 * badgePadding + QFontMetricsF(badgeFont()).horizontalAdvance(QString::number(m_badge));
    return QSize(int(std::ceil(width)) + 1, int(chipHeight));
}

void RecentFilterChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Selection swaps the roles: the face takes the ink colour and the title the background
    // colour.
    painter.setBrush((m_selected ? PBXTheme::ink : PBXTheme::soft).resolve());
    const QRectF face(rect());
    painter.drawRoundedRect(face, face.height() / 2, face.height() / 2);

    const qreal titleWidth = QFontMetricsF(chipFont()).horizontalAdvance(text());
    painter.setFont(chipFont());
    painter.setPen((m_selected ? PBXTheme::background : PBXTheme::ink).resolve());
    // The title starts at the padding rather than being centred, because the badge is placed from
    // its measured end. The extra pixel keeps rounding from cutting the last letter.
    painter.drawText(QRectF(chipPadding, 0, titleWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (m_badge <= 0)
        return;
    // The count: on the selected chip it reads in the background colour on a softened accent.
    const QString count = QString::number(m_badge);
    const qreal badgeWidth = 2 * badgePadding + QFontMetricsF(badgeFont()).horizontalAdvance(count);
    // With a title 40 wide the badge starts at 14 + 40 + 6 = 60, and in a chip 32 high it sits 7
    // from the top.
    const QRectF badge(chipPadding + titleWidth + badgeGap, (height() - badgeHeight) / 2, badgeWidth, badgeHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PBXTheme::accent.resolve(m_selected ? 0.9 : 1.0));
    painter.drawRoundedRect(badge, badgeHeight / 2, badgeHeight / 2);
    painter.setFont(badgeFont());
    painter.setPen(m_selected ? PBXTheme::background.resolve() : QColor(Qt::white));
    painter.drawText(badge, Qt::AlignCenter, count);
}

// ---- RecentRow

RecentRow::RecentRow(const RecentCall &call, QWidget *parent)
    : QWidget(parent)
    , m_call(call)
{
    const RecentView::RowCase look = RecentView::rowCase(call);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    row->addWidget(new ToneDisc(look.icon, look.tone, this), 0, Qt::AlignVCenter);

    auto *identity = new QVBoxLayout;
    identity->setSpacing(2);
    // The call-back passes the number through the same normalizing, so what the row shows is what
    // reaches the dial field.
    m_peer = new ThemedLabel(normalizedPeer(call.peer), 15, QFont::DemiBold, PBXTheme::ink, this);
    m_peer->setObjectName(QStringLiteral("peer"));
    m_peer->setSteadyDigits(true);
    identity->addWidget(m_peer);
    m_status = new ThemedLabel(look.status, 12, QFont::Normal, look.statusColor, this);
    identity->addWidget(m_status);
    row->addLayout(identity);
    row->addStretch(1);

    // This page shows the system's own zone and locale, not Bogotá's.
    const QDateTime local = call.date.toLocalTime();
    const QLocale locale = QLocale::system();
    auto *when = new QVBoxLayout;
    when->setSpacing(2);
    // Time and date become plain text here, once. A later change of the system's locale or zone
    // shows only in rows made after it.
    m_time
        = new ThemedLabel(locale.toString(local.time(), QLocale::ShortFormat), 13, QFont::Normal, PBXTheme::ink, this);
    m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_time->setObjectName(QStringLiteral("time"));
    m_time->setSteadyDigits(true);
    when->addWidget(m_time, 0, Qt::AlignRight);
    m_date = new ThemedLabel(
        locale.toString(local.date(), QStringLiteral("ddd d MMM")), 11, QFont::Normal, PBXTheme::muted, this);
    m_date->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    when->addWidget(m_date, 0, Qt::AlignRight);
    row->addLayout(when);

    m_callBack = new CallBackButton(look.callBack, this);
    // The signal hands over the row's own copy of the call, so the receiver needs no lookup in the
    // history.
    connect(m_callBack, &QAbstractButton::clicked, this, [this] { Q_EMIT callBack(m_call); });
    row->addWidget(m_callBack, 0, Qt::AlignVCenter);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

QString RecentRow::peerText() const
{
    return m_peer->text();
}

QString RecentRow::statusText() const
{
    return m_status->text();
}

QString RecentRow::timeText() const
{
    return m_time->text();
}

QString RecentRow::dateText() const
{
    return m_date->text();
}

void RecentRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(PBXTheme::line.resolve(0.8), 1));
    painter.setBrush(PBXTheme::card.resolve(0.85));
    // Half a pixel inwards on each side puts the whole 1 pixel outline inside the widget; on the
    // bare edge its outer half would be cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

// ---- RecentView

RecentView::RecentView(PhoneModel &phone, QWidget *parent)
    : QWidget(parent)
    , m_phone(phone)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scrollByItsControls(scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    useSlimScrollBars(scroll);
    outer->addWidget(scroll);

    auto *page = new QWidget;
    auto *pageRow = new QHBoxLayout(page);
    pageRow->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(page);
    // The fades between rows and the empty state run on this column, so they take in the header as
    // well as the list.
    m_body = column;
    column->setMaximumWidth(820);
    pageRow->addWidget(column, 1, Qt::AlignTop);
    pageRow->addStretch(0);
    // The page was made without a parent; from here on the scroll area owns it.
    scroll->setWidget(page);
    // The page lies on the window's backdrop: neither the scroll area nor its content paints a background.
    page->setAutoFillBackground(false);

    auto *content = new QVBoxLayout(column);
    content->setContentsMargins(28, 28, 28, 28);
    content->setSpacing(18);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    for (const FilterChoice &choice : filters()) {
        auto *chip = new RecentFilterChip(choice.key, choice.title, column);
        // The key is captured by value because the lambda outlives the loop variable.
        connect(chip, &QAbstractButton::clicked, this, [this, key = choice.key] { setFilter(key); });
        m_chips << chip;
        header->addWidget(chip, 0, Qt::AlignVCenter);
    }
    header->addStretch(1);
    m_clear = new PlainTextButton(QStringLiteral("Borrar lista"), 12, QFont::Medium, PBXTheme::muted, column);
    connect(m_clear, &QAbstractButton::clicked, this, &RecentView::clear);
    header->addWidget(m_clear, 0, Qt::AlignVCenter);
    content->addLayout(header);

    // The list and the empty state share the column, and refreshList shows exactly one of them at
    // a time.
    m_list = new QWidget(column);
    m_listColumn = new QVBoxLayout(m_list);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_listColumn->setSpacing(8);
    content->addWidget(m_list);

    m_empty = new QWidget(column);
    auto *empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 80, 0, 80);
    empty->setSpacing(10);
    m_emptySymbol = new GlyphView(QStringLiteral("clock"), 28, QFont::Light, PBXTheme::dim, m_empty);
    empty->addWidget(m_emptySymbol, 0, Qt::AlignHCenter);
    m_emptyTitle = new ThemedLabel(QString(), 15, QFont::DemiBold, PBXTheme::ink, m_empty);
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    empty->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    auto *line = new ThemedLabel(QStringLiteral("Aquí quedan las llamadas atendidas y perdidas en este dispositivo. "
                                                "El historial completo vive en tu PBX."),
        13, QFont::Normal, PBXTheme::muted, m_empty);
    line->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    line->setWordWrap(true);
    line->setMaximumWidth(380);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Centred between flexible margins, so that the wrapped text gets its full 380 points when there is room.
    auto *lineRow = new QHBoxLayout;
    lineRow->addStretch(1);
    lineRow->addWidget(line, 100);
    lineRow->addStretch(1);
    empty->addLayout(lineRow);
    content->addWidget(m_empty);
    // Takes up the spare height, so that a short list stays at the top.
    content->addStretch(1);

    // The subscriptions come after the widgets are built, since their callbacks reach into the
    // list, the header and the empty state. A change of history refreshes without motion; a change
    // of call state touches only the buttons. The last call fills the page for the first time.
    m_phone.history.subscribe(this, [this] { refreshList(); });
    m_phone.callState.subscribe(this, [this] { refreshCallBacks(); });
    refreshList();
}

const QList<RecentView::FilterChoice> &RecentView::filters()
{
    // The order here is the order of the chips. Only "missed" is compared by its text elsewhere;
    // any other key lists everything, so a new choice also needs a rule in listed.
    static const QList<FilterChoice> choices{
        {QStringLiteral("all"), QStringLiteral("Todas")},
        {QStringLiteral("missed"), QStringLiteral("Perdidas")},
    };
    return choices;
}

QList<RecentCall> RecentView::listed(const QList<RecentCall> &history, const QString &filter)
{
    if (filter != u"missed")
        return history;
    QList<RecentCall> missed;
    for (const RecentCall &call : history) {
        if (call.missed())
            missed << call;
    }
    return missed;
}

int RecentView::missedCount(const QList<RecentCall> &history)
{
    // refreshHeader passes the whole history, not the filtered list, so the badge keeps its number
    // whichever filter is chosen.
    return int(std::count_if(history.begin(), history.end(), [](const RecentCall &c) { return c.missed(); }));
}

RecentView::RowCase RecentView::rowCase(const RecentCall &call)
{
    // The order of the tests matters: a missed call is settled first, whatever its other fields
    // say, and an answered one is then split by direction. The last case takes what is left,
    // neither missed nor answered.
    if (call.missed())
        return {PBXTheme::accent, QStringLiteral("phone.arrow.down.left"),
            QStringLiteral("Perdida · no se contestó en este dispositivo"), PBXTheme::accent,
            QStringLiteral("Devolver llamada")};
    if (call.answered && call.inbound)
        return {PBXTheme::ok, QStringLiteral("phone.arrow.down.left"), QStringLiteral("Entrante · contestada"),
            PBXTheme::muted, QStringLiteral("Volver a llamar")};
    if (call.answered)
        return {PBXTheme::info, QStringLiteral("phone.arrow.up.right"), QStringLiteral("Saliente · contestada"),
            PBXTheme::muted, QStringLiteral("Volver a llamar")};
    return {PBXTheme::info, QStringLiteral("phone.arrow.up.right"), QStringLiteral("Saliente · sin respuesta"),
        PBXTheme::muted, QStringLiteral("Volver a llamar")};
}

void RecentView::setFilter(const QString &key)
{
    // A click on the chip already chosen changes nothing and starts no animation.
    if (key == m_filter)
        return;
    // Stored before the refresh, which reads the filter from here to pick the calls, mark the chip
    // and choose the empty state's wording.
    m_filter = key;
    const MotionTiming motion = MotionTiming::spring(0.35, 0.85);
    refreshList(&motion);
}

void RecentView::clear()
{
    // Every row goes and the empty state comes, in the default animation.
    PictureTransition::run(m_body, PictureTransition::Kind::fade, standardMotion, [this] {
        // Both steps belong to the change that the fade covers. If the history subscription has
        // already refreshed the list, the second call finds nothing to rebuild.
        m_phone.clearRecents();
        refreshList();
    });
}

void RecentView::callBack(const RecentCall &call)
{
    // Guarded like the button: a call-back never replaces the dial text during a call.
    if (m_phone.inCall())
        return;
    // The number is set before the section changes, so whatever reacts to the new section finds it
    // in place.
    m_phone.setDial(normalizedPeer(call.peer));
    m_phone.section.set(QStringLiteral("phone"));
}

QList<RecentRow *> RecentView::rows() const
{
    // In the list's order: rows kept across a change were made before the ones around them.
    QList<RecentRow *> shown;
    // Walking the layout also leaves out rows that have been taken from it, and the cast skips
    // items that are not rows.
    for (int i = 0; i < m_listColumn->count(); ++i)
        if (auto *row = qobject_cast<RecentRow *>(m_listColumn->itemAt(i)->widget()))
            shown << row;
    return shown;
}

bool RecentView::showsEmptyState() const
{
    // Asks for the widget's own hidden flag. isVisible would also be false whenever a parent is
    // not on screen, as before the page is first shown.
    return !m_empty->isHidden();
}

QString RecentView::emptyTitle() const
{
    return m_emptyTitle->text();
}

QString RecentView::emptySymbol() const
{
    return m_emptySymbol->name();
}

void RecentView::refreshHeader()
{
    const QList<RecentCall> &history = m_phone.history.get();
    const int missed = missedCount(history);
    for (RecentFilterChip *chip : m_chips) {
        chip->setSelected(chip->key() == m_filter);
        // Zero hides the badge, so only the "missed" chip can show a count.
        chip->setBadge(chip->key() == u"missed" ? missed : 0);
    }
    // Follows the whole history, not the filter: with three answered calls and "missed" chosen the
    // list is empty, yet the button stays.
    m_clear->setVisible(!history.isEmpty());
}

void RecentView::refreshList(const MotionTiming *motion)
{
    const QList<RecentCall> calls = listed(m_phone.history.get(), m_filter);
    // Between rows and the empty state the whole column fades; rows between rows move one by one.
    if (motion && m_shown.isEmpty() != calls.isEmpty()) {
        // The inner call passes no motion, so it skips this branch and changes the rows at once
        // under the fade. Example: three calls are shown and none is missed; choosing "missed"
        // makes the new list empty while m_shown is not, so the column fades.
        PictureTransition::run(m_body, PictureTransition::Kind::fade, *motion, [this] { refreshList(); });
        return;
    }
    refreshHeader();
    QList<RecentRow *> entering;
    // Equal lists keep their widgets. The count also catches a layout that is out of step with
    // m_shown.
    if (calls != m_shown || rows().size() != calls.size()) {
        m_shown = calls;
        QHash<QUuid, RecentRow *> kept;
        // rows() returns a list of its own, so rows can leave the layout or be deleted during the
        // loop.
        for (RecentRow *row : rows()) {
            // The whole call is compared, not just its id, so a record that has changed gets a new
            // row. Without motion no row is kept and all are made again.
            if (motion && calls.contains(row->call())) {
                // Taken out of the layout but still a child of m_list; the loop below puts it back
                // at its new place.
                m_listColumn->removeWidget(row);
                kept.insert(row->call().id, row);
                continue;
            }
            // The fade has to be set up while the row still exists, so the delete comes after it.
            if (motion)
                PictureTransition::leave(row, PictureTransition::Kind::fade, *motion, [row] { row->hide(); });
            delete row;
        }
        for (const RecentCall &call : calls) {
            // Gives null when no row was kept for this id. Rows are matched by id alone here, so
            // ids must differ among the listed calls.
            RecentRow *row = kept.take(call.id);
            if (!row) {
                row = new RecentRow(call, m_list);
                connect(row, &RecentRow::callBack, this, &RecentView::callBack);
                entering << row;
            }
            // Kept and new rows are added in the order of the calls. Going from A and C back to A,
            // B, C keeps two rows and makes B, which still lands between them although it is the
            // newest widget.
            m_listColumn->addWidget(row);
        }
    }
    const bool missedFilter = m_filter == u"missed";
    m_emptySymbol->setName(missedFilter ? QStringLiteral("phone.arrow.down.left") : QStringLiteral("clock"));
    m_emptyTitle->setText(
        missedFilter ? QStringLiteral("No hay llamadas perdidas") : QStringLiteral("Todavía no hay llamadas"));
    m_list->setVisible(!calls.isEmpty());
    m_empty->setVisible(calls.isEmpty());
    // Rows just made start with their button enabled, so the call state has to be applied once
    // they are in the layout.
    refreshCallBacks();
    // The entrances come last, when the list is visible and the rows have their places in the
    // layout.
    if (motion)
        for (RecentRow *row : entering)
            PictureTransition::enter(row, PictureTransition::Kind::topEdge, *motion);
}

void RecentView::refreshCallBacks()
{
    // Runs on a change of call state and at the end of a list refresh, so rows that appear during
    // a call are disabled as well.
    const bool inCall = m_phone.inCall();
    for (RecentRow *row : rows())
        row->callBackButton()->setEnabled(!inCall);
}

} // namespace tarnel
