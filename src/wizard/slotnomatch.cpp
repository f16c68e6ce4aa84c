/*
 * Offers two ways on when no slot suits the patient: a waiting-list request for the month on
 * screen, or a record of unmet demand for the next 30 days. Both cards share a base that holds the
 * context, opens and scrolls the card into view, and brackets a save with begin() and end(). A
 * press goes through a can... check into a detached coroutine, which copies what it needs, sends
 * it and touches the card again only if it still exists. What is drawn comes from render(), so a
 * change of state has to be followed by a call to it. The step around the cards hears of busy,
 * error, closing and success through the hooks.
 */
#include "wizard/slotnomatch.h"

#include "app/pbxtheme.h"
#include "app/themedlabel.h"
#include "common/attempt.h"
#include "common/detach.h"
#include "common/keyedtask.h"
#include "common/networkerror.h"
#include "models/colombiatime.h"
#include "platform/errortext.h"
#include "platform/pbxclient.h"
#include "wizard/slotmonth.h"
#include "wizard/slotstep.h"
#include "wizard/wiztext.h"
#include "wizard/wiztyp.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace tarnel {

namespace {

// The one reason that lifts the warning about open slots, see unmetOfferWarning().
const QString datesDeclined = QStringLiteral("dates_declined");

// "mié 5 jun"; a text that is no day stays as it is.
QString shortDayText(const QString &day)
{
    const auto instant = ColombiaTime::parseDay(day);
    return instant ? WizText::shortDay(*instant) : day;
}

QString orSpecialty(const QString &name)
{
    // Keeps the card titles readable while the context has no specialty name.
    return name.isEmpty() ? QStringLiteral("especialidad") : name;
}

ThemedLabel *sentenceLabel(QWidget *parent)
{
    auto *label = new ThemedLabel(QString(), 12, QFont::Normal, PBXTheme::muted, parent);
    // The patient's and the specialty's names go into it: a word longer than the line breaks.
    label->setMaximumLines(4);
    return label;
}

// A row of the card's two buttons at its trailing end.
QHBoxLayout *buttonRow(WizButton *secondary, WizButton *primary)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addWidget(secondary);
    row->addWidget(primary);
    return row;
}

void call(const std::function<void(bool)> &hook, bool value)
{
    // Calling an empty std::function throws, so a hook that was not set is skipped.
    if (hook)
        hook(value);
}

void call(const std::function<void(const QString &)> &hook, const QString &value)
{
    if (hook)
        hook(value);
}

} // namespace

// The dates are those sentenceText() shows the agent: from the start of the load to the last day
// of the month on screen. Change both together.
QJsonObject waitlistBody(const SlotNoMatchContext &context, const QString &note)
{
    return {
        {QStringLiteral("patientId"), context.patient.id},
        {QStringLiteral("specialtyId"), context.specialty},
        {QStringLiteral("doctorId"), context.doctor},
        {QStringLiteral("siteId"), QString()},
        {QStringLiteral("dateFrom"), context.from},
        {QStringLiteral("dateTo"), SlotMonth::lastDay(context.month)},
        {QStringLiteral("note"), note},
        {QStringLiteral("callId"), context.callId},
        {QStringLiteral("callerPhone"), context.callPhone},
    };
}

// Unlike the waiting-list body, this one ignores the month on screen: it runs from the context's
// today to `until`, which the caller works out from its clock.
QJsonObject unmetBody(
    const SlotNoMatchContext &context, const QString &reason, const QString &until, const QString &notes)
{
    return {
        {QStringLiteral("typification"), WizTyp::noAvailability},
        {QStringLiteral("patientId"), context.patient.id},
        {QStringLiteral("callId"), context.callId},
        {QStringLiteral("callerPhone"), context.callPhone},
        {QStringLiteral("specialtyId"), context.specialty},
        {QStringLiteral("doctorId"), context.doctor},
        {QStringLiteral("unmetReason"), reason},
        {QStringLiteral("dateFrom"), context.today},
        {QStringLiteral("dateTo"), until},
        {QStringLiteral("notes"), notes.trimmed()},
    };
}

QString unmetUntil(const QDateTime &now)
{
    // With now on 5 June the result is 5 July.
    return ColombiaTime::day(ColombiaTime::addDays(30, now));
}

bool unmetOfferWarning(const QString &reason, std::optional<int> openCount)
{
    // An unknown count gives no warning, nor does a count of 0. With 3 open slots the result is
    // true for an empty reason or another code, and false once the dates were declined.
    return reason != datesDeclined && openCount && *openCount > 0;
}

