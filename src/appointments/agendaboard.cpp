/*
 * Drives one screen of appointment slots that can be read as a week with a day's detail, as a
 * month grid or as a distribution. A user's action writes the state (mode, first day, filters,
 * picked day) and then calls changed(), which starts a load if the query differs and asks for a
 * later redraw. The load's answer goes through apply() into the tallies and m_slots, which the
 * drawing methods read. Views are built once in the constructor, so drawing fills widgets that
 * already exist, and a counter of runs keeps late answers out.
 */
#include "appointments/agendaboard.h"

#include "app/donutchart.h"
#include "app/effects.h"
#include "app/flowlayout.h"
#include "app/hairline.h"
#include "app/pbxtheme.h"
#include "app/statusdot.h"
#include "app/themedlabel.h"
#include "app/tightlayout.h"
#include "app/webchip.h"
#include "app/webempty.h"
#include "app/webkpi.h"
#include "app/websegmented.h"
#include "appointments/agendaviews.h"
#include "appointments/boardkit.h"
#include "appointments/stackedbar.h"
#include "common/detach.h"
#include "common/keyedtask.h"
#include "common/networkerror.h"
#include "common/phoneerror.h"
#include "models/colombiatime.h"
#include "platform/errortext.h"
#include "platform/pbxclient.h"
#include "wizard/wiztext.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnel {

namespace {

// Puts the count before the word that agrees with it. Only exactly 1 takes the singular, so 0
// gives "0 cupos libres" and 1 gives "1 cupo libre".
QString plural(qint64 count, const QString &one, const QString &many)
{
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}

// Every word's first letter in upper case ("marzo de 2025" gives "Marzo De 2025").
QString capitalizeWords(const QString &text)
{
    QString result = text;
    bool start = true;
    for (QChar &c : result) {
        // Only white space begins a new word, so a letter after a hyphen or a comma keeps its
        // case. A leading digit uses up the start: in "2do" the "d" stays as it is.
        if (c.isSpace()) {
            start = true;
        } else if (start) {
            c = c.toUpper();
            start = false;
        }
    }
    return result;
}

} // namespace

// ---- State

AgendaBoard::AgendaBoard(PBXClient &pbx, QWidget *parent, const QDateTime &now)
    : QWidget(parent)
    , m_pbx(pbx)
    , m_now(now)
    , m_from(ColombiaTime::day(now))
    , m_today(ColombiaTime::day(now))
{
    // m_from and m_today begin as the same day, the calendar day that ColombiaTime gives for now,
    // so the first drawing hides the "Hoy" button.
    setObjectName(QStringLiteral("board-Agenda"));
    auto *body = tightColumn(this, 18);
    // Room between the cards and the workspace's scroll bar.
    body->setContentsMargins(0, 0, 12, 0);
    body->addWidget(buildToolbar());
    m_errorLine = boardkit::failure(this);
    body->addWidget(m_errorLine);
    m_progressLine = new ThemedLabel(QStringLiteral("Consultando cupos…"), 12, QFont::Normal, PBXTheme::muted, this);
    body->addWidget(m_progressLine);
    // The views of the three modes share one region, which moves as a whole when the mode changes.
    m_stage = new QWidget(this);
    m_stage->setObjectName(QStringLiteral("agendaStage"));
    auto *stage = tightColumn(m_stage, 18);
    // All four views are made here, whichever mode is first, because redraw() sets the visibility
    // of each one on every pass and needs their pointers.
    stage->addWidget(buildWeekView());
    stage->addWidget(buildKpiRow());
    stage->addWidget(buildMonthView());
    stage->addWidget(buildDistView());
    body->addWidget(m_stage);

    // The pickers follow the catalogue as the workspace's loads publish it; the KPI row counts its doctors.
    pbx.appointmentCatalog.subscribe(this, [this] { changed(); });
    // The first drawing is direct and sends no request. The load waits for showEvent(), since
    // startLoadIfNeeded() does nothing while the board is not visible.
    redraw();
}

AgendaBoard::~AgendaBoard() = default;

const QList<std::pair<AgendaBoard::Mode, QString>> &AgendaBoard::modes()
{
    // The order here is the order of the buttons in the mode switch. Each mode travels through the
    // switch as its int value and is turned back in the handler that calls setMode().
    static const QList<std::pair<Mode, QString>> table{{Mode::week, QStringLiteral("Semana")},
        {Mode::month, QStringLiteral("Mes")}, {Mode::dist, QStringLiteral("Distribución")}};
    return table;
}

QString AgendaBoard::distTitle(DistKey key)
{
    switch (key) {
    case DistKey::site:
        return QStringLiteral("Por sede");
    case DistKey::specialty:
        return QStringLiteral("Por especialidad");
    // Leaves the switch for the return below it, so that the function has a value to return on
    // every path.
    case DistKey::doctor:
        break;
    }
    return QStringLiteral("Por médico");
}

// Seven days counted from m_from, not a calendar week: if m_from is a Thursday, the run ends on
// the next Wednesday. drawWeek() reads indices 0 to 6 of this list.
QStringList AgendaBoard::week() const
{
    return agendaday::run(m_from, 7, m_now);
}

// Month and distribution share the same period, the whole month around m_from. With m_from on 17
// March the week mode asks from the 17th and the other two from the 1st; m_from itself is not
// moved, so going back to the week finds the same start.
QString AgendaBoard::rangeFrom() const
{
    return m_mode == Mode::week ? m_from : agendaday::firstOfMonth(m_from);
}

// The end is the last day of the period itself, hence a shift of 6 and not 7: a week from 17 March
// ends on the 23rd.
QString AgendaBoard::rangeTo() const
{
    return m_mode == Mode::week ? agendaday::shift(m_from, 6, m_now) : monthEnd(m_from);
}

QString AgendaBoard::monthEnd(const QString &day) const
{
    return agendaday::monthEnd(day, m_now);
}

QStringList AgendaBoard::monthCells() const
{
    return agendaday::monthCells(m_from, m_now);
}

