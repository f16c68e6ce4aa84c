#include "wizard/appointmentcallwizard.h"

#include "app/keyboard.h"
#include "app/pbxtheme.h"
#include "app/picturetransition.h"
#include "app/plaintext.h"
#include "app/themedlabel.h"
#include "common/detach.h"
#include "models/colombiatime.h"
#include "phone/phonemodel.h"
#include "platform/pbxclient.h"
#include "wizard/callwizardstate.h"
#include "wizard/wizardframe.h"
#include "wizard/wizardsteps.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace tarnel {

namespace {

using Step = CallWizardState::Step;

} // namespace

AppointmentCallWizard::AppointmentCallWizard(PhoneModel &phone, PBXClient &pbx, bool wide, QWidget *parent)
    : QWidget(parent)
    , m_phone(phone)
    , m_pbx(pbx)
    , m_state(&CallWizardState::of(phone))
    , m_wide(wide)
    , m_scroll(new QScrollArea(this))
    , m_content(new QWidget)
    , m_column(new QVBoxLayout(m_content))
    , m_header(new WizardHeader([this](int index) { m_state->selectTab(index); }, m_content))
    , m_error(plainTextLabel(QString(), m_content))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    m_scroll->setFrameShape(QFrame::NoFrame);
    scrollByItsControls(m_scroll);
    m_scroll->setWidgetResizable(true);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(m_content);
    m_content->setAutoFillBackground(false);

    m_column->setSpacing(16);
    m_column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_column->addWidget(m_header);
    m_error->setFont(PBXTheme::font(13));
    m_error->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_column->addWidget(m_error);
    m_column->addStretch(1);
    // The header, the panels above the step and the step take their Tab turns as they read.
    setReadingOrder(this);

    m_refresh.follow(m_state->anyChange(), &ChangeNotifier::changed);
    // A state dropped with its session takes its regions along: nothing is left to call into it.
    connect(m_state, &QObject::destroyed, this, [this] {
        delete m_gate;
        delete m_ended;
        delete m_strip.data();
        delete m_stepView;
    });
    m_refresh.follow(m_phone.anyChange(), &ChangeNotifier::changed);
    m_refresh.follow(m_pbx.anyChange(), &ChangeNotifier::changed);
    // The agenda of this month and the next is on its way before the slot step asks for it.
    detach(m_pbx.prefetchAgenda(false));
    setWide(wide);
    refresh();
}

void AppointmentCallWizard::setWide(bool wide)
{
    m_wide = wide;
    const int margin = wide ? 28 : 24;
    m_column->setContentsMargins(margin, margin, margin, margin);
    m_content->setMaximumWidth(wide ? 1100 : 760);
    m_scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The step takes the layout at the next redraw.
    m_refresh.request();
}

CallWizardState *AppointmentCallWizard::state() const
{
    return m_state;
}

QString AppointmentCallWizard::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

void AppointmentCallWizard::refresh()
{
    if (!m_state)
        return;
    // Where the keys are before the step changes: a motion hides the old step, and Qt sends them on meanwhile.
    m_keysInWizard = holdsKeys(this);
    if (!m_stepView || stepIdentity() == m_stepIdentity) {
        refreshAll();
        return;
    }
    // A step change moves with the standard motion, a restart of the attention with its own spring.
    const bool restart = m_state->resetToken->toString() != m_resetShown;
    const MotionTiming timing = restart ? MotionTiming::spring(0.38, 0.86) : standardMotion;
    PictureTransition::run(m_content, PictureTransition::Kind::fade, timing, [this] { refreshAll(); });
}

void AppointmentCallWizard::refreshAll()
{
    if (!m_state)
        return;
    m_resetShown = m_state->resetToken->toString();
    refreshHeader();
    refreshGate();
    refreshEnded();
    m_error->setText(m_state->error.get());
    m_error->setVisible(!m_state->error->isEmpty());
    refreshStrip();
    refreshStep();
}

