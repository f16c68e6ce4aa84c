#pragma once

// The agenda board, the back office's "Agenda" tab: the occupancy of the platform's appointment slots over a
// week (seven days from a chosen day) or a calendar month, optionally narrowed to one specialty, doctor and
// site, shown as a week with a day detail, a month grid, or a distribution by doctor, site or specialty.
//
// The board owns its state (period, mode, filters, the last answer counted per day); its controls write it
// and a redraw follows once per event-loop turn. One slot load runs for the current period and filters (the
// load key); a new key supersedes the running load, whose answer or failure is then dropped, so overlapping
// loads never show a stale answer. Every day is a Bogota day whatever the computer's zone. Main thread.

#include "app/picturetransition.h"
#include "appointments/agendacount.h"
#include "appointments/boardkit.h"
#include "common/coalescedrefresh.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <utility>

class QAbstractButton;
class QComboBox;
class QDateEdit;
class QHBoxLayout;
class QVBoxLayout;

namespace tarnel {

class AgendaDayCard;
class AgendaMonthCell;
class Donut;
class PBXClient;
class ThemedLabel;
class WebChip;
class WebEmpty;
class WebKpi;
class WebSegmented;

class AgendaBoard : public QWidget, public ReloadableBoard {
    Q_OBJECT
public:
    using Mode = AgendaMode;
    using DistKey = AgendaDistKey;
    // The slots answer: a required "slots" list.
    using SlotPage = AppointmentSlotList;

    // `now` fixes today (tests give their own).
    explicit AgendaBoard(
        PBXClient &pbx, QWidget *parent = nullptr, const QDateTime &now = QDateTime::currentDateTimeUtc());
    ~AgendaBoard() override;

    // The modes with the mode switch's labels, in order.
    static const QList<std::pair<Mode, QString>> &modes();
    // "Por médico", "Por sede", "Por especialidad".
    static QString distTitle(DistKey key);

    // ---- State ----
    const QString &from() const { return m_from; }
    Mode mode() const { return m_mode; }
    DistKey distKey() const { return m_distKey; }
    const QString &specialty() const { return m_specialty; }
    const QString &doctor() const { return m_doctor; }
    const QString &site() const { return m_site; }
    const std::optional<QList<AppointmentSlot>> &slots() const { return m_slots; }
    const QHash<QString, Counts> &byDay() const { return m_byDay; }
    const AgendaSummary &summary() const { return m_summary; }
    const QHash<QString, QList<AppointmentSlot>> &slotsByDay() const { return m_slotsByDay; }
    const QString &picked() const { return m_picked; }
    const QString &error() const { return m_error; }
    const QString &today() const { return m_today; }

    // ---- Derived ----
    QStringList week() const;
    QString rangeFrom() const;
    QString rangeTo() const;
    QString monthEnd(const QString &day) const;
    QStringList monthCells() const;
    QString currentDay() const;
    QString navLabel() const;
    // rangeFrom|rangeTo|specialty|doctor|site: a new value starts a new load.
    QString loadKey() const;

    // ---- What the controls do ----
    void setMode(Mode mode);
    // One period back (-1) or forward (+1): seven days in week mode, a month (to its first day) otherwise.
    void step(int direction);
    void goToday();
    // The "Desde" picker: `day` as it is.
    void setFrom(const QString &day);
    // A new specialty also clears the doctor.
    void setSpecialty(const QString &id);
    void setDoctor(const QString &id);
    void setSite(const QString &id);
    // A day card.
    void pick(const QString &day);
    // A month cell: the week from `day`, with `day` picked.
    void openDay(const QString &day);
    void setDistKey(DistKey key);
    // The same period and filters again, superseding a load under way (only while on screen).
    void reload() override;

