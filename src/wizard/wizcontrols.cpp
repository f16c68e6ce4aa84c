/*
 * Draws and runs the wizard's switch, its three-menu date field and the entrance of list rows. The
 * switch keeps its state in QAbstractButton and lets a knob animation chase it. The date field
 * holds the date twice, as one text and as three parts: read() splits the text into parts, while a
 * choice in a menu changes one part and goes through sync(), which rebuilds the text, redraws and
 * emits. A row's entrance waits until the row is first visible and then runs once.
 */
#include "wizard/wizcontrols.h"

#include "app/effects.h"
#include "app/picturetransition.h"
#include "app/themedlabel.h"
#include "app/typing.h"
#include "models/colombiatime.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

std::optional<int> wholeNumber(const QString &text)
{
    // toInt() gives 0 on failure too, so `ok` is what tells an empty or lettered text from a real
    // zero. "03" reads as 3.
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? std::optional(n) : std::nullopt;
}

QDate bogotaToday(const QDateTime &now)
{
    // The day is taken in the Colombian calendar and not in the machine's zone: 03:00 UTC is still
    // 22:00 of the day before in Bogota.
    return ColombiaTime::calendar().date(now);
}

// A face of the birth date's menus: 40 points high, the part's text or its placeholder, and the chevrons.
class DateBox : public WizPlainButton {
public:
    DateBox(const QString &name, QWidget *parent)
        : WizPlainButton(parent)
    {
        setAccessibleName(name);
        setFixedHeight(40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setOpensOnArrows(true);
    }
    // The placeholder is not passed on as the description, so that a screen reader does not take
    // "Mes" for a chosen month; the accessible name already says which part it is.
    void setFace(const QString &text, bool empty)
    {
        setText(text);
        m_empty = empty;
        setAccessibleDescription(empty ? QString() : text);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setBrush(PBXTheme::background.resolve());
        painter.setPen(QPen((hasFocus() ? PBXTheme::accent : PBXTheme::line).resolve(hasFocus() ? 0.7 : 1.0), 1));
        painter.drawRoundedRect(face, 9, 9);
        const QRectF inner = face.adjusted(12, 0, -12, 0);
        painter.setFont(PBXTheme::font(15, m_empty ? QFont::Normal : QFont::Medium));
        painter.setPen((m_empty ? PBXTheme::dim : PBXTheme::ink).resolve());
        // The text gives up 14 points on the right. The chevrons span from 7 to 1 points before
        // the inner edge, which leaves a gap of 7 between them and an elided text.
        const QRectF textBox = inner.adjusted(0, 0, -14, 0);
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetricsF(painter.font()).elidedText(text(), Qt::ElideRight, textBox.width()));
        // The chevrons of the wizard's menus.
        const QPointF c(inner.right() - 4, inner.center().y());
        QPen pen(PBXTheme::muted.resolve(), 1.4);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.drawPolyline(QPolygonF{{c.x() - 3, c.y() - 1.5}, {c.x(), c.y() - 4.5}, {c.x() + 3, c.y() - 1.5}});
        painter.drawPolyline(QPolygonF{{c.x() - 3, c.y() + 1.5}, {c.x(), c.y() + 4.5}, {c.x() + 3, c.y() + 1.5}});
    }

private:
    bool m_empty = true;
};

constexpr double kCascadeStep = 0.018;
constexpr int kCascadeLongest = 24;

} // namespace

// ---- PBXSwitch

PBXSwitch::PBXSwitch(bool isOn, const QString &label, QWidget *parent)
    : WizPlainButton(parent)
    , m_knob(Motion::spring(0.28, 0.75, isOn ? 1.0 : 0.0, this))
{
    // Must come before setChecked(), which a button that is not checkable ignores. The knob was
    // already created at the matching end, so the first state is drawn without a slide.
    setCheckable(true);
    setChecked(isOn);
    setAccessibleName(label);
    setAccessibleDescription(accessibleValue());
    setFixedSize(34, 20);
    setCursor(Qt::PointingHandCursor);
    connect(m_knob, &Motion::valueChanged, this, qOverload<>(&QWidget::update));
    // A mouse click and the Space key turn the switch through Qt's own click, which changes the state without
    // calling checkStateSet(): the knob follows every change of state.
    connect(this, &QAbstractButton::toggled, this, [this] { follow(m_clicked); });
}