// Chooses the day whose detail is shown, by falling through five choices: the picked day if it
// lies in this week, today if it has open slots, the first day with open slots, the first day with
// an entry in the tally, and the first day of the week. A pick outside the week is passed over,
// not erased, so it counts again when the user pages back to its week.
QString AgendaBoard::currentDay() const
{
    const QStringList days = week();
    if (days.contains(m_picked))
        return m_picked;
    const auto open = [this](const QString &day) {
        // A day with no entry in the tally counts as not open. The lookup through constFind adds
        // no empty entry, which would mislead the contains() test further down.
        const auto found = m_byDay.constFind(day);
        return found != m_byDay.constEnd() && found->open > 0;
    };
    if (days.contains(m_today) && open(m_today))
        return m_today;
    for (const QString &day : days) {
        if (open(day))
            return day;
    }
    for (const QString &day : days) {
        if (m_byDay.contains(day))
            return day;
    }
    return days.first();
}

QString AgendaBoard::navLabel() const
{
    if (m_mode == Mode::week)
        return WizText::dayMonth(m_from) + QStringLiteral(" – ") + WizText::dayMonth(rangeTo());
    // If m_from cannot be read as a day, the title falls back to the month of m_now.
    const std::optional<QDateTime> instant = ColombiaTime::parseDay(m_from);
    return capitalizeWords(WizText::month(instant ? *instant : m_now));
}

// Holds everything the query depends on and nothing else. The mode is left out, so going between
// month and distribution gives the same key and no new request. The bars keep empty filters in
// place: specialty 7 alone ends in "|7||" and doctor 7 alone in "||7|", so the two cannot be
// confused.
QString AgendaBoard::loadKey() const
{
    const QChar bar = QLatin1Char('|');
    return rangeFrom() + bar + rangeTo() + bar + m_specialty + bar + m_doctor + bar + m_site;
}

void AgendaBoard::setMode(Mode mode)
{
    // Choosing the current mode again needs no motion; changed() still redraws, and with that sets
    // the switch's selection from m_mode.
    if (mode == m_mode) {
        changed();
        return;
    }
    // The new mode is written inside the transition's callback, not before it, so that the stage
    // still shows the old mode when the transition begins.
    moveStage(MotionTiming::spring(0.4, 0.86), [this, mode] { m_mode = mode; });
}

// Runs a change of state and its drawing as one animated step. m_titleRoll carries the timing to
// drawToolbar(), which redraw() calls inside the callback. The callback must have run by the time
// run() returns: it holds change by reference, and the timing is cleared right after.
void AgendaBoard::moveStage(MotionTiming timing, const std::function<void()> &change)
{
    m_titleRoll = timing;
    PictureTransition::run(m_stage, PictureTransition::Kind::fade, timing, [this, &change] {
        change();
        changed();
        // Drawn now, so that the motion goes to what the new mode shows.
        redraw();
    });
    // Cleared so that the deferred redraw requested by changed(), and any other later one, does
    // not roll the title with this timing again.
    m_titleRoll.reset();
}

void AgendaBoard::step(int direction)
{
    // A week step moves by the full seven days, so periods follow each other without gap or
    // overlap: 17 to 23 March, then 24 to 30 March. In the other two modes the step is one month.
    moveStage(MotionTiming::spring(0.35, 0.85), [this, direction] {
        if (m_mode == Mode::week)
            m_from = agendaday::shift(m_from, 7 * direction, m_now);
        else
            m_from = agendaday::addMonths(m_from, direction, m_now);
    });
}

void AgendaBoard::goToday()
{
    // Only the start day moves; the mode, the filters and the picked day stay as they are.
    moveStage(standardMotion, [this] { m_from = m_today; });
}

void AgendaBoard::setFrom(const QString &day)
{
    // Only days reach the state: the picker gives nothing else, and every computation relies on it.
    if (!ColombiaTime::parseDay(day))
        return;
    m_from = day;
    // In the month modes another day of the same month leaves loadKey() unchanged, so this only
    // redraws. In the week mode it moves the period and loads.
    changed();
}

void AgendaBoard::setSpecialty(const QString &id)
{
    // A combo box reports a choice even when the user takes the entry already selected. Without
    // this return, choosing the same specialty again would clear the doctor filter.
    if (m_specialty == id)
        return;
    m_specialty = id;
    // The doctor picker lists only doctors of the chosen specialty. A doctor kept from the
    // previous one could be absent from the list and still narrow the query.
    m_doctor.clear();
    changed();
}

void AgendaBoard::setDoctor(const QString &id)
{
    m_doctor = id;
    changed();
}

void AgendaBoard::setSite(const QString &id)
{
    m_site = id;
    changed();
}

void AgendaBoard::pick(const QString &day)
{
    // The picked day is not part of the load key. The detail is drawn from the slots already held
    // for the week.
    m_picked = day;
    changed();
}

void AgendaBoard::openDay(const QString &day)
{
    // The clicked day becomes both the first day of the week and the picked one, so currentDay()
    // returns it even if it has no slots. All three members change before the single changed()
    // call, which therefore sees one new key.
    moveStage(MotionTiming::spring(0.4, 0.85), [this, day] {
        m_mode = Mode::week;
        m_from = day;
        m_picked = day;
    });
}

void AgendaBoard::setDistKey(DistKey key)
{
    // Grouping is done here on the slots already held, so another key makes new rows without a
    // request.
    m_distKey = key;
    changed();
}

// ---- Load

void AgendaBoard::changed()
{
    // The load starts in the same turn as the change that asked for it; the drawing waits for the turn's end.
    startLoadIfNeeded();
    m_refresh.request();
}

void AgendaBoard::reload()
{
    // With no key recorded, startLoadIfNeeded() sees a difference although the period and filters
    // are the same. A run still under way is superseded by the new one. If the board is hidden,
    // the load waits until it is shown.
    m_loadingKey.reset();
    changed();
}

// Qt marks a widget as visible before it sends this event, so the visibility test in
// startLoadIfNeeded() passes here.
void AgendaBoard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    startLoadIfNeeded();
}