QString unmetDetail(const QString &specialtyName, std::optional<qint64> asks)
{
    QString detail = specialtyName + QStringLiteral(" · en lista de espera");
    // A missing count is taken as the first ask, and the phrase is added from the second on: 3
    // gives "ha pedido 3 veces", 1 gives nothing.
    const qint64 times = asks.value_or(1);
    if (times >= 2)
        detail += QStringLiteral(" · ha pedido ") + QString::number(times) + QStringLiteral(" veces");
    return detail;
}

// ---- SlotNoMatchCard

SlotNoMatchCard::SlotNoMatchCard(PBXClient &pbx, SlotNoMatchContext context, SlotNoMatchHooks hooks, QWidget *parent)
    : WizCard(parent)
    , m_pbx(pbx)
    , m_context(std::move(context))
    , m_hooks(std::move(hooks))
{
    // An explicitly hidden child stays hidden when its parent is shown, so the card waits for
    // setOpen(). The derived constructors call render() themselves once their widgets exist.
    hide();
}

// May come at any time, even during a save: the coroutines have copied what they need before they
// wait for the answer.
void SlotNoMatchCard::setContext(SlotNoMatchContext context)
{
    m_context = std::move(context);
    render();
}

void SlotNoMatchCard::close()
{
    // The closed hook thus fires once per opening, however often close() is called. A request
    // under way is not stopped by closing.
    if (!m_open)
        return;
    setOpen(false);
    if (m_hooks.closed)
        m_hooks.closed();
}

void SlotNoMatchCard::setOpen(bool open)
{
    // Taken before m_open is overwritten, so that opening a card that is already open does not
    // scroll the page again.
    const bool opening = open && !m_open;
    m_open = open;
    setVisible(open);
    // Runs after m_open has changed, because the buttons are enabled by the new state.
    render();
    // The controls that open a card sit under a month-high calendar: without this the card could open out
    // of sight and the press would seem to do nothing.
    if (opening)
        QTimer::singleShot(0, this, [this] { reveal(); });
}

void SlotNoMatchCard::reveal()
{
    // The call was queued, so the card may have been closed again before it came.
    if (!m_open)
        return;
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(ancestor);
        if (!area || !area->widget())
            continue;
        // The card was shown a moment ago and the pending layout may not have run yet. Activating
        // it first gives the scroll area the card's real position and height.
        if (QLayout *layout = area->widget()->layout())
            layout->activate();
        // Leaves 16 pixels above or below the card and no margin at the sides.
        area->ensureWidgetVisible(this, 0, 16);
        return;
    }
}

// Must be matched by end() on each path where the card survives, or it stays busy. An error left
// by an earlier try is cleared here, before the new request goes out.
void SlotNoMatchCard::begin()
{
    m_running = true;
    call(m_hooks.setBusy, true);
    call(m_hooks.setError, QString());
    render();
}

void SlotNoMatchCard::end(const std::exception_ptr &failure)
{
    m_running = false;
    // A null failure means success. A cancelled request is no error to the agent, so it ends the
    // busy state without a message.
    if (failure && !isCancelled(failure))
        call(m_hooks.setError, errorDescription(failure));
    call(m_hooks.setBusy, false);
    render();
}

// ---- WaitlistCard

WaitlistCard::WaitlistCard(PBXClient &pbx, SlotNoMatchContext context, SlotNoMatchHooks hooks, QWidget *parent)
    : SlotNoMatchCard(pbx, std::move(context), std::move(hooks), parent)
    , m_title(new ThemedLabel(QString(), 14, QFont::DemiBold, PBXTheme::ink, this))
    , m_sentence(sentenceLabel(this))
    , m_savedLine(
          new ThemedLabel(QStringLiteral("Quedó en la lista de espera."), 12, QFont::DemiBold, PBXTheme::ok, this))
    , m_editor(new QWidget(this))
    , m_note(new QLineEdit)
{
    // The specialty's name ends the title: a long one takes a second line and ends in "…".
    m_title->setMaximumLines(2);
    content()->addWidget(m_title);
    content()->addWidget(m_sentence);
    content()->addWidget(m_savedLine);
    // The note and both buttons share one parent widget, so render() can swap them for the saved
    // line in a single step.
    auto *editor = new QVBoxLayout(m_editor);
    editor->setContentsMargins(0, 0, 0, 0);
    editor->setSpacing(5);
    editor->addWidget(wizField(QStringLiteral("Nota (opcional)"), std::nullopt, m_note, m_editor));
    m_close = new WizButton(
        QStringLiteral("Cerrar"), false, [this] { close(); }, m_editor);
    m_add = new WizButton(
        QStringLiteral("Agregar a lista de espera"), true, [this] { add(); }, m_editor);
    editor->addLayout(buttonRow(m_close, m_add));
    content()->addWidget(m_editor);
    render();
}

