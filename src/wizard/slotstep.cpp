/*
 * Runs the step where the agent finds a slot for a new booking or for a booking being moved: first
 * a specialty, then a month, a day and an hour. Each such choice changes a member and calls
 * changed(), which starts load() if the load key is a new one and asks for a redraw. load() fills
 * m_index, from which the calendar, the day's hours and the empty month are derived, and render()
 * brings the widgets in line with the members. book() and the two cards for a caller without a
 * suitable slot share m_busy and m_error, so one request of the step holds the others back.
 * Answers that come late are checked against the run number or the life of the step before a
 * member is touched.
 */
#include "wizard/slotstep.h"

#include "app/keyboard.h"
#include "app/pbxtheme.h"
#include "app/picturetransition.h"
#include "app/plaintext.h"
#include "app/reveal.h"
#include "app/scrollheight.h"
#include "app/themedlabel.h"
#include "app/tightlayout.h"
#include "app/webchip.h"
#include "common/attempt.h"
#include "common/detach.h"
#include "common/keyedtask.h"
#include "common/networkerror.h"
#include "models/colombiatime.h"
#include "platform/errortext.h"
#include "platform/pbxclient.h"
#include "platform/pbxstatuserror.h"
#include "wizard/slotcalendar.h"
#include "wizard/wizkit.h"
#include "wizard/wiztext.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnel {

namespace {

// Given to noSlot() by the button of a month without free slots. It reaches the unmet-demand card
// alone: the waiting list takes no reason.
const QString noAgenda = QStringLiteral("no_agenda");
// Given to noSlot() by the link under the calendar and by the hours panel, which show while the
// month is not known to be empty.
const QString datesDeclined = QStringLiteral("dates_declined");
// The widest a specialty chip grows.
constexpr int kChipWidth = 240;

ThemedLabel *wrapped(const QString &text, qreal size, QFont::Weight weight, const ThemeColor &color, QWidget *parent)
{
    auto *label = new ThemedLabel(text, size, weight, color, parent);
    // The platform's names go into these sentences: a word longer than the line breaks rather than widen the step.
    label->setMaximumLines(4);
    return label;
}

// The first letter of every word in upper case ("martes, 3 de junio" gives "Martes, 3 De Junio").
QString capitalizedWords(const QString &text)
{
    QString result = text;
    bool start = true;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result.at(i);
        if (c.isSpace()) {
            start = true;
        } else if (start) {
            // A digit has no upper case and stays as it is, but it still uses up the word's start,
            // so in "3de" nothing is raised. Several spaces in a row do no harm, since the start
            // is kept until a character that is not a space.
            result[i] = c.toUpper();
            start = false;
        }
    }
    return result;
}

// A day that cannot be parsed gives an empty text, so titles built from it stay without a date
// instead of failing.
QString dayFormatted(const QString &day, const QString &pattern)
{
    const auto midnight = ColombiaTime::parseDay(day);
    return midnight ? WizText::es(pattern).format(*midnight) : QString();
}

// Works like dayFormatted() for an instant: the empty text stands for one that cannot be read.
QString startTime(const QString &startsAt)
{
    const auto start = ColombiaTime::date(startsAt);
    return start ? ColombiaTime::time(*start) : QString();
}

// The singular is for exactly one. The callers ask only when there is at least one booking, so "0
// citas vigentes" does not come up.
QString bookingCount(qsizetype n)
{
    return n == 1 ? QStringLiteral("una cita vigente") : QString::number(n) + QStringLiteral(" citas vigentes");
}

// The platform turned the booking down (the slot was taken meanwhile, the booking changed...): what the month
// shows is no longer what the platform holds.
bool refusedByPlatform(const std::exception_ptr &failure)
{
    // The type of the exception can be reached only by throwing it again. The pointer must not be
    // null, so this is for an outcome that holds a failure. A failure of another type, such as a
    // broken connection, says nothing about the slot and counts as not refused.
    try {
        std::rethrow_exception(failure);
    } catch (const PBXStatusError &refusal) {
        // A 409 or a 422 counts as a refusal of this booking. 401 and 403 are about who asks, and
        // a 500 is a failure of the server, so none of these three gives a reason to reload the
        // month.
        return refusal.status() >= 400 && refusal.status() < 500 && refusal.status() != 401 && refusal.status() != 403;
    } catch (...) {
    }
    return false;
}

// The moved booking, as the platform holds it after the move.
QCoro::Task<WizBooking> rescheduleTo(PBXClient &pbx, const WizBooking &moving, const QString &slotID)
{
    // Not a coroutine itself: it passes on the client's task, which book() then awaits in the same
    // way as the one from newBooking().
    return pbx.wizChange(moving, QStringLiteral("reschedule"), {{QStringLiteral("slotId"), slotID}});
}

