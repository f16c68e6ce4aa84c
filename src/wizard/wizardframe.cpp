/*
 * Draws the wizard's row of numbered step tabs joined by bars, and a panel with a patient's
 * identity, phone and booking counters. The header's state is the current step and a logged flag:
 * setCurrent stores both and pushes the result to the tabs and bars. A click on a completed tab
 * only calls the owner's callback, so the header stays as it is until setCurrent is called again.
 * The caller strip keeps no patient or bookings: setPatient recounts and rewrites its labels, and
 * the text getters read those labels back.
 */
#include "wizard/wizardframe.h"

#include "app/flowlayout.h"
#include "app/glyph.h"
#include "app/pbxtheme.h"
#include "app/themedlabel.h"
#include "models/colombiatime.h"
#include "wizard/wizkit.h"
#include "wizard/wiztext.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

// One step tab: a 22-point circle with the number or a check, and the step's name.
class StepTab : public WizPlainButton {
public:
    StepTab(int index, const QString &title, QWidget *parent)
        : WizPlainButton(parent)
        , m_index(index)
    {
        setText(title);
        setAccessibleName(title);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void setPosition(int current)
    {
        m_current = current;
        update();
        // The label is demi-bold only on the current step, so the width hint changes with the
        // position. The size policy is fixed, so without this call the layout would keep the old
        // width.
        updateGeometry();
    }
    QSize sizeHint() const override
    {
        const qreal text = QFontMetricsF(labelFont()).horizontalAdvance(this->text());
        // Circle, gap, text and spare room: a name 50.3 wide gives 83.3, rounded up to 84. The
        // circle starts at x = 1, so the text starts at 30 and has 54 left.
        return QSize(int(std::ceil(22 + 7 + text + 4)), 26);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // With step 1 current, tab 0 gets the check, tab 1 shows "2" on ink and tab 2 shows "3" on
        // the soft fill.
        const bool done = m_index < m_current;
        const bool here = m_index == m_current;
        const QRectF circle(1, (height() - 22) / 2.0, 22, 22);
        painter.setPen(Qt::NoPen);
        painter.setBrush((done ? PBXTheme::ok : here ? PBXTheme::ink : PBXTheme::soft).resolve());
        painter.drawEllipse(circle);
        if (done) {
            glyph::paint(painter, QStringLiteral("checkmark"), circle.adjusted(6, 6, -6, -6), Qt::white, QFont::Bold);
        } else {
            painter.setFont(PBXTheme::font(11, QFont::Bold));
            painter.setPen((here ? PBXTheme::background : PBXTheme::muted).resolve());
            painter.drawText(circle, Qt::AlignCenter, QString::number(m_index + 1));
        }
        painter.setFont(labelFont());
        painter.setPen((m_index > m_current ? PBXTheme::muted : PBXTheme::ink).resolve());
        painter.drawText(QRectF(circle.right() + 7, 0, width() - circle.right() - 7, height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }

private:
    // Both sizeHint and paintEvent take the font from here, so the measured width matches the
    // drawn text.
    QFont labelFont() const { return PBXTheme::font(13, m_index == m_current ? QFont::DemiBold : QFont::Normal); }

    int m_index;
    int m_current = 0;
};

class Bar : public QWidget {
public:
    explicit Bar(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(28, 2);
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }
    void setDone(bool done)
    {
        m_done = done;
        update();
    }
    bool done() const { return m_done; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), (m_done ? PBXTheme::ok : PBXTheme::line).resolve());
    }

private:
    bool m_done = false;
};

// The words go into the markup unescaped, so pass plain label text only. setPatient strips exactly
// these bold tags for the accessible name; a change of markup here has to be made there too.
QString counterText(const QString &words, int count)
{
    return words + QStringLiteral(" <b>") + QString::number(count) + QStringLiteral("</b>");
}

} // namespace

// ---- WizardHeader

QStringList WizardHeader::titles()
{
    return {QStringLiteral("Paciente"), QStringLiteral("Cita"), QStringLiteral("Listo")};
}

WizardHeader::WizardHeader(std::function<void(int)> onTab, QWidget *parent)
    : QWidget(parent)
    , m_onTab(std::move(onTab))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const QStringList names = titles();
    for (int i = 0; i < names.size(); ++i) {
        auto *tab = new StepTab(i, names.at(i), this);
        // The same condition as in setCurrent, checked again at the click: only a step before the
        // current one, and none once logged. An empty callback is allowed.
        connect(tab, &QAbstractButton::clicked, this, [this, i] {
            if (m_onTab && i < m_current && !m_logged)
                m_onTab(i);
        });
        m_tabs.append(tab);
        row->addWidget(tab);
        // No bar after the last tab: three titles give two bars, and bar i joins tabs i and i + 1.
        if (i + 1 < names.size()) {
            auto *bar = new Bar(this);
            m_bars.append(bar);
            row->addWidget(bar);
        }
    }
    row->addStretch(1);
    // Settles the enabled state, focus policy and descriptions from the start; at step 0 no tab
    // can be clicked.
    setCurrent(0, false);
}