// A real change also emits toggled(), as a click does, so listeners hear values set by code too.
void PBXSwitch::setOn(bool on)
{
    setChecked(on);
}

QString PBXSwitch::accessibleValue() const
{
    return isChecked() ? QStringLiteral("Sí") : QStringLiteral("No");
}

double PBXSwitch::knobPosition() const
{
    return m_knob->value();
}

void PBXSwitch::checkStateSet()
{
    // A click slides the knob; a value set from outside is drawn at once.
    follow(m_clicked);
}

// toggled() is emitted inside the base call, so the flag needs to be up for just that long:
// follow() reads it there and slides the knob. Left up, it would make later setOn() calls slide as
// well.
void PBXSwitch::nextCheckState()
{
    m_clicked = true;
    QAbstractButton::nextCheckState();
    m_clicked = false;
}

// A change made by setOn() arrives here twice, from checkStateSet() and from toggled(). Both calls
// jump to the same end, so the second changes nothing.
void PBXSwitch::follow(bool animated)
{
    setAccessibleDescription(accessibleValue());
    const double target = isChecked() ? 1.0 : 0.0;
    if (animated && !PBXTheme::reduceMotion())
        m_knob->animateTo(target);
    else
        m_knob->jumpTo(target);
    update();
}

void PBXSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A spring can pass its target, and colour components outside 0 to 1 are not valid, so the
    // track uses a clamped value. The knob below takes the raw one and shows the overshoot.
    const double t = std::clamp(m_knob->value(), 0.0, 1.0);
    const QColor off = PBXTheme::line.resolve();
    const QColor on = PBXTheme::ok.resolve();
    const QColor track = QColor::fromRgbF(float(off.redF() + (on.redF() - off.redF()) * t),
        float(off.greenF() + (on.greenF() - off.greenF()) * t), float(off.blueF() + (on.blueF() - off.blueF()) * t));
    painter.setPen(Qt::NoPen);
    painter.setBrush(track);
    painter.drawRoundedRect(QRectF(0, 0, 34, 20), 10, 10);
    painter.setPen(Qt::NoPen);
    // At 0 the knob starts at x = 2; at 1 it starts at 16 and ends at 32, which leaves the same 2
    // points at the trailing end.
    const QRectF knob(2 + 14 * m_knob->value(), 2, 16, 16);
    painter.setBrush(QColor(0, 0, 0, int(0.18 * 255)));
    painter.drawEllipse(knob.translated(0, 1).adjusted(-0.75, -0.75, 0.75, 0.75));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knob);
}

// ---- BirthDateField

const QStringList BirthDateField::months{QStringLiteral("Enero"), QStringLiteral("Febrero"), QStringLiteral("Marzo"),
    QStringLiteral("Abril"), QStringLiteral("Mayo"), QStringLiteral("Junio"), QStringLiteral("Julio"),
    QStringLiteral("Agosto"), QStringLiteral("Septiembre"), QStringLiteral("Octubre"), QStringLiteral("Noviembre"),
    QStringLiteral("Diciembre")};

BirthDateField::BirthDateField(const QString &value, QWidget *parent)
    : QWidget(parent)
    , m_value(value)
    , m_age(new ThemedLabel(QString(), 11, QFont::Normal, PBXTheme::dim, this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto *caption = new QHBoxLayout;
    caption->setSpacing(6);
    caption->addWidget(
        new ThemedLabel(QStringLiteral("Fecha de nacimiento"), 12, QFont::DemiBold, PBXTheme::muted, this));
    caption->addWidget(m_age);
    caption->addStretch(1);
    column->addLayout(caption);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    // The order day, month, year is fixed: the index is what openMenu() gets, and render() matches
    // the faces to the boxes by it.
    const QStringList names{QStringLiteral("Día"), QStringLiteral("Mes"), QStringLiteral("Año")};
    for (int i = 0; i < 3; ++i) {
        auto *box = new DateBox(names.at(i), this);
        connect(box, &QAbstractButton::clicked, this, [this, i] { openMenu(i); });
        m_boxes.append(box);
        // Only the month stretches; the day and the year get fixed widths below.
        row->addWidget(box, i == 1 ? 1 : 0);
    }
    m_boxes.at(0)->setFixedWidth(90);
    m_boxes.at(2)->setFixedWidth(110);
    column->addLayout(row);
    read();
}

void BirthDateField::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, such as a restored window, and brings no
    // new value. Only a show made by the application picks up what setValue() stored.
    if (!event->spontaneous())
        read();
}