// A hide event does not always mean that the board is hidden: minimizing the window sends one too
// while isVisible() stays true. In that case the load goes on.
void AgendaBoard::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Off screen the load stops: its answer is dropped, and coming back loads again.
    if (!isVisible()) {
        // The empty key makes the next showEvent() load again, and the raised counter makes a run
        // under way stale. m_loading is cleared here because a stale run does not clear it in
        // ended().
        m_loadingKey.reset();
        ++m_loadRun;
        m_loading = false;
    }
}

// Keeps the many calls of changed(), such as those after a pick or a new catalogue, from sending
// the same query twice. The key stays recorded after a failed load as well: the query is sent
// again after reload(), after hiding and showing the board, or once the period or a filter has
// changed.
void AgendaBoard::startLoadIfNeeded()
{
    if (!isVisible())
        return;
    const QString key = loadKey();
    if (m_loadingKey == key)
        return;
    // These three members are set before load() is called, because a QCoro task runs at once up to
    // its first co_await. The guard inside takes the run's number there, and a refused query
    // already clears m_loading before the call returns.
    m_loadingKey = key;
    ++m_loadRun;
    m_loading = true;
    detach(load());
}

QCoro::Task<> AgendaBoard::load()
{
    // Remembers the run's number at the start. Any later load, or hiding the board, raises
    // m_loadRun and so makes this run stale.
    const KeyGuard current(this, [this] { return m_loadRun; });
    const AppointmentQuery query{rangeFrom(), rangeTo(), m_doctor, m_specialty, m_site};
    QString path;
    try {
        path = query.path();
    } catch (const PhoneError &refusal) {
        // Nothing has been awaited yet, so this is certainly the newest run and needs no check of
        // the guard. The message reaches the error line with the requested redraw.
        ended(true);
        m_error = refusal.message();
        m_refresh.request();
        co_return;
    }
    std::exception_ptr failure;
    QList<AppointmentSlot> answer;
    try {
        answer = (co_await m_pbx.request<SlotPage>(path)).slots;
    } catch (...) {
        // The exception is kept instead of handled here, so that success and failure pass the same
        // staleness checks below. A late failure must not put its message over a newer period.
        failure = std::current_exception();
    }
    // A newer period or filter has superseded this run, or the board is gone: its outcome is stale.
    if (!current.ownerAlive())
        co_return;
    // Reached only while the board is alive, since ended() writes members. A superseded run is
    // counted too, but it leaves m_loading to the newer run.
    ended(current.current());
    if (!current)
        co_return;
    if (failure) {
        // A session reset: the workspace builds a new board for the next session.
        if (isCancelled(failure))
            co_return;
        // The slots and tallies of the last good answer stay in place, and the message appears
        // above them. It remains until apply() clears it or another failure replaces it.
        m_error = errorDescription(failure);
        m_refresh.request();
        co_return;
    }
    apply(answer);
}

// With two quick page steps, the first run's end gives m_endedRuns 1 and leaves m_loading true;
// the second run's end gives 2 and sets it to false.
void AgendaBoard::ended(bool newest)
{
    ++m_endedRuns;
    if (newest)
        m_loading = false;
}

void AgendaBoard::apply(const QList<AppointmentSlot> &slots)
{
    // Until this point the views go on showing the previous answer's tallies. They are replaced
    // before the stage moves, because moveStage() redraws from them. The changed() call in there
    // finds the key of this very load and so starts no other.
    AgendaTally tally = AgendaTally::of(slots);
    m_byDay = std::move(tally.byDay);
    m_slotsByDay = std::move(tally.slotsByDay);
    m_summary = tally.summary;
    // The views take the answer with a short ease-out.
    moveStage(MotionTiming::easeOut(0.25), [this, &slots] {
        m_slots = slots;
        m_error.clear();
        // Numbers the answer. drawWeek() and drawDistribution() compare it with the number they
        // last drew, and would otherwise keep their old widgets when the day or the grouping is
        // the same.
        ++m_answer;
    });
}

// ---- Drawing

void AgendaBoard::redrawNow()
{
    redraw();
}

bool AgendaBoard::showsError() const
{
    // isHidden() tells whether the line itself was hidden. isVisible() would also be false
    // whenever the board or one of its parents is off screen.
    return !m_errorLine->isHidden();
}

bool AgendaBoard::showsProgress() const
{
    return !m_progressLine->isHidden();
}

void AgendaBoard::redraw()
{
    drawToolbar();
    m_errorLine->setText(m_error);
    m_errorLine->setVisible(!m_error.isEmpty());
    // Shown only until the first answer or error. Once m_slots holds an answer, later loads leave
    // the old figures on screen without this line.
    m_progressLine->setVisible(!m_slots && m_error.isEmpty());

    m_weekView->setVisible(m_mode == Mode::week);
    m_kpiRow->setVisible(m_mode != Mode::week);
    m_monthView->setVisible(m_mode == Mode::month);
    m_distView->setVisible(m_mode == Mode::dist);
    // Only the views of the current mode are filled. The hidden ones keep older content, which
    // does no harm because every change of mode redraws before it ends.
    switch (m_mode) {
    case Mode::week:
        drawWeek();
        break;
    case Mode::month:
        drawKpis();
        drawMonth();
        break;
    case Mode::dist:
        drawKpis();
        drawDistribution();
        break;
    }
}

// ---- Toolbar

