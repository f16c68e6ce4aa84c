/*
 * Shows one booking as a card and carries out the agent's actions on it. The constructor builds
 * the lasting parts (title, message lines, scroll area), and the first show starts load(), which
 * puts the platform's answer in m_file. Everything under the message lines is thrown away and
 * built again from m_file by rebuildFile(), while redrawHeader() refreshes the title, status pill
 * and messages. change() and sendSMS() share m_busy, so one action runs at a time, and both call
 * load() after a success. After each wait a KeyGuard tells whether the answer still belongs to the
 * booking and session it was asked for.
 */
#include "appointments/bookingdetailpanel.h"

#include "app/effects.h"
#include "app/flowlayout.h"
#include "app/glyph.h"
#include "app/growingtextbox.h"
#include "app/keyboard.h"
#include "app/pbxtheme.h"
#include "app/picturetransition.h"
#include "app/plaintext.h"
#include "app/reveal.h"
#include "app/softshadow.h"
#include "app/themedlabel.h"
#include "app/typing.h"
#include "app/wrappedlines.h"
#include "common/detach.h"
#include "common/keyedtask.h"
#include "common/networkerror.h"
#include "platform/errortext.h"
#include "platform/pbxclient.h"
#include "platform/pbxstatuserror.h"
#include "wizard/wizkit.h"
#include "wizard/wiztext.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarnel {

namespace {

constexpr ThemeColor systemRed(0xFF3B30, 0xFF453A);
// The platform's answer when the booking's version moved on since it was read.
constexpr int versionConflict = 409;

// The card's soft shadow: black at 0.06, spread 16 points, 6 points down.
const SoftShadow shadow{QColor(0, 0, 0, 15), 16, QPointF(0, 6), 16};

// A capsule button: the title (and an optional symbol) in a colour, on a fill of a colour at an opacity.
class CapsuleButton : public WizPlainButton {
public:
    // The font is set here so that sizeHint() measures with the same one paintEvent() draws with.
    // Height and padding come from the caller and are never changed afterwards.
    CapsuleButton(const QString &title, const QString &symbol, const ThemeColor &text, const ThemeColor &fill,
        qreal fillOpacity, qreal height, qreal padding, QWidget *parent = nullptr)
        : WizPlainButton(parent)
        , m_symbol(symbol)
        , m_text(text)
        , m_fill(fill)
        , m_fillOpacity(fillOpacity)
        , m_height(height)
        , m_padding(padding)
    {
        setPlainButtonText(this, title);
        setAccessibleName(title);
        setFont(PBXTheme::font(12, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        new PressScaleStyle(this);
    }

    // The width is the text plus the padding on both sides, and with a symbol also its box and a
    // gap of 6. These sums must match the offsets in paintEvent(). A title 80.3 wide with padding
    // 12 and no symbol gives 104.3, so 105.
    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        qreal width = metrics.horizontalAdvance(text()) + 2 * m_padding;
        if (!m_symbol.isEmpty())
            width += glyph::boxSide(12) + 6;
        // Rounded up, since cutting the fraction off would leave the last letter short of room.
        return QSize(int(std::ceil(width)), int(m_height));
    }
    // The minimum equals the hint, so a layout doesn't squeeze the button below the room its title
    // needs.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Fading the whole capsule is the only sign drawn here that updateEnabled() has turned the
        // button off.
        painter.setOpacity(isEnabled() ? 1.0 : 0.45);
        const QRectF box = QRectF(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill.resolve(m_fillOpacity));
        // A radius of half the height makes the ends half circles: 15 for a button 30 high.
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        qreal x = m_padding;
        if (!m_symbol.isEmpty()) {
            const qreal side = glyph::boxSide(12);
            glyph::paint(
                painter, m_symbol, QRectF(x, (box.height() - side) / 2, side, side), m_text.resolve(), QFont::DemiBold);
            // The same width and gap that sizeHint() reserved for the symbol.
            x += side + 6;
        }
        painter.setPen(m_text.resolve());
        painter.setFont(font());
        // One extra point of width at the right, so that a fraction lost in measuring doesn't clip
        // the last letter.
        painter.drawText(
            QRectF(x, 0, box.width() - x - m_padding + 1, box.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QString m_symbol;
    ThemeColor m_text;
    ThemeColor m_fill;
    // Applied to the fill at each paint: 1.0 gives a solid capsule, 0.12 a light tint of the
    // colour.
    qreal m_fillOpacity;
    qreal m_height;
    qreal m_padding;
};

// Filled means white text on the solid colour, otherwise text in the colour on a faint tint of it.
// The button comes back without a parent, so the caller must add it to a layout, which gives it
// one.
CapsuleButton *pill(const QString &title, const ThemeColor &colour, bool filled)
{
    static constexpr ThemeColor white = ThemeColor::fixed(0xFFFFFF);
    return new CapsuleButton(title, QString(), filled ? white : colour, colour, filled ? 1.0 : 0.12, 30, 12);
}

// The round close button of the header.
class CloseButton : public WizPlainButton {
public:
    // The button carries no text, so the accessible name is what a screen reader has to announce.
    explicit CloseButton(QWidget *parent)
        : WizPlainButton(parent)
    {
        setAccessibleName(QStringLiteral("Cerrar detalle"));
        setToolTip(QStringLiteral("Cerrar detalle"));
        setFixedSize(26, 26);
        setCursor(Qt::PointingHandCursor);
        new PressScaleStyle(this);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PBXTheme::soft.resolve());
        painter.drawEllipse(QRectF(rect()));
        // The cross is centred by splitting what is left of the width and height equally on both
        // sides of its box.
        const qreal side = glyph::boxSide(11);
        glyph::paint(painter, QStringLiteral("xmark"), QRectF((width() - side) / 2, (height() - side) / 2, side, side),
            PBXTheme::muted.resolve(), QFont::Bold);
    }
};

// The dot of a history entry and, except for the last, the line down to the next one.
class TimelineMark : public QWidget {
public:
    // The width of 10 holds the 8 wide dot with 1 free on each side, and the minimum height of 12
    // keeps the dot whole, as it ends at 3 + 8 = 11. The row may stretch the mark taller, which
    // lengthens the line.
    TimelineMark(const ThemeColor &colour, bool connector, QWidget *parent)
        : QWidget(parent)
        , m_colour(colour)
        , m_connector(connector)
    {
        setFixedWidth(10);
        setMinimumHeight(12);
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_connector) {
            // The line is centred under the dot (4.5 plus half its width is 5, as is 1 plus the
            // radius 4) and starts 1 below it. In a row 40 high it is 28 long and ends at the
            // row's bottom edge.
            painter.fillRect(QRectF(4.5, 12, 1, height() - 12), PBXTheme::line.resolve());
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour.resolve());
        painter.drawEllipse(QRectF(1, 3, 8, 8));
    }

private:
    ThemeColor m_colour;
    bool m_connector;
};

// A soft rounded surface (the facts card).
class SoftCard : public QFrame {
public:
    // The colour is looked up when painting, so a repaint is enough to follow a change of
    // appearance.
    explicit SoftCard(QWidget *parent)
        : QFrame(parent)
    {
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override { paintPanel(this, PBXTheme::soft, 12); }
};

// The reason field's box: the page colour inside a hairline with rounded corners.
void styleReasonField(QPlainTextEdit *field)
{
    // The style sheet holds the colours as fixed text, so it does not follow the theme by itself:
    // the constructor's appearance handler has to call this again. name() gives #rrggbb, without
    // any opacity.
    field->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 9px; background: %2; }")
                             .arg(PBXTheme::line.resolve().name(), PBXTheme::background.resolve().name()));
}

// An action code not named here, including one the platform may add later, falls through to the
// info colour.
const ThemeColor &dotColour(const QString &action)
{
    if (action == u"cancelled")
        return PBXTheme::accent;
    if (action == u"confirmed" || action == u"attended")
        return PBXTheme::ok;
    return PBXTheme::info;
}

// Wrapped at words on as many lines as it needs; a word longer than the panel (a name or code as the platform may
// send it) breaks rather than widen the panel past its place.
ThemedLabel *text(const QString &content, qreal size, QFont::Weight weight, const ThemeColor &colour, QWidget *parent)
{
    // Plain text matters because the content may come from the platform: a name holding "<b>"
    // shows those characters and is not read as markup.
    auto *label = new ThemedLabel(content, size, weight, colour, parent);
    label->setTextFormat(Qt::PlainText);
    label->setMaximumLines(kAllLines);
    return label;
}

} // namespace