// A new booking of the slot; every member is sent, empty ones as empty texts.
QCoro::Task<WizBooking> newBooking(
    PBXClient &pbx, const SlotStepView::Inputs &inputs, const QString &reason, const QString &slotID)
{
    // Doctor, day and hour are not sent as such: the slot's id stands for them.
    const QJsonObject body{
        {QStringLiteral("patientId"), inputs.patient.id},
        {QStringLiteral("slotId"), slotID},
        {QStringLiteral("reason"), reason},
        {QStringLiteral("callId"), inputs.callId},
        {QStringLiteral("callerPhone"), inputs.callPhone},
    };
    return pbx.request<WizBooking>(QStringLiteral("/appointments/bookings"), QStringLiteral("POST"),
        QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// A specialty of the chooser: its name over its doctors or the patient's bookings in it.
class SpecialtyCard : public WizPlainButton {
public:
    SpecialtyCard(const QString &name, const QString &line, bool warned, QWidget *parent)
        : WizPlainButton(parent)
        , m_warned(warned)
    {
        setCursor(Qt::PointingHandCursor);
        // The texts are child labels and the button gets no text of its own, so the name has to be
        // given to screen readers separately.
        setAccessibleName(name);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(4);
        // The catalogue's name of any length takes two lines at most, the rest after "…".
        auto *title = new ThemedLabel(name, 14, QFont::DemiBold, PBXTheme::ink, this);
        title->setMaximumLines(2);
        column->addWidget(title);
        column->addWidget(wrapped(line, 11, QFont::Normal, warned ? PBXTheme::warn : PBXTheme::muted, this));
    }

protected:
    // Paints the panel alone; the labels are children and draw themselves over it. A patient who
    // already has a booking in the specialty gets the warning colour at half strength as the
    // outline.
    void paintEvent(QPaintEvent *) override
    {
        paintPanel(this, PBXTheme::card, 12, m_warned ? PBXTheme::warn.resolve(0.5) : PBXTheme::line.resolve());
    }

private:
    // Fixed for the card's life. When the number of bookings changes, chooserKey() changes with it
    // and the whole chooser is built again.
    bool m_warned;
};

} // namespace

// ---- SlotWarning

SlotWarning::SlotWarning(const QString &title, const QString &detail, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(4);
    m_title = wrapped(title, 13, QFont::DemiBold, PBXTheme::ink, this);
    m_detail = wrapped(detail, 12, QFont::Normal, PBXTheme::muted, this);
    column->addWidget(m_title);
    column->addWidget(m_detail);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
}

// The step creates its warnings with empty texts and fills them here on each redraw that shows
// them, so the widget keeps its place while its words change.
void SlotWarning::setTexts(const QString &title, const QString &detail)
{
    m_title->setText(title);
    m_detail->setText(detail);
}

QString SlotWarning::title() const
{
    return m_title->text();
}

QString SlotWarning::detail() const
{
    return m_detail->text();
}

// The colour is looked up at each paint, which is why the constructor ties update() to the theme's
// change of appearance.
void SlotWarning::paintEvent(QPaintEvent *)
{
    paintPanel(this, PBXTheme::warnBG, 10);
}

// ---- SlotStepView

SlotStepView::SlotStepView(PBXClient &pbx, Inputs inputs, Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
    , m_pbx(pbx)
    , m_inputs(std::move(inputs))
    , m_callbacks(std::move(callbacks))
{
    // A caller that gives no day gets the current one in Colombia. It is worked out here and in
    // setInputs(), not at each use, so that the load key does not change by itself between two
    // calls.
    if (m_inputs.today.isEmpty())
        m_inputs.today = ColombiaTime::day(QDateTime::currentDateTimeUtc());
    // Any day of a month can stand for it here: SlotMonth derives the first day, the last day and
    // the shown range from it.
    m_month = m_inputs.today;
    m_column = tightColumn(this, 14);
    m_errorLine = plainTextLabel(QString(), this);
    m_errorLine->setFont(PBXTheme::font(13));
    m_errorLine->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    m_errorLine->setWordWrap(true);
    m_errorLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_errorLine->hide();
    m_column->addWidget(m_errorLine);

    auto *links = new QHBoxLayout;
    links->setSpacing(14);
    m_backPatient = new WizLink(
        QStringLiteral("‹ Paciente"), PBXTheme::muted, [this] { back(); }, this);
    // The empty id means that nothing is chosen: renderBody() then shows the chooser, and load()
    // returns without a request.
    m_backSpecialty = new WizLink(
        QStringLiteral("‹ Cambiar especialidad"), PBXTheme::muted, [this] { pickSpecialty(QString()); }, this);
    m_backDay = new WizLink(
        QStringLiteral("‹ Otro día"), PBXTheme::muted, [this] { otherDay(); }, this);
    links->addWidget(m_backPatient);
    links->addWidget(m_backSpecialty);
    links->addWidget(m_backDay);
    links->addStretch(1);
    m_column->addLayout(links);

    m_reschedule = new SlotWarning(QString(), QString(), this);
    m_column->addWidget(m_reschedule);
    // Holds the one body, chooser or month. renderBody() deletes and replaces it, and this layout
    // keeps its place between the reschedule warning and the two cards.
    m_bodySlot = new QVBoxLayout;
    m_bodySlot->setContentsMargins(0, 0, 0, 0);
    m_column->addLayout(m_bodySlot);
    m_noMatchSlot = new QVBoxLayout;
    m_noMatchSlot->setContentsMargins(0, 0, 0, 0);
    m_noMatchSlot->setSpacing(14);
    m_column->addLayout(m_noMatchSlot);
    // The cards start with an empty context and get the real one from the first render() at the
    // end of this constructor. They have to exist by then, because renderNoMatch() uses both
    // without a check.
    m_waitlist = new WaitlistCard(m_pbx, SlotNoMatchContext(), noMatchHooks(), this);
    m_unmetCard = new UnmetCard(m_pbx, SlotNoMatchContext(), noMatchHooks(), this);
    m_noMatchSlot->addWidget(m_waitlist);
    m_noMatchSlot->addWidget(m_unmetCard);
    m_column->addStretch(1);

    // The specialty the booking being moved has, else the one the caller chose in the IVR.
    if (m_inputs.moving && m_inputs.moving->specialtyId)
        m_specialty = *m_inputs.moving->specialtyId;
    else if (!m_inputs.moving && m_inputs.preferred)
        m_specialty = *m_inputs.preferred;

    // Two reactions to a change of the client's data: a redraw, and through the next connection a
    // look at the load key. The second is needed because render() never starts a load, so a new
    // agenda version would otherwise leave the old slots on show.
    m_refresh.follow(m_pbx.anyChange(), &ChangeNotifier::changed);
    connect(m_pbx.anyChange(), &ChangeNotifier::changed, this, [this] { syncLoad(); });
    // Both calls need the specialty settled above: the draw chooses between chooser and month by
    // it, and the load does nothing without one.
    render();
    syncLoad();
}

void SlotStepView::setInputs(Inputs inputs)
{
    // Kept because only a change of the preferred specialty may choose one. An agent who went back
    // to the chooser would otherwise be thrown out of it by the next inputs carrying the same
    // preference.
    const std::optional<QString> previous = m_inputs.preferred;
    m_inputs = std::move(inputs);
    if (m_inputs.today.isEmpty())
        m_inputs.today = ColombiaTime::day(QDateTime::currentDateTimeUtc());
    // The platform's view of the call can come after the step: its specialty is taken while nothing is chosen.
    if (m_inputs.preferred != previous && !m_inputs.moving && m_specialty.isEmpty() && m_inputs.preferred) {
        // pickSpecialty() ends in changed(), so the new inputs are loaded and drawn on this path
        // as well.
        pickSpecialty(*m_inputs.preferred);
        return;
    }
    changed();
}

// Called after a change of the step's values. A load starts only when month, today, specialty,
// doctor or agenda version gives a new identity, so picking an hour comes down to a redraw.
void SlotStepView::changed()
{
    syncLoad();
    m_refresh.request();
}

// ---- Derived values

QString SlotStepView::from() const
{
    return SlotMonth::from(m_month, m_inputs.today);
}

QString SlotStepView::lastDay() const
{
    return SlotMonth::lastDay(m_month);
}

// Names what the slots are asked for. The picked day and hour are left out, since they choose
// among slots already loaded and must not start a request.
QString SlotStepView::key() const
{
    return SlotMonth::key(m_month, m_inputs.today, m_specialty, m_doctor);
}

QStringList SlotStepView::cells() const
{
    return SlotMonth::cells(m_month);
}

QString SlotStepView::specialtyName() const
{
    // Inactive specialties are searched too, so that a booking being moved keeps its specialty's
    // name even when the chooser no longer offers it. Until the catalogue is there the name is
    // empty.
    for (const AppointmentSpecialty &s : m_pbx.appointmentCatalog->specialties) {
        if (s.id == m_specialty)
            return s.name;
    }
    return QString();
}

QList<AppointmentSpecialty> SlotStepView::activeSpecialties() const
{
    QList<AppointmentSpecialty> active;
    for (const AppointmentSpecialty &s : m_pbx.appointmentCatalog->specialties) {
        if (s.active)
            active << s;
    }
    return active;
}

// The doctors offered for the chosen specialty. chooserLine() counts by the same two conditions,
// so the number on a specialty's card agrees with the menu that follows.
QList<AppointmentDoctor> SlotStepView::doctors() const
{
    QList<AppointmentDoctor> list;
    for (const AppointmentDoctor &d : m_pbx.appointmentCatalog->doctors) {
        if (d.active && d.specialtyIds.contains(m_specialty))
            list << d;
    }
    return list;
}

int SlotStepView::activeCount(const QString &specialtyID) const
{
    int n = 0;
    for (const WizBooking &b : m_inputs.bookings) {
        // A booking without a specialty id compares unequal to every id, so it counts for no
        // specialty.
        if (b.active() && b.specialtyId == specialtyID)
            ++n;
    }
    return n;
}

QList<WizBooking> SlotStepView::existingBookings() const
{
    // While a booking is being moved there is no warning about existing ones: the booking in hand
    // could itself be among them.
    if (m_inputs.moving || m_specialty.isEmpty())
        return {};
    QList<WizBooking> list;
    for (const WizBooking &b : m_inputs.bookings) {
        if (b.active() && b.specialtyId == m_specialty)
            list << b;
    }
    // Compares the texts, which gives the order in time as long as they share one ISO form and
    // offset. Bookings with the same start keep the order in which they came.
    std::stable_sort(
        list.begin(), list.end(), [](const WizBooking &a, const WizBooking &b) { return a.startsAt < b.startsAt; });
    return list;
}

// True only once slots have been loaded and none is open. While nothing is loaded it is false, so
// the calendar shows with its searching line and not the card that says there are no slots.
bool SlotStepView::emptyMonth() const
{
    return m_index && m_index->openCount == 0;
}

QList<WizSlot> SlotStepView::dayOpen() const
{
    if (!m_index || m_day.isEmpty())
        return {};
    // The picked day can be missing from newly loaded slots; it then has no hours, just as if none
    // were open.
    const auto it = m_index->byDay.constFind(m_day);
    return it == m_index->byDay.constEnd() ? QList<WizSlot>() : it->open;
}

// m_picked is a mere id and counts only while the shown day has an open slot with it. If "s7" is
// picked and a reload comes without "s7", this gives nothing and the booking button goes off,
// though m_picked still reads "s7". The same holds after stepMonth(), which clears the day but not
// the id.
std::optional<WizSlot> SlotStepView::pickedSlot() const
{
    if (m_picked.isEmpty())
        return std::nullopt;
    for (const WizSlot &slot : dayOpen()) {
        if (slot.id == m_picked)
            return slot;
    }
    return std::nullopt;
}

QList<SlotMonth::Cell> SlotStepView::grid() const
{
    return SlotMonth::grid(m_month, m_index, m_inputs.today, m_day);
}

QList<QList<WizSlot>> SlotStepView::dayGroups() const
{
    return doctorGroups(dayOpen());
}

// ---- Texts

QStringList SlotStepView::backLinks() const
{
    // Follows the conditions by which render() shows the links; a change to one has to be made in
    // the other.
    QStringList links{m_backPatient->text()};
    if (!m_specialty.isEmpty() && !m_inputs.moving)
        links << m_backSpecialty->text();
    if (!m_day.isEmpty())
        links << m_backDay->text();
    return links;
}

QString SlotStepView::rescheduleTitle() const
{
    if (!m_inputs.moving)
        return QString();
    return QStringLiteral("Reprogramando la cita de ") + m_inputs.moving->specialty.toLower();
}

QString SlotStepView::rescheduleDetail() const
{
    if (!m_inputs.moving)
        return QString();
    const WizBooking &m = *m_inputs.moving;
    return QStringLiteral("Cita actual: ") + WizText::longDayISO(m.startsAt) + QStringLiteral(", ")
        + startTime(m.startsAt) + QStringLiteral(" · ") + m.doctorName + QStringLiteral(" · ") + m.site
        + QStringLiteral("\nElige el nuevo cupo. El anterior se libera al confirmar.");
}

// Bookings the patient already holds win over the number of doctors: with two of them the line is
// "ya tiene 2 citas vigentes", with none it is for instance "5 médicos".
QString SlotStepView::chooserLine(const QString &specialtyID) const
{
    const int held = activeCount(specialtyID);
    if (held > 0)
        return QStringLiteral("ya tiene ") + bookingCount(held);
    int doctorsCount = 0;
    for (const AppointmentDoctor &d : m_pbx.appointmentCatalog->doctors) {
        if (d.active && d.specialtyIds.contains(specialtyID))
            ++doctorsCount;
    }
    return QString::number(doctorsCount) + QStringLiteral(" médicos");
}

// The empty text means there is nothing to warn about, and renderMonthCard() hides the warning by
// it.
QString SlotStepView::existingTitle() const
{
    const QList<WizBooking> list = existingBookings();
    if (list.isEmpty())
        return QString();
    return QStringLiteral("Ya tiene ") + bookingCount(list.size()) + QStringLiteral(" de ") + specialtyName().toLower();
}

QString SlotStepView::existingDetail() const
{
    const QList<WizBooking> list = existingBookings();
    if (list.isEmpty())
        return QString();
    QStringList entries;
    for (const WizBooking &b : list) {
        // A status without an entry in the table is shown as the platform wrote it.
        const QString label = WizText::status().value(b.status, b.status);
        entries << WizText::shortDayISO(b.startsAt) + u' ' + startTime(b.startsAt) + QStringLiteral(" · ")
                + b.doctorName + QStringLiteral(" · ") + label;
    }
    return entries.join(QStringLiteral(" · "))
        + QStringLiteral(". Confirma con el paciente si de verdad necesita otra antes de agendar.");
}

QString SlotStepView::monthTitle() const
{
    return capitalizedWords(dayFormatted(SlotMonth::firstDay(m_month), QStringLiteral("MMMM 'de' yyyy")));
}

QString SlotStepView::countText() const
{
    if (!m_index)
        return QStringLiteral("Buscando cupos…");
    return QString::number(m_index->openCount) + QStringLiteral(" cupos libres");
}

bool SlotStepView::previousEnabled() const
{
    // First days as "yyyy-MM-dd" compare as texts in the order of time. With today in June, a
    // shown July gives "…-07-01" > "…-06-01" and the way back is open; a shown June gives two
    // equal texts and it is closed.
    return SlotMonth::firstDay(m_month) > SlotMonth::firstDay(m_inputs.today);
}

QString SlotStepView::emptyTitle() const
{
    const auto last = ColombiaTime::parseDay(lastDay());
    return QStringLiteral("Sin cupos de ") + specialtyName().toLower() + QStringLiteral(" hasta el ")
        + (last ? WizText::shortDay(*last) : QString());
}

QString SlotStepView::emptyHint() const
{
    if (m_inputs.moving)
        return QStringLiteral("Prueba el mes siguiente u otro médico, o deja al paciente en la lista de espera: se le "
                              "avisa al primer cupo que se libere.");
    return QStringLiteral("Prueba el mes siguiente u otro médico. Si no hay, registra la demanda insatisfecha: queda "
                          "en la lista de espera y se le ofrece el primer cupo que aparezca.");
}

QString SlotStepView::nextMonthTitle() const
{
    return QStringLiteral("Ver ") + dayFormatted(SlotMonth::shifted(m_month, 1), QStringLiteral("MMMM 'de' yyyy"));
}

QString SlotStepView::wayOutTitle() const
{
    return m_inputs.moving ? QStringLiteral("Agregar a lista de espera")
                           : QStringLiteral("Registrar demanda insatisfecha");
}

QString SlotStepView::dayTitle() const
{
    return capitalizedWords(dayFormatted(m_day, QStringLiteral("EEEE, d 'de' MMMM")));
}

QString SlotStepView::daySubtitle() const
{
    const qsizetype n = dayOpen().size();
    return QString::number(n) + (n == 1 ? QStringLiteral(" cupo libre") : QStringLiteral(" cupos libres"))
        + QStringLiteral(" · elige la hora");
}

// Either two lines, day with hour and doctor with site, or none at all when no slot counts as
// picked.
QStringList SlotStepView::selectionLines() const
{
    const std::optional<WizSlot> slot = pickedSlot();
    if (!slot)
        return {};
    const auto midnight = ColombiaTime::parseDay(m_day);
    return {(midnight ? WizText::shortDay(*midnight) : QString()) + QStringLiteral(" · ") + startTime(slot->startsAt),
        slot->doctorName + QStringLiteral(" · ") + slot->site};
}

QString SlotStepView::secondaryTitle() const
{
    return m_inputs.moving ? QStringLiteral("Lista de espera") : QStringLiteral("Demanda insatisfecha");
}

QString SlotStepView::primaryTitle() const
{
    return m_inputs.moving ? QStringLiteral("Reprogramar cita") : QStringLiteral("Agendar cita");
}

// The same two conditions guard bookPicked(), so a call that does not come from the button is held
// to them as well.
bool SlotStepView::primaryEnabled() const
{
    return !m_busy && pickedSlot().has_value();
}

// ---- What the agent does

void SlotStepView::back()
{
    // A booking on its way decides where the wizard goes: leaving now would drop its answer, and the agent
    // could book the same patient twice.
    if (m_busy)
        return;
    if (m_callbacks.onBack)
        m_callbacks.onBack();
}

void SlotStepView::pickSpecialty(const QString &id)
{
    m_specialty = id;
    m_doctor.clear();
    m_day.clear();
    m_picked.clear();
    // Besides dropping slots of another specialty, this makes the next ones appear without a fade,
    // because load() fades only from a month it already holds.
    m_index.reset();
    // The same specialty again leaves the key as it was: the load starts over all the same.
    m_loadIdentity.clear();
    changed();
}

// Specialty and month stay. Day, hour and slots go, because they were found with the former doctor
// in the request; an empty id asks for any doctor.
void SlotStepView::chooseDoctor(const QString &id)
{
    m_doctor = id;
    m_day.clear();
    m_picked.clear();
    m_index.reset();
    m_loadIdentity.clear();
    changed();
}

void SlotStepView::stepMonth(int delta)
{
    // The limit is checked here too, and not left to the calendar's button: no month before the
    // current one can be reached.
    if (delta < 0 && !previousEnabled())
        return;
    const QString month = SlotMonth::shifted(m_month, delta);
    // No month came of the shift, so the shown one stays.
    if (month.isEmpty())
        return;
    m_month = month;
    m_day.clear();
    changed();
}

void SlotStepView::showNextMonth()
{
    const QString month = SlotMonth::shifted(m_month, 1);
    if (month.isEmpty())
        return;
    m_month = month;
    changed();
}

void SlotStepView::pickDay(const QString &day)
{
    // Only a day with free slots can be opened, as its cell says.
    if (!m_index || !m_index->byDay.contains(day) || m_index->byDay.value(day).open.isEmpty())
        return;
    m_day = day;
    // The picked hour belonged to the former day and must not be carried into the new one.
    m_picked.clear();
    changed();
}

void SlotStepView::pickHour(const QString &slotID)
{
    // Stored without a check: pickedSlot() compares it with the day's open slots each time it is
    // used, and an unknown id then counts as no choice.
    m_picked = slotID;
    changed();
}

void SlotStepView::otherDay()
{
    // The loaded slots and the load key stay as they are, so the calendar takes the full row again
    // without a new request.
    m_day.clear();
    m_picked.clear();
    changed();
}

void SlotStepView::bookPicked()
{
    // One booking at a time: the button is held while one is on its way, and so is this.
    if (m_busy)
        return;
    const std::optional<WizSlot> slot = pickedSlot();
    if (!slot)
        return;
    // The slot goes by value because the coroutine runs on after this function has returned, while
    // a reload may replace the index the slot came from.
    detach(book(*slot));
}

void SlotStepView::noSlot(const QString &reason)
{
    // The unmet-demand card takes the reason and the notes of the request. The waiting-list card
    // opens with the note it had, so `reason` has no effect while a booking is being moved.
    if (!m_inputs.moving)
        m_unmetCard->open(reason, m_inputs.notes);
    else
        m_waitlist->open();
    changed();
}

// True when leaving would lose something: a picked hour, a running request or an open card. A
// specialty, doctor or day alone does not count.
bool SlotStepView::holdsWork() const
{
    return pickedSlot().has_value() || m_busy || waiting() || unmet().has_value();
}

bool SlotStepView::waiting() const
{
    return m_waitlist->isOpen();
}

std::optional<QString> SlotStepView::unmet() const
{
    // The reason counts only while the card is open. An open card without a reason gives an empty
    // text, which is not the same as no value.
    return m_unmetCard->isOpen() ? std::optional(m_unmetCard->reason()) : std::nullopt;
}

QString SlotStepView::unmetNotes() const
{
    return m_unmetCard->notes();
}

// ---- Tasks

void SlotStepView::syncLoad()
{
    // The agenda version is part of the identity, so invalidating the agenda loads the same month
    // again although nothing the agent chose has changed.
    const QString identity = key() + u'|' + m_pbx.agendaVersion->toString();
    if (identity == m_loadIdentity)
        return;
    m_loadIdentity = identity;
    // Raised before load() starts, because load() remembers the number it begins with. It goes up
    // even when no specialty is chosen, so a request still running from before finds itself
    // outdated.
    ++m_loadRun;
    detach(load());
}

QCoro::Task<> SlotStepView::load()
{
    if (m_specialty.isEmpty())
        co_return;
    // Holds the run number as it is now; after the wait it is compared with m_loadRun, which may
    // have moved on by then.
    const KeyGuard run(this, [this] { return m_loadRun; });
    // outcome() turns a thrown failure into a value, so that the check for an outdated run comes
    // before any failure is shown.
    const Outcome<QList<WizSlot>> result
        = co_await outcome(m_pbx.agendaSlots(from(), lastDay(), m_specialty, m_doctor, false));
    // A newer load (another month, specialty, doctor or agenda version) owns the screen now.
    if (!run.current() || isCancelled(result.failure))
        co_return;
    if (result.value) {
        // A month already shown fades into its new slots; the first one simply appears.
        const bool reload = m_index.has_value() && m_body && !m_specialty.isEmpty();
        // The load that follows a refused booking brings its slots without wiping the refusal. Say
        // book() noted run 5: when run 5 answers the error stays, and when run 6 answers it is
        // cleared.
        const bool clearError = run.key() != m_errorKeptBy;
        SlotIndex fresh(*result.value);
        // Moves the new index out and so may run only once, either inside the fade or directly.
        // `reload` has to be known before it, since afterwards m_index always has a value.
        const auto apply = [&] {
            m_index = std::move(fresh);
            if (clearError)
                m_error.clear();
        };
        if (reload) {
            // The members and the widgets both change inside the callback, with render() called
            // directly. A redraw merely requested would come later, and the fade would have no new
            // state to pass into.
            PictureTransition::run(m_body, PictureTransition::Kind::fade, MotionTiming::easeOut(0.2), [&] {
                apply();
                render();
            });
            co_return;
        }
        apply();
    } else {
        // The slots loaded earlier stay as they are; only the error line tells of the failure.
        m_error = errorDescription(result.failure);
    }
    m_refresh.request();
}

QCoro::Task<> SlotStepView::book(WizSlot slot)
{
    // Set and drawn at once, before the request is made, so that the booking button and the back
    // links are already held when the wait begins.
    m_busy = true;
    m_error.clear();
    render();
    // A late answer still counts after the step has gone: the client and the shell's callback are kept apart.
    const QPointer<PBXClient> pbx(&m_pbx);
    const std::function<void(const WizBooking &)> onBooked = m_callbacks.onBooked;
    // Made without a key: it tells only whether the step still exists, and no newer run can
    // outdate a booking.
    const KeyGuard alive(this);
    Outcome<WizBooking> result;
    if (m_inputs.moving) {
        QCoro::Task<WizBooking> change = rescheduleTo(m_pbx, *m_inputs.moving, slot.id);
        result = co_await outcome(std::move(change));
    } else {
        QCoro::Task<WizBooking> made = newBooking(m_pbx, m_inputs, m_reason, slot.id);
        result = co_await outcome(std::move(made));
    }
    // The step may have gone during the wait, so this path uses the kept client pointer and
    // callback and touches no member.
    if (result.value) {
        if (pbx)
            pbx->invalidateAgenda();
        // The step stays busy: the shell moves on from it.
        if (onBooked)
            onBooked(*result.value);
        co_return;
    }
    // A cancelled request is not an error to show: the step is freed if it is still there, and no
    // text is set.
    if (isCancelled(result.failure)) {
        if (alive.ownerAlive()) {
            m_busy = false;
            m_refresh.request();
        }
        co_return;
    }
    // Refused by the platform: the month is reloaded so that the slot taken meanwhile goes from it, and the
    // refusal stays in view through that reload.
    const bool refused = refusedByPlatform(result.failure);
    // The lines after this one use members, so they need the living step. Without it the error has
    // nowhere to go, but a refusal still means that the agenda is out of date for whoever shows it
    // next.
    if (!alive.ownerAlive()) {
        if (pbx && refused)
            pbx->invalidateAgenda();
        co_return;
    }
    m_error = errorDescription(result.failure);
    m_busy = false;
    if (refused) {
        // The order matters. Invalidating changes the agenda version, syncLoad() answers with a
        // new run, and the number noted afterwards is that of the reload. Noted before, with run 4
        // current, it would be 4, and run 5 would clear the refusal.
        m_pbx.invalidateAgenda();
        m_errorKeptBy = m_loadRun;
    }
    render();
}

// ---- Drawing

void SlotStepView::render()
{
    // Compared before the label gets the new text. Thus only a changed error scrolls into view,
    // and further redraws with the same one leave the agent's scroll position alone.
    const bool newError = !m_error.isEmpty() && m_errorLine->text() != m_error;
    m_errorLine->setText(m_error);
    m_errorLine->setVisible(!m_error.isEmpty());
    if (newError)
        revealWhenPlaced(m_errorLine);
    // A booking being moved gets no link back to the chooser once its specialty is set.
    m_backSpecialty->setVisible(!m_specialty.isEmpty() && !m_inputs.moving);
    m_backDay->setVisible(!m_day.isEmpty());
    for (QWidget *link : {static_cast<QWidget *>(m_backPatient), static_cast<QWidget *>(m_backSpecialty),
             static_cast<QWidget *>(m_backDay)})
        link->setEnabled(!m_busy);
    m_reschedule->setVisible(m_inputs.moving.has_value());
    if (m_inputs.moving)
        m_reschedule->setTexts(rescheduleTitle(), rescheduleDetail());
    renderBody();
    renderNoMatch();
}

// Holds everything the chooser shows, because its cards are not updated once built: a changed
// name, count or list has to give a new key and with it a new chooser.
QString SlotStepView::chooserKey() const
{
    QStringList parts{m_pbx.appointmentCatalog->specialties.isEmpty() ? QStringLiteral("loading") : QString()};
    for (const AppointmentSpecialty &s : activeSpecialties())
        parts << s.id << s.name << chooserLine(s.id);
    return parts.join(u'\n');
}

void SlotStepView::renderBody()
{
    // The month's key is constant, so its body survives a change of specialty and
    // renderMonthCard() updates it in place. The chooser's key carries its contents, so that body
    // is replaced when they change.
    const QString key = m_specialty.isEmpty() ? QStringLiteral("chooser\n") + chooserKey() : QStringLiteral("month");
    if (key != m_bodyKey || !m_body) {
        // The body takes its child widgets with it, so the pointers to them are cleared along with
        // their keys; otherwise renderMonthCard() would use deleted chips or take them for up to
        // date. A null m_calendar also tells a fitCalendarRow() still queued that there is no
        // month to fit.
        delete m_body;
        m_chips = nullptr;
        m_doctorRow = nullptr;
        m_doctorMenu = nullptr;
        m_dayPanel = nullptr;
        m_chipsKey.clear();
        m_doctorKey.clear();
        m_dayPanelKey.clear();
        m_calendar = nullptr;
        m_bodyKey = key;
        m_body = m_specialty.isEmpty() ? buildChooser() : buildMonthCard();
        m_bodySlot->addWidget(m_body);
        // The step's keys start in its body (a specialty's card, the chips), never on its way back («‹ Paciente»);
        // a specialty chosen by keys takes its card away under them, and they go to the body that replaces it.
        setFocusHome(this, m_body);
    }
    if (!m_specialty.isEmpty())
        renderMonthCard();
    // Where the month shows, the chosen specialty's chip.
    setFocusHome(m_body, m_chips && !m_specialty.isEmpty() ? m_chips->findChild<QWidget *>(m_specialty) : nullptr);
}

QWidget *SlotStepView::buildChooser()
{
    auto *chooser = new QWidget(this);
    auto *column = tightColumn(chooser, 12);
    column->addWidget(
        new ThemedLabel(QStringLiteral("¿Qué especialidad necesita?"), 17, QFont::DemiBold, PBXTheme::ink, chooser));
    auto *cards = new SlotGrid(170, 10, chooser);
    for (const AppointmentSpecialty &s : activeSpecialties()) {
        auto *card = new SpecialtyCard(s.name, chooserLine(s.id), activeCount(s.id) > 0, cards);
        // The id is captured by value, as the list this loop runs over is gone when the button is
        // clicked.
        connect(card, &QAbstractButton::clicked, this, [this, id = s.id] { pickSpecialty(id); });
        cards->add(card);
    }
    column->addWidget(cards);
    if (m_pbx.appointmentCatalog->specialties.isEmpty())
        column->addWidget(
            new ThemedLabel(QStringLiteral("Cargando especialidades…"), 12, QFont::Normal, PBXTheme::muted, chooser));
    return chooser;
}

QWidget *SlotStepView::buildMonthCard()
{
    auto *card = new QWidget(this);
    auto *column = tightColumn(card, 14);
    // Chips and doctor row are rebuilt separately from the rest of the card. Each has its own
    // layout, so a rebuilt one returns to its place above the calendar.
    m_chipsSlot = new QVBoxLayout;
    m_chipsSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_chipsSlot);
    m_doctorSlot = new QVBoxLayout;
    m_doctorSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_doctorSlot);
    m_existing = new SlotWarning(QString(), QString(), card);
    column->addWidget(m_existing);

    // The month without a free slot, on the soft fill without an outline.
    m_emptyCard = new WizPanel(PBXTheme::soft, 12, false, card);
    auto *empty = new QVBoxLayout(m_emptyCard);
    empty->setContentsMargins(16, 16, 16, 16);
    empty->setSpacing(8);
    m_emptyTitle = new ThemedLabel(QString(), 14, QFont::DemiBold, PBXTheme::ink, m_emptyCard);
    m_emptyTitle->setWordWrap(true);
    m_emptyHint = wrapped(QString(), 12, QFont::Normal, PBXTheme::muted, m_emptyCard);
    empty->addWidget(m_emptyTitle);
    empty->addWidget(m_emptyHint);
    auto *emptyButtons = new QHBoxLayout;
    m_nextMonth = new WizButton(
        QString(), false, [this] { showNextMonth(); }, m_emptyCard);
    m_emptyWayOut = new WizButton(
        QString(), true, [this] { noSlot(noAgenda); }, m_emptyCard);
    emptyButtons->addWidget(m_nextMonth);
    emptyButtons->addWidget(m_emptyWayOut);
    emptyButtons->addStretch(1);
    empty->addLayout(emptyButtons);
    column->addWidget(m_emptyCard);

    // The calendar with the hours of the picked day beside it.
    m_calendarArea = new QWidget(card);
    m_calendarRow = new QHBoxLayout(m_calendarArea);
    m_calendarRow->setContentsMargins(0, 0, 0, 0);
    m_calendarRow->setAlignment(Qt::AlignTop);
    m_calendar = new SlotCalendar(
        {[this](int delta) { stepMonth(delta); }, [this](const QString &day) { pickDay(day); }}, m_calendarArea);
    m_calendarRow->addWidget(m_calendar, 1, Qt::AlignTop);
    // The month takes its Tab turns whole, before the day's hours beside it, not line by line with them.
    setReadingGroup(m_calendar);
    column->addWidget(m_calendarArea);

    m_noDayRow = new QWidget(card);
    auto *noDay = new QHBoxLayout(m_noDayRow);
    noDay->setContentsMargins(0, 0, 0, 0);
    noDay->setSpacing(4);
    noDay->addWidget(
        new ThemedLabel(QStringLiteral("¿Ningún día le sirve?"), 12, QFont::Normal, PBXTheme::muted, m_noDayRow));
    // Created without a text: what it offers depends on whether a booking is being moved, and
    // renderMonthCard() sets that on each redraw.
    m_noDayLink = new WizLink(
        QString(), PBXTheme::accent, [this] { noSlot(datesDeclined); }, m_noDayRow);
    noDay->addWidget(m_noDayLink);
    noDay->addStretch(1);
    column->addWidget(m_noDayRow);
    return card;
}