void BirthDateField::read()
{
    // "1990-03-07" becomes "1990", "3" and "7": going through a number drops the leading zeros, as
    // the parts chosen in a menu have none. A value without three pieces leaves the parts alone,
    // so a day chosen before the month and the year survives a hide and show.
    const QStringList pieces = m_value.split(u'-', Qt::SkipEmptyParts);
    if (pieces.size() == 3) {
        m_year = pieces.at(0);
        m_month = QString::number(wholeNumber(pieces.at(1)).value_or(0));
        m_day = QString::number(wholeNumber(pieces.at(2)).value_or(0));
    }
    render();
}

int BirthDateField::daysInMonth() const
{
    const std::optional<int> month = wholeNumber(m_month);
    if (!month)
        return 31;
    // Without a year, 2000 stands in because it is a leap year: February then offers 29 days, and
    // sync() lowers the day if the year chosen later has 28.
    const int year = wholeNumber(m_year).value_or(2000);
    const int days = ColombiaTime::Calendar::daysInMonth(year, *month);
    return days > 0 ? days : 31;
}

std::optional<int> BirthDateField::ageAt(const QString &value, const QDateTime &now)
{
    const std::optional<QDateTime> born = ColombiaTime::parseDay(value);
    if (!born)
        return std::nullopt;
    // Both moments go through the same calendar, so whole days are compared and the time of day
    // has no effect.
    const QDate from = bogotaToday(*born);
    const QDate to = bogotaToday(now);
    int years = to.year() - from.year();
    // One year less until the birthday has come. Born on 1990-03-07, the age on 2024-03-06 is 34 -
    // 1 = 33 and a day later 34. Someone born on 29 February turns a year older on 1 March in a
    // common year.
    if (to.month() < from.month() || (to.month() == from.month() && to.day() < from.day()))
        --years;
    return years;
}

std::optional<int> BirthDateField::age() const
{
    return ageAt(m_value, QDateTime::currentDateTimeUtc());
}

QList<int> BirthDateField::yearsAt(const QDateTime &now)
{
    const int current = bogotaToday(now).year();
    QList<int> years;
    // Both ends are included, so 2024 gives 111 years, down to 1914.
    for (int y = current; y >= current - 110; --y)
        years.append(y);
    return years;
}

QStringList BirthDateField::faceTexts() const
{
    const std::optional<int> month = wholeNumber(m_month);
    // A month outside the twelve (only from a value read as it came) shows its number.
    const QString monthName = month && *month >= 1 && *month <= 12 ? months.at(*month - 1) : m_month;
    return {m_day.isEmpty() ? QStringLiteral("Día") : m_day, m_month.isEmpty() ? QStringLiteral("Mes") : monthName,
        m_year.isEmpty() ? QStringLiteral("Año") : m_year};
}

QString BirthDateField::ageText() const
{
    const std::optional<int> years = age();
    // The empty text makes render() hide the label.
    if (!years)
        return QString();
    return QString::number(*years) + (*years == 1 ? QStringLiteral(" año") : QStringLiteral(" años"));
}

void BirthDateField::chooseDay(int day)
{
    m_day = QString::number(day);
    sync();
}

void BirthDateField::chooseMonth(int month)
{
    m_month = QString::number(month);
    sync();
}

void BirthDateField::chooseYear(int year)
{
    m_year = QString::number(year);
    sync();
}