// No request starts here; showEvent() does that. The client is held by reference and must outlive
// the panel's use of it. Both callbacks may be empty and are tested before each call.
BookingDetailPanel::BookingDetailPanel(
    PBXClient &pbx, QString bookingId, std::function<void()> onClose, std::function<void()> onChanged, QWidget *parent)
    : QFrame(parent)
    , m_pbx(pbx)
    , m_bookingId(std::move(bookingId))
    , m_onClose(std::move(onClose))
    , m_onChanged(std::move(onChanged))
{
    holdKeys(this);
    auto *outer = new QVBoxLayout(this);
    // One more on each side than the shadow needs, so that the content stays clear of the hairline
    // paintEvent() draws around the card.
    outer->setContentsMargins(shadowMargins() + QMargins(1, 1, 1, 1));
    auto *scroll = new QScrollArea(this);
    scrollByItsControls(scroll);
    // The body takes the width of the viewport, which makes the labels wrap at the panel's width,
    // so no horizontal scroll bar is needed.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without its own fill the viewport lets the card painted by paintEvent() show through.
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget;
    body->setAutoFillBackground(false);
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(18, 18, 18, 18);
    m_column->setSpacing(14);

    auto *header = new QHBoxLayout;
    m_titleColumn = new QVBoxLayout;
    m_titleColumn->setSpacing(6);
    m_title = text(QStringLiteral("Cita"), 17, QFont::DemiBold, PBXTheme::ink, body);
    m_titleColumn->addWidget(m_title);
    header->addLayout(m_titleColumn, 1);
    auto *close = new CloseButton(body);
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    m_closeButton = close;
    header->addWidget(close, 0, Qt::AlignTop);
    m_column->addLayout(header);

    // The user selects and copies the platform's words; like the facts, a long word in them breaks rather than
    // widen the panel.
    m_errorLabel = text(QString(), 12, QFont::Normal, systemRed, body);
    m_errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_column->addWidget(m_errorLabel);
    m_noticeLabel = text(QString(), 12, QFont::Normal, PBXTheme::ok, body);
    m_noticeLabel->setObjectName(QStringLiteral("noticeLine"));
    m_column->addWidget(m_noticeLabel);
    m_loadingLabel = text(QStringLiteral("Consultando la cita…"), 12, QFont::Normal, PBXTheme::muted, body);
    m_column->addWidget(m_loadingLabel);
    // This stretch must stay the last item of the column: rebuildFile() inserts the file's area
    // just before it.
    m_column->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll);

    redrawHeader();
    // Only the reason field needs its style set again, and it exists only while the cancellation
    // form is open. The rest of the card takes its colours when it is painted.
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, [this] {
        if (m_reasonField)
            styleReasonField(m_reasonField);
        update();
    });
}

BookingDetailPanel::~BookingDetailPanel() = default;

// The actions on offer depend on the time, so the file is rebuilt at once with the new clock.
// Before a file has arrived the rebuild draws nothing.
void BookingDetailPanel::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
    rebuildFile();
}

// Names what an answer belongs to: the booking, the client's generation and the session. The line
// breaks keep the parts apart, as "ab" followed by "c" would otherwise read the same as "a"
// followed by "bc".
QString BookingDetailPanel::key() const
{
    return m_bookingId + QLatin1Char('\n') + m_pbx.generation().toString() + QLatin1Char('\n') + m_pbx.sessionScope();
}

void BookingDetailPanel::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Only the first show reads the file; hiding the panel and showing it again keeps what it
    // holds.
    if (!m_started) {
        m_started = true;
        detach(load());
    }
}

void BookingDetailPanel::setBookingId(const QString &bookingId)
{
    // Setting the same id again does not read the file a second time.
    if (bookingId == m_bookingId)
        return;
    // This also changes key(), so requests under way for the previous booking find their guard no
    // longer current.
    m_bookingId = bookingId;
    // Before the first show only the id is stored, and showEvent() loads it then.
    if (m_started)
        detach(load());
}

QMargins BookingDetailPanel::shadowMargins()
{
    // None above: the card's top lines up with the list beside it, and the shadow falls 6 points down, so
    // little of it would show there.
    QMargins margins = shadow.margins();
    margins.setTop(0);
    return margins;
}

void BookingDetailPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).marginsRemoved(QMarginsF(shadowMargins()));
    shadow.paint(painter, card);
    // Half a point inwards, so that the 1 wide outline, centred on the edge, covers whole pixels:
    // from 0 to 1 instead of from -0.5 to 0.5.
    const QRectF box = card.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(PBXTheme::line.resolve(), 1));
    painter.setBrush(PBXTheme::card.resolve(0.92));
    painter.drawRoundedRect(box, 16, 16);
}

// ---- Loading ----

