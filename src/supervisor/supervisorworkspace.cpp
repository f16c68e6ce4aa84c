/*
 * Shows one supervisor page over the PBX client: either the live operation, or a report page with
 * filters, indicator cards and workbook export. The constructor builds the widgets once; from then
 * on redraw reads the client's state, picks the locked panel or the content, and updates the
 * widgets in place, rebuilding the report area only when it is marked dirty or its presence no
 * longer matches the report's. Filter edits change only m_query, while the caption and the export
 * use the query the client has applied, so the two can differ until the user consults. Loads also
 * start from redraw, once per supervision key. An export is a detached coroutine that can outlive
 * the page and reports back through a weak pointer.
 */
#include "supervisor/supervisorworkspace.h"

#include "app/glyph.h"
#include "app/keyboard.h"
#include "app/scrollheight.h"
#include "app/themedlabel.h"
#include "app/unavailablepanel.h"
#include "app/windowsnapshot.h"
#include "common/detach.h"
#include "common/networkerror.h"
#include "models/colombiatime.h"
#include "models/supervisor/supervisorformat.h"
#include "platform/errortext.h"
#include "supervisor/liveoperations.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnel {

namespace {

// Stands for a missing value in the cards, so that it cannot be read as a measured zero.
const QString kDash = QStringLiteral("\u2014");

// Returns as soon as the dialog is open. The answer comes later through `done`: the chosen path,
// or an empty string when the dialog was cancelled.
void standardSaveDialog(
    QWidget *window, const QString &folder, const QString &suggestedName, std::function<void(const QString &path)> done)
{
    auto *dialog = new QFileDialog(window, QStringLiteral("Guardar reporte"));
    // The dialog lives on the heap because this function returns while it is still open; it
    // deletes itself once closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("Libro de Excel (*.xlsx)"));
    // Added by Qt when the typed name has no suffix: "marzo" is saved as "marzo.xlsx".
    dialog->setDefaultSuffix(QStringLiteral("xlsx"));
    dialog->setDirectory(folder);
    dialog->selectFile(suggestedName);
    // Modal to the window only, like a sheet.
    dialog->setWindowModality(Qt::WindowModal);
    // `finished` fires for both accepting and rejecting, so `done` is called either way and the
    // export can always end its busy state.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        // The result code is tested as well as the list, because the dialog can still report a
        // selected file after a cancel.
        const QStringList files = dialog->selectedFiles();
        done(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
    });
    dialog->open();
}

// One replaceable dialog shared by every page of the process. While it is empty, runExport falls
// back to standardSaveDialog.
SupervisorWorkspace::SaveDialog &saveDialog()
{
    static SupervisorWorkspace::SaveDialog dialog;
    return dialog;
}

// The folder of the last workbook written by this run.
QString &lastExportFolder()
{
    static QString folder;
    return folder;
}

const QString brokenWorkbook = QStringLiteral("PBX entregó un archivo dañado o incompleto, no un libro de Excel. No se "
                                              "guardó nada; vuelve a exportar en un momento.");

// A row of an icon and a caption in one colour.
QWidget *notice(const QString &icon, const QString &text, const ThemeColor &colour, QWidget *parent)
{
    // With a null parent the row stays unowned until a layout or another widget takes it.
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new GlyphView(icon, SupervisorText::caption, QFont::Normal, colour, row));
    layout->addWidget(textLine(text, SupervisorText::caption, colour, QFont::Normal, row), 1);
    return row;
}

QString pageTitle(SupervisorPage page)
{
    // An unmatched value leaves the switch and gets an empty title.
    switch (page.value()) {
    case SupervisorPage::summary:
        return QStringLiteral("Resumen de operación");
    case SupervisorPage::operations:
        return QStringLiteral("Operación en vivo");
    case SupervisorPage::reports:
        return QStringLiteral("Reportes y estadísticas");
    }
    return {};
}

QString seconds(const std::optional<double> &value)
{
    // Only an absent value becomes the dash. A measured zero is shown as "0.0 s", and 12.34 as
    // "12.3 s".
    return value ? QString::asprintf("%.1f s", *value) : kDash;
}

// "Sin muestra" when no call was eligible for recording, otherwise "Sin datos".
QString emptyRecording(const Report::Metrics &m)
{
    // An unknown count is not a zero count: only a known 0 gives "Sin muestra". A missing count,
    // or a positive one whose coverage did not arrive, gives "Sin datos".
    return m.recordingEligible && *m.recordingEligible == 0 ? QStringLiteral("Sin muestra")
                                                            : QStringLiteral("Sin datos");
}

