/*
 * Builds the closing views of the call wizard: the booked and the logged result, the typification
 * asked for before hanging up, and the panel for a call that has ended. The views that send
 * requests keep their state in plain members, and a render() brings the widgets in line, so a
 * change of state is followed by a render. Requests run as detached coroutines that set a busy
 * flag, wait, and touch the view again only after a KeyGuard has said it is still there. What
 * happens to the call or the wizard afterwards is left to the callbacks and signals.
 */
#include "wizard/wizardsteps.h"

#include "app/flowlayout.h"
#include "app/keyboard.h"
#include "app/pbxtheme.h"
#include "app/plaintext.h"
#include "app/themedlabel.h"
#include "app/wrappedlines.h"
#include "common/attempt.h"
#include "common/detach.h"
#include "common/keyedtask.h"
#include "common/networkerror.h"
#include "platform/errortext.h"
#include "platform/pbxclient.h"
#include "wizard/wizkit.h"
#include "wizard/wiztext.h"
#include "wizard/wiztyp.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QShowEvent>
#include <QStringList>
#include <QVBoxLayout>

#include <QCoroTimer>

namespace tarnel {

namespace {

QLabel *errorLine(QWidget *parent)
{
    auto *label = plainTextLabel(QString(), parent);
    label->setFont(PBXTheme::font(12));
    label->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->hide();
    return label;
}

void showError(QLabel *label, const QString &text)
{
    // An empty text hides the line, so clearing the stored error and rendering is enough to take
    // the message away.
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

// The column of the last steps: centred, 12 apart, 24 points above and below.
QVBoxLayout *centredColumn(QWidget *view)
{
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 24, 0, 24);
    layout->setSpacing(12);
    return layout;
}

// Gives back the label with its own type, so the call can stand inside addWidget() or an
// assignment.
template <typename Label> Label *centred(Label *label)
{
    label->setAlignment(Qt::AlignHCenter);
    // A word longer than the column (a name as the platform may send it) breaks rather than widen the step.
    if (auto *themed = qobject_cast<ThemedLabel *>(label))
        themed->setMaximumLines(kAllLines);
    else
        label->setWordWrap(true);
    return label;
}

// A block at most `width` wide in the middle of the column; it wraps its text at that width.
QHBoxLayout *centredBlock(QWidget *block, int width)
{
    block->setMaximumWidth(width);
    block->setSizePolicy(QSizePolicy::Expanding, block->sizePolicy().verticalPolicy());
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    // The weight of 100 against 1 on each side gives the block nearly the whole row until it
    // reaches its maximum; the rest then goes to the sides evenly. A block capped at 440 in a row
    // of 640 leaves 100 on each side.
    row->addWidget(block, 100);
    row->addStretch(1);
    return row;
}

} // namespace

// ---- DoneNotesView

DoneNotesView::DoneNotesView(PBXClient &pbx, QString typificationID, QString initial, QWidget *parent)
    : QWidget(parent)
    , m_pbx(pbx)
    , m_typificationID(std::move(typificationID))
    , m_saved(initial)
{
    setMaximumWidth(440);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_link = new WizLink(
        QStringLiteral("Agregar una observación"), PBXTheme::accent, [this] { open(); }, this);
    layout->addWidget(m_link, 0, Qt::AlignLeft);
    m_editor = new QWidget(this);
    auto *editor = new QVBoxLayout(m_editor);
    editor->setContentsMargins(0, 0, 0, 0);
    editor->setSpacing(6);
    m_errorLine = errorLine(m_editor);
    editor->addWidget(m_errorLine);
    m_field = new QLineEdit(initial);
    editor->addWidget(wizField(QStringLiteral("Observaciones (opcional)"), std::nullopt, m_field, m_editor));
    auto *row = new QHBoxLayout;
    m_status = new ThemedLabel(QString(), 11, QFont::Normal, PBXTheme::ok, m_editor);
    row->addWidget(m_status);
    row->addStretch(1);
    m_save = new WizButton(
        QStringLiteral("Guardar observación"), false, [this] { save(); }, m_editor);
    row->addWidget(m_save);
    editor->addLayout(row);
    layout->addWidget(m_editor);
    // textEdited reports typing but not setText(), which is why setNotes() renders for itself.
    connect(m_field, &QLineEdit::textEdited, this, [this] { render(); });
    connect(m_field, &QLineEdit::returnPressed, this, [this] { save(); });
    // An observation that already exists opens the editor at once; without one the link stands in
    // its place until it is tapped.
    m_open = !initial.isEmpty();
    render();
}

void DoneNotesView::open()
{
    m_open = true;
    render();
    m_field->setFocus(Qt::OtherFocusReason);
}

QString DoneNotesView::notes() const
{
    return m_field->text();
}

void DoneNotesView::setNotes(const QString &notes)
{
    m_field->setText(notes);
    render();
}

QString DoneNotesView::statusText() const
{
    // Compared without the outer blanks, so a trailing space does not count as a change. With
    // nothing saved there is no status, even though an empty field then matches.
    return trimmedBlanks(m_field->text()) == m_saved && !m_saved.isEmpty() ? QStringLiteral("Observación guardada")
                                                                           : QString();
}

bool DoneNotesView::canSave() const
{
    // An emptied field differs from a saved observation and can be saved too, which is how an
    // observation is cleared.
    return !m_busy && trimmedBlanks(m_field->text()) != m_saved;
}

void DoneNotesView::save()
{
    // Enter in the field comes here as well as the button, so the conditions are checked here and
    // not left to the disabled button.
    if (!m_open || !canSave())
        return;
    detach(runSave());
}

// Runs one save. The busy flag is set before the wait, so a second press finds canSave() false; a
// failure leaves m_saved as it was, so the text still counts as unsaved and can be sent again.
QCoro::Task<> DoneNotesView::runSave()
{
    m_busy = true;
    m_error.clear();
    render();
    const KeyGuard alive(this);
    const std::exception_ptr failure
        = (co_await attempt(m_pbx.wizTypifyNotes(m_typificationID, m_field->text()))).failure;
    // The guard is asked first, because no member may be touched once the view is gone. A
    // cancelled save ends here without a message.
    if (!alive.ownerAlive() || isCancelled(failure))
        co_return;
    if (failure)
        m_error = errorDescription(failure);
    else
        m_saved = trimmedBlanks(m_field->text());
    m_busy = false;
    render();
}

void DoneNotesView::render()
{
    m_link->setVisible(!m_open);
    m_editor->setVisible(m_open);
    showError(m_errorLine, m_error);
    m_status->setText(statusText());
    m_save->setText(m_busy ? QStringLiteral("Guardando…") : QStringLiteral("Guardar observación"));
    m_save->setEnabled(canSave());
    // The two titles differ in width, so the layout has to measure the button again.
    m_save->updateGeometry();
    const bool unsaved = m_open && trimmedBlanks(m_field->text()) != m_saved;
    // The signal goes out on a change alone, so rendering at each keystroke does not repeat it.
    // While the editor is closed nothing counts as unsaved.
    if (unsaved != m_unsaved) {
        m_unsaved = unsaved;
        Q_EMIT unsavedChanged(unsaved);
    }
}

// ---- DoneStepView

DoneStepView::DoneStepView(PBXClient &pbx, WizBooking booking, WizPatient patient, bool moved, bool inCall,
    QString typificationID, QString initialNotes, std::function<void()> onAnother, std::function<void()> onReset,
    QWidget *parent)
    : QWidget(parent)
    , m_pbx(pbx)
    , m_booking(std::move(booking))
    , m_patient(std::move(patient))
    , m_moved(moved)
    , m_inCall(inCall)
    , m_typificationID(std::move(typificationID))
    , m_initialNotes(std::move(initialNotes))
{
    auto *layout = centredColumn(this);
    layout->addWidget(new WizCheckMark(this), 0, Qt::AlignHCenter);
    layout->addWidget(new ThemedLabel(titleText(), 20, QFont::DemiBold, std::nullopt, this), 0, Qt::AlignHCenter);
    auto *summary = new QVBoxLayout;
    summary->setSpacing(3);
    summary->addWidget(centred(new ThemedLabel(m_patient.name(), 14, QFont::DemiBold, std::nullopt, this)));
    summary->addWidget(centred(new ThemedLabel(dateText(), 13, QFont::Normal, std::nullopt, this)));
    summary->addWidget(centred(new ThemedLabel(placeText(), 12, QFont::Normal, PBXTheme::muted, this)));
    layout->addLayout(summary);
    m_errorLine = errorLine(this);
    layout->addWidget(centred(m_errorLine));
    m_status = centred(new ThemedLabel(QString(), 12, QFont::Normal, PBXTheme::muted, this));
    layout->addLayout(centredBlock(m_status, 440));
    // The phone as drawn now: the send reports the number the agent saw on the button.
    m_send = new WizButton(
        QString(), false, [this] { sendConfirmation(); }, this);
    layout->addWidget(m_send, 0, Qt::AlignHCenter);
    // Stays empty until render() has a typification id to attach the observation to; the layout
    // holds its place between the send button and the next actions.
    m_notesSlot = new QVBoxLayout;
    m_notesSlot->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_notesSlot);
    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(0, 6, 0, 0);
    actions->addStretch(1);
    actions->addWidget(new WizButton(QStringLiteral("Otra cita para esta persona"), false, std::move(onAnother), this));
    m_finish = new WizButton(finishTitle(), true, std::move(onReset), this);
    actions->addWidget(m_finish);
    actions->addStretch(1);
    layout->addLayout(actions);
    render();
    // The step is already drawn by now with the general advice; the answer about the reminders
    // renders it again.
    detach(loadReminders());
}