QCoro::Task<> BookingDetailPanel::load()
{
    // The newest load of the current booking and session alone writes the state.
    const quint64 sequence = ++m_loadSequence;
    // The guarded text ends in 1 while this load is the newest and in 0 once another has started.
    // If load 3 is waiting when load 4 begins, m_loadSequence becomes 4, load 3's text changes and
    // its answer is dropped, whichever arrives first.
    const KeyGuard guard(this, [this, sequence] { return key() + QString::number(m_loadSequence == sequence); });
    try {
        BookingFile file = co_await m_pbx.request<BookingFile>(bookingactions::path(m_bookingId));
        if (!guard.current())
            co_return;
        // The file's content comes in (or changes) with the standard motion, the first one too.
        PictureTransition::run(m_column->parentWidget(), PictureTransition::Kind::fade, standardMotion, [this, &file] {
            // The file is captured by reference, so this has to run before the enclosing block
            // ends.
            m_file = std::move(file);
            // A load that succeeds clears the error but leaves the notice alone, so the success
            // message of an action outlives the reload that follows it.
            m_error.clear();
            // Cancelled or closed meanwhile (by someone else): its cancellation form would only be refused again.
            if (!bookingactions::open(m_file->booking))
                m_cancelling = false;
            // Comes after m_cancelling is settled, because actionsArea() reads it to choose
            // between the form and the row of buttons.
            rebuildFile();
            redrawHeader();
        });
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // An outdated or cancelled load ends without a message: a newer load, or nobody, is
        // waiting for the result.
        if (!guard.current() || isCancelled(failure))
            co_return;
        // m_file is kept, so a file read earlier stays on screen below the error.
        m_error = errorDescription(failure);
    }
    redrawHeader();
}

// ---- Actions ----

QCoro::Task<> BookingDetailPanel::change(bookingactions::Action action)
{
    // m_busy is shared with sendSMS(), so a second click during either request does nothing. The
    // file is needed for the id and version to send.
    if (!m_file || m_busy)
        co_return;
    // A copy, because load() may replace m_file during the waits below, and the version sent is
    // compared with the new one afterwards.
    const AppointmentBooking booking = m_file->booking;
    m_busy = true;
    m_error.clear();
    m_notice.clear();
    updateEnabled();
    redrawHeader();

    // Unlike the guard in load(), this one leaves the load number out: the load() this method
    // calls raises that number and would make its own guard outdated.
    const KeyGuard guard(this, [this] { return key(); });
    // m_pbx is a reference and cannot tell whether the client still exists after the wait; this
    // pointer becomes null when it goes.
    const QPointer<PBXClient> client(&m_pbx);
    // The exception is carried out of the handler because co_await is not allowed inside a catch
    // block, and the conflict case below has to wait for load().
    std::exception_ptr failure;
    try {
        const QString path = bookingactions::path(booking.id, QLatin1Char('/') + action.code);
        // The version that was read travels with the change, which lets the platform refuse it
        // when the booking has moved on.
        const QByteArray body = bookingactions::body(booking.version, action.fields);
        co_await m_pbx.request<AppointmentBooking>(path, QStringLiteral("POST"), body);
    } catch (...) {
        failure = std::current_exception();
    }
    // Must come before any member is touched: the panel may have been destroyed during the wait.
    if (!guard.ownerAlive())
        co_return;
    if (!guard.current() || isCancelled(failure)) {
        // Another booking or session by now: nothing of this answer is shown.
        m_busy = false;
        updateEnabled();
        // The change did succeed, for the booking it was sent for, so the lists still have to hear
        // of it.
        if (!failure && client && m_onChanged)
            m_onChanged();
        co_return;
    }
    if (failure) {
        bool conflict = false;
        try {
            // Thrown again only to learn its type: a status exists on PBXStatusError alone, and
            // any other failure is treated as no conflict.
            std::rethrow_exception(failure);
        } catch (const PBXStatusError &refusal) {
            conflict = refusal.status() == versionConflict;
        } catch (...) {
        }
        if (conflict) {
            // A conflict: show what the platform holds now, and say the booking moved only when it did; any
            // other conflict keeps the platform's own words.
            co_await load();
            if (!guard.current()) {
                // load() waited too, so the panel may be gone or show another booking; m_busy is
                // released only if the panel still exists.
                if (guard.ownerAlive()) {
                    m_busy = false;
                    updateEnabled();
                }
                co_return;
            }
            // Sent with version 4: if the reload brings 5, the booking moved; if it brings 4, the
            // refusal had another reason. When the reload itself failed, its error is already set
            // and is kept.
            const bool versionMoved = m_file && m_file->booking.version != booking.version;
            if (m_error.isEmpty())
                m_error = versionMoved ? bookingactions::versionMoved : errorDescription(failure);
            // The booking changed on the platform: the lists beside the panel still show the old one.
            if (versionMoved && m_onChanged)
                m_onChanged();
        } else {
            // The cancellation form and its reason are left as they were, so the agent can send
            // again without retyping.
            m_error = errorDescription(failure);
        }
        m_busy = false;
        updateEnabled();
        redrawActionOutcome();
        co_return;
    }
    // Remembered before it is reset, so that switchActions() can tell whether the form was open
    // and needs to leave.
    const bool formBefore = m_cancelling;
    m_cancelling = false;
    // Emptied before the rebuild, as actionsArea() fills the reason field from it.
    m_reason.clear();
    m_notice = action.notice;
    m_pbx.invalidateAgenda();
    switchActions(formBefore);
    redrawHeader();
    // m_busy stays set during the reload: the file on screen still has the old version, and a
    // second action sent with it would be refused.
    co_await load();
    if (!guard.ownerAlive())
        co_return;
    if (guard.current() && m_onChanged)
        m_onChanged();
    // Released even when the panel has moved to another booking, otherwise its buttons would stay
    // off.
    m_busy = false;
    updateEnabled();
}

