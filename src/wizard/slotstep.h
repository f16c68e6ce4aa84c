#pragma once

// Step 2 of the call wizard: a slot for the identified patient. The agent chooses a specialty (and perhaps a
// doctor), browses a month of free slots in Bogota days, picks a day and an hour and books it, or moves the
// booking being rescheduled to it. When nothing fits, the waiting list (rescheduling) or unmet demand (a new
// booking) takes over below the calendar. The step never navigates: it reports to the shell.
//
// The slots come from the platform client's agenda cache. A load is keyed on the range, the specialty, the
// doctor and the agenda version: an answer for a month, specialty or doctor no longer on screen is dropped.

#include "common/coalescedrefresh.h"
#include "models/appointmentcatalog.h"
#include "models/wizrecords.h"
#include "wizard/slotmonth.h"
#include "wizard/slotnomatch.h"
#include "wizard/wizardrecords.h"

#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace tarnel {

class PBXClient;
class ThemedLabel;
class WizButton;
class WizLink;
class WizMenu;
class SlotCalendar;
class SlotDayPanel;

// The step's warning box: a title over a detail that wraps as far as it needs, on the warning tint.
class SlotWarning : public QWidget {
    Q_OBJECT
public:
    SlotWarning(const QString &title, const QString &detail, QWidget *parent = nullptr);
    void setTexts(const QString &title, const QString &detail);
    QString title() const;
    QString detail() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemedLabel *m_title;
    ThemedLabel *m_detail;
};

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
        // Today's Bogota day "yyyy-MM-dd", as the shell computed it at its rebuild.
        QString today;
    };
    struct Callbacks {
        std::function<void()> onBack;
        std::function<void(const WizBooking &)> onBooked;
        std::function<void(const WizLogged &)> onLogged;
    };

    SlotStepView(PBXClient &pbx, Inputs inputs, Callbacks callbacks, QWidget *parent = nullptr);

    const Inputs &inputs() const { return m_inputs; }
    const Callbacks &callbacks() const { return m_callbacks; }
    // The shell's inputs of a later rebuild (a new today, the IVR's specialty arriving, the layout).
    void setInputs(Inputs inputs);

    // ---- What the step holds
    const QString &specialty() const { return m_specialty; }
    const QString &doctor() const { return m_doctor; }
    const QString &month() const { return m_month; }
    const QString &day() const { return m_day; }
    const std::optional<SlotIndex> &index() const { return m_index; }
    const QString &picked() const { return m_picked; }
    const QString &reason() const { return m_reason; }
    bool busy() const { return m_busy; }
    const QString &error() const { return m_error; }
    // The waiting-list card is open; the unmet-demand card's reason while it is open, and its observations.
    bool waiting() const;
    std::optional<QString> unmet() const;
    QString unmetNotes() const;
    // A slot picked and not booked yet, a booking on its way, or the waiting list or unmet demand open: chosen
    // work that only the step's own buttons send.
    bool holdsWork() const;

    // ---- Derived values
    QString from() const;
    QString lastDay() const;
    QString key() const;
    QStringList cells() const;
    QString specialtyName() const;
    QList<AppointmentSpecialty> activeSpecialties() const;
    // The active doctors of the chosen specialty, in catalogue order.
    QList<AppointmentDoctor> doctors() const;
    // The patient's active bookings in the chosen specialty, soonest first (none while rescheduling).
    QList<WizBooking> existingBookings() const;
    // The patient's active bookings in a specialty.
    int activeCount(const QString &specialtyID) const;
    // The loaded month has no free slot (false while nothing is loaded).
    bool emptyMonth() const;
    // The free slots of the picked day, and the picked one among them.
    QList<WizSlot> dayOpen() const;
    std::optional<WizSlot> pickedSlot() const;
    QList<SlotMonth::Cell> grid() const;
    // The day panel's doctor groups.
    QList<QList<WizSlot>> dayGroups() const;

    // ---- Texts as drawn
    QStringList backLinks() const;
    QString rescheduleTitle() const;
    QString rescheduleDetail() const;
    QString chooserLine(const QString &specialtyID) const;
    QString existingTitle() const;
    QString existingDetail() const;
    QString monthTitle() const;
    QString countText() const;
    bool previousEnabled() const;
    QString emptyTitle() const;
    QString emptyHint() const;
    QString nextMonthTitle() const;
    // The way out to unmet demand or the waiting list.
    QString wayOutTitle() const;
    QString dayTitle() const;
    QString daySubtitle() const;
    // The selection bar's two lines (empty second line without a picked slot).
    QStringList selectionLines() const;
    QString secondaryTitle() const;
    QString primaryTitle() const;
    bool primaryEnabled() const;

    // ---- What the agent does
    void back();
    void pickSpecialty(const QString &id);
    void chooseDoctor(const QString &id);
    // The calendar's chevrons.
    void stepMonth(int delta);
    // The empty-month card's "Ver …".
    void showNextMonth();
    void pickDay(const QString &day);
    void pickHour(const QString &slotID);
    // "‹ Otro día".
    void otherDay();
    // The day panel's primary button.
    void bookPicked();
    // Nothing suits the patient: the waiting list while rescheduling, else unmet demand with `reason`.
    void noSlot(const QString &reason);

    // ---- Drawn parts, for tests
    SlotCalendar *calendar() const { return m_calendar; }
    SlotDayPanel *dayPanel() const { return m_dayPanel; }
    QLabel *errorLine() const { return m_errorLine; }
    WaitlistCard *waitlistCard() const { return m_waitlist; }
    UnmetCard *unmetCard() const { return m_unmetCard; }