void DoneStepView::setInCall(bool inCall)
{
    m_inCall = inCall;
    render();
}

void DoneStepView::setTypificationID(const QString &id)
{
    // A repeated id must leave the editor alone, since replacing it throws away what was typed.
    if (id == m_typificationID)
        return;
    m_typificationID = id;
    // The editor is bound to the id it was built with, so it is dropped, and render() builds
    // another if the new id is not empty. The deleted editor can no longer report its state, so
    // the step itself says that nothing is unsaved.
    delete m_notes;
    m_notes = nullptr;
    Q_EMIT unsavedChanged(false);
    render();
}

QString DoneStepView::titleText() const
{
    return m_moved ? QStringLiteral("Cita reprogramada") : QStringLiteral("Cita agendada");
}

QString DoneStepView::dateText() const
{
    return WizText::longDayISO(m_booking.startsAt) + QStringLiteral(", ") + WizText::time(m_booking.startsAt);
}

QString DoneStepView::placeText() const
{
    return m_booking.specialty + QStringLiteral(" · ") + m_booking.doctorName + QStringLiteral(" · ") + m_booking.site;
}

QString DoneStepView::statusText() const
{
    // The order decides what is read: a send made or restored here comes before the loaded
    // reminder, and that before the advice drawn from the patient's phone and consent.
    if (!m_sent.isEmpty())
        return m_sent;
    if (const WizReminder *reminder = confirmation()) {
        // The status is its own fallback: one that the table does not know is shown as it was
        // received.
        QString text
            = QStringLiteral("Confirmación por SMS: ") + WizText::reminder().value(reminder->status, reminder->status);
        if (reminder->status == QStringLiteral("pending"))
            text += QStringLiteral(" · en cola, sale ") + WizText::longDayISO(reminder->dueAt)
                + QStringLiteral(" a las ") + WizText::time(reminder->dueAt);
        return text + u'.';
    }
    if (m_patient.smsPhone().isEmpty())
        return QStringLiteral("Sin celular registrado: no se envían SMS. Confirma la fecha de viva voz.");
    if (m_patient.smsConsent)
        return QStringLiteral("Sin SMS programado todavía.");
    return QStringLiteral("El paciente no autorizó SMS: confirma la fecha de viva voz o envíalo si lo pide.");
}