// The day is lowered before the value is built from it: 31 with February 2023 becomes 28 and gives
// "2023-02-28". The larger day is not remembered, so going on to March keeps 28. While a part is
// missing the value is empty, and the signal is sent all the same.
void BirthDateField::sync()
{
    if (const std::optional<int> day = wholeNumber(m_day); day && *day > daysInMonth())
        m_day = QString::number(daysInMonth());
    const auto day = wholeNumber(m_day);
    const auto month = wholeNumber(m_month);
    const auto year = wholeNumber(m_year);
    m_value = day && month && year ? QString::asprintf("%04d-%02d-%02d", *year, *month, *day) : QString();
    render();
    Q_EMIT valueChanged(m_value);
}

void BirthDateField::render()
{
    const QStringList faces = faceTexts();
    const QList<bool> empty{m_day.isEmpty(), m_month.isEmpty(), m_year.isEmpty()};
    // The cast holds because the constructor fills m_boxes with DateBox objects and nothing else.
    for (int i = 0; i < 3; ++i)
        static_cast<DateBox *>(m_boxes.at(i))->setFace(faces.at(i), empty.at(i));
    m_age->setText(ageText());
    m_age->setVisible(!m_age->text().isEmpty());
}

void BirthDateField::openMenu(int which)
{
    // The numbers are worked out on opening, so the days fit the month and year chosen so far and
    // the years start at the current one.
    QMenu menu(this);
    findByTyping(&menu);
    QList<int> numbers;
    if (which == 0) {
        for (int d = 1; d <= daysInMonth(); ++d)
            numbers.append(d);
    } else if (which == 1) {
        for (int m = 1; m <= 12; ++m)
            numbers.append(m);
    } else {
        numbers = yearsAt(QDateTime::currentDateTimeUtc());
    }
    // The part chosen before is lit, so that the keys move on from it.
    const std::optional<int> shown = wholeNumber(which == 0 ? m_day : which == 1 ? m_month : m_year);
    QAction *current = nullptr;
    for (const int n : std::as_const(numbers)) {
        QAction *action = menu.addAction(which == 1 ? months.at(n - 1) : QString::number(n));
        // The number travels as data because a month's entry shows a name.
        action->setData(n);
        if (shown == n)
            current = action;
    }
    menu.setActiveAction(current);
    QAbstractButton *box = m_boxes.at(which);
    // exec() runs until the menu closes and returns null when it is dismissed, which leaves the
    // date untouched. Passing `current` opens the menu with that entry at the given point.
    QAction *chosen = menu.exec(box->mapToGlobal(QPoint(0, box->height() + 2)), current);
    if (!chosen)
        return;
    const int n = chosen->data().toInt();
    if (which == 0)
        chooseDay(n);
    else if (which == 1)
        chooseMonth(n);
    else
        chooseYear(n);
}

// ---- CascadeIn

CascadeIn::CascadeIn(QWidget *row, int index)
    : QObject(row)
    , m_row(row)
    , m_index(index)
{
    // A row already on screen would send no Show event, so its entrance starts here instead.
    row->installEventFilter(this);
    if (row->isVisible())
        enter();
}

// Row 3 waits 0.054 s. From row 24 on the wait stays at 0.432 s, so the end of a long list does
// not lag further; a negative index counts as 0.
double CascadeIn::delay(int index)
{
    return std::min(std::max(index, 0), kCascadeLongest) * kCascadeStep;
}

// A transition on the row gives its own value. With none, the row is either still waiting (0) or
// already in place (1).
double CascadeIn::progress() const
{
    if (const PictureTransition *moving = PictureTransition::of(m_row))
        return moving->value();
    return m_shown ? 1.0 : 0.0;
}

bool CascadeIn::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show)
        enter();
    return QObject::eventFilter(watched, event);
}

void CascadeIn::enter()
{
    if (m_shown)
        return;
    // Set first, so that hiding and showing the row again does not replay the entrance. The filter
    // has done its work and is taken off.
    m_shown = true;
    m_row->removeEventFilter(this);
    PictureTransition::enter(
        m_row, PictureTransition::Kind::rise, MotionTiming::spring(0.38, 0.8).after(delay(m_index)));
}

} // namespace tarnel
