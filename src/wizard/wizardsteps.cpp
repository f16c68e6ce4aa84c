#include "wizard/wizardsteps.h"

#include "app/pbxtheme.h"
#include "app/themedlabel.h"
#include "common/keyedtask.h"
#include "common/networkerror.h"
#include "platform/errortext.h"
#include "wizard/wiztext.h"
#include "wizard/wiztyp.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QVBoxLayout>

namespace tarnel {

namespace {

void detach(QCoro::Task<> task)
{
    Q_UNUSED(task);
}

QVBoxLayout *column(QWidget *view)
{
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    return layout;
}

ThemedLabel *title(const QString &text, QWidget *parent)
{
    return new ThemedLabel(text, 16, QFont::DemiBold, PBXTheme::ink, parent);
}

ThemedLabel *line(const QString &text, QWidget *parent)
{
    auto *label = new ThemedLabel(text, 13, QFont::Normal, PBXTheme::muted, parent);
    label->setWordWrap(true);
    return label;
}

QPushButton *button(const QString &text, QWidget *parent, std::function<void()> action)
{
    auto *b = new QPushButton(text, parent);
    b->setFont(PBXTheme::font(13, QFont::Medium));
    QObject::connect(b, &QPushButton::clicked, parent, [action = std::move(action)] {
        if (action)
            action();
    });
    return b;
}

QLabel *errorLine(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(PBXTheme::font(13));
    label->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->hide();
    return label;
}

QComboBox *kindMenu(const QList<QString> &keys, const QString &selected, QWidget *parent)
{
    auto *menu = new QComboBox(parent);
    for (const QString &key : keys)
        menu->addItem(WizTyp::label(key), key);
    const int index = menu->findData(selected);
    if (index >= 0)
        menu->setCurrentIndex(index);
    return menu;
}

void showError(QLabel *label, const QString &text)
{
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

} // namespace

// ---- PatientStepView

PatientStepView::PatientStepView(PBXClient &, QString callPhone, QString callId, QString identification, QString reason,
    std::optional<std::pair<WizPatient, QList<WizBooking>>> initial, Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
    , m_callPhone(std::move(callPhone))
    , m_callId(std::move(callId))
    , m_identification(std::move(identification))
    , m_reason(std::move(reason))
    , m_initial(std::move(initial))
    , m_callbacks(std::move(callbacks))
{
    auto *layout = column(this);
    layout->addWidget(title(QStringLiteral("Paciente"), this));
    if (m_initial)
        layout->addWidget(line(m_initial->first.name(), this));
    if (!m_callPhone.isEmpty())
        layout->addWidget(line(WizText::local(m_callPhone), this));
    if (!m_identification.isEmpty())
        layout->addWidget(line(m_identification, this));
    if (!m_reason.isEmpty())
        layout->addWidget(line(m_reason, this));
}

// ---- SlotStepView

SlotStepView::SlotStepView(PBXClient &, Inputs inputs, Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
    , m_callbacks(std::move(callbacks))
{
    auto *layout = column(this);
    layout->addWidget(button(QStringLiteral("\u2039 Paciente"), this, m_callbacks.onBack), 0, Qt::AlignLeft);
    layout->addWidget(title(m_inputs.moving ? QStringLiteral("Reprogramar cita") : QStringLiteral("Cita"), this));
    layout->addWidget(line(m_inputs.patient.name(), this));
}

// ---- DoneStepView

DoneStepView::DoneStepView(PBXClient &, WizBooking booking, WizPatient patient, bool moved, bool, QString, QString,
    std::function<void()> onAnother, std::function<void()> onReset, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = column(this);
    layout->addWidget(title(moved ? QStringLiteral("Cita reprogramada") : QStringLiteral("Cita agendada"), this));
    layout->addWidget(line(patient.name(), this));
    layout->addWidget(line(WizText::longDayISO(booking.startsAt) + u' ' + WizText::time(booking.startsAt), this));
    const QStringList where = QStringList{booking.doctorName, booking.specialty, booking.site}.filter(
        QRegularExpression(QStringLiteral("\\S")));
    if (!where.isEmpty())
        layout->addWidget(line(where.join(QStringLiteral(" \u00B7 ")), this));
    auto *row = new QHBoxLayout;
    row->addWidget(button(QStringLiteral("Otra cita"), this, std::move(onAnother)));
    row->addWidget(button(QStringLiteral("Terminar"), this, std::move(onReset)));
    row->addStretch(1);
    layout->addLayout(row);
}

// ---- LoggedStepView

LoggedStepView::LoggedStepView(
    WizLogged logged, bool, std::function<void()> onAnother, std::function<void()> onReset, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = column(this);
    layout->addWidget(title(QStringLiteral("Llamada registrada"), this));
    layout->addWidget(line(WizTyp::label(logged.typification), this));
    if (logged.patient)
        layout->addWidget(line(logged.patient->name(), this));
    if (logged.detail)
        layout->addWidget(line(*logged.detail, this));
    auto *row = new QHBoxLayout;
    row->addWidget(button(QStringLiteral("Otra gestión"), this, std::move(onAnother)));
    row->addWidget(button(QStringLiteral("Terminar"), this, std::move(onReset)));
    row->addStretch(1);
    layout->addLayout(row);
}

// ---- HangupGateView

QList<QString> HangupGateView::offeredKinds()
{
    return {QStringLiteral("cancellation"), QStringLiteral("scheduled_info"), QStringLiteral("general_info"),
        QStringLiteral("dropped_call"), QStringLiteral("system_failure")};
}

HangupGateView::HangupGateView(WizDraft draft, Registration onRegister, std::function<void()> onBack, QWidget *parent)
    : QWidget(parent)
    , m_onRegister(std::move(onRegister))
{
    auto *layout = column(this);
    layout->addWidget(title(QStringLiteral("Tipifica la llamada antes de colgar"), this));
    const QList<QString> kinds = offeredKinds();
    m_kind = kindMenu(kinds, kinds.contains(draft.typification) ? draft.typification : QString(), this);
    m_kind->setPlaceholderText(QStringLiteral("Elige el tipo de llamada"));
    if (!kinds.contains(draft.typification))
        m_kind->setCurrentIndex(-1);
    layout->addWidget(m_kind);
    m_notes = new QLineEdit(kinds.contains(draft.typification) ? draft.notes : QString(), this);
    m_notes->setPlaceholderText(QStringLiteral("Notas"));
    layout->addWidget(m_notes);
    m_error = errorLine(this);
    layout->addWidget(m_error);
    auto *row = new QHBoxLayout;
    m_register = button(QStringLiteral("Registrar y colgar"), this, [this] { registerCall(); });
    row->addWidget(m_register);
    row->addWidget(button(QStringLiteral("Volver a la llamada"), this, std::move(onBack)));
    row->addStretch(1);
    layout->addLayout(row);
}

QString HangupGateView::chosenKind() const
{
    return m_kind->currentData().toString();
}

void HangupGateView::setChosenKind(const QString &key)
{
    m_kind->setCurrentIndex(m_kind->findData(key));
}

void HangupGateView::setNotes(const QString &notes)
{
    m_notes->setText(notes);
}

void HangupGateView::registerCall()
{
    if (m_busy || chosenKind().isEmpty())
        return;
    detach(runRegistration(chosenKind(), m_notes->text()));
}

QString HangupGateView::errorText() const
{
    return m_error->text();
}

QCoro::Task<> HangupGateView::runRegistration(QString code, QString notes)
{
    m_busy = true;
    showError(m_error, QString());
    m_register->setEnabled(false);
    const KeyGuard alive(this);
    std::exception_ptr failure;
    try {
        co_await m_onRegister(code, notes);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive.ownerAlive() || !failure || isCancelled(failure))
        co_return;
    showError(m_error, errorDescription(failure));
    m_busy = false;
    m_register->setEnabled(true);
}

// ---- EndedPanelView

EndedPanelView::EndedPanelView(EndedCall ended, bool resolved, bool booked, Registration onRegister,
    std::function<void()> onClear, std::function<void()> onKeep, QWidget *parent)
    : QWidget(parent)
    , m_ended(std::move(ended))
    , m_onRegister(std::move(onRegister))
    , m_onKeep(std::move(onKeep))
{
    auto *layout = column(this);
    if (resolved) {
        layout->addWidget(title(booked ? QStringLiteral("Llamada terminada · cita agendada")
                                       : QStringLiteral("Llamada terminada · ya registrada"),
            this));
        layout->addWidget(button(QStringLiteral("Nueva llamada"), this, std::move(onClear)), 0, Qt::AlignLeft);
        m_kind = nullptr;
        m_notes = nullptr;
        m_error = errorLine(this);
        return;
    }
    layout->addWidget(title(QStringLiteral("La llamada terminó sin cita"), this));
    layout->addWidget(line(WizText::local(m_ended.phone), this));
    QList<QString> keys;
    for (const auto &entry : WizTyp::kinds())
        keys.append(entry.first);
    m_kind = kindMenu(keys, WizTyp::dropped, this);
    layout->addWidget(m_kind);
    m_notes = new QLineEdit(this);
    m_notes->setPlaceholderText(QStringLiteral("Notas"));
    layout->addWidget(m_notes);
    m_error = errorLine(this);
    layout->addWidget(m_error);
    auto *row = new QHBoxLayout;
    row->addWidget(button(QStringLiteral("Registrar"), this, [this] { registerCall(); }));
    row->addStretch(1);
    layout->addLayout(row);
    Q_UNUSED(onClear);
}

void EndedPanelView::registerCall()
{
    if (m_busy || !m_kind)
        return;
    detach(runRegistration(m_kind->currentData().toString(), m_notes->text()));
}

QString EndedPanelView::errorText() const
{
    return m_error->text();
}

QCoro::Task<> EndedPanelView::runRegistration(QString code, QString notes)
{
    m_busy = true;
    showError(m_error, QString());
    const KeyGuard alive(this);
    std::exception_ptr failure;
    try {
        co_await m_onRegister(code, notes);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive.ownerAlive() || isCancelled(failure))
        co_return;
    if (!failure) {
        m_onKeep();
        co_return;
    }
    showError(m_error, errorDescription(failure));
    m_busy = false;
}

} // namespace tarnel