// Points into m_reminders, so the result holds only until that list is replaced. It is null both
// before the load has answered and when there is no confirmation; of several, the first is taken.
const WizReminder *DoneStepView::confirmation() const
{
    if (!m_reminders)
        return nullptr;
    for (const WizReminder &reminder : *m_reminders) {
        if (reminder.kind == QStringLiteral("confirmation"))
            return &reminder;
    }
    return nullptr;
}

bool DoneStepView::sendShown() const
{
    // The consent does not matter; a send remembered for this booking (restoreSent) fills m_sent.
    return m_sent.isEmpty() && !m_patient.smsPhone().isEmpty();
}

void DoneStepView::restoreSent(const QString &sent)
{
    // An empty text means that no send is remembered, and the button stays as it is.
    if (sent.isEmpty() || sent == m_sent)
        return;
    m_sent = sent;
    render();
}

QString DoneStepView::sendTitle() const
{
    return m_sending ? QStringLiteral("Enviando…")
                     : QStringLiteral("Enviar SMS de confirmación al ") + WizText::local(m_patient.smsPhone());
}

bool DoneStepView::sendEnabled() const
{
    return sendShown() && !m_sending;
}

QString DoneStepView::finishTitle() const
{
    return m_inCall ? QStringLiteral("Terminar y colgar") : QStringLiteral("Terminar");
}

