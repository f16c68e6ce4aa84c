/*
 * Builds the strip's widgets once and afterwards only updates them in place, except for the IVR
 * chips, which are rebuilt when their list changes. A change in the phone model reaches
 * followModel, which first closes panels that the call has overtaken and then refreshes header,
 * actions and panels without animation. A user's click either goes straight into the model or
 * passes through setPanels, which flips the three panel flags and animates the lower rows. The
 * flags only state what the user asked for; refreshPanels combines them with the call's state to
 * decide what is visible. The widgets must all exist before the model is watched, because the
 * refresh methods use them without null checks.
 */
#include "softphone/incallbar.h"

#include "app/effects.h"
#include "app/glyph.h"
#include "app/picturetransition.h"
#include "app/plaintext.h"
#include "app/ringinganimations.h"
#include "app/themedlabel.h"
#include "models/callmatching.h"
#include "phone/phonemodel.h"
#include "platform/pbxclient.h"
#include "softphone/agentpicker.h"
#include "softphone/callclocklabel.h"
#include "softphone/consultbanner.h"
#include "softphone/plaintextbutton.h"
#include "softphone/revealrow.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

// The phone icon's disc: the state colour at 0.12 behind the symbol in the state colour.
class IconDisc : public QWidget {
public:
    explicit IconDisc(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(38, 38);
        // The disc takes no mouse input, so clicks and hovers go to whatever lies under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Colours are resolved from the theme inside paintEvent and not cached, so a repaint is
        // all that a change of appearance needs. The other painted widgets here rely on the same
        // arrangement.
        QObject::connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }
    void set(const QString &symbol, const ThemeColor &color)
    {
        // refreshHeader calls this on each refresh, so unchanged values return early and cost no
        // repaint.
        if (symbol == m_symbol && color == m_color)
            return;
        m_symbol = symbol;
        m_color = color;
        update();
    }
    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color.resolve(0.12));
        painter.drawEllipse(QRectF(rect()));
        const double side = glyph::boxSide(14);
        glyph::paint(painter, m_symbol, QRectF((width() - side) / 2, (height() - side) / 2, side, side),
            m_color.resolve(), QFont::DemiBold);
    }

private:
    QString m_symbol;
    ThemeColor m_color = PBXTheme::info;
};

// A filled circle in a theme colour (the state pill's dot).
class Dot : public QWidget {
public:
    Dot(double side, QWidget *parent)
        : QWidget(parent)
    {
        // The side is cut to whole pixels, so 6 stays 6 but 6.5 would also give 6.
        setFixedSize(int(side), int(side));
        QObject::connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }
    void setColor(const ThemeColor &color)
    {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color.resolve());
        painter.drawEllipse(QRectF(rect()));
    }

private:
    ThemeColor m_color = PBXTheme::info;
};

// A capsule filled with a theme colour at an opacity, behind its children.
class Capsule : public QWidget {
public:
    explicit Capsule(QWidget *parent)
        : QWidget(parent)
    {
        QObject::connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }
    void setFill(const ThemeColor &color, double opacity)
    {
        m_color = color;
        m_opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color.resolve(m_opacity));
        const QRectF face(rect());
        // A radius of half the height makes the ends full semicircles: the 22-pixel state pill
        // gets a radius of 11. A change of height needs no other edit.
        painter.drawRoundedRect(face, face.height() / 2, face.height() / 2);
    }

private:
    ThemeColor m_color = PBXTheme::info;
    double m_opacity = 0.12;
};

// A full-width band in a theme colour (the transfer status row).
class Band : public QWidget {
public:
    Band(const ThemeColor &color, QWidget *parent)
        : QWidget(parent)
        , m_color(color)
    {
        QObject::connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_color.resolve());
    }

private:
    ThemeColor m_color;
};

// A square keypad key: the key on a card-coloured rounded rectangle with a hairline outline.
class KeypadKey : public QAbstractButton {
public:
    KeypadKey(const QString &key, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(key);
        setAccessibleName(QStringLiteral("Tono ") + key);
        setFixedSize(40, 34);
        new PressScaleStyle(this);
        QObject::connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A one-pixel pen is centred on its path, so the path is pulled in by half a pixel. The 40
        // by 34 key gets a 39 by 33 face starting at 0.5, and the stroke then fills the outermost
        // pixels instead of being half cut off.
        const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(PBXTheme::line.resolve(), 1));
        painter.setBrush(PBXTheme::card.resolve());
        painter.drawRoundedRect(face, 9, 9);
        painter.setFont(PBXTheme::font(15, QFont::Medium));
        painter.setPen(PBXTheme::ink.resolve());
        painter.drawText(QRectF(rect()), Qt::AlignCenter, text());
    }
};