// Follows the outline of change(), but sends no version and so has no conflict case. Only the SMS
// messages are concerned, so m_onChanged() is not called.
QCoro::Task<> BookingDetailPanel::sendSMS()
{
    if (!m_file || m_busy)
        co_return;
    const QString id = m_file->booking.id;
    m_busy = true;
    m_error.clear();
    updateEnabled();
    redrawHeader();

    const KeyGuard guard(this, [this] { return key(); });
    std::exception_ptr failure;
    try {
        // The returned list is not used; waiting for it only tells success from failure, and
        // load() then reads the whole file again.
        co_await m_pbx.request<ReminderList>(
            bookingactions::path(id, QStringLiteral("/sms")), QStringLiteral("POST"), QByteArray("{}"));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard.ownerAlive())
        co_return;
    // An outdated or cancelled request skips the messages but still reaches the release of m_busy
    // below.
    if (guard.current() && !isCancelled(failure)) {
        if (failure) {
            m_error = errorDescription(failure);
        } else {
            m_notice = bookingactions::smsNotice;
            // Shows the notice at once instead of after the reload.
            redrawHeader();
            co_await load();
            if (!guard.ownerAlive())
                co_return;
        }
    }
    m_busy = false;
    updateEnabled();
    redrawActionOutcome();
}

void BookingDetailPanel::setCancelling(bool cancelling)
{
    if (m_cancelling == cancelling)
        return;
    m_cancelling = cancelling;
    // The earlier state can only be the opposite, since an equal one returned above.
    switchActions(!cancelling);
}

void BookingDetailPanel::switchActions(bool formBefore)
{
    // Confirming from the row of buttons leaves the form closed before and after: the file is then
    // rebuilt without any motion.
    const bool switches = formBefore != m_cancelling;
    const MotionTiming spring = MotionTiming::spring(0.35, 0.86);
    const auto kind = [](bool form) { return form ? PictureTransition::Kind::topEdge : PictureTransition::Kind::fade; };
    QWidget *body = m_column->parentWidget();
    // The new form's place opens (or closes) from the old one's height, so what stands below follows the spring.
    int heightBefore = 0;
    if (QWidget *old = m_actionsArea; switches && old && old->isVisible()) {
        // Measured, along with the place below, while the old area is still laid out in the file,
        // before it is moved.
        heightBefore = old->height();
        // The file is rebuilt whole: the old form leaves from the body that outlives it, where it was.
        const QRect place(old->mapTo(body, QPoint(0, 0)), old->size());
        old->setParent(body);
        old->setGeometry(place);
        // setParent() hides a widget, so it has to be shown again.
        old->show();
        PictureTransition::leave(old, kind(formBefore), spring, [old] { old->hide(); });
        // Deleted later, not at once: the click being handled may come from one of this area's own
        // buttons, such as "Volver".
        old->deleteLater();
    }
    // Runs after the old area has moved to the body; otherwise deleting the file's area would take
    // it along in the middle of its exit.
    rebuildFile();
    if (!switches || !m_actionsArea || !body->isVisible())
        return;
    // A widget added to a visible layout is shown only when control returns to the event loop, and
    // the motion has to start now.
    m_fileArea->show();
    PictureTransition::enter(m_actionsArea, kind(m_cancelling), spring, 0, heightBefore);
}

void BookingDetailPanel::setReason(const QString &reason)
{
    m_reason = reason;
    // The comparison avoids setting the same text again, which would move the cursor and clear the
    // undo history.
    if (m_reasonField && m_reasonField->toPlainText() != reason)
        m_reasonField->setPlainText(reason);
}