QWidget *AgendaBoard::buildToolbar()
{
    auto *bar = new QWidget(this);
    auto *rows = tightColumn(bar, 14);

    auto *top = tightRow(10);
    QList<WebSegmented::Item> items;
    for (const auto &[mode, title] : modes())
        items.append({int(mode), title});
    m_modeSwitch = new WebSegmented(items, int(m_mode), bar);
    connect(m_modeSwitch, &WebSegmented::selectionWritten, this,
        [this](const QVariant &value) { setMode(Mode(value.toInt())); });
    top->addWidget(m_modeSwitch, 0, Qt::AlignVCenter);
    m_back = new AgendaNavButton(QStringLiteral("chevron.left"), bar);
    connect(m_back, &QAbstractButton::clicked, this, [this] { step(-1); });
    top->addWidget(m_back, 0, Qt::AlignVCenter);
    m_title = new ThemedLabel(QString(), 15, QFont::DemiBold, PBXTheme::ink, bar);
    m_title->setObjectName(QStringLiteral("periodTitle"));
    // The title's dates change as the user pages through weeks: its digits keep their places, and roll.
    m_title->setRollingDigits(true);
    top->addWidget(m_title, 0, Qt::AlignVCenter);
    m_forward = new AgendaNavButton(QStringLiteral("chevron.right"), bar);
    connect(m_forward, &QAbstractButton::clicked, this, [this] { step(1); });
    top->addWidget(m_forward, 0, Qt::AlignVCenter);
    auto *todayButton = new QPushButton(QStringLiteral("Hoy"), bar);
    todayButton->setFlat(true);
    todayButton->setFont(PBXTheme::font(13, QFont::Medium));
    todayButton->setCursor(Qt::PointingHandCursor);
    todayButton->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 4px; }"));
    // The style sheet sets no text colour, so it comes from the palette. The palette holds a
    // resolved colour, not the theme's entry, and must be written again on each change of
    // appearance. The button is the connection's context, which ends the connection with it.
    const auto mute = [todayButton] {
        QPalette palette = todayButton->palette();
        palette.setColor(QPalette::ButtonText, PBXTheme::muted.resolve());
        todayButton->setPalette(palette);
    };
    mute();
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, todayButton, mute);
    connect(todayButton, &QPushButton::clicked, this, [this] { goToday(); });
    m_todayButton = todayButton;
    top->addWidget(todayButton, 0, Qt::AlignVCenter);
    top->addStretch(1);
    rows->addLayout(top);

    auto *filters = tightRow(12);
    m_fromPicker = bogotaDayPicker(m_from, m_now);
    connect(m_fromPicker, &QDateEdit::userDateChanged, this, [this](QDate date) { setFrom(pickedDay(date)); });
    filters->addWidget(boardField(QStringLiteral("Desde"), m_fromPicker, bar), 0, Qt::AlignBottom);
    // Makes one captioned filter and ties it to its setter through a member pointer. The signal
    // activated comes from the user's choice and not from setCurrentIndex(), and the item's data
    // is the id, empty for the entry that means no filter.
    const auto picker = [&](const QString &caption, auto choose) {
        auto *combo = new QComboBox;
        combo->setFixedWidth(190);
        connect(combo, &QComboBox::activated, this,
            [this, combo, choose] { (this->*choose)(combo->currentData().toString()); });
        filters->addWidget(boardField(caption, combo, bar), 0, Qt::AlignBottom);
        return combo;
    };
    m_specialtyPicker = picker(QStringLiteral("Especialidad"), &AgendaBoard::setSpecialty);
    m_doctorPicker = picker(QStringLiteral("Médico"), &AgendaBoard::setDoctor);
    m_sitePicker = picker(QStringLiteral("Sede"), &AgendaBoard::setSite);
    filters->addStretch(1);
    rows->addLayout(filters);
    return bar;
}

void AgendaBoard::fillPickers()
{
    using Options = QList<std::pair<QString, QString>>;
    const AppointmentCatalog &catalog = m_pbx.appointmentCatalog();
    // Runs on every redraw, so it first reads back what the combo holds and rebuilds the list only
    // if a title, an id or the order differs.
    const auto fill = [](QComboBox *combo, const Options &options, const QString &selection) {
        Options shown;
        for (int i = 0; i < combo->count(); ++i)
            shown.append({combo->itemText(i), combo->itemData(i).toString()});
        // Keeps clear(), addItem() and setCurrentIndex() from sending signals while the list is in
        // an intermediate state.
        const QSignalBlocker quiet(combo);
        if (shown != options) {
            combo->clear();
            for (const auto &[title, id] : options)
                combo->addItem(title, id);
        }
        // An empty selection finds the first entry, whose id is empty. An id that is no longer
        // offered, such as that of a doctor who became inactive, gives -1: the combo shows no
        // entry while the filter itself stays set.
        combo->setCurrentIndex(combo->findData(selection));
    };

    Options specialties{{QStringLiteral("Todas"), QString()}};
    for (const AppointmentSpecialty &specialty : catalog.specialties) {
        if (specialty.active)
            specialties.append({specialty.name, specialty.id});
    }
    fill(m_specialtyPicker, specialties, m_specialty);

    Options doctors{{QStringLiteral("Todos"), QString()}};
    for (const AppointmentDoctor &doctor : catalog.doctors) {
        // Without a specialty filter every active doctor is offered; with one, only those who have
        // it among their specialties.
        if (doctor.active && (m_specialty.isEmpty() || doctor.specialtyIds.contains(m_specialty)))
            doctors.append({doctor.name, doctor.id});
    }
    fill(m_doctorPicker, doctors, m_doctor);

    Options sites{{QStringLiteral("Todas"), QString()}};
    for (const AppointmentSite &site : catalog.sites) {
        if (site.active)
            sites.append({site.name, site.id});
    }
    fill(m_sitePicker, sites, m_site);
}

void AgendaBoard::drawToolbar()
{
    m_modeSwitch->setSelection(int(m_mode));
    const bool week = m_mode == Mode::week;
    m_back->setAccessibleName(week ? QStringLiteral("Semana anterior") : QStringLiteral("Mes anterior"));
    m_back->setToolTip(m_back->accessibleName());
    m_forward->setAccessibleName(week ? QStringLiteral("Semana siguiente") : QStringLiteral("Mes siguiente"));
    m_forward->setToolTip(m_forward->accessibleName());
    // m_titleRoll has a value only while moveStage() is running; a redraw from elsewhere passes an
    // empty timing.
    m_title->rollText(navLabel(), m_titleRoll);
    // Compares days, not periods. In the month mode with today on 17 March and m_from on the 3rd,
    // the button stays although the title already names the current month.
    m_todayButton->setVisible(m_from != m_today);
    showDay(m_fromPicker, m_from, m_now);
    fillPickers();
}

// ---- Week view and day detail