// These measures are shared by InCallAction's size hints and its paintEvent. Both must keep using
// the same values, or the label would be drawn in a space other than the one reserved for it.
constexpr double actionHeight = 34;
constexpr double actionPadding = 12;
constexpr double actionGap = 6;

QFont actionFont()
{
    return PBXTheme::font(12, QFont::DemiBold);
}

} // namespace

// ---- IVRChip

IVRChip::IVRChip(const QString &text, bool priority, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_priority(priority)
{
    // With a fixed policy the layout gives the chip exactly its sizeHint. The text is set only
    // here, so the hint never has to be recomputed; refreshChips creates new chips instead of
    // changing old ones.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(text);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

QSize IVRChip::sizeHint() const
{
    const qreal width = QFontMetricsF(PBXTheme::font(12, QFont::DemiBold)).horizontalAdvance(m_text);
    // The 18 is the 9 pixels of padding that paintEvent takes off at each side. The sum is rounded
    // up so that no fraction of the text is lost: a text 40.3 wide gives 58.3 and so a chip of 59.
    return QSize(int(std::ceil(width + 18)), 22);
}

void IVRChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is drawn inside the capsule's edge.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen((m_priority ? PBXTheme::warn : PBXTheme::line).resolve(), 1));
    painter.setBrush((m_priority ? PBXTheme::warnBG : PBXTheme::infoBG).resolve());
    painter.drawRoundedRect(face, face.height() / 2, face.height() / 2);
    painter.setFont(PBXTheme::font(12, QFont::DemiBold));
    painter.setPen((m_priority ? PBXTheme::warn : PBXTheme::ink).resolve());
    // Eliding measures in whole pixels while sizeHint uses fractions, so one pixel of slack is
    // allowed. A 59-pixel chip leaves 41 for the text and elides only beyond 42, which keeps a
    // rounding difference from cutting a text that fits.
    const QRectF text = QRectF(rect()).adjusted(9, 0, -9, 0);
    painter.drawText(text, Qt::AlignCenter | Qt::TextSingleLine,
        painter.fontMetrics().elidedText(m_text, Qt::ElideRight, int(text.width()) + 1));
}

// ---- InCallAction

InCallAction::InCallAction(QWidget *parent)
    : QAbstractButton(parent)
{
    // Horizontally the size hint is an upper limit: the button never grows past its full label,
    // but a tight row may shrink it down to minimumSizeHint, where only the symbol is left.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    new PressScaleStyle(this);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void InCallAction::configure(
    const QString &icon, const QString &label, const ThemeColor &tint, bool filled, bool active, bool disabled)
{
    // Compared before setText overwrites the old label. The label is the only part of the face
    // that affects sizeHint, so a change of icon, tint or flags needs a repaint but no new layout.
    const bool resize = label != text();
    m_icon = icon;
    m_tint = tint;
    m_filled = filled;
    m_active = active;
    setText(label);
    setToolTip(label);
    setAccessibleName(label);
    // The enabled state is the only record of `disabled`: opacity() reads it back when painting,
    // so there is no second flag to keep in step.
    setEnabled(!disabled);
    if (resize)
        updateGeometry();
    update();
}

QSize InCallAction::sizeHint() const
{
    const qreal labelWidth = QFontMetricsF(actionFont()).horizontalAdvance(text());
    // Padding, symbol, gap, label, padding, in the order paintEvent lays them out. showsLabel()
    // compares the real width with this result, so any extra space drawn there has to be counted
    // here too.
    const qreal width = 2 * actionPadding + glyph::boxSide(12) + actionGap + labelWidth;
    return QSize(int(std::ceil(width)) + 1, int(actionHeight));
}

QSize InCallAction::minimumSizeHint() const
{
    // Leaves out both the label and the gap before it, since the symbol then stands alone between
    // the two paddings.
    return QSize(int(std::ceil(2 * actionPadding + glyph::boxSide(12))) + 1, int(actionHeight));
}

void InCallAction::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set on the painter before anything is drawn, so the face, outline, symbol and label of a
    // disabled button all fade together.
    painter.setOpacity(opacity());
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = face.height() / 2;
    // Filled wins over active: a filled button has the solid tint whether or not it is active, an
    // active one a 0.14 wash of its tint, and any other the neutral soft colour. The outline below
    // follows the same precedence.
    QColor fill = m_filled ? m_tint.resolve() : (m_active ? m_tint.resolve(0.14) : PBXTheme::soft.resolve());
    painter.setBrush(fill);
    if (m_active && !m_filled)
        painter.setPen(QPen(m_tint.resolve(0.4), 1));
    else
        painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(face, radius, radius);

    const QColor foreground = m_filled ? QColor(Qt::white) : m_tint.resolve();
    const double side = glyph::boxSide(12);
    // One pixel less than the full hint already drops the label, so it is shown whole or not at
    // all and never cut. The symbol is then centred, not placed at the left padding.
    if (!showsLabel()) {
        glyph::paint(painter, m_icon, QRectF((width() - side) / 2, (height() - side) / 2, side, side), foreground,
            QFont::DemiBold);
        return;
    }
    double x = actionPadding;
    glyph::paint(painter, m_icon, QRectF(x, (height() - side) / 2, side, side), foreground, QFont::DemiBold);
    x += side + actionGap;
    painter.setFont(actionFont());
    painter.setPen(foreground);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- InCallBar

InCallBar::InCallBar(PhoneModel &phone, PBXClient &pbx, QWidget *parent)
    : QWidget(parent)
    , m_phone(phone)
    , m_pbx(pbx)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *mainRow = new QWidget(this);
    buildMainRow(mainRow);
    column->addWidget(mainRow);

    m_statusRow = new RevealRow(buildTransferStatus(), this);
    column->addWidget(m_statusRow);

    // The banner starts with an empty consult as a placeholder. refreshPanels sets the real one
    // before it reveals the row.
    m_banner = new ConsultBanner(Consult{}, [this] { m_phone.returnToCaller(); });
    m_bannerRow = new RevealRow(m_banner, this);
    column->addWidget(m_bannerRow);

    m_keypadRow = new RevealRow(buildKeypad(), this);
    column->addWidget(m_keypadRow);

    m_consultPanel = new AgentPicker(AgentPicker::Kind::consult);
    connect(m_consultPanel, &AgentPicker::agentChosen, this,
        [this](const PBXAgent &agent) { m_phone.startConsult(agent); });
    // Closing a picker from inside clears only its own flag and passes the other two through
    // unchanged, unlike the toggle methods, which clear the others.
    connect(m_consultPanel, &AgentPicker::closeRequested, this,
        [this] { setPanels(m_showKeypad, false, m_showTransfer, true); });
    m_consultRow = new RevealRow(m_consultPanel, this);
    column->addWidget(m_consultRow);

    m_transferPanel = new AgentPicker(AgentPicker::Kind::transfer);
    connect(m_transferPanel, &AgentPicker::agentChosen, this, [this](const PBXAgent &agent) {
        // The model's task runs on by itself; its result comes back through the published state.
        QCoro::Task<> task = m_phone.transfer(agent);
        Q_UNUSED(task);
    });
    connect(m_transferPanel, &AgentPicker::closeRequested, this,
        [this] { setPanels(m_showKeypad, m_showConsult, false, true); });
    m_transferRow = new RevealRow(m_transferPanel, this);
    column->addWidget(m_transferRow);

    auto *hairline = new Band(PBXTheme::line, this);
    hairline->setFixedHeight(1);
    column->addWidget(hairline);

    // The starting values are recorded before the model is watched. A consult or transfer already
    // under way when the bar is built therefore does not look like a new one on the first
    // followModel.
    m_wasInCall = m_phone.inCall();
    m_lastConsult = m_phone.consult.get();
    m_lastTransferTarget = m_phone.transferTarget.get();
    watchModel();
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    refresh();
}