void AppointmentCallWizard::refreshHeader()
{
    m_header->setCurrent(m_state->headerIndex(), m_state->step.get() == Step::logged);
}

void AppointmentCallWizard::refreshGate()
{
    const bool shown = m_state->gateShown();
    if (shown == !m_gate.isNull())
        return;
    if (!shown) {
        const bool keysInGate = m_gate && holdsKeys(m_gate);
        delete m_gate;
        // The keys go back to where they were when the gate opened, else to the step.
        QWidget *back = m_keysBeforeGate && m_keysBeforeGate->isVisible() ? m_keysBeforeGate.data() : m_stepView.data();
        if (keysInGate && back)
            focusFirstStopWhenShown(back);
        return;
    }
    // The gate takes the keys when it opens; they go back to where they were when it closes.
    QWidget *focused = window()->focusWidget();
    m_keysBeforeGate = focused && focused->window() == window() ? focused : nullptr;
    CallWizardState *state = m_state;
    m_gate = new HangupGateView(
        state->draftKind.get(),
        [state](QString code, QString notes) { return state->registerAndHangup(std::move(code), std::move(notes)); },
        [state] { state->gateBack(); }, m_content);
    auto *gate = static_cast<HangupGateView *>(m_gate.data());
    const auto keep = [state, gate] { state->gateTyped(WizDraft{gate->chosenKind(), gate->notes()}); };
    connect(gate, &HangupGateView::typed, state, keep);
    keep();
    m_column->insertWidget(m_column->indexOf(m_header) + 1, m_gate);
}

void AppointmentCallWizard::refreshEnded()
{
    const std::optional<EndedCall> ended = m_state->endedCall();
    const bool shown = !m_phone.inCall() && ended.has_value();
    // Keyed by the call: a change of its record updates the panel without restarting its countdown.
    const QString identity = shown ? ended->callID : QString();
    if (identity == m_endedIdentity && shown == !m_ended.isNull()) {
        if (auto *panel = qobject_cast<EndedPanelView *>(m_ended.data())) {
            panel->setResolved(m_state->endedResolved(), m_state->endedBooked());
            // A booking cancelled after the caller hung up: the panel starts again from that cancellation, unless
            // the agent chose something there already.
            if (const QString start = m_state->endedStart(); start != m_endedStart) {
                m_endedStart = start;
                if (!start.isEmpty() && !panel->unsaved())
                    panel->setTypification(start);
            }
        }
        return;
    }
    delete m_ended;
    m_endedIdentity = identity;
    if (!shown)
        return;
    CallWizardState *state = m_state;
    const EndedCall call = *ended;
    m_ended = new EndedPanelView(
        call, state->endedResolved(), state->endedBooked(),
        [state, call](
            QString code, QString notes) { return state->registerEnded(call, std::move(code), std::move(notes)); },
        [state, call] { state->clearEnded(call); }, [state, call] { state->keepEnded(call); }, m_content);
    auto *panel = static_cast<EndedPanelView *>(m_ended.data());
    // A call that booked starts from its booking's typification, should that one be refused; one that cancelled a
    // booking, from that cancellation.
    m_endedStart = state->endedStart();
    if (!m_endedStart.isEmpty())
        panel->setTypification(m_endedStart);
    // The panel clears the attention only once what the steps hold typed or chosen is sent (or dropped by the
    // agent), and never while the agent works on a chosen patient.
    panel->setHold([this] { return (m_state && m_state->patientInProgress()) || stepHoldsWork(); });
    // A choice or notes not yet registered count as unsaved work of the window (quit and sign-out ask first).
    connect(panel, &EndedPanelView::unsavedChanged, this,
        [this, panel](bool unsaved) { m_phone.setUnsavedWork(panel, unsaved); });
    // What the agent chose and typed at the gate before the caller hung up is what the panel registers;
    // "Llamada caída" stays only when nothing was chosen there.
    if (const std::optional<WizDraft> typed = state->gateChoice(call.callID); typed && !state->endedResolved()) {
        if (!typed->typification.isEmpty())
            panel->setTypification(typed->typification);
        panel->setNotes(typed->notes);
    }
    const int after = m_gate ? m_column->indexOf(m_gate) : m_column->indexOf(m_header);
    m_column->insertWidget(after + 1, m_ended);
    // The panel comes in at the top of a column the agent may have scrolled down during the call: its countdown
    // must be seen, so the column goes back to its top.
    m_scroll->verticalScrollBar()->setValue(0);
}

