/*
 * Shows the current call as a one-row bar and passes its two buttons' clicks to the phone model. A
 * change announced by the model reaches refresh() through the coalescer; refresh() rewrites the
 * texts, icon, rings and action button, then ends in tick(). tick() alone decides whether the
 * counter is visible and whether the one-second timer runs, so the on-screen watch and the timer
 * call it too. The incoming rings sit outside the layout and are placed by hand whenever the icon
 * moves.
 */
#include "app/callstrip.h"

#include "app/effects.h"
#include "app/glyph.h"
#include "app/onscreenwatch.h"
#include "app/ringinganimations.h"
#include "app/themedlabel.h"
#include "models/callmatching.h"
#include "phone/phonemodel.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

// The pulse is drawn at half its size around the icon.
constexpr double pulseScale = 0.5;
// Both the icon's fixed size and the margin worked out in placePulse() come from this value; if
// they differed, the rings would no longer fit evenly around the disc.
constexpr int iconBox = 44;

// "Abrir teléfono": an outlined face with no press or hover effect.
class OutlineButton : public QAbstractButton {
public:
    OutlineButton(const QString &title, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Colours are resolved at each paint and not stored, so a change of appearance needs a
        // repaint and nothing else.
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

    QSize sizeHint() const override
    {
        // The font must be the one paintEvent() uses, or the title could be cut off. The 24 leaves
        // 12 on each side, and rounding up keeps the last fraction: a title 91.3 wide gives 116.
        const qreal textWidth = QFontMetricsF(PBXTheme::font(13, QFont::DemiBold)).horizontalAdvance(text());
        return QSize(int(std::ceil(textWidth + 24)), 32);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(PBXTheme::line.resolve(), 1));
        painter.setBrush(Qt::NoBrush);
        // A pen 1 wide straddles its path, so the path is inset by half a unit. On a button 120
        // wide it runs from 0.5 to 119.5 and the stroke fills exactly 0 to 120, with nothing
        // clipped at the edges.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
        painter.setFont(PBXTheme::font(13, QFont::DemiBold));
        painter.setPen(PBXTheme::ink.resolve());
        painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
};

} // namespace

// ---- StripButton

StripButton::StripButton(const QString &title, const QString &symbol, const ThemeColor &color, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_color(color)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    new PressScaleStyle(this);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void StripButton::set(const QString &title, const QString &symbol, const ThemeColor &color)
{
    // refresh() calls this for every settled model change, usually with the same values, so an
    // unchanged button costs neither a layout pass nor a repaint.
    if (text() == title && m_symbol == symbol && m_color == color)
        return;
    setText(title);
    m_symbol = symbol;
    m_color = color;
    // The width follows the title and the size policy is fixed, so the layout has to ask for the
    // hint again when "Contestar" becomes "Colgar".
    updateGeometry();
    update();
}

QSize StripButton::sizeHint() const
{
    const qreal textWidth = QFontMetricsF(PBXTheme::font(13, QFont::DemiBold)).horizontalAdvance(text());
    // From left to right: 12 of padding, the symbol's box, a gap of 6, the title, and 12 of
    // padding. With a box of 16 and a title of 60.2 that is 106.2, rounded up to 107. paintEvent()
    // places its parts by the same figures, so change both together.
    return QSize(int(std::ceil(24 + glyph::boxSide(13) + 6 + textWidth)), 32);
}

void StripButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color.resolve(0.12));
    painter.drawRoundedRect(QRectF(rect()), 9, 9);
    const QColor colour = m_color.resolve();
    const qreal side = glyph::boxSide(13);
    glyph::paint(painter, m_symbol, QRectF(12, height() / 2.0 - side / 2, side, side), colour, QFont::DemiBold);
    painter.setFont(PBXTheme::font(13, QFont::DemiBold));
    painter.setPen(colour);
    // The title starts after the padding, symbol and gap, and its box stops 12 short of the right
    // edge, which leaves it exactly the width sizeHint() reserved.
    painter.drawText(QRectF(12 + side + 6, 0, width() - 12 - side - 6, height()),
        Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text());
}

// ---- CallIcon