// The chosen specialty is left out on purpose: choosing another chip only changes which one is
// pressed, and the row keeps its widgets and its scroll position.
QString SlotStepView::chipsKey() const
{
    QStringList parts;
    for (const AppointmentSpecialty &s : activeSpecialties())
        parts << s.id << s.name;
    return parts.join(u'\n');
}

QWidget *SlotStepView::buildChips()
{
    auto *scroll = new QScrollArea(m_body);
    scrollByItsControls(scroll);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *row = new QWidget;
    row->setAutoFillBackground(false);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (const AppointmentSpecialty &s : activeSpecialties()) {
        auto *chip = new WebChip(
            s.name, s.id == m_specialty, [this, id = s.id] { pickSpecialty(id); }, row);
        // The id as object name is how renderMonthCard() finds the chip to press and renderBody()
        // the one that takes the keyboard focus.
        chip->setObjectName(s.id);
        // A long name ends in "…" rather than make one chip wider than the column.
        chip->setMaximumWidth(kChipWidth);
        // The size hint is not bound by the maximum width, so it still tells whether the name is
        // cut; only then is the full name needed as a tooltip.
        if (chip->sizeHint().width() > kChipWidth)
            chip->setToolTip(s.name);
        layout->addWidget(chip);
    }
    layout->addStretch(1);
    scroll->setWidget(row);
    // With both scroll bars off, the area is held to the height of its row. This is read after the
    // chips are in, since before that the row has no height to speak of.
    scroll->setFixedHeight(row->sizeHint().height());
    return scroll;
}