// ---- Drawing ----

void BookingDetailPanel::redrawHeader()
{
    m_title->setText(m_file ? m_file->booking.patientName : QStringLiteral("Cita"));
    // The pill is made anew on each redraw, as its label and tone both depend on the status.
    // Deleting it takes it out of the layout and empties m_pill, so statusText() is empty without
    // a file.
    if (m_pill)
        delete m_pill.data();
    if (m_file) {
        const QString &status = m_file->booking.status;
        m_pill = new WizPill(bookingtext::statusLabel(status), WizText::tone(status));
        m_titleColumn->addWidget(m_pill, 0, Qt::AlignLeft);
    }
    // Compared before the label gets the new text, so that the same error drawn again is not
    // revealed a second time.
    const bool newError = !m_error.isEmpty() && m_errorLabel->text() != m_error;
    m_errorLabel->setText(m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
    if (newError)
        revealWhenPlaced(m_errorLabel);
    // Only an action's outcome sets the notice: it fades in.
    const bool noticeAppears = m_noticeLabel->isHidden() && !m_notice.isEmpty();
    m_noticeLabel->setText(m_notice);
    m_noticeLabel->setVisible(!m_notice.isEmpty());
    if (noticeAppears)
        PictureTransition::enter(m_noticeLabel, PictureTransition::Kind::fade, standardMotion);
    // With an earlier file on screen the loading line stays hidden, even while another booking is
    // being read.
    m_loadingLabel->setVisible(!m_file && m_error.isEmpty());
}

void BookingDetailPanel::redrawActionOutcome()
{
    // An action's failure comes in with the default motion; a load's shows at once.
    const bool errorAppears = m_errorLabel->isHidden() && !m_error.isEmpty();
    // Called after errorAppears is worked out, because it shows the label and would make that test
    // false.
    redrawHeader();
    if (errorAppears)
        PictureTransition::enter(m_errorLabel, PictureTransition::Kind::fade, standardMotion);
}

// The content may arrive with another parent; adding it to the column moves it under the block,
// which then owns it.
QWidget *BookingDetailPanel::section(const QString &title, QWidget *content)
{
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(text(title, 12, QFont::DemiBold, PBXTheme::muted, block));
    column->addWidget(content);
    return block;
}

// Everything gathered from the old widgets is cleared first, then the old area is deleted with its
// children and a new one built. Without a file nothing is put in its place. Text the agent typed
// survives because it lives in m_reason, not in the field.
void BookingDetailPanel::rebuildFile()
{
    m_requestButtons.clear();
    m_actionButtons.clear();
    m_reminderLines.clear();
    m_historyLines.clear();
    m_connectors.clear();
    m_smsButton = nullptr;
    m_hint = nullptr;
    m_reasonField = nullptr;
    if (m_fileArea)
        delete m_fileArea.data();
    if (!m_file)
        return;
    const BookingFile &file = *m_file;
    const AppointmentBooking &booking = file.booking;

    auto *area = new QWidget;
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    if (const std::optional<QString> banner = bookingtext::banner(file)) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(new GlyphView(QStringLiteral("checkmark.seal.fill"), 12, QFont::DemiBold, PBXTheme::ok, area));
        row->addWidget(text(*banner, 12, QFont::DemiBold, PBXTheme::ok, area), 1);
        column->addLayout(row);
    }

    auto *facts = new SoftCard(area);
    auto *factColumn = new QVBoxLayout(facts);
    factColumn->setContentsMargins(14, 12, 14, 12);
    factColumn->setSpacing(6);
    for (const auto &[label, value] : bookingtext::facts(booking)) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *name = text(label, 12, QFont::Normal, PBXTheme::muted, facts);
        // Each fact is a row with its own layout, so a fixed width is what lines the values up in
        // one column.
        name->setFixedWidth(110);
        row->addWidget(name, 0, Qt::AlignTop);
        auto *shown = text(value, 12, QFont::Medium, PBXTheme::ink, facts);
        shown->setObjectName(QStringLiteral("factValue"));
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(shown, 1, Qt::AlignTop);
        factColumn->addLayout(row);
    }
    column->addWidget(facts);

    // This call also fills m_actionButtons, which the choice of focus below reads.
    m_actionsArea = actionsArea(booking);
    column->addWidget(m_actionsArea);
    // A refused or finished action rebuilds the file under the keys: they go to its actions, never to the page; a
    // booking with nothing left to do keeps them on the panel's close button, where they show.
    setFocusHome(this, m_actionButtons.isEmpty() ? static_cast<QWidget *>(m_closeButton) : m_actionsArea.data());

    auto *sms = new QWidget(area);
    auto *smsColumn = new QVBoxLayout(sms);
    smsColumn->setContentsMargins(0, 0, 0, 0);
    smsColumn->setSpacing(8);
    if (file.reminders.isEmpty())
        smsColumn->addWidget(
            text(QStringLiteral("Sin mensajes programados."), 12, QFont::Normal, PBXTheme::muted, sms));
    for (const BookingReminder &reminder : file.reminders) {
        const std::pair<QString, QString> lines{
            bookingtext::reminderTitle(reminder), bookingtext::reminderLine(reminder)};
        m_reminderLines.append(lines);
        auto *entry = new QVBoxLayout;
        entry->setSpacing(2);
        entry->addWidget(text(lines.first, 12, QFont::DemiBold, PBXTheme::ink, sms));
        entry->addWidget(text(lines.second, 11, QFont::Normal, PBXTheme::muted, sms));
        smsColumn->addLayout(entry);
    }
    if (bookingactions::open(booking)) {
        auto *button = new CapsuleButton(QStringLiteral("Enviar SMS de confirmación"), QStringLiteral("message"),
            PBXTheme::ink, PBXTheme::soft, 1.0, 28, 10, sms);
        connect(button, &QAbstractButton::clicked, this, [this] { detach(sendSMS()); });
        m_smsButton = button;
        // Listed here so that it is turned off during a request, but not in m_actionButtons, so
        // actionTitles() leaves it out.
        m_requestButtons.append(button);
        smsColumn->addWidget(button, 0, Qt::AlignLeft);
    }
    column->addWidget(section(QStringLiteral("SMS"), sms));

    auto *history = new QWidget(area);
    auto *historyColumn = new QVBoxLayout(history);
    historyColumn->setContentsMargins(0, 0, 0, 0);
    historyColumn->setSpacing(0);
    for (qsizetype i = 0; i < file.events.size(); ++i) {
        const BookingEvent &event = file.events.at(i);
        // Each entry but the last has a line: three events give true, true, false, and a single
        // one gives false.
        const bool connector = i + 1 < file.events.size();
        const std::pair<QString, QString> lines{bookingtext::eventTitle(event), bookingtext::eventLine(event)};
        m_historyLines.append(lines);
        m_connectors.append(connector);
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(new TimelineMark(dotColour(event.action), connector, history));
        auto *texts = new QVBoxLayout;
        // The gap between entries is a margin inside the row, not spacing between rows, so that
        // the connector runs through it without a break.
        texts->setContentsMargins(0, 0, 0, connector ? 10 : 0);
        texts->setSpacing(2);
        texts->addWidget(text(lines.first, 12, QFont::DemiBold, PBXTheme::ink, history));
        texts->addWidget(text(lines.second, 11, QFont::Normal, PBXTheme::muted, history));
        row->addLayout(texts, 1);
        historyColumn->addLayout(row);
    }
    column->addWidget(section(QStringLiteral("Historial"), history));

    m_fileArea = area;
    // Just before the closing stretch. With the header, three message lines and the stretch the
    // column has 5 items, so the area goes in at 4.
    m_column->insertWidget(m_column->count() - 1, area);
    // New buttons start enabled. A rebuild can happen while a request is running, and this turns
    // them off again.
    updateEnabled();
}