CallIcon::CallIcon(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(iconBox, iconBox);
    // Mouse events pass through to the strip, so the icon never takes a click.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void CallIcon::setIncoming(bool incoming)
{
    if (m_incoming == incoming)
        return;
    m_incoming = incoming;
    update();
}

void CallIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The floating-point rectangle gives the true middle, (22, 22) in the 44-unit box; the integer
    // QRect::center() would give (21, 21) and set the disc off centre.
    const QPointF centre = QRectF(rect()).center();
    painter.setPen(Qt::NoPen);
    painter.setBrush((m_incoming ? PBXTheme::okBG : PBXTheme::accentBG).resolve());
    painter.drawEllipse(centre, 16.0, 16.0);
    const qreal side = glyph::boxSide(13);
    glyph::paint(painter, m_incoming ? QStringLiteral("phone.arrow.down.left.fill") : QStringLiteral("phone.fill"),
        QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side),
        (m_incoming ? PBXTheme::ok : PBXTheme::accent).resolve(), QFont::DemiBold);
}

// ---- CallStrip: rules

bool CallStrip::wanted(const PhoneModel &phone)
{
    // Both halves are needed: the phone page already shows the call, and without a call there is
    // nothing to show.
    return phone.inCall() && phone.section.get() != u"phone";
}

QString CallStrip::statusText(const QString &callState, bool held)
{
    // `held` matters only for an active call. Any state other than "incoming" and "active" falls
    // through to "Llamando", so a newly added state would read as an outgoing call until it gets
    // its own branch.
    if (callState == u"incoming")
        return QStringLiteral("Llamada entrante");
    if (callState == u"active")
        return held ? QStringLiteral("En espera") : QStringLiteral("En llamada");
    return QStringLiteral("Llamando");
}

