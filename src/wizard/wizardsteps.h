#pragma once

// The views the call wizard shell shows around and inside its step: the done and logged steps, the hang-up
// gate and the ended-call panel (the patient and slot steps have their own files).

#include "models/wizrecords.h"
#include "phone/callrecords.h"
#include "wizard/patientstep.h"
#include "wizard/slotstep.h"
#include "wizard/wizardrecords.h"

#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tarnel {

class PBXClient;
class ThemedLabel;

class KindPicker;
class WizButton;
class WizLink;
class WizMenu;

// The observation on the typification registered for the booking just made.
class DoneNotesView : public QWidget {
    Q_OBJECT
public:
    DoneNotesView(PBXClient &pbx, QString typificationID, QString initial, QWidget *parent = nullptr);

    bool isOpen() const { return m_open; }
    void open();
    QString notes() const;
    void setNotes(const QString &notes);
    QString statusText() const;
    QString errorText() const { return m_error; }
    bool busy() const { return m_busy; }
    bool canSave() const;
    // "Guardar observación".
    void save();
    WizButton *saveButton() const { return m_save; }
    // The open editor holds an observation typed and not saved.
    bool unsaved() const { return m_unsaved; }

Q_SIGNALS:
    // The open editor holds (or no longer holds) an observation typed and not saved.
    void unsavedChanged(bool unsaved);

private:
    QCoro::Task<> runSave();
    void render();

    PBXClient &m_pbx;
    QString m_typificationID;
    bool m_open = false;
    QString m_saved;
    bool m_busy = false;
    QString m_error;
    bool m_unsaved = false;
    WizLink *m_link;
    QWidget *m_editor;
    QLabel *m_errorLine;
    QLineEdit *m_field;
    QLabel *m_status;
    WizButton *m_save;
};

// Step 3: the booking made or moved.
class DoneStepView : public QWidget {
    Q_OBJECT
public:
    DoneStepView(PBXClient &pbx, WizBooking booking, WizPatient patient, bool moved, bool inCall,
        QString typificationID, QString initialNotes, std::function<void()> onAnother, std::function<void()> onReset,
        QWidget *parent = nullptr);

    // Inputs that change while the step is shown.
    void setInCall(bool inCall);
    void setTypificationID(const QString &id);

    QString titleText() const;
    QString dateText() const;
    QString placeText() const;
    QString statusText() const;
    QString errorText() const { return m_error; }
    // The send button is shown (with its title) and enabled.
    bool sendShown() const;
    QString sendTitle() const;
    bool sendEnabled() const;
    QString finishTitle() const;
    // "Enviar SMS de confirmación".
    void sendConfirmation();
    // A confirmation already sent for this booking in the session (the wizard keeps it beyond the view):
    // its text is the status and the send is not offered again.
    void restoreSent(const QString &sent);
    DoneNotesView *notesView() const { return m_notes; }

Q_SIGNALS:
    // A confirmation was queued; `sent` is the status text it reported.
    void confirmationSent(const QString &sent);
    // The observation editor holds (or no longer holds) typed text not saved.
    void unsavedChanged(bool unsaved);

private:
    QCoro::Task<> loadReminders();
    // The booking's confirmation reminder, when the loaded reminders hold one.
    const WizReminder *confirmation() const;
    QCoro::Task<> send(QString phone);
    void render();

    PBXClient &m_pbx;
    WizBooking m_booking;
    WizPatient m_patient;
    bool m_moved;
    bool m_inCall;
    QString m_typificationID;
    QString m_initialNotes;
    std::optional<QList<WizReminder>> m_reminders;
    bool m_sending = false;
    QString m_sent;
    QString m_error;
    QLabel *m_errorLine;
    QLabel *m_status;
    WizButton *m_send;
    QVBoxLayout *m_notesSlot;
    DoneNotesView *m_notes = nullptr;
    WizButton *m_finish;
};