QString coverage(const std::optional<double> &value, const Report::Metrics &m)
{
    // The value is already a percentage, not a fraction: 87.5 is shown as "87.5 %". A present
    // value wins even when the eligible count is 0 or missing.
    return value ? QString::asprintf("%.1f %%", *value) : emptyRecording(m);
}

} // namespace

// The export runs apart from the view: it goes on when the page is left, and only its view state (through
// `view`, when it still exists) shows it. The supervision key is compared after each wait.
static QCoro::Task<> runExport(QPointer<SupervisorWorkspace> view, PBXClient *pbx, ReportExport kind, ReportQuery query,
    QString scope, std::function<void(SupervisorWorkspace *, const QString &error, const QString &saved)> finish)
{
    // The raw `pbx` is used only to start the request. After the wait the client may be gone, so
    // every later step goes through this guarded pointer.
    const QPointer<PBXClient> client(pbx);
    // The single way out for every path. It captures copies because the dialog's callback can run
    // after this coroutine has finished, and it does nothing when the page no longer exists. Two
    // empty strings mean an end without a message.
    const auto end = [view, finish](const QString &error, const QString &saved = QString()) {
        if (view)
            finish(view.data(), error, saved);
    };
    QByteArray workbook;
    try {
        workbook = co_await pbx->exportReport(kind, query, scope);
    } catch (...) {
        // Taken inside the handler, where the exception is still current, so that a cancellation
        // can be told apart from a failure worth showing.
        const std::exception_ptr failure = std::current_exception();
        // A changed session ends the export without a message, like every overtaken answer.
        end(isCancelled(failure) ? QString() : errorDescription(failure));
        co_return;
    }
    // The user, company or permissions may have changed during the download. A workbook fetched
    // under the old key is dropped before any dialog offers it.
    if (!client || client->supervisionKey() != scope) {
        end({});
        co_return;
    }
    // A body that is not a whole workbook is refused before the dialog: it must never replace a good file.
    if (!isWorkbookArchive(workbook)) {
        end(brokenWorkbook);
        co_return;
    }
    // The page may have been left during the download, so the dialog goes on whichever window is
    // active and only then falls back to the page's own. With neither there is nowhere to ask, and
    // the export ends without a message.
    QWidget *window = QApplication::activeWindow();
    if (!window && view)
        window = view->window();
    if (!window) {
        end({});
        co_return;
    }
    // Copied before the call, so replacing the shared dialog later does not affect the one being
    // run.
    const SupervisorWorkspace::SaveDialog dialog = saveDialog() ? saveDialog() : standardSaveDialog;
    dialog(window, SupervisorWorkspace::exportFolder(), SupervisorWorkspace::suggestedFileName(kind, query),
        [client, scope, workbook, end](const QString &path) {
            // The dialog can stay open for a long time, so the client, the key and the export
            // permission are tested again just before writing. A cancelled dialog, which gives an
            // empty path, ends the same quiet way.
            if (path.isEmpty() || !client || client->supervisionKey() != scope || !client->reportExportAllowed()) {
                end({});
                return;
            }
            // Written beside the target under a temporary name and renamed over it only once complete.
            const QString error = WindowSnapshot::write(workbook, path);
            // An empty text means the write succeeded.
            if (!error.isEmpty()) {
                end(error);
                return;
            }
            // Remembered only after a successful write, so a folder that refused the file is not
            // offered next time.
            lastExportFolder() = QFileInfo(path).absolutePath();
            end({}, QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
        });
}

// The frame must exist before the first redraw, which sets its widgets without testing most of
// them. The reports page starts on the month preset, the other pages on today.
SupervisorWorkspace::SupervisorWorkspace(PBXClient &pbx, SupervisorPage page, QWidget *parent)
    : QWidget(parent)
    , m_pbx(pbx)
    , m_page(page)
    , m_query(ReportPeriod(page == SupervisorPage::reports ? ReportPeriod::month : ReportPeriod::today)
                  .query(QDateTime::currentDateTimeUtc()))
{
    buildFrame();
    m_refresh.follow(pbx.anyChange(), &ChangeNotifier::changed);
    // The subscriptions below only mark the report area as outdated; the next redraw rebuilds it.
    // Several changes arriving before that redraw therefore cost one rebuild.
    const auto dirty = [this] { m_reportDirty = true; };
    pbx.report.subscribe(this, dirty);
    pbx.agentStates.subscribe(this, dirty);
    pbx.overflows.subscribe(this, dirty);
    pbx.reportAgents.subscribe(this, dirty);
    pbx.user.subscribe(this, dirty);
    // Fills the page before the constructor returns, instead of waiting for the first change from
    // the client.
    redraw();
}

SupervisorWorkspace::~SupervisorWorkspace() = default;

// Replaces the dialog for the whole process, not for this page. Passing an empty function brings
// the standard one back.
void SupervisorWorkspace::setSaveDialog(SaveDialog dialog)
{
    saveDialog() = std::move(dialog);
}

QString SupervisorWorkspace::suggestedFileName(ReportExport kind, const ReportQuery &query)
{
    // A query from 2025-03-01 to 2025-03-31 gives the kind's prefix followed by
    // "-2025-03-01-2025-03-31.xlsx".
    return kind.filenamePrefix() + QLatin1Char('-') + query.from + QLatin1Char('-') + query.to
        + QStringLiteral(".xlsx");
}

QString SupervisorWorkspace::exportFolder()
{
    // Tested on each call, because the remembered folder may have been removed or its drive
    // disconnected since the last export.
    if (!lastExportFolder().isEmpty() && QFileInfo(lastExportFolder()).isDir())
        return lastExportFolder();
    // Documents is preferred to Downloads. A location the platform does not define, or whose
    // folder does not exist, is skipped, and the home folder is the last resort.
    for (const auto location : {QStandardPaths::DocumentsLocation, QStandardPaths::DownloadLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::homePath();
}

bool SupervisorWorkspace::isLocked() const
{
    // The operations page depends on its own permission; the summary and the reports page share
    // the reports permission.
    return m_page == SupervisorPage::operations ? !m_pbx.operationsAllowed() : !m_pbx.reportsAllowed();
}

// ---- Frame ----

void SupervisorWorkspace::buildFrame()
{
    // Holds the locked panel and the scrolling page, one of which is shown at a time. Both are
    // built up front, so redraw can switch between them when permissions change.
    m_stack = new QStackedLayout(this);
    m_locked = new UnavailablePanel(QStringLiteral("lock"), QStringLiteral("Acceso restringido"),
        QStringLiteral("Tu sesión no tiene el permiso necesario para este panel."), this);
    m_stack->addWidget(m_locked);

    m_scroll = new QScrollArea(this);

    scrollByItsControls(m_scroll);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Content is resized to the viewport's width, so wide tables have to scroll inside their own
    // frame, not with the page.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto *content = new ScrollContent;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(24);
    column->addWidget(buildHeading());
    m_demo
        = notice(QStringLiteral("info.circle"), QStringLiteral("Empresa de demostración"), PBXTheme::accent, content);
    column->addWidget(m_demo);

    // Only one of the two branches runs. On the operations page the filter, progress and footer
    // pointers are never assigned, and on the others m_live is not; methods called for any page
    // must test for this.
    if (m_page == SupervisorPage::operations) {
        m_live = new LiveOperationsView(m_pbx, content);
        column->addWidget(m_live);
    } else {
        auto *reports = new QVBoxLayout;
        reports->setSpacing(14);
        reports->addWidget(buildFilters());
        // An empty slot that redraw fills with one label per error line.
        m_errors = new QVBoxLayout;
        m_errors->setSpacing(6);
        reports->addLayout(m_errors);
        m_savedLine = textLine(QString(), SupervisorText::callout, PBXTheme::ok, QFont::Normal, content);
        // Lets the user copy the path of the saved workbook.
        m_savedLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_savedLine->setObjectName(QStringLiteral("exportSaved"));
        m_savedLine->hide();
        reports->addWidget(m_savedLine);
        m_progress = new QWidget(content);
        auto *progress = new QHBoxLayout(m_progress);
        progress->setContentsMargins(0, 0, 0, 0);
        auto *bar = new QProgressBar(m_progress);
        // An empty range makes the bar a busy indicator, since the load reports no measurable
        // progress.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedWidth(120);
        progress->addWidget(bar);
        progress->addWidget(textLine(QStringLiteral("Consultando el periodo…"), SupervisorText::callout,
                                PBXTheme::muted, QFont::Normal, m_progress),
            1);
        reports->addWidget(m_progress);
        // Keeps the report's place between the progress row and the footer while rebuildReport
        // deletes and replaces the area inside it.
        m_reportHolder = new QVBoxLayout;
        m_reportHolder->setContentsMargins(0, 0, 0, 0);
        reports->addLayout(m_reportHolder);
        m_footer = textLine(QString(), SupervisorText::caption, PBXTheme::muted, QFont::Normal, content);
        reports->addWidget(m_footer);
        column->addLayout(reports);
    }
    column->addStretch(1);
    // Done after the content has its layout: Qt does not show a scroll area's widget whose layout
    // is added later. The scroll area owns the content from here.
    m_scroll->setWidget(content);
    m_stack->addWidget(m_scroll);
}

QWidget *SupervisorWorkspace::buildHeading()
{
    auto *heading = new QWidget;
    auto *row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(5);
    m_title = textLine(pageTitle(m_page), SupervisorText::title, PBXTheme::ink, QFont::DemiBold, heading);
    m_subtitle = textLine(QString(), SupervisorText::body, PBXTheme::muted, QFont::Normal, heading);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    // The titles take the row's spare width: with a stretch beside them, a wrapped title would keep its narrow
    // preferred width and break into lines.
    row->addLayout(titles, 1);
    // The operations page gets neither button, which is why redraw returns early for it before
    // touching them.
    if (m_page != SupervisorPage::operations) {
        m_exportButton = new QToolButton(heading);
        // The button has no action of its own: a press opens the menu, and the chosen entry
        // decides which workbook to export.
        m_exportButton->setPopupMode(QToolButton::InstantPopup);
        m_exportButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
        auto *menu = new QMenu(m_exportButton);
        for (const ReportExport kind : ReportExport::allCases()) {
            QAction *action = menu->addAction(kind.title());
            // `kind` is captured by value, so each entry keeps its own kind after the loop ends.
            connect(action, &QAction::triggered, this, [this, kind] { exportWorkbook(kind); });
        }
        m_exportButton->setMenu(menu);
        row->addWidget(m_exportButton, 0, Qt::AlignTop);
        m_consultButton = new QPushButton(QStringLiteral("Consultar"), heading);
        setGlyphIcon(m_consultButton, QStringLiteral("arrow.clockwise"), PBXTheme::ink, 13, QFont::Normal);
        connect(m_consultButton, &QPushButton::clicked, this, &SupervisorWorkspace::consult);
        row->addWidget(m_consultButton, 0, Qt::AlignTop);
    }
    return heading;
}

QWidget *SupervisorWorkspace::buildFilters()
{
    auto *filters = new QWidget;
    auto *column = new QVBoxLayout(filters);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *periods = new QHBoxLayout;
    periods->setSpacing(8);
    // The presets appear on the summary and the reports page. The dates, the agent and the
    // grouping below belong to the reports page only.
    for (const ReportPeriod period : ReportPeriod::allCases()) {
        auto *button = new QPushButton(period.title(), filters);
        button->setFont(PBXTheme::font(SupervisorText::caption));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, period] { choosePeriod(period); });
        m_periodButtons.append(button);
        periods->addWidget(button);
    }
    periods->addStretch(1);
    column->addLayout(periods);

    if (m_page == SupervisorPage::reports) {
        auto *dates = new QHBoxLayout;
        dates->setSpacing(8);
        const QLocale spanish(QStringLiteral("es_CO"));
        // Runs once for the start day and once for the end day; `from` selects the label, the
        // member that keeps the picker and the query field it edits.
        for (const bool from : {true, false}) {
            auto *picker = new QDateEdit(filters);
            picker->setCalendarPopup(true);
            picker->setLocale(spanish);
            picker->setDisplayFormat(QStringLiteral("d MMM yyyy"));
            dates->addWidget(textLine(from ? QStringLiteral("Desde") : QStringLiteral("Hasta"), SupervisorText::callout,
                PBXTheme::muted, QFont::Normal, filters));
            dates->addWidget(picker);
            connect(picker, &QDateEdit::dateChanged, this, [this, picker, from] { chooseDay(picker, from); });
            (from ? m_fromPicker : m_toPicker) = picker;
            if (from)
                dates->addSpacing(16);
        }
        dates->addStretch(1);
        column->addLayout(dates);

        auto *pickers = new QHBoxLayout;
        pickers->setSpacing(8);
        m_agentPicker = new QComboBox(filters);
        m_agentPicker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        m_groupPicker = new QComboBox(filters);
        // The second argument is the value stored in the query, and redrawFilters looks the entry
        // up by it. The visible text can change freely, the data cannot.
        m_groupPicker->addItem(QStringLiteral("Día"), QStringLiteral("day"));
        m_groupPicker->addItem(QStringLiteral("Semana"), QStringLiteral("week"));
        m_groupPicker->addItem(QStringLiteral("Mes"), QStringLiteral("month"));
        pickers->addWidget(textLine(QStringLiteral("Agente"), SupervisorText::callout, PBXTheme::muted));
        pickers->addWidget(m_agentPicker);
        pickers->addSpacing(16);
        pickers->addWidget(textLine(QStringLiteral("Agrupar"), SupervisorText::callout, PBXTheme::muted));
        pickers->addWidget(m_groupPicker);
        pickers->addStretch(1);
        column->addLayout(pickers);
        // `activated` fires only for a choice made by the user, so the index set by redrawFilters
        // does not come back here as an edit.
        connect(m_agentPicker, &QComboBox::activated, this, [this] {
            ReportQuery edited = m_query;
            edited.agent = m_agentPicker->currentData().toString();
            editQuery(edited);
        });
        connect(m_groupPicker, &QComboBox::activated, this, [this] {
            ReportQuery edited = m_query;
            edited.group = m_groupPicker->currentData().toString();
            editQuery(edited);
        });
    }

    m_caption = textLine(QString(), SupervisorText::caption, PBXTheme::muted, QFont::Normal, filters);
    column->addWidget(m_caption);
    m_changedNotice = notice(QStringLiteral("info.circle"),
        QStringLiteral("Filtros cambiados. Pulsa Consultar para aplicarlos."), PBXTheme::warn, filters);
    column->addWidget(m_changedNotice);
    return filters;
}

// ---- Filters ----

void SupervisorWorkspace::choosePeriod(ReportPeriod period)
{
    // The preset replaces the whole query, including any day, agent or grouping edited before. Its
    // range is computed at the moment of the click, so a page left open past midnight still gets
    // the current day.
    m_period = period;
    m_query = period.query(QDateTime::currentDateTimeUtc());
    // The summary's evolution chart follows the preset before the next report arrives.
    if (m_page == SupervisorPage::summary)
        m_reportDirty = true;
    redrawFilters();
    // The summary has no separate filters to finish editing, so a preset loads at once. On the
    // reports page it waits for Consultar, and the changed-filters notice says so.
    if (m_page == SupervisorPage::summary)
        consult();
    m_refresh.request();
}

void SupervisorWorkspace::editQuery(const ReportQuery &query)
{
    // Only the pending query changes; nothing is loaded. Redrawing the filters shows or hides the
    // notice at once.
    m_query = query;
    redrawFilters();
}

void SupervisorWorkspace::chooseDay(QDateEdit *picker, bool from)
{
    // The query keeps days as text in year-month-day order whatever the picker displays: 5 March
    // 2025 becomes "2025-03-05".
    ReportQuery edited = m_query;
    (from ? edited.from : edited.to) = picker->date().toString(QStringLiteral("yyyy-MM-dd"));
    editQuery(edited);
}

void SupervisorWorkspace::consult()
{
    // Not bound to the view: the client keeps only the newest load's results.
    detach(m_pbx.loadSupervisorReports(m_query));
}

QString SupervisorWorkspace::appliedCaption() const
{
    const std::optional<ReportQuery> &applied = m_pbx.appliedReportQuery.get();
    if (!applied)
        return {};
    const QString agent
        = applied->agent.isEmpty() ? QStringLiteral("Todos los agentes") : QStringLiteral("Ext. ") + applied->agent;
    return applied->from + QStringLiteral(" al ") + applied->to + QStringLiteral(" · ") + agent
        + QStringLiteral(" · Hora de Bogotá");
}

bool SupervisorWorkspace::filtersChanged() const
{
    const std::optional<ReportQuery> &applied = m_pbx.appliedReportQuery.get();
    // Without an applied query there is nothing to differ from, so the notice stays hidden.
    // Setting the filters back to the applied values hides it again.
    return applied && *applied != m_query;
}

void SupervisorWorkspace::redrawFilters()
{
    // The caption exists only where buildFilters ran, so its absence means the page has no
    // filters.
    if (!m_caption)
        return;
    const QString caption = appliedCaption();
    m_caption->setText(caption);
    m_caption->setHidden(caption.isEmpty());
    m_changedNotice->setHidden(!filtersChanged());
    if (m_fromPicker) {
        const QDate today = ColombiaTime::calendar().date(QDateTime::currentDateTimeUtc());
        // A day text that cannot be parsed is shown as today's date in Colombia; the query itself
        // keeps its text.
        const auto shown = [&today](const QString &text) {
            const std::optional<QDateTime> day = ColombiaTime::parseDay(text);
            return day ? ColombiaTime::calendar().date(*day) : today;
        };
        // Without the blockers setDate would emit dateChanged, and chooseDay would edit the query
        // and re-enter this method before the other picker was updated.
        const QSignalBlocker fromBlocker(m_fromPicker);
        const QSignalBlocker toBlocker(m_toPicker);
        // Set only when different, so that a day being typed is not overwritten by an unrelated redraw.
        if (m_fromPicker->date() != shown(m_query.from))
            m_fromPicker->setDate(shown(m_query.from));
        if (m_toPicker->date() != shown(m_query.to))
            m_toPicker->setDate(shown(m_query.to));
    }
    if (m_agentPicker) {
        const QSignalBlocker blocker(m_agentPicker);
        // An agent the loaded list lacks still filters the query: the picker names it rather than show "Todos".
        const QList<ReportAgent> &agents = m_pbx.reportAgents.get();
        const bool listed = m_query.agent.isEmpty()
            || std::any_of(agents.cbegin(), agents.cend(),
                [this](const ReportAgent &agent) { return agent.extension == m_query.agent; });
        // Empty when the list covers the chosen agent. With "104" chosen and absent, the picker
        // gains an "Ext. 104" entry; when the list later includes 104, this becomes empty, differs
        // from m_agentUnlisted and causes a refill without the extra entry.
        const QString unlisted = listed ? QString() : m_query.agent;
        // Refilled only when the list changed, so an open picker is not disturbed by unrelated redraws.
        if (m_agentsShown != agents || m_agentUnlisted != unlisted || m_agentPicker->count() == 0) {
            m_agentsShown = agents;
            m_agentUnlisted = unlisted;
            m_agentPicker->clear();
            m_agentPicker->addItem(QStringLiteral("Todos"), QString());
            for (const ReportAgent &agent : std::as_const(m_agentsShown))
                m_agentPicker->addItem(agent.name + QStringLiteral(" · ") + agent.extension, agent.extension);
            if (!unlisted.isEmpty())
                m_agentPicker->addItem(QStringLiteral("Ext. ") + unlisted, unlisted);
        }
        // findData returns -1 for an unknown value, which becomes index 0, the first entry. It
        // runs after any refill, because clearing the picker loses its selection.
        m_agentPicker->setCurrentIndex(std::max(0, m_agentPicker->findData(m_query.agent)));
        const QSignalBlocker groupBlocker(m_groupPicker);
        m_groupPicker->setCurrentIndex(std::max(0, m_groupPicker->findData(m_query.group)));
    }
}

// ---- Redraw ----

void SupervisorWorkspace::redrawNow()
{
    // The live view is redrawn separately, since redraw updates only the widgets this page holds
    // itself.
    redraw();
    if (m_live)
        m_live->redraw();
}

void SupervisorWorkspace::redraw()
{
    const bool locked = isLocked();
    // The cast gives both branches a common type, as the panel and the scroll area are unrelated
    // classes below QWidget.
    m_stack->setCurrentWidget(locked ? static_cast<QWidget *>(m_locked) : m_scroll);
    if (locked) {
        // Rights regained later load again, even when they are the same set as before.
        m_loadKey.clear();
        return;
    }
    // Called on every unlocked redraw; the stored key keeps this from starting a load each time.
    startLoading();

    const std::optional<PBXUser> &user = m_pbx.user.get();
    m_subtitle->setText(user && user->company ? user->company->name : QStringLiteral("Tarnel"));
    m_demo->setHidden(!m_pbx.isDemo.get());
    if (m_page == SupervisorPage::operations)
        return;

    const bool loading = m_pbx.reportsLoading.get();
    m_exportButton->setVisible(m_pbx.reportExportAllowed());
    m_exportButton->setText(m_exporting ? QStringLiteral("Exportando…") : QStringLiteral("Exportar Excel"));
    // An export needs an applied query to describe its contents, and it must neither overlap
    // another export nor run while a new query is loading.
    m_exportButton->setEnabled(!m_exporting && !loading && m_pbx.appliedReportQuery.get().has_value());
    // Disabling the focused button would hand the focus to the next control, the first period preset, where one key
    // would reset the filters just applied: the page holds the focus meanwhile and gives it back afterwards.
    if (loading && m_consultButton->hasFocus()) {
        m_consultKeepsFocus = true;
        setFocus(Qt::OtherFocusReason);
    }
    m_consultButton->setEnabled(!loading);
    // The button is enabled first because a disabled widget cannot take the focus. If the user
    // moved to another control during the load, the page no longer has the focus and it is left
    // where it is.
    if (!loading && m_consultKeepsFocus) {
        m_consultKeepsFocus = false;
        if (hasFocus())
            m_consultButton->setFocus(Qt::OtherFocusReason);
    }
    redrawFilters();

    const QStringList errors = errorLines();
    // Labels are recreated only when the lines differ, so text the user has selected to copy
    // survives unrelated redraws.
    if (errors != m_errorsShown) {
        m_errorsShown = errors;
        // Deleting a layout item does not delete its widget, so both are deleted here. takeAt
        // returns null once the layout is empty, which ends the loop.
        while (QLayoutItem *item = m_errors->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const QString &line : errors) {
            ThemedLabel *label = textLine(line, SupervisorText::callout, PBXTheme::accent);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            m_errors->addWidget(label);
        }
    }
    m_savedLine->setText(m_exportNotice);
    m_savedLine->setVisible(!m_exportNotice.isEmpty());
    m_progress->setVisible(loading);

    // The second test catches a report and an area that disagree: a report without an area, or an
    // area whose report is gone. When both are absent the two sides are equal and nothing is
    // rebuilt.
    if (m_reportDirty || (m_reportArea.isNull() != !m_pbx.report.get().has_value()))
        rebuildReport();

    const std::optional<QDateTime> &updated = m_pbx.reportsUpdatedAt.get();
    m_footer->setHidden(!updated);
    if (updated)
        m_footer->setText(QStringLiteral("Consulta: ") + ColombiaTime::display(ColombiaTime::instant(*updated))
            + QStringLiteral(" · Hora de Bogotá. Los reportes se actualizan al consultar."));
}

void SupervisorWorkspace::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, for example when a minimised window is
    // restored, and does not count as returning to the page.
    if (!m_away || event->spontaneous())
        return;
    m_away = false;
    // Forgetting the key makes the next redraw load again, even if the supervision context is the
    // same as when the page was left.
    m_loadKey.clear();
    m_refresh.request();
}