// The specialty is part of the key, so the row is built anew even for two specialties with the
// same doctors. The chosen doctor is not, as the menu can be set to it in place.
QString SlotStepView::doctorKey() const
{
    QStringList parts{m_specialty};
    for (const AppointmentDoctor &d : doctors())
        parts << d.id << d.name;
    return parts.join(u'\n');
}

QWidget *SlotStepView::buildDoctorRow()
{
    auto *row = new QWidget(m_body);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ThemedLabel(QStringLiteral("Médico"), 12, QFont::DemiBold, PBXTheme::muted, row));
    // The empty id of the first entry is the same empty text by which m_doctor means any doctor,
    // so the menu needs no special case.
    WizMenu::Options options{{QString(), QStringLiteral("Cualquiera · el primero disponible")}};
    for (const AppointmentDoctor &d : doctors())
        options.append({d.id, d.name});
    m_doctorMenu = new WizMenu(QString(), options, m_doctor, row);
    // The menu goes without its caption: the row's label says what it is.
    for (ThemedLabel *caption : m_doctorMenu->findChildren<ThemedLabel *>()) {
        if (caption->text().isEmpty())
            caption->hide();
    }
    m_doctorMenu->setMaximumWidth(300);
    m_doctorMenu->setMinimumWidth(240);
    connect(m_doctorMenu, &WizMenu::selectionChanged, this, [this](const QString &id) { chooseDoctor(id); });
    layout->addWidget(m_doctorMenu, 1);
    layout->addStretch(1);
    return row;
}