void DoneStepView::sendConfirmation()
{
    if (!sendEnabled())
        return;
    detach(send(m_patient.smsPhone()));
}

QCoro::Task<> DoneStepView::loadReminders()
{
    // The answer may come after the step has been taken away; the guard is made before the wait so
    // that this can be told afterwards.
    const KeyGuard alive(this);
    QList<WizReminder> reminders;
    try {
        reminders = co_await m_pbx.wizReminders(m_booking.id);
    } catch (...) {
        // The step reads as if the booking had no reminders.
    }
    if (!alive.ownerAlive())
        co_return;
    m_reminders = reminders;
    render();
}

// Runs one send with the button disabled meanwhile. Success fills m_sent, which hides the button
// and takes over the status line; failure sets the error instead, and the button comes back
// enabled. The phone is held by value for the text composed after the wait.
QCoro::Task<> DoneStepView::send(QString phone)
{
    m_sending = true;
    m_error.clear();
    render();
    const KeyGuard alive(this);
    std::exception_ptr failure;
    QList<WizReminder> reminders;
    try {
        reminders = co_await m_pbx.wizSendSMS(m_booking.id);
    } catch (...) {
        // Kept rather than handled here, so the guard is asked before any member is touched and a
        // cancellation is told apart from a real failure.
        failure = std::current_exception();
    }
    if (!alive.ownerAlive() || isCancelled(failure))
        co_return;
    if (failure) {
        m_error = errorDescription(failure);
    } else {
        m_reminders = reminders;
        m_sent = QStringLiteral("SMS en cola para el ") + WizText::local(phone)
            + QStringLiteral(": sale en menos de un minuto, entre 7:00 a. m. y 8:00 p. m.");
    }
    m_sending = false;
    render();
    // Emitted last, when the step already shows the result. The text handed out is what
    // restoreSent() can put back on a step for the same booking.
    if (!failure)
        Q_EMIT confirmationSent(m_sent);
}

void DoneStepView::render()
{
    showError(m_errorLine, m_error);
    m_status->setText(statusText());
    // The keys start on the send; while it works or once it has gone they wait on the observation (else on the step),
    // never on "Otra cita para esta persona" nor "Terminar y colgar", and the send takes them back if it fails.
    const auto keysHome = [this] {
        QWidget *waiting = m_notes ? static_cast<QWidget *>(m_notes) : this;
        setFocusHome(this, sendShown() && !m_sending ? m_send : waiting);
    };
    // Runs before the button is hidden or disabled, so the keys already have somewhere to go, and
    // again at the end, when the observation may just have been created.
    keysHome();
    // The sent button keeps its room: the rows below (the observation, the next actions) do not move under the
    // pointer.
    if (!sendShown() && m_send->isVisibleTo(this)) {
        // The condition asks for the button's own state, whether or not the step is on screen. A
        // button that was not shown before, as for a patient without an SMS phone, reserves no
        // room.
        QSizePolicy keepsRoom = m_send->sizePolicy();
        keepsRoom.setRetainSizeWhenHidden(true);
        m_send->setSizePolicy(keepsRoom);
    }
    m_send->setVisible(sendShown());
    m_send->setText(sendTitle());
    m_send->setEnabled(!m_sending);
    m_send->updateGeometry();
    m_finish->setText(finishTitle());
    m_finish->updateGeometry();
    // Built here rather than in the constructor because the id may arrive later through
    // setTypificationID(). Further renders find m_notes set and leave the typed text alone.
    if (!m_typificationID.isEmpty() && !m_notes) {
        m_notes = new DoneNotesView(m_pbx, m_typificationID, m_initialNotes, this);
        connect(m_notes, &DoneNotesView::unsavedChanged, this, &DoneStepView::unsavedChanged);
        m_notesSlot->addLayout(centredBlock(m_notes, 440));
        // Tab follows the order of creation, and the observation is created after the action
        // buttons; this puts it right after the send.
        setTabOrder(m_send, m_notes);
    }
    keysHome();
}

// ---- LoggedStepView

