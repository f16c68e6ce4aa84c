/*
 * Turns the state of the phone model into one card. The static functions decide what each region
 * says, and refresh() applies their answers to widgets that build() made once, apart from the
 * consult banner. Clicks and keys go the other way, through perform(), pressKey() and the pickers'
 * signals into PhoneModel, whose change notice asks for the next refresh. The view holds little
 * state: whether the keypad and each picker are open and which agent is selected. It clears that
 * whenever a call begins or ends.
 */
#include "softphone/websoftphoneview.h"

#include "app/glyph.h"
#include "app/keyboard.h"
#include "app/picturetransition.h"
#include "app/ringinganimations.h"
#include "app/themedlabel.h"
#include "app/wrappedlines.h"
#include "common/keyedtask.h"
#include "models/callmatching.h"
#include "phone/phonemodel.h"
#include "platform/pbxclient.h"
#include "softphone/callclocklabel.h"
#include "softphone/consultbanner.h"
#include "softphone/dialpad.h"
#include "softphone/softphonecontrols.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

constexpr int panelWidth = 352;
constexpr qreal cardRadius = 28;
constexpr int regionSpacing = 22;
// What a short view may take from the spaces: the regions keep some air, the card its padding at the top.
constexpr int leastRegionSpacing = 10;
constexpr int topPadding = 24;
constexpr int leastTopPadding = 14;

constexpr int iconBoxWidth = 120;
constexpr int iconBoxHeight = 88;
constexpr int iconCircle = 64;
constexpr qreal iconSymbolSize = 22;

constexpr qreal titleSize = 22;
constexpr int titleLines = 2;
constexpr int numberLineHeight = 46;

const QString dots = QStringLiteral("•••");