void SlotStepView::renderMonthCard()
{
    const bool moving = m_inputs.moving.has_value();
    // Specialty chips, new bookings only.
    if (moving) {
        // Inputs can turn a new booking into a move while the month is on show, so chips from
        // before are removed here; deleting a null pointer does nothing.
        delete m_chips;
        m_chips = nullptr;
    } else {
        const QString chips = chipsKey();
        if (!m_chips || chips != m_chipsKey) {
            delete m_chips;
            m_chipsKey = chips;
            m_chips = buildChips();
            m_chipsSlot->addWidget(m_chips);
        }
        for (WebChip *chip : m_chips->findChildren<WebChip *>())
            chip->setPressed(chip->objectName() == m_specialty);
    }
    const QString doctorsKey = doctorKey();
    if (!m_doctorRow || doctorsKey != m_doctorKey) {
        delete m_doctorRow;
        m_doctorKey = doctorsKey;
        m_doctorRow = buildDoctorRow();
        m_doctorSlot->addWidget(m_doctorRow);
    }
    // Picking the specialty already chosen clears m_doctor but leaves the row's key as it was, so
    // the menu that was kept has to be set back to any doctor.
    if (m_doctorMenu->selection() != m_doctor)
        m_doctorMenu->setSelection(m_doctor);

    const QString existing = existingTitle();
    m_existing->setVisible(!existing.isEmpty());
    if (!existing.isEmpty())
        m_existing->setTexts(existing, existingDetail());

    const bool empty = emptyMonth();
    m_emptyCard->setVisible(empty);
    m_calendarArea->setVisible(!empty);
    m_noDayRow->setVisible(!empty);
    if (empty) {
        m_emptyTitle->setText(emptyTitle());
        m_emptyHint->setText(emptyHint());
        m_nextMonth->setText(nextMonthTitle());
        // The new text changes the width the button asks for, and the layout has to be told to
        // measure it again.
        m_nextMonth->updateGeometry();
        m_emptyWayOut->setText(wayOutTitle());
        m_emptyWayOut->updateGeometry();
    }
    m_noDayLink->setText(wayOutTitle());
    m_noDayLink->updateGeometry();

    const bool wide = m_inputs.wide;
    m_calendarRow->setSpacing(wide ? 28 : 18);
    m_calendar->setMonth(grid(), monthTitle(), countText(), previousEnabled(), wide);
    // Without a day the calendar may fill the row. With one it stops at 440 or 330 pixels, so that
    // further room goes to the hours beside it.
    m_calendar->setMaximumWidth(m_day.isEmpty() ? QWIDGETSIZE_MAX : (wide ? 440 : 330));
    renderDayPanel();
}