// Builds either the row of offered actions or, while m_cancelling is set, the reason form. It also
// adds the buttons to the two lists that rebuildFile() has just emptied.
QWidget *BookingDetailPanel::actionsArea(const AppointmentBooking &booking)
{
    auto *area = new QWidget;
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (!m_cancelling) {
        auto *row = new QWidget(area);
        auto *flow = new FlowLayout(row, 8);
        const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
        for (const bookingactions::Action &action :
            bookingactions::offered(booking, m_pbx.appointmentsManageAllowed(), now)) {
            const bool confirm = action.code == u"confirm";
            // An empty code marks the action that opens the cancellation form instead of sending a
            // request. For the rest the colour follows the status field: "no_show" gets the
            // warning colour, and anything else, "confirm" included, the ok colour.
            const ThemeColor &colour = action.code.isEmpty()                  ? PBXTheme::accent
                : action.fields.value(QStringLiteral("status")) == u"no_show" ? PBXTheme::warn
                                                                              : PBXTheme::ok;
            auto *button = pill(action.title, colour, confirm);
            if (action.code.isEmpty()) {
                connect(button, &QAbstractButton::clicked, this, [this] { setCancelling(true); });
            } else {
                // The action is copied into the handler, because the list it comes from is gone
                // once the loop ends.
                connect(button, &QAbstractButton::clicked, this, [this, action] { detach(change(action)); });
            }
            flow->addWidget(button);
            m_requestButtons.append(button);
            m_actionButtons.append(button);
        }
        column->addWidget(row);
        if (bookingactions::open(booking)) {
            auto *hint = text(QStringLiteral("Para reprogramar, búscala por la cédula en el softphone."), 11,
                QFont::Normal, PBXTheme::dim, area);
            m_hint = hint;
            column->addWidget(hint);
        }
        return area;
    }
    column->addWidget(text(QStringLiteral("Motivo de la cancelación"), 12, QFont::DemiBold, PBXTheme::muted, area));
    auto *field = new QPlainTextEdit(area);
    // The text is restored before textChanged is connected, so filling the field does not write
    // back to m_reason.
    field->setPlainText(m_reason);
    field->setFont(PBXTheme::font(13));
    passTabOn(field);
    growWithText(field, 2, 4, 14);
    styleReasonField(field);
    // Kept up to date on each edit, since a rebuild deletes the field and the next one starts from
    // m_reason.
    connect(field, &QPlainTextEdit::textChanged, this, [this, field] { m_reason = field->toPlainText(); });
    m_reasonField = field;
    column->addWidget(field);
    auto *row = new QHBoxLayout;
    auto *back = new WizLink(
        QStringLiteral("Volver"), PBXTheme::muted, [this] { setCancelling(false); }, area);
    back->setWeight(QFont::Medium);
    // Not added to m_requestButtons: going back sends nothing, so the link stays usable during a
    // request.
    m_actionButtons.append(back);
    row->addWidget(back);
    row->addStretch(1);
    auto *send = pill(QStringLiteral("Cancelar la cita"), PBXTheme::accent, true);
    // The reason is read at the click, not when the form is built, and the cancellation then goes
    // through change() like the other actions.
    connect(send, &QAbstractButton::clicked, this, [this] { detach(change(bookingactions::cancellation(m_reason))); });
    m_requestButtons.append(send);
    m_actionButtons.append(send);
    row->addWidget(send);
    column->addLayout(row);
    return area;
}

