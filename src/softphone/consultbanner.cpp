#include "softphone/consultbanner.h"

#include "app/glyph.h"
#include "app/themedlabel.h"
#include "softphone/callclocklabel.h"
#include "softphone/plaintextbutton.h"

#include <QHBoxLayout>
#include <QPainter>

namespace tarnel {

ConsultBanner::ConsultBanner(const Consult &consult, std::function<void()> onReturn, QWidget *parent)
    : QWidget(parent)
    , m_consult(consult)
    , m_onReturn(std::move(onReturn))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 8, 24, 8);
    row->setSpacing(10);
    row->addWidget(
        new GlyphView(QStringLiteral("pause.fill"), 11, QFont::DemiBold, PBXTheme::warn, this), 0, Qt::AlignVCenter);

    m_waiting = new QWidget(this);
    auto *waiting = new QHBoxLayout(m_waiting);
    waiting->setContentsMargins(0, 0, 0, 0);
    waiting->setSpacing(4);
    // A long peer (a full SIP address) gives way with "…"; the counter and the button always show whole.
    m_heldPeer = new ThemedLabel(QString(), 12, QFont::DemiBold, PBXTheme::ink, m_waiting);
    m_heldPeer->setObjectName(QStringLiteral("heldPeer"));
    m_heldPeer->setElideMode(Qt::ElideRight);
    m_heldPeer->setSteadyDigits(true);
    waiting->addWidget(m_heldPeer);
    waiting->addWidget(new ThemedLabel(QStringLiteral("en espera ·"), 12, QFont::Normal, PBXTheme::ink, m_waiting));
    m_counter = new CallClockLabel(12, QFont::Normal, PBXTheme::ink, m_waiting);
    waiting->addWidget(m_counter);
    waiting->addStretch(1);
    row->addWidget(m_waiting, 1, Qt::AlignVCenter);

    m_left = new ThemedLabel(QString(), 12, QFont::Normal, PBXTheme::ink, this);
    m_left->setObjectName(QStringLiteral("callerLeft"));
    m_left->setElideMode(Qt::ElideRight);
    row->addWidget(m_left, 1, Qt::AlignVCenter);

    m_button = new PlainTextButton(QString(), 12, QFont::DemiBold, PBXTheme::accent, this);
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        if (m_onReturn)
            m_onReturn();
    });
    row->addWidget(m_button, 0, Qt::AlignVCenter);

    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    refresh();
}

void ConsultBanner::setConsult(const Consult &consult)
{
    m_consult = consult;
    refresh();
}

QString ConsultBanner::messageText() const
{
    if (m_consult.callerLeft)
        return m_consult.heldPeer + QStringLiteral(" colgó mientras consultabas");
    return m_consult.heldPeer + QStringLiteral(" en espera · ") + m_counter->text();
}

QString ConsultBanner::buttonText() const
{
    return m_consult.callerLeft ? QStringLiteral("Terminar consulta") : QStringLiteral("Volver a la llamada");
}

void ConsultBanner::refresh()
{
    // The held peer is shown as the phone model stored it.
    m_heldPeer->setText(m_consult.heldPeer);
    m_counter->setStart(m_consult.heldSince);
    m_left->setText(m_consult.heldPeer + QStringLiteral(" colgó mientras consultabas"));
    m_waiting->setVisible(!m_consult.callerLeft);
    m_left->setVisible(m_consult.callerLeft);
    m_button->setText(buttonText());
    m_button->setAccessibleName(buttonText());
    m_button->updateGeometry();
    setAccessibleName(messageText());
}

void ConsultBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), PBXTheme::warnBG.resolve());
}

} // namespace tarnel