LoggedStepView::LoggedStepView(
    WizLogged logged, bool inCall, std::function<void()> onAnother, std::function<void()> onReset, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = centredColumn(this);
    layout->addWidget(new WizCheckMark(this), 0, Qt::AlignHCenter);
    layout->addWidget(new ThemedLabel(QStringLiteral("Llamada registrada"), 20, QFont::DemiBold, std::nullopt, this), 0,
        Qt::AlignHCenter);
    auto *summary = new QVBoxLayout;
    summary->setSpacing(3);
    // The summary grows with what is known: a call without a patient or a detail shows its
    // typification alone.
    if (logged.patient)
        m_lines << new ThemedLabel(logged.patient->name(), 14, QFont::DemiBold, std::nullopt, this);
    m_lines << new ThemedLabel(WizTyp::label(logged.typification), 13, QFont::Normal, PBXTheme::muted, this);
    if (logged.detail)
        m_lines << new ThemedLabel(*logged.detail, 12, QFont::Normal, PBXTheme::muted, this);
    for (QLabel *label : std::as_const(m_lines))
        summary->addWidget(centred(label));
    layout->addLayout(summary);
    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(0, 6, 0, 0);
    actions->addStretch(1);
    // Another request needs a person to make it for. Without a patient m_another stays null, and
    // the code that uses it has to allow for that.
    if (logged.patient) {
        m_another = new WizButton(QStringLiteral("Otra solicitud de esta persona"), false, std::move(onAnother), this);
        actions->addWidget(m_another);
    }
    // Starts without a title; setInCall() at the end of the constructor gives it one, so the
    // wording is decided in one place.
    m_finish = new WizButton(QString(), true, std::move(onReset), this);
    actions->addWidget(m_finish);
    actions->addStretch(1);
    layout->addLayout(actions);
    // The keys come to the step, never to "Terminar y colgar" on their own: a second press of the key that
    // registered the call must not hang up on the caller.
    setFocusHome(this, m_another ? m_another : this);
    setInCall(inCall);
}

void LoggedStepView::setInCall(bool inCall)
{
    m_finish->setText(inCall ? QStringLiteral("Terminar y colgar") : QStringLiteral("Terminar"));
    m_finish->updateGeometry();
}

QStringList LoggedStepView::summary() const
{
    QStringList lines;
    for (const QLabel *label : m_lines)
        lines << label->text();
    return lines;
}

QStringList LoggedStepView::buttonTitles() const
{
    QStringList titles;
    // Listed in the order they stand on screen, the optional button first.
    if (m_another)
        titles << static_cast<WizButton *>(m_another)->text();
    titles << m_finish->text();
    return titles;
}

// ---- HangupGateView

QList<QString> HangupGateView::offeredKinds()
{
    // The kinds that can be registered without a wizard step. Appointments and unmet demand are
    // left out, and the gate's hint sends the agent back to the wizard for those.
    return {QStringLiteral("cancellation"), QStringLiteral("scheduled_info"), QStringLiteral("general_info"),
        QStringLiteral("dropped_call"), QStringLiteral("system_failure")};
}