QWidget *AgendaBoard::buildWeekView()
{
    m_weekView = new QWidget(this);
    auto *line = new QHBoxLayout(m_weekView);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(18);

    auto *summary = new BoardCard(14, m_weekView);
    summary->setObjectName(QStringLiteral("weekSummary"));
    summary->setFixedWidth(240);
    auto *inside = new QVBoxLayout(summary);
    inside->setContentsMargins(18, 18, 18, 18);
    inside->setSpacing(10);
    m_donut = new Donut({}, 104, 11, summary);
    // The layout is set on the ring widget itself, so that the total and its word stand in the
    // middle of the ring.
    auto *centre = new QVBoxLayout(m_donut);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->setSpacing(0);
    centre->addStretch(1);
    m_donutTotal = new ThemedLabel(QStringLiteral("0"), 22, QFont::DemiBold, PBXTheme::ink, m_donut);
    m_donutTotal->setObjectName(QStringLiteral("donutTotal"));
    m_donutTotal->setAlignment(Qt::AlignHCenter);
    m_donutTotal->setSteadyDigits(true);
    centre->addWidget(m_donutTotal, 0, Qt::AlignHCenter);
    auto *word = new ThemedLabel(QStringLiteral("cupos"), 11, QFont::Normal, PBXTheme::muted, m_donut);
    word->setAlignment(Qt::AlignHCenter);
    centre->addWidget(word, 0, Qt::AlignHCenter);
    centre->addStretch(1);
    inside->addWidget(m_donut, 0, Qt::AlignHCenter);
    inside->addSpacing(4);

    // drawWeek() fills the counts by index, 0 for open, 1 for booked and 2 for blocked, so this
    // order and the one there must change together.
    const QList<std::pair<QString, ThemeColor>> legend{{QStringLiteral("Libres"), PBXTheme::ok},
        {QStringLiteral("Agendados"), PBXTheme::ink}, {QStringLiteral("Bloqueados"), PBXTheme::accent}};
    for (const auto &[title, color] : legend) {
        auto *entry = tightRow(8);
        entry->addWidget(new StatusDot(8, color, summary), 0, Qt::AlignVCenter);
        entry->addWidget(new ThemedLabel(title, 13, QFont::Normal, PBXTheme::ink, summary), 0, Qt::AlignVCenter);
        entry->addStretch(1);
        auto *count = new ThemedLabel(QStringLiteral("0"), 13, QFont::Medium, std::nullopt, summary);
        count->setObjectName(QStringLiteral("legendCount"));
        count->setSteadyDigits(true);
        m_legendCounts << count;
        entry->addWidget(count, 0, Qt::AlignVCenter);
        inside->addLayout(entry);
    }
    inside->addWidget(new Hairline(Qt::Horizontal, 1.0, summary));
    m_occupancyLine = new ThemedLabel(QString(), 12, QFont::Normal, PBXTheme::muted, summary);
    m_occupancyLine->setObjectName(QStringLiteral("occupancyLine"));
    // The text set in drawWeek() carries bold tags, which need the rich text format.
    m_occupancyLine->setTextFormat(Qt::RichText);
    inside->addWidget(m_occupancyLine);
    m_peopleLine = new ThemedLabel(QString(), 12, QFont::Normal, PBXTheme::muted, summary);
    m_peopleLine->setObjectName(QStringLiteral("peopleLine"));
    m_peopleLine->setTextFormat(Qt::RichText);
    inside->addWidget(m_peopleLine);
    line->addWidget(summary, 0, Qt::AlignTop);

    auto *right = new QWidget(m_weekView);
    auto *rightColumn = tightColumn(right, 16);
    m_dayRow = new QWidget(right);
    auto *days = tightRow(8);
    m_dayRow->setLayout(days);
    for (int i = 0; i < 7; ++i) {
        auto *card = new AgendaDayCard(m_dayRow);
        // The day is asked from the card at the moment of the click, because the same seven cards
        // are given other days as the user pages.
        connect(card, &QAbstractButton::clicked, this, [this, card] { pick(card->day()); });
        m_dayCards << card;
        days->addWidget(card, 1);
    }
    rightColumn->addWidget(m_dayRow);
    m_detailArea = new QWidget(right);
    m_detailArea->setObjectName(QStringLiteral("detailArea"));
    m_detailHolder = new QVBoxLayout(m_detailArea);
    m_detailHolder->setContentsMargins(0, 0, 0, 0);
    rightColumn->addWidget(m_detailArea);
    rightColumn->addStretch(1);
    line->addWidget(right, 1);
    return m_weekView;
}

