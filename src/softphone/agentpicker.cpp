/*
 * Shows the agents a call can be consulted with or passed to as pill-shaped chips and reports the
 * one clicked. `AgentPicker` takes its wording from its kind, turns the list given to
 * `setAgents()` into one `AgentChip` per agent and hands its busy flag on to them. A chip measures
 * itself in `sizeHint()` and draws itself in `paintEvent()` from the same constants, fonts and
 * text helpers, so the two must be changed together. Whether it can be pressed depends on the
 * agent and the busy flag, its fading and dot colour on the agent alone.
 */
#include "softphone/agentpicker.h"

#include "app/effects.h"
#include "app/flowlayout.h"
#include "app/pbxtheme.h"
#include "app/plaintext.h"
#include "app/themedlabel.h"
#include "softphone/plaintextbutton.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

constexpr qreal chipPadding = 12;
constexpr qreal chipHeight = 34;
constexpr qreal chipSpacing = 8;
constexpr qreal dotSide = 7;

QFont nameFont()
{
    return PBXTheme::font(13, QFont::Medium);
}

QFont extensionFont()
{
    return PBXTheme::font(11, QFont::Normal);
}

QFont reasonFont()
{
    return PBXTheme::font(10, QFont::Normal);
}

QString extensionText(const PBXAgent &agent)
{
    return QStringLiteral("Ext. ") + agent.extension;
}

} // namespace

// ---- AgentChip