void SupervisorWorkspace::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Only hiding by the application counts as leaving. Minimising the window leaves m_away unset,
    // so loading goes on as usual.
    if (!event->spontaneous())
        m_away = true;
}

void SupervisorWorkspace::startLoading()
{
    // A page out of sight starts no loads, and the key is left alone; showEvent clears it on
    // return.
    if (m_away)
        return;
    // Keyed by the supervision context and the page: a reset, another user or company, or other permissions
    // load again; a still-waiting load of the old key is dropped by the client.
    const QString key = m_pbx.supervisionKey() + m_page.rawValue();
    if (key == m_loadKey)
        return;
    // Stored before the load starts, so redraws caused by the load's own changes find the same key
    // and return. It is also stored when reports are not allowed: regaining the right changes the
    // key and brings the load back.
    m_loadKey = key;
    if (m_pbx.reportsAllowed())
        detach(m_pbx.loadSupervisorReports(m_query));
}

QStringList SupervisorWorkspace::errorLines() const
{
    QStringList lines;
    // QMap keeps its keys in ascending order.
    const QMap<QString, QString> &errors = m_pbx.reportErrors.get();
    // The fixed order matters because redraw compares the whole list with the lines shown; the
    // export's own error comes last and stays until another export starts.
    for (auto it = errors.cbegin(); it != errors.cend(); ++it)
        lines.append(it.key() + QStringLiteral(": ") + it.value());
    if (!m_exportError.isEmpty())
        lines.append(m_exportError);
    return lines;
}