void WaitlistCard::open()
{
    // Neither the note nor a saved result is reset: a card that was saved opens again with its
    // confirmation.
    setOpen(true);
}

const SlotNoMatchContext &WaitlistCard::shown() const
{
    // Once saved, the card tells what the platform took, whatever month or doctor is on screen afterwards.
    return m_saved ? *m_saved : m_context;
}

QString WaitlistCard::titleText() const
{
    return QStringLiteral("Lista de espera · ") + orSpecialty(shown().specialtyName);
}

QString WaitlistCard::sentenceText() const
{
    // Reads shown() and not m_context, so the name and dates remain those of the saved request
    // when the agent moves to another month.
    const SlotNoMatchContext &c = shown();
    return c.patient.name() + QStringLiteral(" queda en espera del ") + shortDayText(c.from) + QStringLiteral(" al ")
        + shortDayText(SlotMonth::lastDay(c.month)) + QStringLiteral("; se le avisa al primer cupo que se libere.");
}

QString WaitlistCard::note() const
{
    return m_note->text();
}

void WaitlistCard::setNote(const QString &note)
{
    m_note->setText(note);
}

bool WaitlistCard::canAdd() const
{
    // A successful save closes this for good through m_saved, while a failed one leaves it open
    // for another try.
    return isOpen() && !m_saved && !busy() && !m_context.specialty.isEmpty();
}

void WaitlistCard::add()
{
    // Checked again here so that the request does not depend on the button's enabled state being
    // up to date.
    if (!canAdd())
        return;
    detach(addWaitlist());
}

QCoro::Task<> WaitlistCard::addWaitlist()
{
    // Comes before the first wait, so a second press already finds the card busy and sends
    // nothing.
    begin();
    // m_context can be replaced while the request runs. The copy makes sure that what is kept in
    // m_saved is what was sent.
    const SlotNoMatchContext sent = m_context;
    const QByteArray body = QJsonDocument(waitlistBody(sent, m_note->text())).toJson(QJsonDocument::Compact);
    const KeyGuard alive(this);
    const std::exception_ptr failure = (co_await attempt(m_pbx.request<WizEmpty>(
                                            QStringLiteral("/appointments/priority"), QStringLiteral("POST"), body)))
                                           .failure;
    // The card may have been deleted during the wait. No member may be touched before this check.
    if (!alive.ownerAlive())
        co_return;
    // Set before end(), whose render() then shows the saved line in place of the editor.
    if (!failure)
        m_saved = sent;
    end(failure);
}

void WaitlistCard::render()
{
    m_title->setText(titleText());
    m_sentence->setText(sentenceText());
    m_savedLine->setVisible(saved());
    m_editor->setVisible(!saved());
    m_add->setEnabled(canAdd());
}

// ---- UnmetCard

UnmetCard::UnmetCard(PBXClient &pbx, SlotNoMatchContext context, SlotNoMatchHooks hooks, QWidget *parent)
    : SlotNoMatchCard(pbx, std::move(context), std::move(hooks), parent)
    , m_clock([] { return QDateTime::currentDateTime(); })
    , m_title(new ThemedLabel(QString(), 14, QFont::DemiBold, PBXTheme::ink, this))
    , m_sentence(sentenceLabel(this))
    , m_warning(new SlotWarning(QString(),
          QStringLiteral("Ofrécelos al paciente. Si no le sirven, el motivo es "
                         "«Las fechas disponibles no le sirven»."),
          this))
    , m_notes(new QLineEdit)
{
    WizMenu::Options reasons;
    for (const auto &entry : WizTyp::unmetReasons())
        reasons.append(entry);
    m_menu = new WizMenu(QStringLiteral("Por qué no hubo cita"), reasons, QString(), this);
    m_title->setMaximumLines(2);
    content()->addWidget(m_title);
    content()->addWidget(m_sentence);
    content()->addWidget(m_menu);
    content()->addWidget(m_warning);
    content()->addWidget(wizField(QStringLiteral("Observaciones (opcional)"), std::nullopt, m_notes, this));
    m_close = new WizButton(
        QStringLiteral("Cerrar"), false, [this] { close(); }, this);
    m_register = new WizButton(
        QStringLiteral("Registrar demanda insatisfecha"), true, [this] { registerDemand(); }, this);
    content()->addLayout(buttonRow(m_close, m_register));
    // The menu reports the agent's choice here, and render() writes m_reason back to the menu, so
    // m_reason is the value that counts.
    connect(m_menu, &WizMenu::selectionChanged, this, [this](const QString &value) { chooseReason(value); });
    render();
}