// The call registered without a booking.
class LoggedStepView : public QWidget {
    Q_OBJECT
public:
    LoggedStepView(WizLogged logged, bool inCall, std::function<void()> onAnother, std::function<void()> onReset,
        QWidget *parent = nullptr);

    void setInCall(bool inCall);
    // The summary lines shown, top to bottom.
    QStringList summary() const;
    // The buttons' titles, left to right.
    QStringList buttonTitles() const;

private:
    QList<QLabel *> m_lines;
    QWidget *m_another = nullptr;
    WizButton *m_finish;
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
    QString notes() const;
    void setNotes(const QString &notes);
    // "Registrar y colgar".
    void registerCall();
    // "Volver a la llamada".
    void back();
    QString errorText() const { return m_error; }
    bool busy() const { return m_busy; }
    KindPicker *picker() const { return m_picker; }
    WizButton *registerButton() const { return m_register; }
    WizButton *backButton() const { return m_back; }

Q_SIGNALS:
    // The agent changed the chosen kind or the notes.
    void typed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // The gate takes the keys when it opens (its first choice), so that Escape goes back to the call at once.
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> runRegistration(QString code, QString notes);
    void render();

    Registration m_onRegister;
    std::function<void()> m_onBack;
    KindPicker *m_picker;
    QLineEdit *m_notes;
    WizButton *m_register;
    WizButton *m_back;
    QLabel *m_errorLine;
    QString m_error;
    bool m_busy = false;
};

// The last answered linked call that ended, with its registration when it was not typified, clearing itself
// after a short countdown.
class EndedPanelView : public QWidget {
    Q_OBJECT
public:
    // One second of the countdown; tests put their own clock in.
    using Sleep = std::function<QCoro::Task<>()>;

    EndedPanelView(EndedCall ended, bool resolved, bool booked, Registration onRegister, std::function<void()> onClear,
        std::function<void()> onKeep, QWidget *parent = nullptr);

    const EndedCall &ended() const { return m_ended; }
    // The record of the call changed while the panel is shown.
    void setResolved(bool resolved, bool booked);
    void setClock(Sleep sleep) { m_sleep = std::move(sleep); }
    // The countdown waits while this says so (typed work elsewhere in the attention that clearing would lose).
    void setHold(std::function<bool()> hold) { m_hold = std::move(hold); }
    // A choice or notes of an unregistered call, which only the registration sends.
    bool unsaved() const;

    QString titleText() const;
    QString countdownText() const;
    int secondsLeft() const { return m_left; }
    // The countdown waits for the wizard's typed work; the line that says so (empty while it runs).
    bool held() const;
    QString holdText() const;
    QString typification() const;
    void setTypification(const QString &code);
    void setNotes(const QString &notes);
    QString notes() const;
    // "Registrar y limpiar" (keep false) or "Seguir con este paciente" (keep true).
    void registerCall(bool keep = false);
    QString errorText() const { return m_error; }
    bool busy() const { return m_busy; }
    WizMenu *menu() const { return m_menu; }
    WizButton *primaryButton() const { return m_primary; }
    WizButton *keepButton() const { return m_keep; }

Q_SIGNALS:
    void unsavedChanged(bool unsaved);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void reportUnsaved();
    QCoro::Task<> countdown();
    QCoro::Task<> runRegistration(bool keep);
    void render();

    EndedCall m_ended;
    bool m_resolved;
    bool m_booked;
    Registration m_onRegister;
    std::function<void()> m_onClear;
    std::function<void()> m_onKeep;
    Sleep m_sleep;
    std::function<bool()> m_hold;
    bool m_unsaved = false;
    int m_left = 30;
    quint64 m_countdownRun = 0;
    bool m_busy = false;
    QString m_error;
    QLabel *m_title;
    ThemedLabel *m_countdown;
    ThemedLabel *m_holdLine;
    QLabel *m_errorLine;
    QWidget *m_record;
    WizMenu *m_menu;
    QLineEdit *m_notes;
    WizButton *m_primary;
    WizButton *m_keep;
    WizButton *m_clear;
};

} // namespace tarnel