void AgendaBoard::drawWeek()
{
    const Counts &counts = m_summary.counts;
    m_donut->setSegments({{double(counts.open), PBXTheme::ok}, {double(counts.booked), PBXTheme::ink},
        {double(counts.blocked), PBXTheme::accent}});
    m_donutTotal->setText(QString::number(counts.total()));
    m_legendCounts[0]->setText(QString::number(counts.open));
    m_legendCounts[1]->setText(QString::number(counts.booked));
    m_legendCounts[2]->setText(QString::number(counts.blocked));
    m_occupancyLine->setText(
        QStringLiteral("<b>%1 %</b> de ocupación").arg(occupancyPercent(counts.booked, counts.total())));
    m_peopleLine->setText(QStringLiteral("<b>%1</b> %2 · <b>%3</b> %4")
                              .arg(m_summary.doctors)
                              .arg(m_summary.doctors == 1 ? QStringLiteral("médico") : QStringLiteral("médicos"))
                              .arg(m_summary.sites)
                              .arg(m_summary.sites == 1 ? QStringLiteral("sede") : QStringLiteral("sedes")));

    const QStringList days = week();
    const QString current = currentDay();
    // Another day of the same week: the picked card takes its inverted colours, and the last one gives them back,
    // on the spring of the pick, with the detail block.
    bool sameWeek = true;
    QString currentBefore;
    // Reads what the cards still show before setDay() overwrites it. On the first drawing no card
    // is current, so currentBefore stays empty and there is no fade. In another week the days
    // differ, and the motion is left to the stage as a whole.
    for (int i = 0; i < 7; ++i) {
        sameWeek = sameWeek && m_dayCards[i]->day() == days[i];
        if (m_dayCards[i]->isCurrent())
            currentBefore = m_dayCards[i]->day();
    }
    // The cards are filled inside the callback, so it must run with or without the motion. A day
    // missing from m_byDay gets default counts.
    PictureTransition::runIf(sameWeek && !currentBefore.isEmpty() && currentBefore != current, m_dayRow,
        PictureTransition::Kind::fade, MotionTiming::spring(0.35, 0.85), [&] {
            for (int i = 0; i < 7; ++i)
                m_dayCards[i]->setDay(days[i], m_byDay.value(days[i]), days[i] == current, days[i] == m_today);
        });

    // The detail block is made again only when what it shows changes: another day, or a new answer.
    QString shown;
    // The key joins the day, or "empty" for a week without slots, with the answer's number, as in
    // "empty|3". It stays empty before the first answer.
    if (m_slots)
        shown = (m_slots->isEmpty() ? QStringLiteral("empty") : current) + QLatin1Char('|') + QString::number(m_answer);
    // An equal key is enough only if the block still exists, or if there is nothing to show yet.
    if (shown == m_detailShown && (m_detail || shown.isEmpty()))
        return;
    // Compares the part before the bar. A new answer for the same day, or one empty week after
    // another, replaces the block without the lift.
    const bool sameDay = m_detailShown.section(QLatin1Char('|'), 0, 0) == shown.section(QLatin1Char('|'), 0, 0);
    m_detailShown = shown;
    // Another day: the old block fades out as the new one fades in, rising from 8 points below.
    PictureTransition::runIf(
        !sameDay, m_detailArea, PictureTransition::Kind::lift, MotionTiming::spring(0.35, 0.85), [this, &current] {
            // Deleting the old block at once also takes it out of the layout, so the holder has at
            // most one block.
            if (m_detail)
                delete m_detail.data();
            if (!m_slots)
                return;
            if (m_slots->isEmpty()) {
                m_detail = new WebEmpty(QStringLiteral("Sin cupos en esta semana"),
                    QStringLiteral("Prueba otra semana o quita los filtros."), QStringLiteral("calendar"));
                m_detail->setObjectName(QStringLiteral("weekEmpty"));
            } else {
                m_detail = dayDetail(current);
            }
            // The block was made without a parent; adding it to this layout gives it to
            // m_detailArea, which then owns it.
            m_detailHolder->addWidget(m_detail);
        });
}

// Returns a block without a parent, which the caller must place in a layout. It reads the tallies
// of the last answer, so it is called only once m_slots is set.
QWidget *AgendaBoard::dayDetail(const QString &day)
{
    auto *block = new QWidget;
    block->setObjectName(QStringLiteral("dayDetail"));
    block->setProperty("day", day);
    auto *layout = tightColumn(block, 12);

    // One group per doctor, specialty and site, in the order of first appearance, then by doctor name.
    const QList<AppointmentSlot> daySlots = m_slotsByDay.value(day);
    QList<QList<AppointmentSlot>> groups;
    // Maps a group's key to its index, not to a reference, because appending may move the lists in
    // memory. Slots of groups A, B, A give index 0 for A with two slots and index 1 for B with
    // one.
    QHash<QString, qsizetype> groupOf;
    for (const AppointmentSlot &slot : daySlots) {
        const QString key = slot.doctorId + QLatin1Char('|') + slot.specialtyId + QLatin1Char('|') + slot.siteId;
        const auto found = groupOf.constFind(key);
        if (found == groupOf.constEnd()) {
            groupOf.insert(key, groups.size());
            groups.append({slot});
        } else {
            groups[*found].append(slot);
        }
    }
    // The sort is stable, so a doctor who attends at two sites keeps those two groups in the order
    // of their first slots.
    std::stable_sort(groups.begin(), groups.end(),
        [](const auto &a, const auto &b) { return a.first().doctorName < b.first().doctorName; });

    auto *header = tightRow(8);
    const std::optional<QDateTime> instant = ColombiaTime::parseDay(day);
    auto *title = new ThemedLabel(
        capitalizeWords(instant ? WizText::longDay(*instant) : day), 16, QFont::DemiBold, PBXTheme::ink, block);
    title->setObjectName(QStringLiteral("detailTitle"));
    header->addWidget(title, 0, Qt::AlignBaseline);
    header->addStretch(1);
    // Free slots are named even at zero, the other two only from one up: 0 open, 3 booked and 0
    // blocked give "0 cupos libres · 3 agendados".
    QString figures = QStringLiteral("sin agenda este día");
    if (!groups.isEmpty()) {
        const Counts counts = m_byDay.value(day);
        figures = plural(counts.open, QStringLiteral("cupo libre"), QStringLiteral("cupos libres"));
        if (counts.booked >= 1)
            figures += QStringLiteral(" · ")
                + plural(counts.booked, QStringLiteral("agendado"), QStringLiteral("agendados"));
        if (counts.blocked >= 1)
            figures += QStringLiteral(" · ")
                + plural(counts.blocked, QStringLiteral("bloqueado"), QStringLiteral("bloqueados"));
    }
    auto *summary = new ThemedLabel(figures, 12, QFont::Normal, PBXTheme::muted, block);
    summary->setObjectName(QStringLiteral("detailSummary"));
    header->addWidget(summary, 0, Qt::AlignBaseline);
    layout->addLayout(header);

    if (groups.isEmpty()) {
        auto *empty = new WebEmpty(QStringLiteral("Ningún médico atiende este día"),
            QStringLiteral("Elige otro día de la semana."), QStringLiteral("calendar"), block);
        empty->setObjectName(QStringLiteral("dayEmpty"));
        layout->addWidget(empty);
    }
    for (const QList<AppointmentSlot> &group : std::as_const(groups))
        layout->addWidget(groupCard(group));
    return block;
}