void SlotStepView::renderDayPanel()
{
    const QList<WizSlot> open = dayOpen();
    // The key names the day, the width class and each open slot. The picked hour is left out:
    // choosing one keeps the panel and goes through setSelection(), without a rebuild or a
    // transition.
    QStringList ids{m_day, m_inputs.wide ? QStringLiteral("wide") : QString()};
    for (const WizSlot &slot : open)
        ids << slot.id;
    const QString key = m_day.isEmpty() ? QString() : ids.join(u'|');
    bool entering = false;
    if (key != m_dayPanelKey) {
        // The day's hours go with a fade from where they were, while the calendar takes its new place.
        if (QWidget *leaving = m_dayPanel) {
            PictureTransition::leave(
                leaving, PictureTransition::Kind::fade, standardMotion, [leaving] { leaving->hide(); });
            // Deleted at once and not when the fade ends: the new panel must be the second item of
            // the row, since the stretch for the hours is set by index 1.
            delete leaving;
        }
        m_dayPanel = nullptr;
        m_dayPanelKey = key;
        entering = !key.isEmpty();
        if (!key.isEmpty()) {
            const QList<QList<WizSlot>> groups = doctorGroups(open);
            m_dayPanel
                = new SlotDayPanel(dayTitle(), daySubtitle(), groups, groups.size() > 1 || m_inputs.wide, m_inputs.wide,
                    {[this](const QString &id) { pickHour(id); }, [this] { noSlot(datesDeclined); },
                        [this] { bookPicked(); }},
                    m_calendarArea);
            m_calendarRow->addWidget(m_dayPanel, 1, Qt::AlignTop);
        }
    }
    if (m_dayPanel)
        m_dayPanel->setSelection(selectionLines(), m_picked, secondaryTitle(), primaryTitle(), primaryEnabled());
    // Without a day the calendar takes the whole row; with one, its share up to its limit.
    m_calendarRow->setStretch(0, m_dayPanel && m_inputs.wide ? 2 : 1);
    // In the wide layout the shares are 2 to 3: of 1028 pixels, 28 are spacing, the calendar gets
    // 400 and the hours 600, if their minimum widths allow. In the narrow one both get the same
    // share.
    if (m_dayPanel)
        m_calendarRow->setStretch(1, m_inputs.wide ? 3 : 1);
    // A new day's hours come in from the trailing edge.
    if (entering)
        PictureTransition::enter(m_dayPanel, PictureTransition::Kind::slideLeft, standardMotion);
    // Once laid out, the row knows the room it has.
    QMetaObject::invokeMethod(
        this, [this] { fitCalendarRow(); }, Qt::QueuedConnection);
}