private:
    // Restarts the slot load when its identity changed and asks for a redraw.
    void changed();
    void syncLoad();
    QCoro::Task<> load();
    QCoro::Task<> book(WizSlot slot);

    void render();
    void renderBody();
    void renderMonthCard();
    void renderDayPanel();
    // The waiting-list and unmet-demand cards, below the calendar block.
    void renderNoMatch();
    SlotNoMatchContext noMatchContext() const;
    SlotNoMatchHooks noMatchHooks();
    QWidget *buildChooser();
    QWidget *buildMonthCard();
    QWidget *buildChips();
    QWidget *buildDoctorRow();
    QString chooserKey() const;
    QString chipsKey() const;
    QString doctorKey() const;

    PBXClient &m_pbx;
    Inputs m_inputs;
    Callbacks m_callbacks;
    CoalescedRefresh m_refresh{this, [this] { render(); }};

    QString m_specialty;
    QString m_doctor;
    QString m_month;
    QString m_day;
    std::optional<SlotIndex> m_index;
    QString m_picked;
    QString m_reason;
    bool m_busy = false;
    QString m_error;
    // The waiting list and unmet demand keep what the agent typed in them while the step lives.
    WaitlistCard *m_waitlist;
    UnmetCard *m_unmetCard;

    // The identity of the running load and its run number: a newer run drops the older one's answer.
    QString m_loadIdentity;
    quint64 m_loadRun = 0;
    // The reload that a refused booking started: its answer leaves the refusal on screen.
    quint64 m_errorKeptBy = 0;

    QVBoxLayout *m_column;
    QLabel *m_errorLine;
    WizLink *m_backPatient;
    WizLink *m_backSpecialty;
    WizLink *m_backDay;
    SlotWarning *m_reschedule;
    QVBoxLayout *m_bodySlot;
    QWidget *m_body = nullptr;
    QString m_bodyKey;
    // The month card's parts.
    QVBoxLayout *m_chipsSlot = nullptr;
    QWidget *m_chips = nullptr;
    QString m_chipsKey;
    QVBoxLayout *m_doctorSlot = nullptr;
    QWidget *m_doctorRow = nullptr;
    WizMenu *m_doctorMenu = nullptr;
    QString m_doctorKey;
    SlotWarning *m_existing = nullptr;
    QWidget *m_emptyCard = nullptr;
    ThemedLabel *m_emptyTitle = nullptr;
    ThemedLabel *m_emptyHint = nullptr;
    WizButton *m_nextMonth = nullptr;
    WizButton *m_emptyWayOut = nullptr;
    QWidget *m_calendarArea = nullptr;
    QHBoxLayout *m_calendarRow = nullptr;
    SlotCalendar *m_calendar = nullptr;
    SlotDayPanel *m_dayPanel = nullptr;
    QString m_dayPanelKey;
    QWidget *m_noDayRow = nullptr;
    WizLink *m_noDayLink = nullptr;
    // Where the waiting-list and unmet-demand cards go.
    QVBoxLayout *m_noMatchSlot;
};

} // namespace tarnel