void AppointmentCallWizard::refreshStrip()
{
    const auto &patient = m_state->patient.get();
    const Step step = m_state->step.get();
    const bool shown = patient && (step == Step::slot || step == Step::done);
    if (!shown) {
        delete m_strip.data();
        return;
    }
    if (!m_strip) {
        CallWizardState *state = m_state;
        m_strip = new CallerStrip([state] { state->editPatient(); }, m_content);
        m_column->insertWidget(m_column->indexOf(m_error) + 1, m_strip);
    }
    m_strip->setPatient(*patient, m_state->bookings.get());
}

QString AppointmentCallWizard::stepIdentity() const
{
    const CallWizardState &s = *m_state;
    switch (s.step.get()) {
    case Step::patient:
        return QStringLiteral("patient|") + s.resetToken->toString();
    case Step::slot:
        return QStringLiteral("slot|") + (s.moving->has_value() ? s.moving.get()->id : QStringLiteral("new"));
    case Step::done:
        // The typification id and the call's end reach the shown step as updates.
        return QStringLiteral("done|") + s.resetToken->toString();
    case Step::logged:
        return QStringLiteral("logged|") + s.resetToken->toString();
    }
    return QString();
}

void AppointmentCallWizard::refreshStep()
{
    const QString identity = stepIdentity();
    if (identity == m_stepIdentity && m_stepView) {
        if (auto *done = qobject_cast<DoneStepView *>(m_stepView.data())) {
            done->setTypificationID(m_state->typificationID.get());
            done->setInCall(m_phone.inCall());
        } else if (auto *patient = qobject_cast<PatientStepView *>(m_stepView.data())) {
            const std::optional<IVRChoice> ivr = m_state->ivr();
            patient->setCallPhone(m_state->callPhone());
            patient->setIdentification(ivr ? ivr->identification : QString());
            patient->setReason(ivr ? ivr->reason : QString());
        } else if (auto *slot = qobject_cast<SlotStepView *>(m_stepView.data())) {
            if (m_state->patient->has_value())
                slot->setInputs(slotInputs());
        } else if (auto *logged = qobject_cast<LoggedStepView *>(m_stepView.data())) {
            logged->setInCall(m_phone.inCall());
        }
        return;
    }
    delete m_stepView;
    m_stepIdentity = identity;
    m_stepView = makeStep();
    if (m_stepView) {
        m_column->insertWidget(m_column->count() - 1, m_stepView);
        // A button of the step that goes busy (registering, booking) or away keeps the keys on its step, not on
        // the in-call bar after it, where a Space would mute or hold the caller.
        holdKeys(m_stepView);
    }
    // The agent working in the wizard goes on in the new step, not wherever the old one's going left the keys.
    if (m_stepView && m_keysInWizard)
        focusFirstStopWhenShown(m_stepView);
    // What the agent types in a step and has not registered or saved counts as unsaved work of the window
    // (quit and sign-out ask first); the report ends with the step.
    QWidget *step = m_stepView;
    const auto report = [this, step](bool unsaved) { m_phone.setUnsavedWork(step, unsaved); };
    if (auto *patient = qobject_cast<PatientStepView *>(step))
        connect(patient, &PatientStepView::unsavedChanged, this, report);
    else if (auto *done = qobject_cast<DoneStepView *>(step))
        connect(done, &DoneStepView::unsavedChanged, this, report);
}