void SlotStepView::fitCalendarRow()
{
    // The month card's parts, while it is built.
    if (!m_calendar)
        return;
    const ViewRoom room = followViewRoom(m_calendarArea, this, m_view);
    // The least width at which both fit side by side. With a calendar of 300, a spacing of 18 and
    // a panel of 260 it is 578: a room of 560 puts the hours under the calendar, one of 600 beside
    // it. Without a panel the row stays horizontal.
    const int beside = m_dayPanel
        ? m_calendar->minimumSizeHint().width() + m_calendarRow->spacing() + m_dayPanel->minimumSizeHint().width()
        : 0;
    const QBoxLayout::Direction direction
        = m_dayPanel && room.width < beside ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (m_calendarRow->direction() != direction)
        m_calendarRow->setDirection(direction);
}

// Refits the row when the view around the step changes its size, while renderDayPanel() asks for
// the same after a change of content. The event is only observed and goes on to its receiver.
bool SlotStepView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::Resize)
        fitCalendarRow();
    return QWidget::eventFilter(watched, event);
}

void SlotStepView::renderNoMatch()
{
    // The cards show and hide themselves; they only follow what the step shows now.
    const SlotNoMatchContext context = noMatchContext();
    m_waitlist->setContext(context);
    m_unmetCard->setContext(context);
}