InCallBar::~InCallBar() = default;

const QList<QStringList> &InCallBar::keys()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QList<QStringList> rows{
        {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
        {QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6")},
        {QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9")},
        {QStringLiteral("*"), QStringLiteral("0"), QStringLiteral("#")},
    };
    return rows;
}

// `held` changes the text only for an active call, so a held "dialing" still reads "Llamando…". A
// state not listed here is shown as it comes, so a new one appears raw until it gets a text.
QString InCallBar::stateText(const QString &callState, bool held)
{
    if (callState == u"incoming")
        return QStringLiteral("Llamada entrante");
    if (callState == u"dialing" || callState == u"ringing")
        return QStringLiteral("Llamando…");
    if (callState == u"active")
        return held ? QStringLiteral("En espera") : QStringLiteral("En llamada");
    return callState;
}

// Held is tested before active, so ("active", true) gives warn and ("active", false) gives ok.
// Unlike in stateText, `held` counts in any state. The result refers to a theme constant, which
// lets callers keep the reference.
const ThemeColor &InCallBar::stateColor(const QString &callState, bool held)
{
    if (callState == u"incoming" || held)
        return PBXTheme::warn;
    if (callState == u"active")
        return PBXTheme::ok;
    return PBXTheme::info;
}

QList<PBXAgent> InCallBar::offeredAgents(const QList<PBXAgent> &agents)
{
    QList<PBXAgent> offered;
    for (const PBXAgent &agent : agents) {
        // Agents are excluded by state, not admitted by it: one with an empty or unfamiliar state
        // is still offered.
        if (agent.state != u"offline" && agent.state != u"disabled")
            offered << agent;
    }
    return offered;
}

// With target "201" and message "ocupado" this gives "Transfiriendo a 201 · ocupado". Without a
// message the separator is dropped as well, and without a target the message stands alone, so an
// outcome can still be read once the target has been cleared.
QString InCallBar::transferStatus(const QString &target, const QString &message)
{
    if (target.isEmpty())
        return message;
    QString text = QStringLiteral("Transfiriendo a ") + target;
    if (!message.isEmpty())
        text += QStringLiteral(" · ") + message;
    return text;
}

QString InCallBar::chipsAccessibleText(const QStringList &chips)
{
    return QStringLiteral("Motivo de la llamada: ") + chips.join(QStringLiteral(", "));
}

void InCallBar::buildMainRow(QWidget *mainRow)
{
    auto *row = new QHBoxLayout(mainRow);
    row->setContentsMargins(24, 12, 24, 12);
    row->setSpacing(14);

    // The pulse is wider than the icon's frame: it lives in the row, under the frame, centred on it.
    m_pulse = new IncomingPulse(mainRow);
    m_pulse->setScale(0.6);
    m_pulse->resize(m_pulse->sizeHint());
    m_pulse->hide();
    m_iconFrame = new QWidget(mainRow);
    m_iconFrame->setFixedSize(48, 48);
    // The layout moves the frame, but the pulse is in no layout and would stay behind. Watching
    // the frame's events lets placePulse bring it along.
    m_iconFrame->installEventFilter(this);
    // Kept in a plain QWidget pointer because IconDisc is local to this source file; refreshHeader
    // casts it back without a check. The pill and its dot below work the same way, so the classes
    // created here and the casts there must change together.
    m_iconDisc = new IconDisc(m_iconFrame);
    // Centres the 38-pixel disc in the 48-pixel frame: (48 - 38) / 2 = 5 on each side.
    m_iconDisc->move(5, 5);
    m_shake = new RingShake(m_iconDisc, false);
    row->addWidget(m_iconFrame, 0, Qt::AlignVCenter);

    auto *header = new QWidget(mainRow);
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(2);

    auto *identity = new QHBoxLayout;
    identity->setSpacing(8);
    m_title = new ThemedLabel(QString(), 17, QFont::DemiBold, PBXTheme::ink, header);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setSteadyDigits(true);
    // The caller's number (a SIP user part of any length) or a colleague's name ends in "…" rather than push the
    // call's controls out of the bar.
    m_title->setElideMode(Qt::ElideRight);
    identity->addWidget(m_title, 0, Qt::AlignVCenter);
    m_extension = new ThemedLabel(QString(), 12, QFont::Medium, PBXTheme::muted, header);
    m_extension->setObjectName(QStringLiteral("extension"));
    m_extension->setSteadyDigits(true);
    m_extension->setElideMode(Qt::ElideRight);
    identity->addWidget(m_extension, 0, Qt::AlignVCenter);

    auto *pill = new Capsule(header);
    pill->setObjectName(QStringLiteral("statePill"));
    pill->setFixedHeight(22);
    auto *pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(9, 0, 9, 0);
    pillRow->setSpacing(5);
    m_pillDot = new Dot(6, pill);
    m_glow = new GlowPulse(m_pillDot, false, PBXTheme::info);
    pillRow->addWidget(m_pillDot, 0, Qt::AlignVCenter);
    m_stateLabel = new ThemedLabel(QString(), 12, QFont::DemiBold, PBXTheme::info, pill);
    m_stateLabel->setObjectName(QStringLiteral("stateText"));
    pillRow->addWidget(m_stateLabel, 0, Qt::AlignVCenter);
    m_pill = pill;
    identity->addWidget(pill, 0, Qt::AlignVCenter);
    identity->addStretch(1);
    headerColumn->addLayout(identity);

    auto *context = new QHBoxLayout;
    context->setSpacing(8);
    m_clock = new CallClockLabel(13, QFont::Medium, PBXTheme::ink, header);
    m_clock->setObjectName(QStringLiteral("clock"));
    context->addWidget(m_clock, 0, Qt::AlignVCenter);
    m_company = new ThemedLabel(QString(), 12, QFont::Normal, PBXTheme::muted, header);
    m_company->setObjectName(QStringLiteral("company"));
    m_company->setElideMode(Qt::ElideRight);
    context->addWidget(m_company, 0, Qt::AlignVCenter);
    m_trail = new ThemedLabel(QString(), 12, QFont::Normal, PBXTheme::muted, header);
    m_trail->setObjectName(QStringLiteral("dtmfTrail"));
    m_trail->setLetterSpacing(3);
    context->addWidget(m_trail, 0, Qt::AlignVCenter);
    m_chips = new QWidget(header);
    m_chips->setObjectName(QStringLiteral("ivrChips"));
    auto *chipRow = new QHBoxLayout(m_chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(6);
    context->addWidget(m_chips, 0, Qt::AlignVCenter);
    context->addStretch(1);
    headerColumn->addLayout(context);
    row->addWidget(header, 0, Qt::AlignVCenter);

    row->addStretch(1);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    // The order must match the Action enum, because actionButton uses the enum's value as an index
    // into m_actions: answer is 0 and hangup is 6. Inserting an entry in only one of the two would
    // tie buttons to the wrong action.
    const QList<std::function<void()>> performs{
        [this] { m_phone.answer(); },
        [this] { m_phone.toggleMute(); },
        [this] { m_phone.toggleHold(); },
        [this] { toggleKeypad(); },
        [this] { toggleConsult(); },
        [this] { toggleTransfer(); },
        [this] { m_phone.requestHangup(); },
    };
    for (const auto &perform : performs) {
        auto *button = new InCallAction(mainRow);
        connect(button, &QAbstractButton::clicked, this, perform);
        m_actions << button;
        actions->addWidget(button, 0, Qt::AlignVCenter);
    }
    row->addLayout(actions);
    // Puts the pulse at the bottom of the row's stack, so the icon and the header are painted over
    // it where it spreads beyond the frame.
    m_pulse->lower();
}

QWidget *InCallBar::buildTransferStatus()
{
    auto *band = new Band(PBXTheme::infoBG, nullptr);
    auto *row = new QHBoxLayout(band);
    row->setContentsMargins(24, 8, 24, 8);
    row->setSpacing(12);
    row->addWidget(new GlyphView(QStringLiteral("arrow.right.arrow.left"), 13, QFont::Normal, PBXTheme::info, band), 0,
        Qt::AlignVCenter);
    m_statusText = new ThemedLabel(QString(), 12, QFont::Normal, PBXTheme::ink, band);
    row->addWidget(m_statusText, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_cancelTransfer
        = new PlainTextButton(QStringLiteral("Cancelar transferencia"), 12, QFont::DemiBold, PBXTheme::accent, band);
    // Only starts the cancellation. The row changes when the model's target and message do, and
    // the button is disabled for as long as the model reports the transfer as busy.
    connect(m_cancelTransfer, &QAbstractButton::clicked, this, [this] {
        QCoro::Task<> task = m_phone.cancelTransfer();
        Q_UNUSED(task);
    });
    row->addWidget(m_cancelTransfer, 0, Qt::AlignVCenter);
    return band;
}

QWidget *InCallBar::buildKeypad()
{
    auto *keypad = new QWidget;
    auto *row = new QHBoxLayout(keypad);
    row->setContentsMargins(24, 0, 24, 12);
    row->setSpacing(18);
    row->addWidget(
        new ThemedLabel(QStringLiteral("Tonos"), 12, QFont::DemiBold, PBXTheme::muted, keypad), 0, Qt::AlignVCenter);
    // The four rows of keys() are laid out as one line of twelve keys, from 1 to #.
    for (const QStringList &keyRow : keys()) {
        for (const QString &key : keyRow) {
            auto *button = new KeypadKey(key, keypad);
            // Straight to the model, which plays the tone and queues the digit at once.
            connect(button, &QAbstractButton::clicked, this, [this, key] { m_phone.digit(key); });
            row->addWidget(button, 0, Qt::AlignVCenter);
        }
    }
    row->addStretch(1);
    return keypad;
}

void InCallBar::watchModel()
{
    // Changes in the phone model are gathered and handled together in followModel. The platform
    // user affects nothing but the company name, so a change there refreshes the header alone and
    // leaves the panels as they are.
    m_modelRefresh.follow(m_phone.anyChange(), &ChangeNotifier::changed);
    m_pbx.user.subscribe(this, [this] { refreshHeader(); });
}

void InCallBar::followModel()
{
    // Panels closed by the call's own course; these changes never animate.
    const bool inCall = m_phone.inCall();
    // Reacts to the moment the call ends, not to the absence of a call, and clears all three flags
    // so that the next call starts with its panels closed.
    if (m_wasInCall && !inCall) {
        m_showKeypad = false;
        m_showTransfer = false;
        m_showConsult = false;
    }
    m_wasInCall = inCall;
    const std::optional<Consult> &consult = m_phone.consult.get();
    // A new consult clears the picker's flag. refreshPanels would hide the picker during the
    // consult anyway, but with the flag still set it would reappear as soon as the consult ended.
    if (consult != m_lastConsult && consult)
        m_showConsult = false;
    m_lastConsult = consult;
    const QString &target = m_phone.transferTarget.get();
    // Only a changed target closes the picker. While the same target stays pending, later
    // refreshes leave the flag alone, so a picker the user has opened again stays open.
    if (target != m_lastTransferTarget && !target.isEmpty())
        m_showTransfer = false;
    // Stored even when empty. Once the cleared target has been seen here, a second transfer to the
    // same one counts as new: "201", then empty, then "201" closes the picker twice.
    m_lastTransferTarget = target;
    refresh(false);
}

void InCallBar::toggleKeypad()
{
    setPanels(!m_showKeypad, false, false, true);
}

void InCallBar::toggleConsult()
{
    setPanels(false, !m_showConsult, false, true);
}

void InCallBar::toggleTransfer()
{
    setPanels(false, false, !m_showTransfer, true);
}

// The way for user actions to change the flags. The actions are refreshed too, because the three
// panel buttons draw themselves active from the same flags; the header does not depend on them.
void InCallBar::setPanels(bool keypad, bool consult, bool transfer, bool animated)
{
    m_showKeypad = keypad;
    m_showConsult = consult;
    m_showTransfer = transfer;
    refreshActions();
    refreshPanels(animated);
}

void InCallBar::refresh(bool animated)
{
    refreshHeader();
    refreshActions();
    refreshPanels(animated);
}

void InCallBar::refreshHeader()
{
    const QString &state = m_phone.callState.get();
    const bool incoming = state == u"incoming";
    const bool connected = m_phone.connected();
    const bool held = m_phone.held.get();
    const ThemeColor &color = stateColor(state, held);

    auto *disc = static_cast<IconDisc *>(m_iconDisc);
    disc->set(incoming ? QStringLiteral("phone.arrow.down.left.fill") : QStringLiteral("phone.fill"), color);
    m_shake->setActive(incoming);
    m_pulse->setVisible(incoming);
    placePulse();

    const QString normalized = normalizedPeer(m_phone.peer.get());
    // With a known name the title shows the name and the number moves to the extension label.
    // Without one the number itself is the title, and the extension is hidden so that it does not
    // appear twice.
    const std::optional<QString> name = m_phone.peerName();
    m_title->setText(name.value_or(normalized));
    m_extension->setText(QStringLiteral("Ext. ") + normalized);
    m_extension->setVisible(name.has_value());

    const QString stateNow = stateText(state, held);
    // The old state's words morph into the new ones rather than jumping.
    PictureTransition::runIf(!m_stateLabel->text().isEmpty() && m_stateLabel->text() != stateNow, m_pill,
        PictureTransition::Kind::fade, standardMotion, [&] {
            static_cast<Capsule *>(m_pill)->setFill(color, 0.12);
            static_cast<Dot *>(m_pillDot)->setColor(color);
            m_glow->setColor(color);
            m_glow->setActive(connected && !held);
            m_stateLabel->setText(stateNow);
            m_stateLabel->setColor(color);
        });

    const std::optional<QDateTime> &started = m_phone.startedAt.get();
    // The start is set only when it differs, so the many refreshes during a call do not touch a
    // running clock. If the model clears the time, the clock keeps its old start but is hidden
    // below.
    if (started && m_clock->start() != *started)
        m_clock->setStart(*started);
    m_clock->setVisible(connected && started.has_value());

    const std::optional<PBXUser> &user = m_pbx.user.get();
    const bool company = user && user->company;
    m_company->setText(company ? user->company->name : QString());
    m_company->setVisible(company);

    m_trail->setText(m_phone.dtmfTrail.get());
    m_trail->setVisible(connected && !m_phone.dtmfTrail->isEmpty());

    refreshChips();
}

void InCallBar::refreshChips()
{
    const QList<IVRChoice::Chip> chips = m_phone.ivrChips();
    // Rebuilds only when the list has changed or the row does not hold as many chip widgets as it
    // should, so ordinary refreshes leave the chips alone. `this->` is needed because the local
    // list hides the method of the same name.
    if (chips != m_shownChips || chips.size() != this->chips().size()) {
        m_shownChips = chips;
        QLayout *row = m_chips->layout();
        // Taking an item out of a layout frees neither the item nor its widget, so both are
        // deleted. Deleting at once, not later, also keeps old chips from being counted by chips()
        // on the next refresh.
        while (QLayoutItem *item = row->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        QStringList texts;
        for (const IVRChoice::Chip &chip : chips) {
            row->addWidget(new IVRChip(chip.text, chip.priority, m_chips));
            texts << chip.text;
        }
        // One element for screen readers: the chips read as a sentence.
        m_chips->setAccessibleName(chipsAccessibleText(texts));
    }
    m_chips->setVisible(!chips.isEmpty());
}

void InCallBar::refreshActions()
{
    const bool incoming = m_phone.callState.get() == u"incoming";
    const bool connected = m_phone.connected();
    const bool muted = m_phone.muted.get();
    const bool held = m_phone.held.get();
    // A running consult disables hold, consult and transfer, while mute and keypad stay usable and
    // the hangup button is relabelled to end the consult. Consult and transfer also need a
    // platform call ID; the other actions work without one.
    const bool consult = m_phone.consult->has_value();
    const bool noPlatformCall = m_phone.pbxCallID->isEmpty();

    auto configure = [this](Action action, const QString &icon, const QString &label, const ThemeColor &tint,
                         bool filled, bool active, bool disabled) {
        actionButton(action)->configure(icon, label, tint, filled, active, disabled);
    };
    configure(
        Action::answer, QStringLiteral("phone.fill"), QStringLiteral("Contestar"), PBXTheme::ok, true, false, false);
    configure(Action::mute, muted ? QStringLiteral("mic.slash.fill") : QStringLiteral("mic"),
        muted ? QStringLiteral("Silenciado") : QStringLiteral("Silenciar"), muted ? PBXTheme::warn : PBXTheme::ink,
        false, muted, !connected);
    configure(Action::hold, held ? QStringLiteral("play.fill") : QStringLiteral("pause"),
        held ? QStringLiteral("Retomar") : QStringLiteral("Espera"), held ? PBXTheme::warn : PBXTheme::ink, false, held,
        !connected || m_phone.holdBusy.get() || consult);
    configure(Action::keypad, QStringLiteral("square.grid.3x3"), QStringLiteral("Teclado"), PBXTheme::ink, false,
        m_showKeypad, !connected);
    configure(Action::consult, QStringLiteral("questionmark.bubble"), QStringLiteral("Consultar"), PBXTheme::ink, false,
        m_showConsult, !connected || noPlatformCall || consult || m_phone.consultBusy.get());
    configure(Action::transfer, QStringLiteral("arrow.right.arrow.left"), QStringLiteral("Transferir"), PBXTheme::ink,
        false, m_showTransfer, !connected || noPlatformCall || consult);
    // Never disabled, so a call that is still dialling can be ended although mute, hold and the
    // panel buttons wait for the connection. Only the label depends on the consult: the click
    // makes the same requestHangup call either way.
    configure(Action::hangup, QStringLiteral("phone.down.fill"),
        consult ? QStringLiteral("Terminar consulta") : QStringLiteral("Colgar"), PBXTheme::accent, true, false, false);

    // Ringing in offers only the answer button; the bar never declines a call.
    actionButton(Action::answer)->setVisible(incoming);
    for (Action action :
        {Action::mute, Action::hold, Action::keypad, Action::consult, Action::transfer, Action::hangup})
        actionButton(action)->setVisible(!incoming);
}

void InCallBar::refreshPanels(bool animated)
{
    const bool connected = m_phone.connected();
    const std::optional<Consult> &consult = m_phone.consult.get();
    const QString &target = m_phone.transferTarget.get();
    const QString &message = m_phone.transferMessage.get();

    m_statusText->setText(transferStatus(target, message));
    m_cancelTransfer->setVisible(!target.isEmpty());
    m_cancelTransfer->setEnabled(!m_phone.transferBusy.get());
    // Either text is enough to show the row. With a message but no target the row stays while the
    // cancel button is hidden, as there is nothing pending to cancel.
    m_statusRow->setRevealed(!target.isEmpty() || !message.isEmpty(), false);

    // The banner is filled before its row is revealed. When the consult ends it keeps the last
    // one, which is harmless because the row is then hidden.
    if (consult)
        m_banner->setConsult(*consult);
    m_bannerRow->setRevealed(consult.has_value(), false);

    const QList<PBXAgent> agents = offeredAgents(m_phone.pbxAgents.get());
    // The pickers get a new list only when the offered agents differ, so unrelated model changes
    // do not reset them. Both take the same filtered list.
    if (agents != m_shownAgents) {
        m_shownAgents = agents;
        m_consultPanel->setAgents(agents);
        m_transferPanel->setAgents(agents);
    }
    m_consultPanel->setBusy(m_phone.consultBusy.get());
    m_transferPanel->setBusy(m_phone.transferBusy.get());

    // A set flag alone does not show a panel: the call must also be connected, and the consult
    // picker gives way to a running consult. These are the only rows that can animate; the status
    // and banner rows above switch at once.
    m_keypadRow->setRevealed(m_showKeypad && connected, animated);
    m_consultRow->setRevealed(m_showConsult && connected && !consult, animated);
    m_transferRow->setRevealed(m_showTransfer && connected, animated);
}

void InCallBar::placePulse()
{
    const QSize size = m_pulse->sizeHint();
    m_pulse->resize(size);
    // Frame and pulse share a parent, so their coordinates compare directly. QRect::center()
    // rounds down for even sizes: a 48-pixel frame at (24, 12) gives (47, 35), although its middle
    // is (48, 36). The added (1, 1) makes up for that, and a 100-pixel pulse then starts at x = 47
    // - 50 + 1 = -2.
    m_pulse->move(m_iconFrame->geometry().center() - QPoint(size.width() / 2, size.height() / 2) + QPoint(1, 1));
}

bool InCallBar::eventFilter(QObject *watched, QEvent *event)
{
    // Only observes: the event still goes to the base class, so the frame handles its own move or
    // resize as usual.
    if (watched == m_iconFrame && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placePulse();
    return QWidget::eventFilter(watched, event);
}

void InCallBar::paintEvent(QPaintEvent *)
{
    // A translucent sheet over whatever the page shows behind the bar.
    QPainter painter(this);
    painter.fillRect(rect(), PBXTheme::card.resolve(0.82));
}

InCallAction *InCallBar::actionButton(Action action) const
{
    // Depends on buildMainRow having added the buttons in the order of the enum.
    return m_actions.at(int(action));
}

QString InCallBar::transferStatusText() const
{
    return m_statusText->text();
}

QString InCallBar::titleText() const
{
    return m_title->text();
}

QString InCallBar::stateLabelText() const
{
    return m_stateLabel->text();
}

QList<IVRChip *> InCallBar::chips() const
{
    // Reads the live widgets, not m_shownChips, which is what lets refreshChips check one against
    // the other.
    return m_chips->findChildren<IVRChip *>(QString(), Qt::FindDirectChildrenOnly);
}

} // namespace tarnel