HangupGateView::HangupGateView(WizDraft draft, Registration onRegister, std::function<void()> onBack, QWidget *parent)
    : QWidget(parent)
    , m_onRegister(std::move(onRegister))
    , m_onBack(std::move(onBack))
{
    const QList<QString> kinds = offeredKinds();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(new ThemedLabel(
        QStringLiteral("Tipifica la llamada antes de colgar"), 15, QFont::DemiBold, PBXTheme::ink, this));
    auto *hint = new ThemedLabel(
        QStringLiteral("¿Cita o demanda insatisfecha? Vuelve a la llamada y regístrala en el asistente."), 12,
        QFont::Normal, PBXTheme::muted, this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    m_errorLine = errorLine(this);
    layout->addWidget(m_errorLine);
    // A draft kind that is not offered here is dropped, so the agent starts with nothing chosen
    // and has to pick one before registering.
    m_picker = new KindPicker(kinds.contains(draft.typification) ? draft.typification : QString(), kinds, this);
    layout->addWidget(m_picker);
    m_notes = new QLineEdit(draft.notes);
    layout->addWidget(wizField(QStringLiteral("Observaciones (opcional)"), std::nullopt, m_notes, this));
    auto *row = new QHBoxLayout;
    m_register = new WizButton(
        QStringLiteral("Registrar y colgar"), true, [this] { registerCall(); }, this);
    row->addWidget(m_register);
    m_back = new WizButton(
        QStringLiteral("Volver a la llamada"), false, [this] { back(); }, this);
    row->addWidget(m_back);
    row->addStretch(1);
    layout->addLayout(row);
    connect(m_notes, &QLineEdit::returnPressed, this, [this] { registerCall(); });
    connect(m_notes, &QLineEdit::textChanged, this, &HangupGateView::typed);
    connect(m_picker, &KindPicker::valueChanged, this, &HangupGateView::typed);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    setAccessibleName(QStringLiteral("Tipifica la llamada antes de colgar"));
    holdKeys(this);
    render();
}

QString HangupGateView::chosenKind() const
{
    return m_picker->value();
}

void HangupGateView::setChosenKind(const QString &key)
{
    m_picker->setValue(key);
    Q_EMIT typed();
}

QString HangupGateView::notes() const
{
    return m_notes->text();
}

void HangupGateView::setNotes(const QString &notes)
{
    m_notes->setText(notes);
}

void HangupGateView::registerCall()
{
    if (m_busy)
        return;
    // Nothing is sent without a kind. The busy flag has not been set yet, so the gate stays usable
    // under the message.
    if (chosenKind().isEmpty()) {
        m_error = QStringLiteral("Elige la tipificación antes de colgar.");
        render();
        return;
    }
    detach(runRegistration(chosenKind(), m_notes->text()));
}

void HangupGateView::back()
{
    // While a registration is in flight the way back is closed, for Escape as well as for the
    // button.
    if (m_busy)
        return;
    if (m_onBack)
        m_onBack();
}

// The code and the notes are taken by value: the coroutine outlives the call that started it, and
// references to the caller's temporaries would not last through the wait.
QCoro::Task<> HangupGateView::runRegistration(QString code, QString notes)
{
    m_busy = true;
    m_error.clear();
    render();
    const KeyGuard alive(this);
    const std::exception_ptr failure = (co_await attempt(m_onRegister(code, notes))).failure;
    // On success the gate closes with the call; the card stays busy until it goes.
    if (!alive.ownerAlive() || !failure || isCancelled(failure))
        co_return;
    // Only a real failure gets this far. The gate is freed with the kind and the notes as they
    // were, so the agent can try again or return to the call.
    m_error = errorDescription(failure);
    m_busy = false;
    render();
}

void HangupGateView::render()
{
    showError(m_errorLine, m_error);
    m_register->setText(m_busy ? QStringLiteral("Registrando…") : QStringLiteral("Registrar y colgar"));
    m_register->updateGeometry();
    m_register->setEnabled(!m_busy);
    m_back->setEnabled(!m_busy);
}

void HangupGateView::paintEvent(QPaintEvent *)
{
    paintPanel(this, PBXTheme::accentBG, 12, PBXTheme::accent.resolve(0.4));
}

void HangupGateView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    focusFirstStopWhenShown(this);
}