AgentChip::AgentChip(const PBXAgent &agent, const QString &helpPrefix, QWidget *parent)
    : QAbstractButton(parent)
    , m_agent(agent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setPlainButtonText(this, agent.name);
    setToolTip(helpText(agent, helpPrefix));
    setAccessibleName(agent.name);
    // Read back from the tool tip, so this has to come after `setToolTip()`.
    setAccessibleDescription(toolTip());
    setEnabled(agent.canTransfer());
    new PressScaleStyle(this);
    // Colours are resolved while painting, so a change of theme needs a repaint and nothing more.
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

QString AgentChip::helpText(const PBXAgent &agent, const QString &helpPrefix)
{
    if (agent.canTransfer())
        return helpPrefix + agent.name;
    return agent.transferReason.value_or(QStringLiteral("No disponible"));
}

QString AgentChip::shownReason(const PBXAgent &agent)
{
    if (agent.canTransfer())
        return QString();
    // Without a reason the chip's face shows nothing extra, whereas `helpText()` falls back to a
    // stock phrase.
    return agent.transferReason.value_or(QString());
}

void AgentChip::setBusy(bool busy)
{
    // Availability is read again from the agent, so the end of a request cannot enable a chip
    // whose agent takes no transfer.
    setEnabled(m_agent.canTransfer() && !busy);
}

double AgentChip::opacity() const
{
    return m_agent.canTransfer() ? 1.0 : 0.55;
}

QSize AgentChip::sizeHint() const
{
    // Two paddings and the dot make 31; each text adds a gap of 8 and its own width. A name 60
    // wide and an extension 40 wide, with no reason, make 147, returned as 148 by 34.
    qreal width = 2 * chipPadding + dotSide;
    width += chipSpacing + QFontMetricsF(nameFont()).horizontalAdvance(m_agent.name);
    width += chipSpacing + QFontMetricsF(extensionFont()).horizontalAdvance(extensionText(m_agent));
    const QString reason = shownReason(m_agent);
    if (!reason.isEmpty())
        width += chipSpacing + QFontMetricsF(reasonFont()).horizontalAdvance(reason);
    return QSize(int(std::ceil(width)) + 1, int(chipHeight));
}

void AgentChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity());
    // Half a pixel in on each side, the 1-pixel border lies wholly inside the widget instead of
    // being cut at its edge.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(PBXTheme::line.resolve(), 1));
    painter.setBrush(PBXTheme::card.resolve());
    painter.drawRoundedRect(face, face.height() / 2, face.height() / 2);

    qreal x = chipPadding;
    const qreal middle = height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush((m_agent.canTransfer() ? PBXTheme::ok : PBXTheme::warn).resolve());
    painter.drawEllipse(QRectF(x, middle - dotSide / 2, dotSide, dotSide));
    x += dotSide + chipSpacing;

    // Draws at `x` and moves it on past the text and one gap, so the order of the calls is the
    // order on the chip. The extra pixel of the rectangle is room for rounding and is not added to
    // `x`.
    auto drawText = [&](const QString &text, const QFont &font, const ThemeColor &color) {
        const qreal advance = QFontMetricsF(font).horizontalAdvance(text);
        painter.setFont(font);
        painter.setPen(color.resolve());
        painter.drawText(QRectF(x, 0, advance + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += advance + chipSpacing;
    };
    drawText(m_agent.name, nameFont(), PBXTheme::ink);
    drawText(extensionText(m_agent), extensionFont(), PBXTheme::muted);
    const QString reason = shownReason(m_agent);
    if (!reason.isEmpty())
        drawText(reason, reasonFont(), PBXTheme::dim);
}

// ---- AgentPicker

AgentPicker::AgentPicker(Kind kind, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 0, 24, 12);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(new ThemedLabel(title(), 13, QFont::DemiBold, PBXTheme::ink, this), 0, Qt::AlignVCenter);
    header->addWidget(new ThemedLabel(explanation(), 11, QFont::Normal, PBXTheme::muted, this), 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_close = new PlainTextButton(QStringLiteral("Cerrar"), 12, QFont::Medium, PBXTheme::muted, this);
    connect(m_close, &QAbstractButton::clicked, this, &AgentPicker::closeRequested);
    header->addWidget(m_close, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_empty = new ThemedLabel(emptyText(), 12, QFont::Normal, PBXTheme::muted, this);
    column->addWidget(m_empty);

    m_chipBox = new QWidget(this);
    m_flow = new FlowLayout(m_chipBox, int(chipSpacing));
    m_flow->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_chipBox);
    setAgents({});
}

QString AgentPicker::title() const
{
    return m_kind == Kind::consult ? QStringLiteral("Consultar a") : QStringLiteral("Transferir a");
}

QString AgentPicker::explanation() const
{
    return m_kind == Kind::consult
        ? QStringLiteral("· la llamada queda en espera con música; al colgar vuelves a ella")
        : QStringLiteral("· el destino tiene 30 s para contestar; si no, conservas la llamada");
}

QString AgentPicker::emptyText() const
{
    return m_kind == Kind::consult ? QStringLiteral("No hay compañeros conectados en este momento.")
                                   : QStringLiteral("No hay agentes conectados para transferir en este momento.");
}

QString AgentPicker::helpPrefix() const
{
    return m_kind == Kind::consult ? QStringLiteral("Consultar a ") : QStringLiteral("Transferir a ");
}

void AgentPicker::setAgents(const QList<PBXAgent> &agents)
{
    // An unchanged list leaves the chips in place, so focus and a press in progress survive a
    // repeated update. The constructor's call with an empty list also ends here.
    if (agents == m_agents && m_flow->count() == agents.size()) {
        m_empty->setVisible(agents.isEmpty());
        return;
    }
    m_agents = agents;
    // `takeAt()` hands the item over to the caller, and a layout item does not own its widget, so
    // both are deleted here; the loop ends when it returns null.
    while (QLayoutItem *item = m_flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const PBXAgent &agent : agents) {
        auto *chip = new AgentChip(agent, helpPrefix(), m_chipBox);
        // Without this, a rebuild during a request would bring in enabled chips.
        chip->setBusy(m_busy);
        // A copy of the agent as it was at the press goes to the phone model.
        connect(chip, &QAbstractButton::clicked, this, [this, agent] { Q_EMIT agentChosen(agent); });
        m_flow->addWidget(chip);
    }
    m_empty->setVisible(agents.isEmpty());
    m_chipBox->setVisible(!agents.isEmpty());
}

void AgentPicker::setBusy(bool busy)
{
    m_busy = busy;
    for (AgentChip *chip : chips())
        chip->setBusy(busy);
}

QList<AgentChip *> AgentPicker::chips() const
{
    QList<AgentChip *> list;
    for (int i = 0; i < m_flow->count(); ++i) {
        if (auto *chip = qobject_cast<AgentChip *>(m_flow->itemAt(i)->widget()))
            list << chip;
    }
    return list;
}

bool AgentPicker::showsEmptyText() const
{
    // `isVisible()` would not do: it is also false while the picker itself is not on show.
    return !m_empty->isHidden();
}

} // namespace tarnel