void BookingDetailPanel::updateEnabled()
{
    for (const QPointer<QAbstractButton> &button : std::as_const(m_requestButtons)) {
        // The pointers turn null when a button is deleted, so one that has gone is skipped.
        if (button)
            button->setEnabled(!m_busy);
    }
}

// ---- For the tests ----

QString BookingDetailPanel::titleText() const
{
    return m_title->text();
}

QString BookingDetailPanel::statusText() const
{
    return m_pill ? m_pill->text() : QString();
}

bool BookingDetailPanel::showsLoading() const
{
    // isHidden() looks at the label's own state, so the answer also holds while the panel itself
    // is not on screen.
    return !m_loadingLabel->isHidden();
}

std::optional<QString> BookingDetailPanel::bannerText() const
{
    return m_file ? bookingtext::banner(*m_file) : std::nullopt;
}

QList<std::pair<QString, QString>> BookingDetailPanel::factRows() const
{
    return m_file ? bookingtext::facts(m_file->booking) : QList<std::pair<QString, QString>>();
}

QStringList BookingDetailPanel::actionTitles() const
{
    QStringList titles;
    for (const QPointer<QAbstractButton> &button : m_actionButtons) {
        if (button)
            titles << button->text();
    }
    return titles;
}

// Looks through the actions area first and then at the SMS button, by exact title. It gives null
// when nothing matches; the close button is not searched.
QAbstractButton *BookingDetailPanel::button(const QString &title) const
{
    for (const QPointer<QAbstractButton> &button : m_actionButtons) {
        if (button && button->text() == title)
            return button;
    }
    if (m_smsButton && m_smsButton->text() == title)
        return m_smsButton;
    return nullptr;
}

bool BookingDetailPanel::showsHint() const
{
    // The pointer is null without a file, in the cancellation form and for a booking that is no
    // longer open.
    return m_hint != nullptr;
}

QList<std::pair<QString, QString>> BookingDetailPanel::reminderLines() const
{
    return m_reminderLines;
}

QList<std::pair<QString, QString>> BookingDetailPanel::historyLines() const
{
    return m_historyLines;
}

// One value per entry of historyLines(), in the same order.
QList<bool> BookingDetailPanel::historyConnectors() const
{
    return m_connectors;
}

} // namespace tarnel