bool AppointmentCallWizard::stepHoldsWork() const
{
    if (auto *done = qobject_cast<DoneStepView *>(m_stepView.data()))
        return done->notesView() && done->notesView()->unsaved();
    if (auto *patient = qobject_cast<PatientStepView *>(m_stepView.data()))
        return patient->holdsWork();
    if (auto *slot = qobject_cast<SlotStepView *>(m_stepView.data()))
        return slot->holdsWork();
    return false;
}

SlotStepView::Inputs AppointmentCallWizard::slotInputs() const
{
    const CallWizardState *s = m_state;
    // The records the step sends belong to the attention's call, also once the caller has hung up.
    const WizCallRef call = s->recordCall();
    return SlotStepView::Inputs{m_wide, *s->patient.get(), s->bookings.get(), s->moving.get(), call.phone, call.id,
        s->preferredSpecialty(), s->requestNotes.get(), ColombiaTime::day(QDateTime::currentDateTimeUtc())};
}

QWidget *AppointmentCallWizard::makeStep()
{
    CallWizardState *s = m_state;
    switch (s->step.get()) {
    case Step::patient: {
        std::optional<std::pair<WizPatient, QList<WizBooking>>> initial;
        if (s->patient->has_value())
            initial = std::make_pair(*s->patient.get(), s->bookings.get());
        const std::optional<IVRChoice> ivr = s->ivr();
        PatientStepView::Callbacks callbacks{
            [s](const WizPatient &p, const QList<WizBooking> &b, const QString &notes) {
                s->patientReady(p, b, notes);
            },
            [s](const WizPatient &p, const QList<WizBooking> &b, const WizBooking &m, const QString &code) {
                s->patientReschedule(p, b, m, code);
            },
            [s](const WizLogged &record) { s->patientLogged(record); },
            [s](const WizDraft &draft) { s->patientDraft(draft); },
            [s](const std::optional<WizPatient> &shown) { s->patientShown(shown); },
            [s](const WizBooking &cancelled) { s->patientCancelled(cancelled); },
            [s] { return s->recordCall(); },
        };
        return new PatientStepView(m_pbx, s->callPhone(), s->linkedCallID(), ivr ? ivr->identification : QString(),
            ivr ? ivr->reason : QString(), initial, std::move(callbacks), m_content);
    }
    case Step::slot: {
        if (!s->patient->has_value())
            return nullptr;
        // A booking's answer may come after the step, or the attention, has gone.
        const QPointer<CallWizardState> state(s);
        SlotStepView::Callbacks callbacks{
            [state] {
                if (state)
                    state->slotBack();
            },
            [state](const WizBooking &made) {
                if (state)
                    state->slotBooked(made);
            },
            [state](const WizLogged &record) {
                if (state)
                    state->slotLogged(record);
            },
        };
        return new SlotStepView(m_pbx, slotInputs(), std::move(callbacks), m_content);
    }
    case Step::done: {
        if (!s->booking->has_value() || !s->patient->has_value())
            return nullptr;
        const QString bookingID = s->booking.get()->id;
        auto *done = new DoneStepView(
            m_pbx, *s->booking.get(), *s->patient.get(), s->moving->has_value(), m_phone.inCall(),
            s->typificationID.get(), s->requestNotes.get(), [s] { s->doneAnother(); }, [s] { s->finish(); }, m_content);
        done->restoreSent(s->confirmationSent(bookingID));
        const QPointer<CallWizardState> state(s);
        connect(done, &DoneStepView::confirmationSent, this, [state, bookingID](const QString &sent) {
            if (state)
                state->setConfirmationSent(bookingID, sent);
        });
        return done;
    }
    case Step::logged:
        if (!s->logged->has_value())
            return nullptr;
        return new LoggedStepView(
            *s->logged.get(), m_phone.inCall(), [s] { s->loggedAnother(); }, [s] { s->finish(); }, m_content);
    }
    return nullptr;
}

} // namespace tarnel