bool SupervisorWorkspace::showsProgress() const
{
    // isHidden tells whether this widget itself was hidden. isVisible would also be false while
    // the page or its window is not on screen.
    return m_progress && !m_progress->isHidden();
}

QString SupervisorWorkspace::footer() const
{
    return m_footer && !m_footer->isHidden() ? m_footer->text() : QString();
}

bool SupervisorWorkspace::showsDemoNotice() const
{
    return !m_demo->isHidden();
}

QString SupervisorWorkspace::headingTitle() const
{
    return m_title->text();
}

QString SupervisorWorkspace::headingSubtitle() const
{
    return m_subtitle->text();
}

OperationHealth *SupervisorWorkspace::health() const
{
    // On the operations page the live view supplies the object; the other pages use m_health.
    return m_live ? m_live->health() : m_health.data();
}

void SupervisorWorkspace::rebuildReport()
{
    m_reportDirty = false;
    // Deleting the old area also removes its children and its place in the holder. m_reportArea
    // then reads as null, and stays so when there is no report, which is the state redraw's
    // presence test expects.
    delete m_reportArea.data();
    const std::optional<Report> &report = m_pbx.report.get();
    if (!report)
        return;
    auto *area = new QWidget;
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    column->addWidget(metricGrid(metrics(report->total), area));
    column->addWidget(m_page == SupervisorPage::summary ? summary(*report) : detailed(*report));
    // Recorded without taking ownership: the area belongs to the page's widget tree once it is in
    // the holder.
    m_reportArea = area;
    m_reportHolder->addWidget(area);
}