QString CallStrip::elapsedText(qint64 seconds)
{
    // The difference can be negative when the system clock is set back during a call. After the
    // clamp, 247 gives "4:07" and 3847 gives "1:04:07"; hours are neither padded nor wrapped, so
    // 90000 gives "25:00:00".
    const qint64 s = std::max<qint64>(seconds, 0);
    const qint64 hours = s / 3600;
    const qint64 minutes = (s % 3600) / 60;
    const qint64 rest = s % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(rest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

// ---- CallStrip: view

CallStrip::CallStrip(PhoneModel &phone, QWidget *parent)
    : QWidget(parent)
    , m_phone(phone)
    , m_pulse(new IncomingPulse(this))
    , m_icon(new CallIcon(this))
    , m_status(new ThemedLabel(QString(), 12, QFont::DemiBold, PBXTheme::muted, this))
    , m_title(new ThemedLabel(QString(), 15, QFont::DemiBold, PBXTheme::ink, this))
    , m_extension(new ThemedLabel(QString(), 12, QFont::Normal, PBXTheme::muted, this))
    , m_counter(new ThemedLabel(QString(), 13, QFont::Normal, PBXTheme::muted, this))
    , m_action(new StripButton(QString(), QString(), PBXTheme::accent, this))
    , m_open(new OutlineButton(QStringLiteral("Abrir teléfono"), this))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The rings reach past the icon's box, so they are the strip's child, stacked under the icon and centred on it.
    m_pulse->setScale(pulseScale);
    m_pulse->hide();
    m_pulse->lower();
    // The layout positions the icon but knows nothing of the rings, so the strip watches the
    // icon's moves and resizes to bring them along.
    m_icon->installEventFilter(this);

    // Numbers and the running clock keep their width as digits change.
    for (ThemedLabel *label : {m_title, m_extension, m_counter})
        label->setSteadyDigits(true);
    auto *detail = new QHBoxLayout;
    detail->setContentsMargins(0, 0, 0, 0);
    detail->setSpacing(8);
    detail->addWidget(m_title, 0, Qt::AlignVCenter);
    detail->addWidget(m_extension, 0, Qt::AlignVCenter);
    detail->addWidget(m_counter, 0, Qt::AlignVCenter);
    detail->addStretch(1);

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    texts->addWidget(m_status);
    texts->addLayout(detail);

    auto *row = new QHBoxLayout(this);
    // The bottom margin keeps the 10-point padding above the hairline painted along the bottom edge.
    row->setContentsMargins(20, 10, 20, 11);
    row->setSpacing(12);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    // The texts take all spare width, which pushes both buttons to the right edge.
    row->addLayout(texts, 1);
    row->addWidget(m_action, 0, Qt::AlignVCenter);
    row->addWidget(m_open, 0, Qt::AlignVCenter);

    connect(m_action, &QAbstractButton::clicked, this, [this] {
        // Each model operation checks the call's state again: a stale "Contestar" does nothing.
        if (m_phone.callState.get() == u"incoming")
            m_phone.answer();
        else
            m_phone.requestHangup();
    });
    // Opening the page also makes wanted() false; the strip does not hide itself here.
    connect(m_open, &QAbstractButton::clicked, this, [this] { m_phone.section.set(QStringLiteral("phone")); });

    m_clock.setInterval(1000);
    connect(&m_clock, &QTimer::timeout, this, &CallStrip::tick);
    // This has to exist before the first refresh(), since tick() asks it whether the strip is on
    // screen. Its callback lets the timer stop and resume as that answer changes.
    m_onScreen = new OnScreenWatch(this, this, [this] { tick(); });
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    m_refresh.follow(phone.anyChange(), &ChangeNotifier::changed);
    // Called directly, so that the strip has its texts and button as soon as it is built, without
    // waiting for a change in the model.
    refresh();
}

QString CallStrip::status() const
{
    return m_status->text();
}

QString CallStrip::title() const
{
    return m_title->text();
}

QString CallStrip::extension() const
{
    // isHidden() tells whether the label itself was hidden, whereas isVisible() would also be
    // false while the strip is not shown. The check is needed because a hidden label keeps its
    // previous text.
    return m_extension->isHidden() ? QString() : m_extension->text();
}

QString CallStrip::counter() const
{
    // tick() hides the label without clearing it, so the text of an earlier call may still be in
    // it.
    return m_counter->isHidden() ? QString() : m_counter->text();
}

bool CallStrip::showsPulse() const
{
    return !m_pulse->isHidden();
}

bool CallStrip::isPulseTicking() const
{
    return m_pulse->isTicking();
}

void CallStrip::refresh()
{
    // Read once, so that the status, icon, rings and button all describe the same state.
    const QString state = m_phone.callState.get();
    const bool incoming = state == u"incoming";
    const QString statusNow = statusText(state, m_phone.held.get());
    if (m_status->text() != statusNow)
        m_status->setText(statusNow);

    // The number moves according to whether a name is known: for 204 without a name the title is
    // "204" and the extension is hidden; with a name, the name is the title and "Ext. 204" stands
    // beside it.
    const QString number = normalizedPeer(m_phone.peer.get());
    const std::optional<QString> name = m_phone.peerName();
    const QString titleNow = name ? *name : number;
    if (m_title->text() != titleNow)
        m_title->setText(titleNow);
    m_extension->setVisible(name.has_value());
    if (name)
        m_extension->setText(QStringLiteral("Ext. ") + number);

    m_icon->setIncoming(incoming);
    m_pulse->setVisible(incoming);
    // Everything that is not incoming offers to hang up, including a call still being dialled.
    if (incoming)
        m_action->set(QStringLiteral("Contestar"), QStringLiteral("phone.fill"), PBXTheme::ok);
    else
        m_action->set(QStringLiteral("Colgar"), QStringLiteral("phone.down.fill"), PBXTheme::accent);

    // A change in the model may have connected or ended the call, so the counter and its timer are
    // settled here as well.
    tick();
}

void CallStrip::tick()
{
    const std::optional<QDateTime> &since = m_phone.startedAt.get();
    // A connected call without a start time has nothing to count from, so its counter stays
    // hidden.
    const bool counted = m_phone.connected() && since.has_value();
    m_counter->setVisible(counted);
    if (counted) {
        // Computed from the start time instead of adding one per tick: late ticks add no error,
        // and after a spell off screen the first tick shows the right time at once.
        const QString text = elapsedText(since->secsTo(QDateTime::currentDateTimeUtc()));
        if (m_counter->text() != text)
            m_counter->setText(text);
    }
    const bool run = counted && m_onScreen->isOnScreen();
    // Starting a QTimer that is already running restarts its interval, so each refresh() would
    // push the next tick back; hence the check.
    if (run && !m_clock.isActive())
        m_clock.start();
    else if (!run)
        m_clock.stop();
}

void CallStrip::placePulse()
{
    // An even margin on every side keeps the rings' centre on the disc's to the pixel.
    const int margin = int(std::ceil((m_pulse->sizeHint().width() - iconBox) / 2.0));
    m_pulse->setGeometry(m_icon->geometry().marginsAdded(QMargins(margin, margin, margin, margin)));
}

bool CallStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_icon && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placePulse();
    // The event is only observed, not consumed, so the icon still handles its own move or resize.
    return QWidget::eventFilter(watched, event);
}

void CallStrip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A translucent surface over the page, and the hairline along the bottom.
    painter.fillRect(rect(), PBXTheme::background.resolve(0.78));
    painter.fillRect(QRectF(0, height() - 1, width(), 1), PBXTheme::line.resolve());
}

} // namespace tarnel