void UnmetCard::setClock(Clock clock)
{
    m_clock = std::move(clock);
    // The end date in the sentence depends on the clock, so it is drawn again at once.
    render();
}

void UnmetCard::open(const QString &reason, const QString &notes)
{
    // Reason and notes are set before setOpen(), whose render() draws the warning and the button
    // from them. Calling this on an open card replaces what the agent typed.
    m_reason = reason;
    m_notes->setText(notes);
    setOpen(true);
}

void UnmetCard::chooseReason(const QString &reason)
{
    // The reason decides whether the warning stands and so whether the button is enabled: both
    // need the new render.
    m_reason = reason;
    render();
}

QString UnmetCard::notes() const
{
    return m_notes->text();
}

void UnmetCard::setNotes(const QString &notes)
{
    m_notes->setText(notes);
}

QString UnmetCard::until() const
{
    // Read from the clock at each call and not stored, so a card left open past midnight moves on
    // with its next render.
    return unmetUntil(m_clock());
}

QString UnmetCard::titleText() const
{
    return QStringLiteral("Registrar demanda insatisfecha · ") + orSpecialty(m_context.specialtyName);
}

QString UnmetCard::sentenceText() const
{
    return m_context.patient.name() + QStringLiteral(" queda en la lista de espera del ")
        + WizText::dayMonth(m_context.today) + QStringLiteral(" al ") + WizText::dayMonth(until())
        + QStringLiteral(" y se le ofrece el primer cupo que aparezca.");
}

SlotWarning *UnmetCard::warning() const
{
    return offerWarning() ? m_warning : nullptr;
}

bool UnmetCard::canRegister() const
{
    // While free slots remain, the button stays disabled until the agent picks the reason that the
    // dates do not suit.
    return isOpen() && !busy() && !m_context.specialty.isEmpty() && !offerWarning();
}

void UnmetCard::registerDemand()
{
    if (!canRegister())
        return;
    detach(saveUnmet(m_reason, until()));
}

// Both texts are taken by value because the coroutine outlives the call that started it: a
// reference to the temporary from until() would dangle after the first wait.
QCoro::Task<> UnmetCard::saveUnmet(QString reason, QString until)
{
    begin();
    // Name and patient are copied for the log entry made after the answer, when m_context may
    // already belong to another selection.
    const QString specialtyName = m_context.specialtyName;
    const WizPatient patient = m_context.patient;
    const QJsonObject body = unmetBody(m_context, reason, until, m_notes->text());
    const KeyGuard alive(this);
    const Outcome<WizTypified> answer = co_await outcome(m_pbx.wizTypify(body));
    if (!alive.ownerAlive())
        co_return;
    // On failure the card stays open with its reason and notes, and onLogged is not called.
    if (answer.failure) {
        end(answer.failure);
        co_return;
    }
    // answer.value is read only now that a failure is ruled out. The entry is built before the
    // hook runs, from the copies and the answer alone.
    const WizLogged logged{WizTyp::noAvailability, patient, unmetDetail(specialtyName, answer.value->asks)};
    // The hand-over may take the step, and this card with it, away at once.
    if (m_hooks.onLogged)
        m_hooks.onLogged(logged);
    // Checked a second time because the hook itself can delete the card. If it is still there,
    // end() releases the busy state.
    if (alive.ownerAlive())
        end(nullptr);
}

void UnmetCard::render()
{
    m_title->setText(titleText());
    m_sentence->setText(sentenceText());
    m_menu->setSelection(m_reason);
    m_warning->setVisible(offerWarning());
    // openCount is dereferenced only under this condition, which needs a known count above 0.
    if (offerWarning())
        m_warning->setTexts(QStringLiteral("Hay ") + QString::number(*m_context.openCount)
                + QStringLiteral(" cupos libres en este mes"),
            m_warning->detail());
    m_register->setText(busy() ? QStringLiteral("Registrando…") : QStringLiteral("Registrar demanda insatisfecha"));
    // The two button texts differ in width, so the layout is told to measure the button again.
    m_register->updateGeometry();
    m_register->setEnabled(canRegister());
}

} // namespace tarnel
