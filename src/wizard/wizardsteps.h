#pragma once

// The views the call wizard shell shows around and inside its step: the patient, slot, done and logged steps,
// the hang-up gate and the ended-call panel. Each has its final name, inputs and callbacks; their full views
// are still to be built, so these show the least the shell relies on: the inputs they were given, the actions
// that report back, and an error line for the registrations.

#include "models/wizrecords.h"
#include "phone/callrecords.h"
#include "wizard/wizardrecords.h"

#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <utility>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarnel {

class PBXClient;

// Step 1: identify the caller.
class PatientStepView : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const WizPatient &, const QList<WizBooking> &, const QString &)> onReady;
        std::function<void(const WizPatient &, const QList<WizBooking> &, const WizBooking &, const QString &)>
            onReschedule;
        std::function<void(const WizLogged &)> onLogged;
        std::function<void(const WizDraft &)> onDraft;
    };

    PatientStepView(PBXClient &pbx, QString callPhone, QString callId, QString identification, QString reason,
        std::optional<std::pair<WizPatient, QList<WizBooking>>> initial, Callbacks callbacks,
        QWidget *parent = nullptr);

    const QString &callPhone() const { return m_callPhone; }
    const QString &callId() const { return m_callId; }
    const QString &identification() const { return m_identification; }
    const QString &reason() const { return m_reason; }
    const std::optional<std::pair<WizPatient, QList<WizBooking>>> &initial() const { return m_initial; }
    const Callbacks &callbacks() const { return m_callbacks; }

private:
    QString m_callPhone;
    QString m_callId;
    QString m_identification;
    QString m_reason;
    std::optional<std::pair<WizPatient, QList<WizBooking>>> m_initial;
    Callbacks m_callbacks;
};

// Step 2: choose and book a slot for the identified patient.
class SlotStepView : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        bool wide = false;
        WizPatient patient;
        QList<WizBooking> bookings;
        std::optional<WizBooking> moving;
        QString callPhone;
        QString callId;
        std::optional<QString> preferred;
        QString notes;
    };
    struct Callbacks {
        std::function<void()> onBack;
        std::function<void(const WizBooking &)> onBooked;
        std::function<void(const WizLogged &)> onLogged;
    };

    SlotStepView(PBXClient &pbx, Inputs inputs, Callbacks callbacks, QWidget *parent = nullptr);

    const Inputs &inputs() const { return m_inputs; }
    const Callbacks &callbacks() const { return m_callbacks; }

private:
    Inputs m_inputs;
    Callbacks m_callbacks;
};

// Step 3: the booking made or moved.
class DoneStepView : public QWidget {
    Q_OBJECT
public:
    DoneStepView(PBXClient &pbx, WizBooking booking, WizPatient patient, bool moved, bool inCall,
        QString typificationID, QString initialNotes, std::function<void()> onAnother, std::function<void()> onReset,
        QWidget *parent = nullptr);
};

// The call registered without a booking.
class LoggedStepView : public QWidget {
    Q_OBJECT
public:
    LoggedStepView(WizLogged logged, bool inCall, std::function<void()> onAnother, std::function<void()> onReset,
        QWidget *parent = nullptr);
};

// A registration that the view awaits; its failure is shown in the view.
using Registration = std::function<QCoro::Task<>(QString code, QString notes)>;

// Shown when the agent hangs up a call that must be typified first.
class HangupGateView : public QWidget {
    Q_OBJECT
public:
    // The kinds the gate offers.
    static QList<QString> offeredKinds();

    HangupGateView(WizDraft draft, Registration onRegister, std::function<void()> onBack, QWidget *parent = nullptr);

    QString chosenKind() const;
    void setChosenKind(const QString &key);
    void setNotes(const QString &notes);
    // "Registrar y colgar".
    void registerCall();
    QString errorText() const;
    bool busy() const { return m_busy; }

private:
    QCoro::Task<> runRegistration(QString code, QString notes);

    Registration m_onRegister;
    QComboBox *m_kind;
    QLineEdit *m_notes;
    QPushButton *m_register;
    QLabel *m_error;
    bool m_busy = false;
};

// The last answered linked call that ended, with its registration when it was not typified.
class EndedPanelView : public QWidget {
    Q_OBJECT
public:
    EndedPanelView(EndedCall ended, bool resolved, bool booked, Registration onRegister, std::function<void()> onClear,
        std::function<void()> onKeep, QWidget *parent = nullptr);

    const EndedCall &ended() const { return m_ended; }
    void registerCall();
    QString errorText() const;

private:
    QCoro::Task<> runRegistration(QString code, QString notes);

    EndedCall m_ended;
    Registration m_onRegister;
    std::function<void()> m_onKeep;
    QComboBox *m_kind;
    QLineEdit *m_notes;
    QLabel *m_error;
    bool m_busy = false;
};

} // namespace tarnel