void HangupGateView::keyPressEvent(QKeyEvent *event)
{
    // Escape goes back to the call, as "Volver a la llamada" does; it never hangs up.
    if (event->key() == Qt::Key_Escape) {
        back();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- EndedPanelView

namespace {

WizMenu::Options endedOptions()
{
    WizMenu::Options options;
    // Keeps the order of the full list and leaves out the kind for missing availability.
    for (const auto &[code, label] : WizTyp::all()) {
        if (code != WizTyp::noAvailability)
            options.append({code, label});
    }
    return options;
}

// The default tick of the countdown. The loop reaches it through m_sleep, so it is not tied to
// this wait.
QCoro::Task<> sleepOneSecond()
{
    co_await QCoro::sleepFor(std::chrono::seconds(1));
}

} // namespace

EndedPanelView::EndedPanelView(EndedCall ended, bool resolved, bool booked, Registration onRegister,
    std::function<void()> onClear, std::function<void()> onKeep, QWidget *parent)
    : QWidget(parent)
    , m_ended(std::move(ended))
    , m_resolved(resolved)
    , m_booked(booked)
    , m_onRegister(std::move(onRegister))
    , m_onClear(std::move(onClear))
    , m_onKeep(std::move(onKeep))
    , m_sleep(sleepOneSecond)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    auto *header = new QHBoxLayout;
    auto *title = new ThemedLabel(QString(), 14, QFont::DemiBold, std::nullopt, this);
    // Beside the dial pad the title takes a second line, so the countdown always shows whole.
    title->setMaximumLines(2);
    // This policy replaces the label's own, so height-for-width is stated again; through it the
    // layout learns that a narrower title needs more height.
    QSizePolicy wide(QSizePolicy::Expanding, QSizePolicy::Preferred);
    wide.setHeightForWidth(true);
    title->setSizePolicy(wide);
    m_title = title;
    header->addWidget(m_title, 1);
    m_countdown = new ThemedLabel(QString(), 12, QFont::Normal, PBXTheme::muted, this);
    m_countdown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_countdown->setSteadyDigits(true);
    header->addWidget(m_countdown, 0, Qt::AlignVCenter);
    layout->addLayout(header);
    m_holdLine = new ThemedLabel(QString(), 12, QFont::Normal, PBXTheme::muted, this);
    m_holdLine->setWordWrap(true);
    layout->addWidget(m_holdLine);
    m_errorLine = errorLine(this);
    layout->addWidget(m_errorLine);
    // Beside the dial pad the notes go under the menu rather than squeeze both.
    auto *record = new FitRow(12, 220, this);
    m_record = record;
    m_menu = new WizMenu(QStringLiteral("Tipificación"), endedOptions(), WizTyp::dropped, m_record);
    record->addWidget(m_menu);
    m_notes = new QLineEdit;
    record->addWidget(wizField(QStringLiteral("Observaciones (opcional)"), std::nullopt, m_notes, m_record));
    layout->addWidget(m_record);
    // The buttons go on to a second line rather than out of the panel.
    auto *buttons = new FlowLayout(8);
    // This button and the next register the call in the same way and differ in the callback that
    // follows: clear the panel or keep the patient. The third registers nothing and is for a call
    // already resolved.
    m_primary = new WizButton(
        QString(), true, [this] { registerCall(false); }, this);
    m_keep = new WizButton(
        QStringLiteral("Seguir con este paciente"), false, [this] { registerCall(true); }, this);
    m_clear = new WizButton(
        QStringLiteral("Nueva llamada"), true,
        [this] {
            if (m_onClear)
                m_onClear();
        },
        this);
    buttons->addWidget(m_primary);
    buttons->addWidget(m_keep);
    buttons->addWidget(m_clear);
    layout->addLayout(buttons);
    connect(m_notes, &QLineEdit::returnPressed, this, [this] { registerCall(false); });
    connect(m_notes, &QLineEdit::textChanged, this, &EndedPanelView::reportUnsaved);
    connect(m_menu, &WizMenu::selectionChanged, this, &EndedPanelView::reportUnsaved);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    // Ten seconds when nothing is left to register, thirty when the agent still has a typification
    // to choose.
    m_left = m_resolved ? 10 : 30;
    render();
}

void EndedPanelView::setResolved(bool resolved, bool booked)
{
    // A registration thought done and then refused leaves the agent the whole time to choose, not what
    // was left of the short one.
    if (m_resolved && !resolved)
        m_left = 30;
    m_resolved = resolved;
    m_booked = booked;
    render();
    // unsaved() depends on m_resolved, so its answer can change here without any typing.
    reportUnsaved();
}

bool EndedPanelView::unsaved() const
{
    // The menu starts at the dropped kind and the notes start empty, so anything else is the
    // agent's work. Once the call is resolved the record is no longer asked for and does not
    // count.
    return !m_resolved && (m_menu->selection() != WizTyp::dropped || !m_notes->text().isEmpty());
}

void EndedPanelView::reportUnsaved()
{
    if (unsaved() == m_unsaved)
        return;
    // Past the check above the stored flag is known to differ from the fresh answer, so flipping
    // it makes them agree.
    m_unsaved = !m_unsaved;
    Q_EMIT unsavedChanged(m_unsaved);
}

QString EndedPanelView::titleText() const
{
    // A call that booked did not end without one, also while the booking's record is still to be registered.
    if (m_booked)
        return QStringLiteral("Llamada terminada · cita agendada");
    return m_resolved ? QStringLiteral("Llamada terminada · ya registrada")
                      : QStringLiteral("La llamada terminó sin cita");
}

bool EndedPanelView::held() const
{
    // Without an m_hold callback the countdown is not held. During a registration the busy flag
    // does the pausing, so the hold line stays away then, as it does at zero.
    return !m_busy && m_left > 0 && m_hold && m_hold();
}

QString EndedPanelView::holdText() const
{
    return held() ? QStringLiteral("En pausa mientras el asistente tenga datos sin enviar.") : QString();
}

QString EndedPanelView::countdownText() const
{
    // Padded to two digits and kept from going below zero: 7 reads 0:07. The fixed minute relies
    // on the starts of 10 and 30 being under sixty.
    return QStringLiteral("El panel se limpia en 0:") + QString::number(std::max(m_left, 0)).rightJustified(2, u'0');
}

QString EndedPanelView::typification() const
{
    return m_menu->selection();
}

void EndedPanelView::setTypification(const QString &code)
{
    m_menu->choose(code);
}

void EndedPanelView::setNotes(const QString &notes)
{
    m_notes->setText(notes);
}

QString EndedPanelView::notes() const
{
    return m_notes->text();
}

void EndedPanelView::registerCall(bool keep)
{
    // Enter in the notes and both register buttons come through here; a registration in flight or
    // already done stops a second one.
    if (m_busy || m_resolved)
        return;
    detach(runRegistration(keep));
}

void EndedPanelView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when a minimised window is restored. They
    // leave the countdown running, and hideEvent() ignores them likewise.
    if (event->spontaneous())
        return;
    // Each time the panel comes into view its countdown starts over.
    m_left = m_resolved ? 10 : 30;
    render();
    detach(countdown());
}