    // ---- Widgets, for the tests ----
    WebSegmented *modeSwitch() const { return m_modeSwitch; }
    QAbstractButton *backButton() const { return m_back; }
    QAbstractButton *forwardButton() const { return m_forward; }
    QAbstractButton *todayButton() const { return m_todayButton; }
    ThemedLabel *titleLabel() const { return m_title; }
    QDateEdit *fromPicker() const { return m_fromPicker; }
    QComboBox *specialtyPicker() const { return m_specialtyPicker; }
    QComboBox *doctorPicker() const { return m_doctorPicker; }
    QComboBox *sitePicker() const { return m_sitePicker; }
    bool showsError() const;
    bool showsProgress() const;
    QList<AgendaDayCard *> dayCards() const { return m_dayCards; }
    QWidget *dayRow() const { return m_dayRow; }
    QList<AgendaMonthCell *> monthCellViews() const { return m_monthCells; }
    QList<WebKpi *> kpiTiles() const { return m_kpis; }
    QList<WebChip *> distChips() const { return m_distChips; }
    // The week view, the KPI row, the month grid and the distribution, as placed now.
    // The region of the mode's views.
    QWidget *stage() const { return m_stage; }
    QWidget *weekView() const { return m_weekView; }
    QWidget *kpiRow() const { return m_kpiRow; }
    QWidget *monthView() const { return m_monthView; }
    QWidget *distView() const { return m_distView; }
    QWidget *detailView() const { return m_detail; }
    // The region the day's detail takes, which moves when another day is shown.
    QWidget *detailArea() const { return m_detailArea; }
    QWidget *distRowsView() const { return m_distRows; }
    Donut *donut() const { return m_donut; }
    // Runs a pending redraw now.
    void redrawNow();
    // The newest load has not ended yet; how many runs have ended (applied, failed or dropped).
    bool isLoading() const { return m_loading; }
    quint64 endedRuns() const { return m_endedRuns; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void changed();
    // Runs `change` (of the mode, the days shown or the answer) and moves the views' region to what it shows then.
    void moveStage(MotionTiming timing, const std::function<void()> &change);
    void redraw();
    void startLoadIfNeeded();
    QCoro::Task<> load();
    void ended(bool newest);
    void apply(const QList<AppointmentSlot> &slots);

    QWidget *buildToolbar();
    QWidget *buildWeekView();
    QWidget *buildKpiRow();
    QWidget *buildMonthView();
    QWidget *buildDistView();
    void fillPickers();
    void drawToolbar();
    void drawWeek();
    void drawKpis();
    void drawMonth();
    void drawDistribution();
    QWidget *dayDetail(const QString &day);
    QWidget *groupCard(QList<AppointmentSlot> slots);

    PBXClient &m_pbx;
    QDateTime m_now;

    QString m_from;
    Mode m_mode = Mode::week;
    DistKey m_distKey = DistKey::doctor;
    QString m_specialty;
    QString m_doctor;
    QString m_site;
    std::optional<QList<AppointmentSlot>> m_slots;
    QHash<QString, Counts> m_byDay;
    AgendaSummary m_summary;
    QHash<QString, QList<AppointmentSlot>> m_slotsByDay;
    QString m_picked;
    QString m_error;
    QString m_today;

    // The load: the key it runs for (none while the board is off screen) and the number of the newest run.
    std::optional<QString> m_loadingKey;
    quint64 m_loadRun = 0;
    bool m_loading = false;
    quint64 m_endedRuns = 0;
    // Renewed by each applied answer, so that the rebuilt parts know when their data changed.
    quint64 m_answer = 0;
    QString m_detailShown;
    std::optional<std::pair<quint64, DistKey>> m_distShown;

    CoalescedRefresh m_refresh{this, [this] { redraw(); }};

    WebSegmented *m_modeSwitch = nullptr;
    QAbstractButton *m_back = nullptr;
    QAbstractButton *m_forward = nullptr;
    ThemedLabel *m_title = nullptr;
    // The motion of the change being drawn, which the title's digits roll with; none for a change without one.
    std::optional<MotionTiming> m_titleRoll;
    QAbstractButton *m_todayButton = nullptr;
    QDateEdit *m_fromPicker = nullptr;
    QComboBox *m_specialtyPicker = nullptr;
    QComboBox *m_doctorPicker = nullptr;
    QComboBox *m_sitePicker = nullptr;
    ThemedLabel *m_errorLine = nullptr;
    ThemedLabel *m_progressLine = nullptr;

    QWidget *m_stage = nullptr;
    QWidget *m_weekView = nullptr;
    Donut *m_donut = nullptr;
    ThemedLabel *m_donutTotal = nullptr;
    QList<ThemedLabel *> m_legendCounts;
    ThemedLabel *m_occupancyLine = nullptr;
    ThemedLabel *m_peopleLine = nullptr;
    QWidget *m_dayRow = nullptr;
    QList<AgendaDayCard *> m_dayCards;
    QWidget *m_detailArea = nullptr;
    QVBoxLayout *m_detailHolder = nullptr;
    QPointer<QWidget> m_detail;

    QWidget *m_kpiRow = nullptr;
    QList<WebKpi *> m_kpis;
    QWidget *m_monthView = nullptr;
    QList<AgendaMonthCell *> m_monthCells;

    QWidget *m_distView = nullptr;
    QList<WebChip *> m_distChips;
    WebEmpty *m_distEmpty = nullptr;
    QVBoxLayout *m_distHolder = nullptr;
    QPointer<QWidget> m_distRows;
};

} // namespace tarnel