// ---- Export ----

void SupervisorWorkspace::exportWorkbook(ReportExport kind)
{
    // A copy of the applied query, not the edited one, so the workbook matches the figures on
    // screen even with pending filter changes.
    const std::optional<ReportQuery> applied = m_pbx.appliedReportQuery.get();
    if (!applied)
        return;
    // Set before the coroutine starts, so the next redraw disables the export button and a second
    // export cannot overlap. Messages of the previous export are cleared at the same time.
    m_exporting = true;
    m_exportError.clear();
    m_exportNotice.clear();
    m_refresh.request();
    // The key is taken at the click and becomes the scope runExport compares after each wait. The
    // callback captures nothing and receives the page as an argument, so it holds no pointer that
    // could outlive it.
    detach(runExport(this, &m_pbx, kind, *applied, m_pbx.supervisionKey(),
        [](SupervisorWorkspace *view, const QString &error, const QString &saved) {
            view->m_exporting = false;
            if (!error.isEmpty())
                view->m_exportError = error;
            if (!saved.isEmpty())
                view->m_exportNotice = QStringLiteral("Guardado en ") + saved;
            view->m_refresh.request();
        }));
}

// ---- Indicator cards ----

QList<SupervisorMetric> SupervisorWorkspace::metrics(const Report::Metrics &total) const
{
    return metrics(total, m_page);
}