void EndedPanelView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A countdown keeps the run number it started with, so raising it ends that run at its next
    // check. Otherwise hiding and showing the panel could leave two runs taking seconds off the
    // same m_left.
    if (!event->spontaneous())
        ++m_countdownRun;
}

QCoro::Task<> EndedPanelView::countdown()
{
    const KeyGuard run(this, [this] { return m_countdownRun; });
    // A copy in the coroutine's own frame, which lasts through the wait even if the panel does
    // not.
    const Sleep sleep = m_sleep;
    while (run.current() && m_left > 0) {
        co_await sleep();
        // Asked before any member is read: the panel may have been hidden or destroyed during that
        // second.
        if (!run.current())
            co_return;
        // A registration in flight holds the countdown, and so does typed work that clearing would throw away.
        const bool counting = !m_busy && !held();
        // Paused seconds are not made up for: with 12 left and a hold of five ticks, the count
        // goes on from 12.
        if (counting)
            --m_left;
        // The hold line may have to appear or go while the number stands still, so a change of its
        // text also calls for a render.
        if (counting || m_holdLine->text() != holdText())
            render();
    }
    if (!run.current() || m_left > 0)
        co_return;
    // A resolved call has nothing left to send, so the panel is just cleared. Otherwise zero
    // registers what the menu and the notes hold, as "Registrar y limpiar" does.
    if (m_resolved) {
        if (m_onClear)
            m_onClear();
        co_return;
    }
    detach(runRegistration(false));
}

// Registers the menu's kind with the notes, for the buttons and for a countdown that ran out.
// `keep` chooses the callback called after success.
QCoro::Task<> EndedPanelView::runRegistration(bool keep)
{
    m_busy = true;
    m_error.clear();
    render();
    const KeyGuard alive(this);
    const std::exception_ptr failure = (co_await attempt(m_onRegister(m_menu->selection(), m_notes->text()))).failure;
    if (!alive.ownerAlive() || isCancelled(failure))
        co_return;
    if (failure) {
        m_error = errorDescription(failure);
        // Frees the panel for another try. A countdown still running takes up again where the
        // registration stopped it; one that has reached zero has ended, and the panel waits for
        // the agent.
        m_busy = false;
        render();
        co_return;
    }
    // The panel stays busy: either callback takes it away.
    if (keep) {
        if (m_onKeep)
            m_onKeep();
    } else if (m_onClear) {
        m_onClear();
    }
}

void EndedPanelView::render()
{
    m_title->setText(titleText());
    setAccessibleName(titleText());
    m_countdown->setText(countdownText());
    const QString hold = holdText();
    m_holdLine->setText(hold);
    m_holdLine->setVisible(!hold.isEmpty());
    showError(m_errorLine, m_error);
    // m_resolved swaps two sets: the record with its two register buttons, or "Nueva llamada"
    // alone.
    m_record->setVisible(!m_resolved);
    m_primary->setVisible(!m_resolved);
    m_keep->setVisible(!m_resolved);
    m_clear->setVisible(m_resolved);
    m_primary->setText(m_busy ? QStringLiteral("Registrando…") : QStringLiteral("Registrar y limpiar"));
    m_primary->updateGeometry();
    m_primary->setEnabled(!m_busy);
    m_keep->setEnabled(!m_busy);
}

void EndedPanelView::paintEvent(QPaintEvent *)
{
    paintPanel(this, PBXTheme::soft, 12);
}

} // namespace tarnel
