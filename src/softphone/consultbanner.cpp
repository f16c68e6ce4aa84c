#include "softphone/consultbanner.h"

#include "app/glyph.h"
#include "app/themedlabel.h"
#include "softphone/callclocklabel.h"
#include "softphone/plaintextbutton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

#include <algorithm>

namespace tarnel {

namespace {

// Enough lines for any number or SIP address a caller has, so none is ever shortened.
constexpr int kPeerLines = 12;

} // namespace

// The parked caller's number, then "en espera ·" and the counter: on one line when they fit, else the words and the
// counter under the number.
class HeldLine : public QWidget {
public:
    explicit HeldLine(QWidget *parent)
        : QWidget(parent)
        , m_peer(new ThemedLabel(QString(), 12, QFont::DemiBold, PBXTheme::ink, this))
        , m_tail(new QWidget(this))
        , m_counter(new CallClockLabel(12, QFont::Normal, PBXTheme::ink, m_tail))
    {
        m_peer->setObjectName(QStringLiteral("heldPeer"));
        // A number in steady digits, on as many lines as it needs.
        m_peer->setSteadyDigits(true);
        m_peer->setMaximumLines(kPeerLines);
        auto *tail = new QHBoxLayout(m_tail);
        tail->setContentsMargins(0, 0, 0, 0);
        tail->setSpacing(kGap);
        tail->addWidget(new ThemedLabel(QStringLiteral("en espera ·"), 12, QFont::Normal, PBXTheme::ink, m_tail));
        tail->addWidget(m_counter);
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    ThemedLabel *peer() const { return m_peer; }
    CallClockLabel *counter() const { return m_counter; }

    QSize sizeHint() const override
    {
        const QSize tail = m_tail->sizeHint();
        return QSize(peerWidth() + kGap + tail.width(), std::max(m_peer->fontMetrics().height(), tail.height()));
    }
    // The number breaks anywhere; the words and the counter keep their line.
    QSize minimumSizeHint() const override { return QSize(m_tail->sizeHint().width(), sizeHint().height()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        if (beside(width))
            return sizeHint().height();
        return m_peer->heightForWidth(width) + kLineGap + m_tail->sizeHint().height();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }
    bool event(QEvent *event) override
    {
        // The counter widens from "9:59" to "10:00"; a new number another width.
        if (event->type() == QEvent::LayoutRequest) {
            updateGeometry();
            place();
        }
        return QWidget::event(event);
    }

private:
    static constexpr int kGap = 4;
    static constexpr int kLineGap = 2;

    int peerWidth() const { return m_peer->sizeHint().width(); }
    bool beside(int width) const { return peerWidth() + kGap + m_tail->sizeHint().width() <= width; }

    void place()
    {
        const QSize tail = m_tail->sizeHint();
        if (beside(width())) {
            const int height = this->height();
            const int peerHeight = m_peer->fontMetrics().height();
            m_peer->setGeometry(0, (height - peerHeight) / 2, peerWidth(), peerHeight);
            m_tail->setGeometry(peerWidth() + kGap, (height - tail.height()) / 2, tail.width(), tail.height());
            return;
        }
        const int peerHeight = m_peer->heightForWidth(width());
        m_peer->setGeometry(0, 0, width(), peerHeight);
        m_tail->setGeometry(0, peerHeight + kLineGap, tail.width(), tail.height());
    }

    ThemedLabel *m_peer;
    QWidget *m_tail;
    CallClockLabel *m_counter;
};

ConsultBanner::ConsultBanner(const Consult &consult, std::function<void()> onReturn, QWidget *parent)
    : QWidget(parent)
    , m_consult(consult)
    , m_onReturn(std::move(onReturn))
{
    // As tall as its lines: the number and the words around it may take several in a narrow card.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(24, 8, 24, 8);
    row->setSpacing(10);
    row->addWidget(
        new GlyphView(QStringLiteral("pause.fill"), 11, QFont::DemiBold, PBXTheme::warn, this), 0, Qt::AlignVCenter);

    // The held caller's number shows whole, as the phone model stored it: in a narrow card the words around it go to
    // the next line, and a number longer than the line breaks over several.
    m_waiting = new HeldLine(this);
    m_heldPeer = m_waiting->peer();
    m_counter = m_waiting->counter();
    row->addWidget(m_waiting, 1, Qt::AlignVCenter);

    m_left = new ThemedLabel(QString(), 12, QFont::Normal, PBXTheme::ink, this);
    m_left->setObjectName(QStringLiteral("callerLeft"));
    m_left->setMaximumLines(kPeerLines);
    QSizePolicy wide(QSizePolicy::Expanding, QSizePolicy::Preferred);
    wide.setHeightForWidth(true);
    m_left->setSizePolicy(wide);
    row->addWidget(m_left, 1, Qt::AlignVCenter);

    m_button = new PlainTextButton(QString(), 12, QFont::DemiBold, PBXTheme::accent, this);
    // Reached with Tab; a click leaves the keys with the panel, which takes the keypad's digits.
    m_button->setFocusPolicy(Qt::TabFocus);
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
    m_waiting->updateGeometry();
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