// Takes its own copy of the list because it sorts it. The list must not be empty, since the first
// and last slots are read without a check; dayDetail() creates each group with one slot in it.
QWidget *AgendaBoard::groupCard(QList<AppointmentSlot> slots)
{
    std::stable_sort(slots.begin(), slots.end(),
        [](const AppointmentSlot &a, const AppointmentSlot &b) { return a.startsAt < b.startsAt; });
    // These references are taken after the sort and stay valid because the list is not changed
    // again. The last slot is the one that starts latest, and its end closes the span: slots from
    // 8:00 to 8:30 and from 9:00 to 9:20 are shown as 8:00 to 9:20.
    const AppointmentSlot &first = slots.first();
    const AppointmentSlot &last = slots.last();
    const qint64 open = std::count_if(
        slots.cbegin(), slots.cend(), [](const AppointmentSlot &slot) { return slotKind(slot) == SlotKind::open; });

    auto *card = new BoardCard(12);
    card->setObjectName(QStringLiteral("groupCard"));
    auto *line = new QHBoxLayout(card);
    line->setContentsMargins(14, 12, 14, 12);
    line->setSpacing(12);
    line->addWidget(initialsAvatar(first.doctorName, 30, card), 0, Qt::AlignTop);

    auto *texts = new QWidget(card);
    texts->setFixedWidth(190);
    auto *lines = tightColumn(texts, 2);
    auto *name = boardkit::text(first.doctorName, 13, QFont::DemiBold, PBXTheme::ink, true, texts);
    name->setObjectName(QStringLiteral("groupName"));
    lines->addWidget(name);
    auto *place = boardkit::text(
        first.specialty + QStringLiteral(" · ") + first.site, 11, QFont::Normal, PBXTheme::muted, true, texts);
    place->setObjectName(QStringLiteral("groupPlace"));
    lines->addWidget(place);
    auto *span = boardkit::text(plural(open, QStringLiteral("libre"), QStringLiteral("libres")) + QStringLiteral(" · ")
            + WizText::time(first.startsAt) + QStringLiteral("–") + WizText::time(last.endsAt),
        11, QFont::Normal, PBXTheme::dim, false, texts);
    span->setObjectName(QStringLiteral("groupSpan"));
    lines->addWidget(span);
    lines->addStretch(1);
    line->addWidget(texts, 0, Qt::AlignTop);

    auto *chips = new QWidget(card);
    chips->setObjectName(QStringLiteral("slotChips"));
    auto *flow = new FlowLayout(chips, 6);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const AppointmentSlot &slot : std::as_const(slots)) {
        auto *chip = new AgendaSlotChip(slot, chips);
        // The slot's id as object name lets a single chip be found among the children.
        chip->setObjectName(slot.id);
        flow->addWidget(chip);
    }
    line->addWidget(chips, 1, Qt::AlignTop);
    return card;
}

// ---- KPI row and month grid

QWidget *AgendaBoard::buildKpiRow()
{
    m_kpiRow = new QWidget(this);
    auto *line = new QHBoxLayout(m_kpiRow);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    // drawKpis() addresses the tiles by index, so the order of these labels fixes which figure
    // each one gets.
    for (const QString &label : {QStringLiteral("Cupos libres"), QStringLiteral("Agendados"),
             QStringLiteral("Bloqueados"), QStringLiteral("Médicos con agenda")}) {
        auto *tile = new WebKpi(label, QStringLiteral("0"), QString(), PBXTheme::ink, m_kpiRow);
        m_kpis << tile;
        // Every tile takes the row's height: a note that wraps in one tile leaves the others aligned with it.
        line->addWidget(tile, 1);
    }
    return m_kpiRow;
}

void AgendaBoard::drawKpis()
{
    // Before the month's first answer the summary is empty, so the row counts zeros.
    const Counts &counts = m_summary.counts;
    const qint64 total = counts.total();
    // Counts active doctors in the whole catalogue, whatever the filters, while the tile's value
    // counts those in the loaded answer. With 3 doctors in the answer and 12 active, the tile
    // shows 3 and its note begins "de 12 activos".
    const auto active = std::count_if(m_pbx.appointmentCatalog->doctors.cbegin(),
        m_pbx.appointmentCatalog->doctors.cend(), [](const AppointmentDoctor &doctor) { return doctor.active; });

    m_kpis[0]->setValue(QString::number(counts.open), true);
    m_kpis[0]->setTag(QStringLiteral("en el mes"));
    m_kpis[0]->setTone(counts.open >= 1 ? PBXTheme::ok : PBXTheme::ink);
    m_kpis[1]->setValue(QString::number(counts.booked), true);
    m_kpis[1]->setTone(PBXTheme::ink);
    // Without any slots there is no meaningful share, so the note says so instead of giving a
    // percentage.
    m_kpis[1]->setTag(total < 1
            ? QStringLiteral("sin cupos")
            : QString::number(occupancyPercent(counts.booked, total)) + QStringLiteral(" % de ocupación"));
    m_kpis[2]->setValue(QString::number(counts.blocked), true);
    m_kpis[2]->setTag(QStringLiteral("vacaciones, incapacidades o congresos"));
    m_kpis[2]->setTone(counts.blocked > 0 ? PBXTheme::accent : PBXTheme::ink);
    m_kpis[3]->setValue(QString::number(m_summary.doctors), true);
    m_kpis[3]->setTone(PBXTheme::ink);
    // "activos" stays plural for every count; only the sites' word follows its count.
    m_kpis[3]->setTag(QStringLiteral("de ") + QString::number(active) + QStringLiteral(" activos · ")
        + QString::number(m_summary.sites) + QLatin1Char(' ')
        + (m_summary.sites == 1 ? QStringLiteral("sede") : QStringLiteral("sedes")));
}