QFont titleFont()
{
    // Wrapping, height and painting take the font from here, so the tighter letter spacing counts
    // in the line breaks too.
    QFont font = PBXTheme::font(titleSize, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    return font;
}

// The phone icon of the display: the handset centred on a 64-point circle; solid and in the ok colours while a
// call rings in, outlined in the accent colours otherwise.
class CallIconView : public QWidget {
public:
    explicit CallIconView(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(iconCircle, iconCircle);
        // Mouse events pass through the icon to what lies under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

    void setIncoming(bool incoming)
    {
        if (m_incoming == incoming)
            return;
        m_incoming = incoming;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush((m_incoming ? PBXTheme::okBG : PBXTheme::accentBG).resolve());
        painter.drawEllipse(QRectF(rect()));
        const qreal side = glyph::boxSide(iconSymbolSize);
        glyph::paint(painter, m_incoming ? QStringLiteral("phone.fill") : QStringLiteral("phone"),
            QRectF(width() / 2.0 - side / 2, height() / 2.0 - side / 2, side, side),
            (m_incoming ? PBXTheme::ok : PBXTheme::accent).resolve(), QFont::Normal);
    }

private:
    bool m_incoming = false;
};

// The title: centred, at most two lines, the second elided when the text needs more. A long number without
// spaces breaks anywhere rather than widening the panel.
class TitleView : public QWidget {
public:
    explicit TitleView(QWidget *parent)
        : QWidget(parent)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

    void setText(const QString &text)
    {
        if (text == m_text)
            return;
        m_text = text;
        setAccessibleName(text);
        updateGeometry();
        update();
    }
    QString text() const { return m_text; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // An empty title still takes one line, so the display doesn't collapse. Two lines with a
        // spacing of 27.3 give 54.6, rounded up to 55.
        const int lines = qMax<qsizetype>(1, linesFor(width).size());
        return int(std::ceil(QFontMetricsF(titleFont()).lineSpacing() * lines));
    }
    // The preferred width is the card's 352 less its side margins of 20 each: 312.
    QSize sizeHint() const override { return QSize(panelWidth - 40, heightForWidth(panelWidth - 40)); }
    QSize minimumSizeHint() const override { return QSize(0, heightForWidth(panelWidth - 40)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setFont(titleFont());
        painter.setPen(PBXTheme::ink.resolve());
        const qreal line = QFontMetricsF(titleFont()).lineSpacing();
        const QStringList lines = linesFor(width());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            painter.drawText(
                QRectF(0, i * line, width(), line), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, lines[i]);
        }
    }

private:
    QStringList linesFor(int width) const
    {
        // Before the first layout the width can be 0. Nothing is drawn then, and heightForWidth()
        // still answers with one line.
        if (width <= 0)
            return {};
        return wrappedLines(m_text, titleFont(), width, titleLines);
    }

    QString m_text;
};

// The keypad toggle: the grid symbol and its text, muted, without a face.
class KeypadToggle : public QAbstractButton {
public:
    explicit KeypadToggle(QWidget *parent)
        : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

    void setTitle(const QString &title)
    {
        if (title == text()) {
            return;
        }
        setText(title);
        setAccessibleName(title);
        updateGeometry();
        update();
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(PBXTheme::font(12));
        const qreal side = glyph::boxSide(12);
        // The 2 extra pixels are one on each side: paintEvent() starts the symbol at 1 and the
        // text at side + 7. With a side of 16 and a text 50 wide, the width is 74 and the text
        // starts at 23.
        return QSize(int(std::ceil(side + 6 + metrics.horizontalAdvance(text()))) + 2,
            int(std::ceil(qMax(side, metrics.height()))) + 4);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setOpacity(isDown() ? 0.6 : 1.0);
        const QColor colour = PBXTheme::muted.resolve();
        const qreal side = glyph::boxSide(12);
        glyph::paint(
            painter, QStringLiteral("square.grid.3x3"), QRectF(1, height() / 2.0 - side / 2, side, side), colour);
        painter.setFont(PBXTheme::font(12));
        painter.setPen(colour);
        painter.drawText(QRectF(side + 7, 0, width() - side - 7, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// Gives the consult banner the panel's rounded corners.
class RoundedBox : public QWidget {
public:
    RoundedBox(QWidget *content, qreal radius, QWidget *parent)
        : QWidget(parent)
        , m_radius(radius)
    {
        auto *box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        // The layout makes the content a child of this box, so deleting the box deletes the
        // content as well.
        box->addWidget(content);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        // A mask clips the child widgets too, which painting rounded corners here wouldn't do. It
        // doesn't scale, so it is made again for each size.
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }

private:
    qreal m_radius;
};

bool isPadKey(const QString &text)
{
    // Compares the whole typed text with the pad's own rows, so the keyboard accepts the same keys
    // as the pad.
    for (const QStringList &row : DialPadView::rows()) {
        if (row.contains(text))
            return true;
    }
    return false;
}

} // namespace

// ---- Rules ----

QString WebSoftphoneView::status(const PhoneModel &phone)
{
    // The call comes before the line: registration is looked at only when the state is none of
    // those named here. A running but unregistered engine shows the model's own registration text.
    const QString &state = phone.callState.get();
    if (state == u"incoming")
        return QStringLiteral("Llamada entrante");
    if (state == u"dialing" || state == u"ringing")
        return QStringLiteral("Llamando");
    if (state == u"active")
        return phone.held.get() ? QStringLiteral("En espera") : QStringLiteral("En llamada");
    if (phone.registered.get())
        return QStringLiteral("Disponible");
    if (phone.engineRunning.get())
        return phone.registration.get();
    return QStringLiteral("Desconectado");
}

ThemeColor WebSoftphoneView::statusColor(const PhoneModel &phone)
{
    // Order matters. Held comes before connected, or a held call would look like a running one.
    // Registered comes before inCall(), so info is left for a call on a phone that is neither
    // connected nor registered.
    if (phone.callState.get() == u"incoming" || phone.held.get())
        return PBXTheme::warn;
    if (phone.connected() || phone.registered.get())
        return PBXTheme::ok;
    if (phone.inCall())
        return PBXTheme::info;
    return PBXTheme::muted;
}

ThemeColor WebSoftphoneView::pillTint(const PhoneModel &phone)
{
    // The branches mirror statusColor() one for one. They have to change together, or the pill's
    // text and its fill would stand for different states.
    if (phone.callState.get() == u"incoming" || phone.held.get())
        return PBXTheme::warnBG;
    if (phone.connected() || phone.registered.get())
        return PBXTheme::okBG;
    if (phone.inCall())
        return PBXTheme::infoBG;
    return PBXTheme::dimBG;
}

QString WebSoftphoneView::headerText(const PhoneModel &phone)
{
    const QString &user = phone.profile->username;
    // Without a user name the line reads "Ext — · este dispositivo".
    return QStringLiteral("Ext ") + (user.isEmpty() ? QStringLiteral("—") : user)
        + QStringLiteral(" · este dispositivo");
}

QList<PBXAgent> WebSoftphoneView::visibleAgents(const PhoneModel &phone)
{
    QList<PBXAgent> agents;
    for (const PBXAgent &agent : phone.pbxAgents.get()) {
        // Drops two states and keeps the rest, unknown ones included. An agent who can't take a
        // call now stays listed, and the pickers disable that row through canTransfer().
        if (agent.state != u"offline" && agent.state != u"disabled")
            agents.append(agent);
    }
    return agents;
}

QString WebSoftphoneView::title(const PhoneModel &phone)
{
    if (phone.inCall()) {
        // The name counts only during a call; while idle the title is made from the dialled text.
        if (const std::optional<QString> name = phone.peerName())
            return *name;
    }
    return callDisplayTitle(phone.callState.get(), phone.dial(), phone.peer.get());
}

QString WebSoftphoneView::hint(const PhoneModel &phone)
{
    if (phone.inCall())
        return QString();
    return phone.dial().isEmpty() ? QStringLiteral("Marca una extensión o un número")
                                  : QStringLiteral("Pulsa Llamar o Intro para marcar");
}

WebSoftphoneView::NumberLine WebSoftphoneView::numberLine(const PhoneModel &phone)
{
    // The clock needs a start time as well as a connection. A connected call without one shows the
    // dots, and refresh() relies on this when it reads startedAt.
    if (phone.connected() && phone.startedAt->has_value())
        return NumberLine::clock;
    if (phone.inCall())
        return NumberLine::dots;
    return NumberLine::dialField;
}

qreal WebSoftphoneView::numberLineSize(const PhoneModel &phone)
{
    if (phone.inCall())
        return 44;
    // Longer numbers get smaller type to fit the line: up to 8 characters at 44, 9 to 12 at 34, 13
    // or more at 24.
    const int characters = DialField::characterCount(phone.dial());
    if (characters < 9)
        return 44;
    if (characters <= 12)
        return 34;
    return 24;
}

bool WebSoftphoneView::keypadShown(const PhoneModel &phone, bool showDTMF)
{
    // The toggle counts only once a call is connected; before that, and while idle, the pad is
    // shown whatever showDTMF says.
    return !phone.connected() || showDTMF;
}

bool WebSoftphoneView::keysEnabled(const PhoneModel &phone)
{
    // The keys are off between the start of a call and its connection: there is no number left to
    // edit and no one to send tones to yet. The pad stays visible meanwhile.
    return !phone.inCall() || phone.connected();
}

QList<WebSoftphoneView::Control> WebSoftphoneView::controls(const PhoneModel &phone)
{
    // An incoming call has a single control; refreshControls() hides the other cells.
    if (phone.callState.get() == u"incoming") {
        return {{ControlKind::answer, QStringLiteral("Contestar"), QStringLiteral("phone"), PBXTheme::ok,
            PBXTheme::okBG, false}};
    }
    const bool active = phone.connected();
    const bool muted = phone.muted.get();
    const bool held = phone.held.get();
    const bool consulting = phone.consult->has_value();
    // Consulting and transferring need the exchange's id of the call and at least one agent to
    // send it to.
    const bool noTargets = phone.pbxCallID->isEmpty() || visibleAgents(phone).isEmpty();
    // The order here is the order on screen, and it keeps each control in its place while its
    // caption or state changes. During a consult, hold, consult and transfer are off, which leaves
    // mute and the ending of the consult.
    QList<Control> row{
        {ControlKind::mute, muted ? QStringLiteral("Silenciado") : QStringLiteral("Silenciar"),
            muted ? QStringLiteral("mic.slash") : QStringLiteral("mic"), muted ? PBXTheme::warn : PBXTheme::ink,
            muted ? PBXTheme::warnBG : PBXTheme::background, !active},
        {ControlKind::hold, held ? QStringLiteral("Retomar") : QStringLiteral("Espera"),
            held ? QStringLiteral("play") : QStringLiteral("pause"), held ? PBXTheme::warn : PBXTheme::ink,
            held ? PBXTheme::warnBG : PBXTheme::background, !active || phone.holdBusy.get() || consulting},
        {ControlKind::consult, QStringLiteral("Consultar"), QStringLiteral("questionmark.bubble"), PBXTheme::ink,
            PBXTheme::background, !active || noTargets || consulting || phone.consultBusy.get()},
        {ControlKind::transfer, QStringLiteral("Transferir"), QStringLiteral("arrow.right.arrow.left"), PBXTheme::ink,
            PBXTheme::background, !active || noTargets || consulting},
    };
    // The last place is shared: it ends a call while there is one and starts one otherwise.
    if (phone.inCall()) {
        row.append({ControlKind::hangup, consulting ? QStringLiteral("Terminar consulta") : QStringLiteral("Colgar"),
            QStringLiteral("phone.down"), PBXTheme::accent, PBXTheme::accentBG, false});
    } else {
        // Calling needs both a registered line and a number; a registered phone with an empty dial
        // text shows the control disabled.
        row.append({ControlKind::call, QStringLiteral("Llamar"), QStringLiteral("phone"), PBXTheme::ok, PBXTheme::okBG,
            !phone.registered.get() || phone.dial().isEmpty()});
    }
    return row;
}

// ---- The view ----

WebSoftphoneView::WebSoftphoneView(PhoneModel &phone, PBXClient &pbx, QWidget *parent)
    : QWidget(parent)
    , m_phone(phone)
    , m_pbx(pbx)
    , m_inCall(phone.inCall())
{
    // A click on the card takes the keyboard, so that the pad's keys can be typed during a call.
    setFocusPolicy(Qt::ClickFocus);
    // The widgets have to exist before the subscriptions below, as refresh() uses them without
    // checking. m_inCall already holds the phone's state, so a view made during a call doesn't
    // take that call for a new one.
    build();
    // Tab goes through the call's controls as they read (the consult banner, built when a consult begins, in its
    // place); digits typed on any of them reach the keypad, since the controls leave them to the panel.
    setReadingOrder(this);
    m_refresh.follow(m_phone.anyChange(), &ChangeNotifier::changed);
    // The dial text sets the title, the hint, the type size and whether Llamar is enabled, so each
    // edit asks for a refresh.
    m_phone.dialPad().text.subscribe(this, [this] { m_refresh.request(); });
    // The signed-in user matters for the company line alone.
    m_pbx.user.subscribe(this, [this] { m_refresh.request(); });
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, &WebSoftphoneView::restyle);
    m_iconBox->installEventFilter(this);
    restyle();
    refresh();
}

WebSoftphoneView::~WebSoftphoneView() = default;

void WebSoftphoneView::restyle()
{
    // The card's text colour, inherited by the texts that name no colour of their own.
    QPalette p = palette();
    p.setColor(QPalette::WindowText, PBXTheme::ink.resolve());
    setPalette(p);
    update();
}

// A hidden pulse needs no tracking, because refresh() places it when a call comes in. The event is
// passed on in either case, so the box still handles it.
bool WebSoftphoneView::eventFilter(QObject *watched, QEvent *event)
{
    // The rings follow the icon wherever the layout puts it.
    if (watched == m_iconBox && (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        && !m_pulse->isHidden())
        placePulse();
    return QWidget::eventFilter(watched, event);
}

void WebSoftphoneView::setRinger(Ringer *ringer)
{
    m_dialField->setRinger(ringer);
}

QSize WebSoftphoneView::sizeHint() const
{
    // Titles and messages wrap, so the height depends on the width and is asked for at the card's
    // fixed 352.
    return QSize(panelWidth, layout() ? layout()->heightForWidth(panelWidth) : 700);
}

void WebSoftphoneView::build()
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, topPadding, 20, 20);
    stack->setSpacing(regionSpacing);

    // 1. Header row.
    auto *headerRow = new QHBoxLayout;
    headerRow->setSpacing(8);
    m_header = new ThemedLabel(QString(), 12, QFont::Normal, PBXTheme::muted, this);
    m_header->setObjectName(QStringLiteral("header"));
    // The pill's status comes first; a long line name gives way with "…".
    m_header->setElideMode(Qt::ElideRight);
    m_pill = new StatusPill(this);
    m_pill->setObjectName(QStringLiteral("statusPill"));
    headerRow->addWidget(m_header, 0, Qt::AlignVCenter);
    headerRow->addSpacing(4);
    headerRow->addStretch(1);
    headerRow->addWidget(m_pill, 0, Qt::AlignVCenter);
    stack->addLayout(headerRow);

    // 2. Display.
    auto *display = new QVBoxLayout;
    display->setSpacing(0);
    display->setContentsMargins(0, 10, 0, 4);

    m_iconBox = new QWidget(this);
    m_iconBox->setObjectName(QStringLiteral("callIcon"));
    // The box is 4 higher than the area the circle is centred in, which leaves that much extra
    // space between icon and title.
    m_iconBox->setFixedSize(iconBoxWidth, iconBoxHeight + 4);
    m_icon = new CallIconView(m_iconBox);
    // Centred by hand, as the box has no layout: (120 - 64) / 2 = 28 across and (88 - 64) / 2 = 12
    // down.
    m_icon->move((iconBoxWidth - iconCircle) / 2, (iconBoxHeight - iconCircle) / 2);
    m_shake = new RingShake(m_icon, false);
    // The rings spread beyond the icon's box, behind the rest of the card.
    m_pulse = new IncomingPulse(this);
    m_pulse->hide();
    m_pulse->lower();
    display->addWidget(m_iconBox, 0, Qt::AlignHCenter);

    auto *title = new TitleView(this);
    title->setObjectName(QStringLiteral("title"));
    m_title = title;
    display->addWidget(m_title);

    m_extension = new ThemedLabel(QString(), 13, QFont::Medium, PBXTheme::muted, this);
    m_extension->setObjectName(QStringLiteral("peerExtension"));
    m_extension->setSteadyDigits(true);
    m_extension->setAlignment(Qt::AlignCenter);
    display->addWidget(m_extension);

    m_hint = new ThemedLabel(QString(), 14, QFont::Normal, PBXTheme::muted, this);
    m_hint->setObjectName(QStringLiteral("hint"));
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setContentsMargins(0, 2, 0, 0);
    display->addWidget(m_hint);

    auto *numberBox = new QWidget(this);
    auto *numberBoxLayout = new QVBoxLayout(numberBox);
    numberBoxLayout->setContentsMargins(0, 10, 0, 0);
    m_numberLine = new QStackedWidget(numberBox);
    m_numberLine->setObjectName(QStringLiteral("numberLine"));
    // The fixed height keeps the regions below from moving when the line changes between dial
    // field, dots and clock, or when the type size changes.
    m_numberLine->setFixedHeight(numberLineHeight);
    m_clock = new CallClockLabel(44, QFont::Medium, PBXTheme::ink, m_numberLine);
    m_clock->setLetterSpacing(-2);
    m_clock->setAlignment(Qt::AlignCenter);
    m_clock->setAccessibleName(QStringLiteral("Duración de la llamada"));
    m_dots = new ThemedLabel(dots, 44, QFont::Medium, PBXTheme::muted, m_numberLine);
    m_dots->setLetterSpacing(-2);
    m_dots->setAlignment(Qt::AlignCenter);
    m_dialField = new DialField(m_phone, m_numberLine);
    // Keys given to the panel, or left by a control of it that goes with the call, go to the number.
    setFocusHome(this, m_dialField);
    holdKeys(this);
    m_numberLine->addWidget(m_clock);
    m_numberLine->addWidget(m_dots);
    m_numberLine->addWidget(m_dialField);
    numberBoxLayout->addWidget(m_numberLine);
    display->addWidget(numberBox);

    m_trail = new ThemedLabel(QString(), 14, QFont::Normal, PBXTheme::muted, this);
    m_trail->setObjectName(QStringLiteral("dtmfTrail"));
    m_trail->setLetterSpacing(4);
    m_trail->setAlignment(Qt::AlignCenter);
    m_trail->setContentsMargins(0, 8, 0, 0);
    display->addWidget(m_trail);

    m_company = new ThemedLabel(QString(), 12, QFont::Normal, PBXTheme::dim, this);
    m_company->setObjectName(QStringLiteral("company"));
    m_company->setAlignment(Qt::AlignCenter);
    m_company->setContentsMargins(0, 6, 0, 0);
    display->addWidget(m_company);
    stack->addLayout(display);

    // 3. Keypad.
    m_pad = new DialPadView(this);
    connect(m_pad, &DialPadView::keyPressed, this, &WebSoftphoneView::pressKey);
    stack->addWidget(m_pad);

    // 4. Control row.
    m_controlRow = new QWidget(this);
    m_controlRow->setObjectName(QStringLiteral("controlRow"));
    auto *row = new QHBoxLayout(m_controlRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Five cells, the longest row controls() returns. They are made once and refilled by position,
    // so a refresh doesn't replace a tile that is pressed or has the focus.
    for (int i = 0; i < 5; ++i) {
        auto *cell = new ControlCell(m_controlRow);
        row->addWidget(cell, 1, Qt::AlignTop);
        m_cells.append(cell);
        // Just a starting value; refreshControls() sets the real kind before the cell is used.
        m_cellKinds.append(ControlKind::call);
        // Captures the position, not the kind: the last cell changes between Llamar and Colgar,
        // and the click has to do what the cell shows at that moment.
        connect(cell, &ControlCell::triggered, this, [this, i] { perform(m_cellKinds[i]); });
    }
    stack->addWidget(m_controlRow);

    // 5. Consult banner, built when a consult begins.
    m_bannerBox = new QWidget(this);
    m_bannerBox->setObjectName(QStringLiteral("consultBanner"));
    auto *bannerLayout = new QVBoxLayout(m_bannerBox);
    bannerLayout->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(m_bannerBox);

    // 6. Keypad toggle.
    auto *toggle = new KeypadToggle(this);
    toggle->setObjectName(QStringLiteral("keypadToggle"));
    connect(toggle, &QAbstractButton::clicked, this, [this] {
        m_showDTMF = !m_showDTMF;
        // Comes before the signal, so whoever hears keypadToggled finds the pad already shown or
        // hidden.
        refresh();
        Q_EMIT keypadToggled();
    });
    m_keypadToggle = toggle;
    stack->addWidget(m_keypadToggle, 0, Qt::AlignHCenter);

    // 7. Transfer pending.
    m_pending = new TransferPendingBlock(this);
    m_pending->setObjectName(QStringLiteral("transferPending"));
    connect(m_pending, &TransferPendingBlock::cancelRequested, this, [this] {
        // The coroutine runs at once up to its first wait and goes on after the Task is dropped,
        // so the handle needn't be kept.
        QCoro::Task<> task = runCancelTransfer();
        Q_UNUSED(task);
    });
    stack->addWidget(m_pending);

    // 8. Transfer message.
    m_transferMessage = new ThemedLabel(QString(), 12, QFont::Normal, PBXTheme::muted, this);
    m_transferMessage->setObjectName(QStringLiteral("transferMessage"));
    m_transferMessage->setAlignment(Qt::AlignCenter);
    m_transferMessage->setWordWrap(true);
    stack->addWidget(m_transferMessage);

    // The pickers, each in a popover anchored to its control.
    m_consultPicker = new ConsultPicker;
    m_consultPopover = new PanelPopover(m_consultPicker, this);
    connect(m_consultPicker, &ConsultPicker::chosen, this, [this](const PBXAgent &agent) {
        m_phone.startConsult(agent);
        setShowConsult(false);
    });
    connect(m_consultPopover, &PanelPopover::closed, this, [this] {
        // When the user dismisses the popover the flag is still set, and without clearing it the
        // next refresh() would open the popover again. When refreshPickers() did the hiding, the
        // flag is already false and nothing more happens.
        if (m_showConsult)
            setShowConsult(false);
    });

    m_transferPicker = new TransferPicker;
    m_transferPopover = new PanelPopover(m_transferPicker, this);
    connect(m_transferPicker, &TransferPicker::selected, this, [this](const QString &id) {
        // Only the id is kept. The refresh ticks the row and enables the button; nothing reaches
        // the phone before transferRequested.
        m_selectedAgent = id;
        refresh();
    });
    connect(m_transferPicker, &TransferPicker::transferRequested, this, &WebSoftphoneView::startTransfer);
    connect(m_transferPopover, &PanelPopover::closed, this, [this] {
        if (m_showTransfer)
            setShowTransfer(false);
    });
}

QList<ControlCell *> WebSoftphoneView::controlCells() const
{
    QList<ControlCell *> shown;
    for (ControlCell *cell : m_cells) {
        // isHidden() tells the cell's own state; isVisible() would be false for each cell while
        // the panel itself isn't on screen.
        if (!cell->isHidden())
            shown.append(cell);
    }
    return shown;
}

ControlCell *WebSoftphoneView::controlCell(ControlKind kind) const
{
    for (qsizetype i = 0; i < m_cells.size(); ++i) {
        // A hidden cell keeps the kind it had last. Without the first test, an incoming call,
        // which uses one cell, could still find the transfer control of an earlier state. The
        // result is null when the control isn't offered.
        if (!m_cells[i]->isHidden() && m_cellKinds[i] == kind)
            return m_cells[i];
    }
    return nullptr;
}

void WebSoftphoneView::refresh()
{
    // A call that comes from within a running refresh is dropped, so the steps below can't
    // interleave.
    if (m_refreshing)
        return;
    m_refreshing = true;
    ++m_refreshCount;
    const PhoneModel &phone = m_phone;

    // A call began or the last one ended: the panel's own flags start again.
    const bool inCall = phone.inCall();
    // Worked out before m_inCall is overwritten; the focus handling further down needs it.
    const bool callEnded = m_inCall && !inCall;
    // Runs for both directions of the change. Clearing the two picker flags is also what makes
    // refreshPickers() close a popover left open by the ended call.
    if (inCall != m_inCall) {
        m_inCall = inCall;
        m_showDTMF = false;
        m_showTransfer = false;
        m_showConsult = false;
        m_selectedAgent.clear();
    }
    const bool incoming = phone.callState.get() == u"incoming";
    const bool connected = phone.connected();
    const QString statusText = status(phone);
    const ThemeColor colour = statusColor(phone);

    m_header->setText(headerText(phone));
    m_pill->setStatus(statusText, colour, pillTint(phone));

    static_cast<CallIconView *>(m_icon)->setIncoming(incoming);
    m_shake->setActive(incoming);
    // Shown first and placed after, because eventFilter() ignores moves of the icon while the
    // pulse is hidden.
    m_pulse->setVisible(incoming);
    if (incoming)
        placePulse();

    auto *titleView = static_cast<TitleView *>(m_title);
    const QString titleNow = title(phone);
    // The old title morphs into the new one rather than jumping.
    PictureTransition::runIf(!titleView->text().isEmpty() && titleView->text() != titleNow, titleView,
        PictureTransition::Kind::fade, standardMotion, [titleView, &titleNow] { titleView->setText(titleNow); });
    // With a known name the title shows that name, and the number goes on this line instead. The
    // text is set only while the line is wanted, so a line on its way out keeps its last number.
    const bool extensionShown = inCall && phone.peerName().has_value();
    if (extensionShown)
        m_extension->setText(QStringLiteral("Ext. ") + normalizedPeer(phone.peer.get()));
    if (extensionShown && m_extension->isHidden()) {
        m_extension->show();
        PictureTransition::enter(m_extension, PictureTransition::Kind::fade, standardMotion);
    } else if (!extensionShown && !m_extension->isHidden()) {
        PictureTransition::leave(
            m_extension, PictureTransition::Kind::fade, standardMotion, [this] { m_extension->hide(); });
    } else {
        m_extension->setVisible(extensionShown);
    }
    m_hint->setVisible(!inCall);
    m_hint->setText(hint(phone));

    // Has to be read before the page changes, as hiding the field takes its focus away.
    const bool fieldHadFocus = m_dialField->hasFocus();
    switch (numberLine(phone)) {
    case NumberLine::clock:
        // numberLine() answers clock only when startedAt holds a value, so value() can't throw
        // here.
        m_clock->setStart(phone.startedAt->value());
        m_numberLine->setCurrentWidget(m_clock);
        break;
    case NumberLine::dots:
        m_dots->setColor(colour);
        m_dots->setAccessibleName(statusText);
        m_numberLine->setCurrentWidget(m_dots);
        break;
    case NumberLine::dialField:
        m_numberLine->setCurrentWidget(m_dialField);
        break;
    }
    m_dialField->setPointSize(numberLineSize(phone));
    // Moves the focus only when it was on the field or on the panel itself, so a text box
    // elsewhere on the page keeps it. When the call begins the panel takes the keys, so typed
    // digits still reach keyPressEvent(); when it ends they go back to the number.
    if (fieldHadFocus && m_numberLine->currentWidget() != m_dialField)
        setFocus(Qt::OtherFocusReason);
    else if (callEnded && hasFocus())
        m_dialField->setFocus(Qt::OtherFocusReason);

    m_trail->setVisible(connected && !phone.dtmfTrail->isEmpty());
    m_trail->setText(phone.dtmfTrail.get());
    m_trail->setAccessibleName(QStringLiteral("Tonos enviados: ") + phone.dtmfTrail.get());

    const std::optional<PBXUser> &user = m_pbx.user.get();
    // The line names the signed-in user's own company, and both the user and the company may be
    // absent.
    const bool company = inCall && user && user->company;
    m_company->setVisible(company);
    m_company->setText(company ? user->company->name : QString());

    m_pad->setVisible(keypadShown(phone, m_showDTMF));
    m_pad->setKeysEnabled(keysEnabled(phone));

    // Has to run before refreshPickers(), which looks up the anchor of a popover by the kinds set
    // here.
    refreshControls();

    if (phone.consult->has_value()) {
        // The first refresh of a consult builds the banner, and later ones update it in place.
        if (!m_banner) {
            m_banner = new ConsultBanner(phone.consult->value(), [this] { m_phone.returnToCaller(); });
            m_bannerBox->layout()->addWidget(new RoundedBox(m_banner, 12, m_bannerBox));
        } else {
            m_banner->setConsult(phone.consult->value());
        }
    } else if (m_banner) {
        // takeAt() hands over the item but doesn't delete its widget, so both are deleted here.
        // The widget is the RoundedBox, which takes the banner with it; m_banner has to be cleared
        // so that the next consult builds a new one.
        QLayoutItem *item = m_bannerBox->layout()->takeAt(0);
        delete item->widget();
        delete item;
        m_banner = nullptr;
    }
    m_bannerBox->setVisible(m_banner != nullptr);

    m_keypadToggle->setVisible(connected);
    static_cast<KeypadToggle *>(m_keypadToggle)
        ->setTitle(m_showDTMF ? QStringLiteral("Ocultar teclado") : QStringLiteral("Teclado"));

    m_pending->setVisible(!phone.transferTarget->isEmpty());
    m_pending->refresh(phone.transferTarget.get(), phone.transferBusy.get());

    m_transferMessage->setVisible(!phone.transferMessage->isEmpty());
    m_transferMessage->setText(phone.transferMessage.get());

    refreshPickers();
    // Comes last, because it measures the regions as they are now shown and filled.
    fitRoom();
    m_refreshing = false;
}

// Takes the height the panel may use; 0 or less means no limit. The value is kept, since each
// refresh() has to fit the regions again.
void WebSoftphoneView::setRoom(int height)
{
    if (height == m_room)
        return;
    m_room = height;
    fitRoom();
}

void WebSoftphoneView::fitRoom()
{
    auto *stack = static_cast<QVBoxLayout *>(layout());
    // The full sizes first, then what the room lacks is taken from the spaces, then from the keys.
    stack->setSpacing(regionSpacing);
    // Each run starts again from the full sizes. Measuring the squeezed panel instead would keep
    // it small after the room had grown.
    stack->setContentsMargins(20, topPadding, 20, 20);
    m_pad->setKeyHeight(PhoneKeyButton::kFullHeight);
    if (m_room <= 0)
        return;
    // Makes the layout take in the shows, hides and new sizes so far, so that the height measured
    // next is the current one.
    stack->activate();
    const int natural
        = stack->hasHeightForWidth() ? stack->totalHeightForWidth(panelWidth) : stack->totalSizeHint().height();
    int excess = natural - m_room;
    if (excess <= 0)
        return;
    // Starts at -1 because n shown regions have n - 1 gaps between them. Hidden regions count as
    // empty and get no spacing.
    int gaps = -1;
    for (int i = 0; i < stack->count(); ++i) {
        QLayoutItem *item = stack->itemAt(i);
        if (!item->isEmpty())
            ++gaps;
    }
    // The top padding gives way first, by at most 24 - 14 = 10. With 50 too much, 40 is left for
    // the gaps.
    const int top = std::min(excess, topPadding - leastTopPadding);
    stack->setContentsMargins(20, topPadding - top, 20, 20);
    excess -= top;
    if (gaps > 0 && excess > 0) {
        // Spreads the rest over the gaps, rounded up, by at most 22 - 10 = 12 each. For 40 over 5
        // gaps that is (40 + 4) / 5 = 8, a spacing of 14. Rounding up can take slightly more than
        // needed, and the excess then falls to 0 or below, which ends the work.
        const int less = std::min(regionSpacing - leastRegionSpacing, (excess + gaps - 1) / gaps);
        stack->setSpacing(regionSpacing - less);
        excess -= less * gaps;
    }
    // A hidden pad has no height to give. For a shown one the rest is divided among its rows,
    // rounded up in the same way: 10 over 4 rows asks for 3 from each key. The keys stop at their
    // least height, and what is still lacking then stays.
    if (excess > 0 && !m_pad->isHidden()) {
        const int rows = int(DialPadView::rows().size());
        const int less
            = std::min(PhoneKeyButton::kFullHeight - PhoneKeyButton::kLeastHeight, (excess + rows - 1) / rows);
        m_pad->setKeyHeight(PhoneKeyButton::kFullHeight - less);
    }
}

void WebSoftphoneView::refreshControls()
{
    const QList<Control> row = controls(m_phone);
    for (qsizetype i = 0; i < m_cells.size(); ++i) {
        ControlCell *cell = m_cells[i];
        // Cells beyond the row are hidden rather than deleted, ready for the next state.
        if (i >= row.size()) {
            cell->hide();
            continue;
        }
        const Control &control = row[i];
        m_cellKinds[i] = control.kind;
        cell->setControl(control.caption, control.symbol, control.color, control.background, control.disabled);
        cell->show();
    }
}

void WebSoftphoneView::refreshPickers()
{
    const QList<PBXAgent> agents = visibleAgents(m_phone);
    // Both pickers are filled even while closed, so a popover already has its current rows and
    // size when open() measures it.
    m_consultPicker->refresh(agents, m_phone.consultBusy.get());
    m_transferPicker->refresh(agents, m_selectedAgent, m_phone.transferBusy.get());

    if (m_showConsult) {
        // Without a shown control to hang on, the popover stays closed although the flag is set.
        // One that is already open isn't opened again, so it keeps its place and its focus.
        if (ControlCell *anchor = controlCell(ControlKind::consult); anchor && !m_consultPopover->isVisible())
            m_consultPopover->open(anchor->tile());
    } else if (m_consultPopover->isVisible()) {
        // Hiding emits closed() at once; with the flag already false, its handler does nothing.
        m_consultPopover->hide();
    }
    if (m_showTransfer) {
        if (ControlCell *anchor = controlCell(ControlKind::transfer); anchor && !m_transferPopover->isVisible())
            m_transferPopover->open(anchor->tile());
    } else if (m_transferPopover->isVisible()) {
        m_transferPopover->hide();
    }
    // The rows may have changed while the popover was open, so its window is fitted to them again.
    if (m_consultPopover->isVisible())
        m_consultPopover->adjustSize();
    if (m_transferPopover->isVisible())
        m_transferPopover->adjustSize();
}

void WebSoftphoneView::placePulse()
{
    const QSize size = m_pulse->sizeHint();
    // The pulse isn't in a layout, so the icon's centre is translated to the view's coordinates
    // and the pulse is set around it: centre (176, 110) and a size of 140 give a top left of (106,
    // 40).
    const QPoint centre = m_icon->mapTo(this, m_icon->rect().center());
    m_pulse->setGeometry(QRect(QPoint(centre.x() - size.width() / 2, centre.y() - size.height() / 2), size));
    m_pulse->lower();
}

void WebSoftphoneView::perform(ControlKind kind)
{
    // Consult and transfer only open their picker here, and the phone hears of them once an agent
    // is chosen. The other kinds go straight to the model.
    switch (kind) {
    case ControlKind::mute:
        m_phone.toggleMute();
        break;
    case ControlKind::hold:
        m_phone.toggleHold();
        break;
    case ControlKind::consult:
        setShowConsult(true);
        break;
    case ControlKind::transfer:
        setShowTransfer(true);
        break;
    case ControlKind::hangup:
        m_phone.requestHangup();
        break;
    case ControlKind::call:
        m_phone.call();
        break;
    case ControlKind::answer:
        m_phone.answer();
        break;
    }
}

void WebSoftphoneView::pressKey(const QString &key)
{
    // Straight to the phone model: while idle the key joins the dial text (the dial field sounds it), during an
    // active call the model plays its tone and sends it.
    m_phone.digit(key);
}

void WebSoftphoneView::setShowConsult(bool show)
{
    // The flag is what decides: refreshPickers(), at the end of refresh(), opens or hides the
    // popover to match it.
    m_showConsult = show;
    refresh();
}

void WebSoftphoneView::setShowTransfer(bool show)
{
    m_showTransfer = show;
    refresh();
}

void WebSoftphoneView::startTransfer()
{
    // Looks the id up again at the click, so the agent sent is the record the phone has now and
    // not the one seen when the row was selected.
    for (const PBXAgent &agent : visibleAgents(m_phone)) {
        if (agent.id == m_selectedAgent) {
            QCoro::Task<> task = runTransfer(agent);
            Q_UNUSED(task);
            return;
        }
    }
    // The chosen agent has left the list since it was chosen: nothing is sent.
}

// Takes the agent by value: startTransfer() returns at the first wait and its list is gone, so a
// reference would dangle.
QCoro::Task<> WebSoftphoneView::runTransfer(PBXAgent agent)
{
    const KeyGuard alive(this);
    try {
        co_await m_phone.transfer(std::move(agent));
    } catch (...) {
        // The phone model reports the outcome in its own state.
    }
    // The view may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!alive.ownerAlive())
        co_return;
    // Reached after a failure too, since the exception was caught above: the picker closes and
    // transferMessage is where the model's text appears.
    setShowTransfer(false);
}

QCoro::Task<> WebSoftphoneView::runCancelTransfer()
{
    try {
        // Nothing of the view is used after the wait, so this needs no guard like the one in
        // runTransfer().
        co_await m_phone.cancelTransfer();
    } catch (...) {
        // The phone model reports the outcome in its own state.
    }
}

void WebSoftphoneView::keyPressEvent(QKeyEvent *event)
{
    // Shift and the keypad flag are left out of the comparison, so a digit from the number block
    // and a * or # typed with Shift count as plain keys. Ctrl or Alt with a digit isn't taken.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    const QString text = event->text();
    if (modifiers == Qt::NoModifier && isPadKey(text)) {
        // With the pad hidden or its keys off, the event goes on to the tests below and from there
        // to the base class.
        if (m_pad->isVisible() && keysEnabled(m_phone)) {
            // A held key sends its tone once.
            if (!event->isAutoRepeat() || !m_phone.connected())
                pressKey(text);
            // Accepted even when an auto-repeat sent nothing, so the repeats don't travel on to a
            // parent widget. While idle they do count: holding 5 dials 555.
            event->accept();
            return;
        }
    }
    // These keys edit or dial the number, so they work only while idle. During a call they go to
    // the base class, and Escape or Enter can't change the call from here.
    if (modifiers == Qt::NoModifier && !m_phone.inCall()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            m_phone.call();
            event->accept();
            return;
        case Qt::Key_Escape:
            m_phone.setDial(QString());
            event->accept();
            return;
        case Qt::Key_Backspace:
            m_phone.setDial(DialField::withoutLastCharacter(m_phone.dial()));
            event->accept();
            return;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

void WebSoftphoneView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Once the page's entrance has placed its widgets.
    QMetaObject::invokeMethod(
        this,
        [view = QPointer<WebSoftphoneView>(this)] {
            // The call is queued, so by the time it runs the view may have been deleted or hidden
            // again.
            if (!view || !view->isVisible())
                return;
            // A number prepared on another page is what the page is about ("Pulsa Llamar o Intro para marcar");
            // otherwise a field the page put the caret in keeps it.
            const bool prepared = !view->m_phone.inCall() && !view->m_phone.dial().isEmpty();
            // Only a visible text field in this same window holds the focus back. A focused button
            // doesn't, and neither does a field in another window.
            QWidget *focused = QApplication::focusWidget();
            if (!prepared && focused && focused->window() == view->window()
                && (qobject_cast<QLineEdit *>(focused) || qobject_cast<QTextEdit *>(focused)
                    || qobject_cast<QPlainTextEdit *>(focused))
                && focused->isVisible())
                return;
            // During a call the field's page isn't the current one and can't take keys, so the
            // panel itself does.
            if (view->m_numberLine->currentWidget() == view->m_dialField)
                view->m_dialField->setFocus(Qt::OtherFocusReason);
            else
                view->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

void WebSoftphoneView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PBXTheme::soft.resolve());
    // The corners outside the curve aren't painted, so what lies behind the card shows there.
    painter.drawRoundedRect(QRectF(rect()), cardRadius, cardRadius);
}

} // namespace tarnel
