#pragma once

// The supervisor workspace: one view for the three supervisor pages (operation summary, live operations,
// detailed reports). It keeps no platform data: everything it shows is the published state of PBXClient,
// redrawn when that changes, and every report figure belongs to the query last applied
// (PBXClient::appliedReportQuery), never to the filters being edited.
//
// View state (the period preset, the edited query, the export flags) lives as long as the view; the window
// makes a new view for every section and platform session. Without the page's permission the whole view is
// the locked screen, judged again at every change of the client.

#include "common/coalescedrefresh.h"
#include "models/supervisor/report.h"
#include "models/supervisor/reportexport.h"
#include "models/supervisor/reportquery.h"
#include "models/workspacepage.h"
#include "platform/pbxclient.h"
#include "supervisor/supervisorblocks.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>

class QComboBox;
class QDateEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace tarnel {

class LiveOperationsView;
class OperationHealth;
class ThemedLabel;
class UnavailablePanel;

class SupervisorWorkspace : public QWidget {
    Q_OBJECT
public:
    SupervisorWorkspace(PBXClient &pbx, SupervisorPage page, QWidget *parent = nullptr);
    ~SupervisorWorkspace() override;

    SupervisorPage page() const { return m_page; }
    // The filter being edited: it starts as the current month on the reports page and today on the others.
    const ReportQuery &query() const { return m_query; }
    ReportPeriod period() const { return m_period; }
    bool isLocked() const;
    bool exporting() const { return m_exporting; }
    QString exportError() const { return m_exportError; }
    // "Guardado en <path>" after the last export was written; empty otherwise.
    QString exportNotice() const { return m_exportNotice; }

    // ---- Filters ----
    // A period button: the preset's query for now (all agents, by day); the summary page consults at once.
    void choosePeriod(ReportPeriod period);
    // The date, agent and grouping pickers edit the query; nothing is loaded until consult().
    void editQuery(const ReportQuery &query);
    // Loads the reports of the edited query; the client checks and drops overtaken loads.
    void consult();

    // ---- Export ----
    // Downloads the workbook of `kind` for the applied query and offers to save it; nothing without one.
    void exportWorkbook(ReportExport kind);
    // How the workbook's file is chosen: shown modal to `window`, opened in `folder` with `suggestedName`, it
    // calls `done` once with the chosen path, or an empty path when cancelled. An empty function restores the
    // desktop's save dialog.
    using SaveDialog = std::function<void(QWidget *window, const QString &folder, const QString &suggestedName,
        std::function<void(const QString &path)> done)>;
    static void setSaveDialog(SaveDialog dialog);
    // The offered name: the kind's prefix, the applied days and ".xlsx" (the dialog asks before replacing a file).
    static QString suggestedFileName(ReportExport kind, const ReportQuery &query);
    // Where the save dialog opens: the folder of the last workbook saved in this run while it exists, else the
    // user's documents or downloads folder, else the home folder; never the program's working folder.
    static QString exportFolder();

    // ---- Contents, for the pages and their tests ----
    // The indicator cards of a report's totals (nine; ten on the reports page).
    QList<SupervisorMetric> metrics(const Report::Metrics &total) const;
    static QList<SupervisorMetric> metrics(const Report::Metrics &total, SupervisorPage page);
    // The four highlight cards of the summary page.
    QList<SupervisorMetric> highlights(const Report &report) const;
    // An agent key as the pages show it: "name · ext", "Sin asignar", or "Ext. " and the key.
    QString agentName(const QString &key) const;
    static QString agentName(const QList<ReportAgent> &agents, const QString &key);
    // The caption of the applied filter, or empty while none is applied.
    QString appliedCaption() const;
    // The applied filter differs from the edited one.
    bool filtersChanged() const;

    // The widgets of the frame.
    QString headingTitle() const;
    QString headingSubtitle() const;
    QToolButton *exportButton() const { return m_exportButton; }
    QPushButton *consultButton() const { return m_consultButton; }
    QList<QPushButton *> periodButtons() const { return m_periodButtons; }
    QDateEdit *fromPicker() const { return m_fromPicker; }
    QDateEdit *toPicker() const { return m_toPicker; }
    QComboBox *agentPicker() const { return m_agentPicker; }
    QComboBox *groupPicker() const { return m_groupPicker; }
    // The red lines of the report errors and of the export, in order.
    QStringList errorLines() const;
    bool showsProgress() const;
    QString footer() const;
    bool showsDemoNotice() const;
    // The report area (cards and page body); null while no report is shown.
    QWidget *reportArea() const { return m_reportArea; }
    LiveOperationsView *liveView() const { return m_live; }
    OperationHealth *health() const;
    // Runs pending redraws now (they are otherwise coalesced into the next turn of the event loop).
    void redrawNow();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildFrame();
    QWidget *buildHeading();
    QWidget *buildFilters();
    void redraw();
    void redrawFilters();
    void rebuildReport();
    void startLoading();
    void chooseDay(QDateEdit *picker, bool from);

    QWidget *summary(const Report &report);
    QWidget *detailed(const Report &report);
    QWidget *evolution(const Report &report);
    QWidget *hourly(const QList<ReportBucket> &hours);
    QWidget *agentCard(const ReportBucket &agent, qint64 totalAnswered);
    QWidget *agentStatesSection(const AgentStatesReport &states);
    QWidget *overflowSection(const OverflowReport &overflows);

    PBXClient &m_pbx;
    const SupervisorPage m_page;
    ReportPeriod m_period = ReportPeriod::today;
    ReportQuery m_query;
    bool m_exporting = false;
    QString m_exportError;
    QString m_exportNotice;

    QString m_loadKey;
    // Left for another section: the page waits, kept, and loads nothing (the summary and the reports page share
    // the client's one report); coming back loads its own query again.
    bool m_away = false;
    // A burst of writes (a load's end publishes eight values) is drawn once.
    CoalescedRefresh m_refresh{this, [this] { redraw(); }};
    QList<ReportAgent> m_agentsShown;
    // The query's agent when the loaded list lacks it, shown as an item of its own.
    QString m_agentUnlisted;
    QStringList m_errorsShown;
    bool m_reportDirty = true;

    QStackedLayout *m_stack = nullptr;
    UnavailablePanel *m_locked = nullptr;
    QScrollArea *m_scroll = nullptr;
    ThemedLabel *m_title = nullptr;
    ThemedLabel *m_subtitle = nullptr;
    QWidget *m_demo = nullptr;
    QToolButton *m_exportButton = nullptr;
    QPushButton *m_consultButton = nullptr;
    bool m_consultKeepsFocus = false;
    QList<QPushButton *> m_periodButtons;
    QDateEdit *m_fromPicker = nullptr;
    QDateEdit *m_toPicker = nullptr;
    QComboBox *m_agentPicker = nullptr;
    QComboBox *m_groupPicker = nullptr;
    ThemedLabel *m_caption = nullptr;
    QWidget *m_changedNotice = nullptr;
    QVBoxLayout *m_errors = nullptr;
    ThemedLabel *m_savedLine = nullptr;
    QWidget *m_progress = nullptr;
    QVBoxLayout *m_reportHolder = nullptr;
    QPointer<QWidget> m_reportArea;
    QPointer<OperationHealth> m_health;
    ThemedLabel *m_footer = nullptr;
    LiveOperationsView *m_live = nullptr;
};

} // namespace tarnel