SlotNoMatchContext SlotStepView::noMatchContext() const
{
    SlotNoMatchContext context;
    context.patient = m_inputs.patient;
    context.callId = m_inputs.callId;
    context.callPhone = m_inputs.callPhone;
    context.specialty = m_specialty;
    context.specialtyName = specialtyName();
    context.doctor = m_doctor;
    context.month = m_month;
    context.from = from();
    context.today = m_inputs.today;
    // Left without a value while nothing is loaded, so that the cards can tell a month still
    // loading from one with zero open slots.
    if (m_index)
        context.openCount = m_index->openCount;
    context.busy = m_busy;
    return context;
}

SlotNoMatchHooks SlotStepView::noMatchHooks()
{
    // The values are matched to the members of SlotNoMatchHooks by position, so their order has to
    // follow the struct's.
    return {
        [this](bool busy) {
            // The same flag that book() sets: while a card's request runs, the booking button and
            // the back links are held too, and the next context carries the flag to both cards.
            m_busy = busy;
            m_refresh.request();
        },
        [this](const QString &error) {
            m_error = error;
            m_refresh.request();
        },
        [this] { m_refresh.request(); },
        [this](const WizLogged &logged) {
            // The callback is looked up when the card reports, not when the hooks are made, and
            // may be empty.
            if (m_callbacks.onLogged)
                m_callbacks.onLogged(logged);
        },
    };
}

} // namespace tarnel