void WizardHeader::setCurrent(int current, bool logged)
{
    m_current = current;
    m_logged = logged;
    for (int i = 0; i < m_tabs.size(); ++i) {
        auto *tab = static_cast<StepTab *>(m_tabs.at(i));
        tab->setPosition(current);
        const bool enabled = i < current && !logged;
        tab->setEnabled(enabled);
        tab->setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
        tab->setAccessibleDescription(i < current ? QStringLiteral("completado")
                : i == current                    ? QStringLiteral("paso actual")
                                                  : QString());
    }
    // A bar is done once the step on its left is: with step 1 current, bar 0 is filled and bar 1
    // is not.
    for (int i = 0; i < m_bars.size(); ++i)
        static_cast<Bar *>(m_bars.at(i))->setDone(i < current);
}

// An index outside the bars gives false.
bool WizardHeader::barDone(int index) const
{
    return index >= 0 && index < m_bars.size() && static_cast<Bar *>(m_bars.at(index))->done();
}

// ---- CallerStrip

CallerStrip::Counters CallerStrip::count(const QList<WizBooking> &bookings, const QDateTime &now)
{
    // Keeps the year and month, such as "2025-03" from "2025-03-14", to match as a prefix of
    // createdAt.
    const QString month = ColombiaTime::day(now).left(7);
    Counters counters;
    for (const WizBooking &booking : bookings) {
        counters.active += booking.active() ? 1 : 0;
        // Counts by when the booking was created, not by its appointment day. A missing createdAt
        // becomes an empty string, which matches no month. The three counters are independent, so
        // one booking can add to several.
        counters.thisMonth += booking.createdAt.value_or(QString()).startsWith(month) ? 1 : 0;
        counters.noShows += booking.status == QStringLiteral("no_show") ? 1 : 0;
    }
    return counters;
}

QString CallerStrip::phonePart(const WizPatient &patient)
{
    const QString phone = patient.smsPhone();
    return phone.isEmpty() ? QStringLiteral("Sin celular registrado, no recibe SMS")
                           : QStringLiteral("Celular: ") + WizText::local(phone);
}

CallerStrip::CallerStrip(std::function<void()> onEdit, QWidget *parent)
    : QWidget(parent)
    , m_avatar(new WizAvatar(QString(), 38, this))
    , m_name(new ThemedLabel(QString(), 14, QFont::DemiBold, PBXTheme::ink, this))
    , m_identity(new ThemedLabel(QString(), 12, QFont::Normal, PBXTheme::muted, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    row->addWidget(m_avatar);
    // The platform's texts give up width rather than push "Editar paciente" or widen the step.
    m_name->setElideMode(Qt::ElideRight);
    m_identity->setElideMode(Qt::ElideRight);
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    text->addWidget(m_name);
    text->addWidget(m_identity);
    // The counters go on to a second line in a narrow column rather than widen the step.
    auto *counters = new FlowLayout(14);
    // setPatient fills these labels by position: active, this month, no-shows. The order here and
    // there must agree.
    for (int i = 0; i < 3; ++i) {
        auto *label = new ThemedLabel(QString(), 11, QFont::Normal, PBXTheme::muted, this);
        // The counts carry bold tags, which would show as text in a plain label.
        label->setTextFormat(Qt::RichText);
        m_counters.append(label);
        counters->addWidget(label);
    }
    text->addLayout(counters);
    row->addLayout(text, 1);
    row->addWidget(new WizButton(QStringLiteral("Editar paciente"), false, std::move(onEdit), this));
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

void CallerStrip::setPatient(const WizPatient &patient, const QList<WizBooking> &bookings)
{
    m_avatar->setName(patient.name());
    m_name->setText(patient.name());
    m_identity->setText(
        patient.documentType + u' ' + patient.documentNumber + QStringLiteral(" · ") + phonePart(patient));
    const Counters counters = count(bookings, QDateTime::currentDateTimeUtc());
    m_counters.at(0)->setText(counterText(QStringLiteral("Citas vigentes"), counters.active));
    m_counters.at(1)->setText(counterText(QStringLiteral("Este mes"), counters.thisMonth));
    m_counters.at(2)->setText(counterText(QStringLiteral("Inasistencias"), counters.noShows));
    m_warn = counters.noShows != 0;
    // Set on each call because the label is reused: a patient without no-shows has to clear the
    // previous one's warning colour.
    static_cast<ThemedLabel *>(m_counters.at(2))->setColor(m_warn ? PBXTheme::warn : PBXTheme::muted);
    // Screen readers get "Citas vigentes 2" without the tags. The text is copied first because
    // remove() edits in place.
    for (QLabel *label : std::as_const(m_counters))
        label->setAccessibleName(QString(label->text()).remove(QStringLiteral("<b>")).remove(QStringLiteral("</b>")));
}

QString CallerStrip::nameText() const
{
    return m_name->text();
}

QString CallerStrip::identityText() const
{
    return m_identity->text();
}

// Returns the tag-free accessible names, which stay empty until the first setPatient.
QStringList CallerStrip::counterTexts() const
{
    QStringList texts;
    for (const QLabel *label : m_counters)
        texts << label->accessibleName();
    return texts;
}

bool CallerStrip::noShowsWarn() const
{
    return m_warn;
}

void CallerStrip::paintEvent(QPaintEvent *)
{
    paintPanel(this, PBXTheme::soft, 12);
}

} // namespace tarnel
