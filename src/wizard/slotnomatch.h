#pragma once

// The slot step's two cards for a caller whom no offered slot suits: the waiting list, while a booking is
// being moved, and unmet demand, for a new booking. Each card keeps what the agent typed in it for as long
// as the step keeps the card; what it reads of the step (patient, call, specialty, doctor, shown range,
// the month's open slots, the step's busy flag) comes in again through setContext() whenever that changes,
// and the step's shared busy flag, error line and hand-over go back through the hooks. Main thread only.

#include "models/wizrecords.h"
#include "wizard/wizardrecords.h"
#include "wizard/wizkit.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

class QLineEdit;

namespace tarnel {

class PBXClient;
class SlotWarning;
class ThemedLabel;

// What the cards read of the slot step.
struct SlotNoMatchContext {
    WizPatient patient;
    QString callId;
    QString callPhone;
    // Chosen specialty (empty: none) and its catalogue name (empty when unknown).
    QString specialty;
    QString specialtyName;
    // Chosen doctor; empty for any doctor.
    QString doctor;
    // A day "yyyy-MM-dd" of the shown month, and the first day of its shown range.
    QString month;
    QString from;
    // The step's Bogota day "yyyy-MM-dd".
    QString today;
    // Open slots of the shown month; none while they are loading.
    std::optional<int> openCount;
    // A request of the step (booking, waiting list, unmet demand) is running.
    bool busy = false;
};

// What the cards tell the slot step. Every hook may be left empty.
struct SlotNoMatchHooks {
    std::function<void(bool)> setBusy;
    // The step's error line; the empty text clears it.
    std::function<void(const QString &)> setError;
    // "Cerrar": the card has hidden itself; the step lays out again around it.
    std::function<void()> closed;
    // Unmet demand registered: the wizard leaves the step.
    std::function<void(const WizLogged &)> onLogged;
};

// The waiting-list entry: every member sent, empty ones as empty texts, the note exactly as typed.
QJsonObject waitlistBody(const SlotNoMatchContext &context, const QString &note);

// The unmet-demand typification, before the platform call drops its empty members; notes are trimmed.
QJsonObject unmetBody(
    const SlotNoMatchContext &context, const QString &reason, const QString &until, const QString &notes);
// The end of the waiting period of unmet demand: thirty calendar days after `now`, as a Bogota day.
QString unmetUntil(const QDateTime &now);
// The open slots must be offered before the caller is recorded as without agenda.
bool unmetOfferWarning(const QString &reason, std::optional<int> openCount);
// The line the logged step shows: the specialty, the waiting list and, from two on, how often they asked.
QString unmetDetail(const QString &specialtyName, std::optional<qint64> asks);

// What the two cards share: the step's view of them, its hooks, being open, and their one request.
class SlotNoMatchCard : public WizCard {
    Q_OBJECT
public:
    void setContext(SlotNoMatchContext context);
    const SlotNoMatchContext &context() const { return m_context; }
    bool isOpen() const { return m_open; }
    // "Cerrar".
    void close();

protected:
    SlotNoMatchCard(PBXClient &pbx, SlotNoMatchContext context, SlotNoMatchHooks hooks, QWidget *parent);

    // A request of the step runs, this card's or another's (the step's flag may come back a turn later).
    bool busy() const { return m_context.busy || m_running; }
    void setOpen(bool open);
    // The card's request starts: the step is busy and its error line cleared.
    void begin();
    // It ended: a failure goes to the step's error line (a session reset says nothing).
    void end(const std::exception_ptr &failure);
    virtual void render() = 0;

    PBXClient &m_pbx;
    SlotNoMatchContext m_context;
    SlotNoMatchHooks m_hooks;

private:
    // Scrolls the enclosing scroll area, if any, so that the card is in view.
    void reveal();

    bool m_open = false;
    bool m_running = false;
};

// The waiting-list card, shown while a booking is being moved. It starts closed.
class WaitlistCard : public SlotNoMatchCard {
    Q_OBJECT
public:
    WaitlistCard(PBXClient &pbx, SlotNoMatchContext context, SlotNoMatchHooks hooks, QWidget *parent = nullptr);

    // The step's noSlot() while moving: shows the card with the note it had.
    void open();

    QString titleText() const;
    QString sentenceText() const;
    QString note() const;
    void setNote(const QString &note);
    bool saved() const { return m_saved.has_value(); }
    // "Agregar a lista de espera" can be pressed.
    bool canAdd() const;
    // "Agregar a lista de espera".
    void add();
    WizButton *addButton() const { return m_add; }
    WizButton *closeButton() const { return m_close; }
    QLineEdit *noteField() const { return m_note; }

private:
    QCoro::Task<> addWaitlist();
    const SlotNoMatchContext &shown() const;
    void render() override;

    // What the saved entry was sent for.
    std::optional<SlotNoMatchContext> m_saved;
    ThemedLabel *m_title;
    ThemedLabel *m_sentence;
    ThemedLabel *m_savedLine;
    QWidget *m_editor;
    QLineEdit *m_note;
    WizButton *m_close;
    WizButton *m_add;
};

// The unmet-demand card, shown for a new booking when no slot is taken. It starts closed.
class UnmetCard : public SlotNoMatchCard {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    UnmetCard(PBXClient &pbx, SlotNoMatchContext context, SlotNoMatchHooks hooks, QWidget *parent = nullptr);

    // Tests put their own "now" in; the current instant otherwise.
    void setClock(Clock clock);

    // The step's noSlot() for a new booking: shows the card with `reason` chosen and the request notes of the
    // patient step as its observations.
    void open(const QString &reason, const QString &notes);

    QString reason() const { return m_reason; }
    // As if the agent chose a reason in the menu.
    void chooseReason(const QString &reason);
    QString notes() const;
    void setNotes(const QString &notes);
    QString until() const;
    bool offerWarning() const { return unmetOfferWarning(m_reason, m_context.openCount); }

    QString titleText() const;
    QString sentenceText() const;
    // The offer warning as shown; null while it is not.
    SlotWarning *warning() const;
    bool canRegister() const;
    // "Registrar demanda insatisfecha".
    void registerDemand();
    WizButton *registerButton() const { return m_register; }
    WizButton *closeButton() const { return m_close; }
    WizMenu *reasonMenu() const { return m_menu; }
    QLineEdit *notesField() const { return m_notes; }

private:
    QCoro::Task<> saveUnmet(QString reason, QString until);
    void render() override;

    Clock m_clock;
    QString m_reason;
    ThemedLabel *m_title;
    ThemedLabel *m_sentence;
    WizMenu *m_menu;
    SlotWarning *m_warning;
    QLineEdit *m_notes;
    WizButton *m_close;
    WizButton *m_register;
};

} // namespace tarnel