QWidget *AgendaBoard::buildMonthView()
{
    m_monthView = new QWidget(this);
    auto *grid = new QGridLayout(m_monthView);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    // Monday first, whatever the computer's first day of the week.
    const QStringList header{QStringLiteral("lun"), QStringLiteral("mar"), QStringLiteral("mié"), QStringLiteral("jue"),
        QStringLiteral("vie"), QStringLiteral("sáb"), QStringLiteral("dom")};
    for (int i = 0; i < 7; ++i) {
        auto *label = new ThemedLabel(header[i], 11, QFont::DemiBold, PBXTheme::dim, m_monthView);
        label->setObjectName(QStringLiteral("weekdayHeader"));
        label->setIndent(4);
        grid->addWidget(label, 0, i);
        grid->setColumnStretch(i, 1);
        grid->setColumnMinimumWidth(i, 10);
    }
    // Six rows of seven hold any month: 31 days that begin on a Sunday need 6 leading cells, 37 in
    // all, which is more than five rows.
    for (int i = 0; i < 42; ++i) {
        auto *cell = new AgendaMonthCell(m_monthView);
        connect(cell, &QAbstractButton::clicked, this, [this, cell] { openDay(cell->cell().day); });
        m_monthCells << cell;
        // Row 0 holds the weekday names, hence the 1. Cell 9 lands in row 2, column 2, under
        // "mié".
        grid->addWidget(cell, 1 + i / 7, i % 7);
    }
    return m_monthView;
}

void AgendaBoard::drawMonth()
{
    // The loop below reads 42 cells, so monthGrid() has to return at least that many, in the same
    // order as the widgets.
    const QList<MonthCell> cells = monthGrid(m_from, m_today, m_byDay);
    for (int i = 0; i < 42; ++i)
        m_monthCells[i]->setCell(cells[i]);
}

// ---- Distribution

QWidget *AgendaBoard::buildDistView()
{
    m_distView = new QWidget(this);
    auto *layout = tightColumn(m_distView, 10);
    auto *header = tightRow(6);
    // This order has to match the values of DistKey, since drawDistribution() turns a chip's index
    // back into a key.
    for (const DistKey key : {DistKey::doctor, DistKey::site, DistKey::specialty}) {
        auto *chip = new WebChip(
            distTitle(key), key == m_distKey, [this, key] { setDistKey(key); }, m_distView);
        m_distChips << chip;
        header->addWidget(chip, 0, Qt::AlignVCenter);
    }
    header->addStretch(1);
    const QList<std::pair<QString, ThemeColor>> legend{{QStringLiteral("Libres"), PBXTheme::ok},
        {QStringLiteral("Agendados"), PBXTheme::ink}, {QStringLiteral("Bloqueados"), PBXTheme::accent}};
    auto *legendRow = tightRow(12);
    for (const auto &[title, color] : legend) {
        auto *item = tightRow(4);
        item->addWidget(new StatusDot(7, color, m_distView), 0, Qt::AlignVCenter);
        item->addWidget(new ThemedLabel(title, 11, QFont::Normal, PBXTheme::muted, m_distView), 0, Qt::AlignVCenter);
        legendRow->addLayout(item);
    }
    header->addLayout(legendRow);
    layout->addLayout(header);
    m_distEmpty = new WebEmpty(QStringLiteral("Sin cupos en este mes"),
        QStringLiteral("Prueba otro mes o quita los filtros."), QStringLiteral("calendar"), m_distView);
    m_distEmpty->setObjectName(QStringLiteral("distEmpty"));
    m_distEmpty->hide();
    layout->addWidget(m_distEmpty);
    m_distHolder = new QVBoxLayout;
    m_distHolder->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_distHolder);
    return m_distView;
}

void AgendaBoard::drawDistribution()
{
    for (int i = 0; i < m_distChips.size(); ++i)
        m_distChips[i]->setPressed(DistKey(i) == m_distKey);
    // The rows depend on the answer and the grouping alone. With neither changed, a redraw keeps
    // the existing widgets and only the chips are brought up to date.
    const std::pair<quint64, DistKey> shown{m_answer, m_distKey};
    if (m_distShown == shown)
        return;
    m_distShown = shown;
    if (m_distRows)
        delete m_distRows.data();

    const QList<DistRow> rows = distributionRows(m_slots.value_or(QList<AppointmentSlot>()), m_distKey);
    // The message needs an answer that has no slots. Before the first answer the rows are empty as
    // well, but then the message stays hidden.
    m_distEmpty->setVisible(m_slots && rows.isEmpty());
    m_distRows = new QWidget;
    m_distRows->setObjectName(QStringLiteral("distRows"));
    auto *lines = tightColumn(m_distRows, 0);
    for (const DistRow &entry : rows) {
        auto *line = new QWidget(m_distRows);
        line->setObjectName(QStringLiteral("distRow"));
        auto *layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 6, 0, 6);
        layout->setSpacing(14);
        auto *texts = new QWidget(line);
        // The names and the figures have fixed widths in every row, so the bars between them begin
        // and end at the same places and can be compared.
        texts->setFixedWidth(200);
        auto *textColumn = tightColumn(texts, 1);
        auto *name = boardkit::text(entry.name, 13, QFont::DemiBold, PBXTheme::ink, true, texts);
        name->setObjectName(QStringLiteral("distName"));
        textColumn->addWidget(name);
        if (!entry.sub.isEmpty()) {
            auto *sub = boardkit::text(entry.sub, 11, QFont::Normal, PBXTheme::muted, true, texts);
            sub->setObjectName(QStringLiteral("distSub"));
            textColumn->addWidget(sub);
        }
        layout->addWidget(texts, 0, Qt::AlignVCenter);
        layout->addWidget(new StackedBar(entry.c, 8, line), 1, Qt::AlignVCenter);
        auto *figures = new ThemedLabel(QString::number(entry.c.open) + QStringLiteral(" libres · ")
                + QString::number(entry.c.booked) + QStringLiteral(" agendados · ") + QString::number(entry.c.blocked)
                + QStringLiteral(" bloq. · ") + QString::number(occupancyPercent(entry.c.booked, entry.c.total()))
                + QStringLiteral(" % ocupación"),
            12, QFont::Normal, PBXTheme::muted, line);
        figures->setObjectName(QStringLiteral("distFigures"));
        figures->setSteadyDigits(true);
        figures->setFixedWidth(320);
        layout->addWidget(figures, 0, Qt::AlignVCenter);
        lines->addWidget(line);
    }
    // Adding the widget to the holder gives it a parent. m_distRows keeps the pointer so that the
    // next rebuild can delete the whole set at once.
    m_distHolder->addWidget(m_distRows);
}

} // namespace tarnel