QList<SupervisorMetric> SupervisorWorkspace::metrics(const Report::Metrics &m, SupervisorPage page)
{
    // An absent count and a count of 0 both mean there is no sample. The card then shows the dash
    // and "sin llamadas de cola contestadas" rather than a misleading "0.0 s".
    const bool ringSample = m.ringAnswered && *m.ringAnswered >= 1;
    QList<SupervisorMetric> cards{
        {QStringLiteral("Recibidas"), QString::number(m.inbound),
            SupervisorFormat::number(m.returned) + QStringLiteral(" devoluciones vinculadas")},
        {QStringLiteral("Salientes"), QString::number(m.outbound),
            SupervisorFormat::number(m.callbackRequests) + QStringLiteral(" callbacks de IVR")},
        {QStringLiteral("Atendidas"), QString::number(m.answered),
            SupervisorFormat::percent(m.answerRate) + QStringLiteral(" de conexión")},
        {QStringLiteral("Sin atender"), QString::number(m.unanswered),
            SupervisorFormat::number(m.abandoned) + QStringLiteral(" abandonadas · ")
                + SupervisorFormat::number(m.capacityRejected) + QStringLiteral(" por capacidad")},
        {QStringLiteral("Espera media"), seconds(m.averageWait), QStringLiteral("desde el ingreso a cola")},
        {QStringLiteral("Conversación media"), SupervisorFormat::clock(m.averageTalk),
            QStringLiteral("solo llamadas atendidas")},
        {QStringLiteral("Tiempo en contestar"), ringSample ? seconds(m.averageRing.value_or(0)) : kDash,
            ringSample ? QStringLiteral("máximo ") + QString::number(SupervisorFormat::rounded(m.maxRing.value_or(0)))
                    + QStringLiteral(" s · desde que le suena al agente")
                       : QStringLiteral("sin llamadas de cola contestadas")},
        {QStringLiteral("Volver a llamar"), SupervisorFormat::number(m.followupOutcomes),
            QStringLiteral("resultados comerciales")},
        {QStringLiteral("Audio recuperable"), coverage(m.recordingCoverage, m),
            SupervisorFormat::number(m.recordingEligible) + QStringLiteral(" llamadas elegibles")},
    };
    // The reports page has one card more than the others, placed last so that the shared nine keep
    // their order.
    if (page == SupervisorPage::reports)
        cards.append({QStringLiteral("Grabación sin incidencias"), coverage(m.readyCoverage, m),
            QStringLiteral("archivos íntegros")});
    return cards;
}

// ---- Agent labels ----

QString SupervisorWorkspace::agentName(const QString &key) const
{
    return agentName(m_pbx.reportAgents.get(), key);
}

QString SupervisorWorkspace::agentName(const QList<ReportAgent> &agents, const QString &key)
{
    // The first agent with the extension wins if the list holds it twice.
    for (const ReportAgent &agent : agents) {
        if (agent.extension == key)
            return agent.name + QStringLiteral(" · ") + key;
    }
    // This key is already a label for calls without an agent, not an extension, so it gets no
    // "Ext. " prefix. Another unlisted key, such as "104", becomes "Ext. 104".
    if (key == u"Sin asignar")
        return key;
    return QStringLiteral("Ext. ") + key;
}

} // namespace tarnel
