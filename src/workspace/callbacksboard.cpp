/*
 * Shows return calls as count tiles, filter chips, a list of rows and a side panel, and dials from
 * a row. Changes in the phone model, the platform client, the theme, the filter or the selection
 * ask m_refresh for a render(), which reads the tasks afresh, updates tiles and chips, lets
 * renderRows() rebuild the list if its content differs, and then settles the panel. Showing the
 * board begins a visit: it reads the time of the last one, which decides the new marks. Patient
 * names arrive later from the lookupNames() coroutine, which asks for another refresh with each
 * name found.
 */
#include "workspace/callbacksboard.h"

#include "app/effects.h"
#include "app/glyph.h"
#include "app/picturetransition.h"
#include "app/plaintext.h"
#include "app/sidepanelslot.h"
#include "app/themedlabel.h"
#include "app/webchip.h"
#include "app/webkpi.h"
#include "common/coalescedrefresh.h"
#include "common/detach.h"
#include "common/keyedtask.h"
#include "common/percent.h"
#include "models/appointmentpatient.h"
#include "phone/phonemodel.h"
#include "platform/pbxclient.h"
#include "workspace/callbackdetail.h"
#include "workspace/workspacewidgets.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnel {

using namespace workspace;

namespace {

const ThemeColor newRed = ThemeColor::fixed(0xD92E29);

// The milliseconds stay as a fraction, so 1500 ms gives 1.5. The same unit is stored by markSeen()
// and read back into m_seenAt.
double nowSeconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// The row's round avatar with the new dot at its top trailing corner.
class Avatar : public QWidget {
public:
    Avatar(QString symbol, bool pending, bool fresh, QWidget *parent)
        : QWidget(parent)
        , m_symbol(std::move(symbol))
        , m_pending(pending)
        , m_new(fresh)
    {
        // The 34-wide circle starts 4 below the top, which leaves 4 free above and 4 at the right
        // for the dot that sticks out.
        setFixedSize(38, 38);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(0, 4, 34, 34);
        painter.setPen(Qt::NoPen);
        painter.setBrush((m_pending ? PBXTheme::accentBG : PBXTheme::okBG).resolve());
        painter.drawEllipse(circle);
        const qreal side = glyph::boxSide(13);
        glyph::paint(painter, m_symbol, QRectF(circle.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
            (m_pending ? PBXTheme::accent : PBXTheme::ok).resolve(), QFont::DemiBold);
        if (m_new) {
            // With the circle's right edge at 34 and its top at 4, the dot spans 27 to 36 across
            // and 2 to 11 down. The 2-wide pen adds 1 on each side, reaching 37 and 12, still
            // inside the 38 square. Drawn in the card colour, it separates the dot from the
            // circle.
            const QRectF dot(circle.right() - 9 + 2, circle.top() - 2, 9, 9);
            painter.setPen(QPen(PBXTheme::card.resolve(), 2));
            painter.setBrush(newRed.resolve());
            painter.drawEllipse(dot);
        }
    }

private:
    QString m_symbol;
    bool m_pending;
    bool m_new;
};

// The radius of 8 is half the fixed height of 16, which gives round ends. The colours are written
// into the style sheet as text, so a capsule keeps those it was made with until its row is built
// again.
QLabel *capsule(const QString &text, const QString &color, const QString &fill, QFont::Weight weight, QWidget *parent)
{
    auto *label = plainTextLabel(text, parent);
    label->setFont(PBXTheme::font(10, weight));
    label->setFixedHeight(16);
    label->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:8px;padding:0 6px;").arg(color, fill));
    return label;
}

} // namespace

// The first render() comes last because it writes to the tiles and chips by index and uses m_rows
// and m_slot, which must all exist by then. The board is not shown yet, so this render() starts no
// name lookup.
CallbacksBoard::CallbacksBoard(PhoneModel &phone, PBXClient &pbx, QWidget *parent)
    : QWidget(parent)
    , m_phone(phone)
    , m_pbx(pbx)
{
    m_body = new QHBoxLayout(this);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(0);
    auto *left = new QVBoxLayout;
    left->setSpacing(14);
    m_body->addLayout(left, 1);
    // 18 points beside the list; the panel's shadow takes part of them.
    m_slot = new SidePanelSlot(std::max(0, 18 - CallbackDetail::shadowMargins().left()), this);
    m_body->addWidget(m_slot, 0, Qt::AlignTop);

    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    // The order is fixed: render() writes the count to contact at 0, the count to try again at 1
    // and the handled count at 2.
    const QList<std::pair<QString, QString>> labels{
        {QStringLiteral("Por contactar"), QStringLiteral("nadie las ha devuelto")},
        {QStringLiteral("Contactar de nuevo"), QStringLiteral("sin respuesta; volver a llamar")},
        {QStringLiteral("Gestionadas"), QStringLiteral("contactadas o con correo de voz")},
    };
    for (const auto &[label, note] : labels) {
        auto *tile = new WebKpi(label, QStringLiteral("0"), note, PBXTheme::ink, this);
        tiles->addWidget(tile, 1);
        m_tiles.append(tile);
    }
    m_tiles.at(2)->setTone(PBXTheme::ok);
    left->addLayout(tiles);

    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    // The order must match the values list in render(), which presses chips by index. The first
    // chip gets no fixed text below because its label carries a count that render() fills in.
    for (const QString &value : {QStringLiteral("pending"), QStringLiteral("done"), QStringLiteral("all")}) {
        auto *chip = new WebChip(
            QString(), value == m_filter, [this, value] { setFilter(value); }, this);
        chips->addWidget(chip);
        m_chips.append(chip);
    }
    m_chips.at(1)->setText(QStringLiteral("Gestionadas"));
    m_chips.at(2)->setText(QStringLiteral("Todas"));
    chips->addStretch(1);
    left->addLayout(chips);

    m_rows = new QVBoxLayout;
    m_rows->setSpacing(6);
    left->addLayout(m_rows);
    left->addStretch(1);

    m_refresh = new CoalescedRefresh(this, [this] { render(); });
    connect(pbx.anyChange(), &ChangeNotifier::changed, this, [this] { m_refresh->request(); });
    connect(phone.anyChange(), &ChangeNotifier::changed, this, [this] { m_refresh->request(); });
    // The strings compared in renderRows() hold no colours, so a theme change alone would look
    // like no change there. An emptied m_rowsDrawn differs from any new list, which has at least
    // three entries.
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, [this] {
        // The rows carry the theme's colours in their widgets.
        m_rowsDrawn.clear();
        m_refresh->request();
    });
    render();
}

CallbacksBoard::~CallbacksBoard()
{
    // Leaving the page ends the visit, under the session it began in: another session's visit is its own.
    if (m_shown)
        markSeen(m_shownScope);
    // Deleted in the body, while the members that its render() callback reads still exist.
    delete m_refresh;
}

// Each session scope has its own entry: scope "a" is stored under "callbacksSeenAt|a".
QString CallbacksBoard::seenKey(const QString &sessionScope)
{
    return QStringLiteral("callbacksSeenAt|") + sessionScope;
}

// Overwrites the stored time but leaves m_seenAt alone, so the new marks on screen last through
// the visit.
void CallbacksBoard::markSeen(const QString &scope)
{
    QSettings().setValue(seenKey(scope), nowSeconds());
}

void CallbacksBoard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A window restored from minimised gets here with its visit still running. Reading again would
    // fetch the time this visit itself stored, and the new marks would be lost.
    if (m_shown)
        return;
    m_shown = true;
    m_shownScope = m_pbx.sessionScope();
    const QString key = seenKey(m_shownScope);
    bool ok = false;
    // The old time has to be read before markSeen() replaces it; the other way round, the board
    // would read back the present moment. With no readable number stored, m_seenAt becomes 0.
    const double stored = QSettings().value(key).toDouble(&ok);
    m_seenAt = ok ? stored : 0;
    markSeen(m_shownScope);
    // An empty optional differs from any key string, so the render() below starts a lookup even
    // for an unchanged list. Names that were not found in an earlier visit get another try.
    m_lookupKeys.reset();
    render();
}

void CallbacksBoard::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A minimised window keeps the visit going; the page leaving the screen (itself or with the page that
    // holds it) ends it.
    if (!m_shown || event->spontaneous())
        return;
    // Clearing the flag lets the next show begin a new visit and keeps the destructor from storing
    // the time again. The time written here replaces the one from the start of the visit, so the
    // next visit compares against its end.
    m_shown = false;
    markSeen(m_shownScope);
}

QList<CallbackTask> CallbacksBoard::tasks() const
{
    return CallbackGroups::tasks(m_pbx.workspaceCallbacks.get());
}

QList<CallbackTask> CallbacksBoard::visible() const
{
    return visibleTasks(tasks(), m_filter);
}

CallbackName CallbacksBoard::name(const CallbackTask &task) const
{
    return callbackName(task, m_patientNames);
}

// A second press on the same key clears the selection, while a press on another key moves it. The
// change goes through m_refresh because render() may delete the rows, among them the button whose
// click is being handled.
void CallbacksBoard::pressRow(const QString &key)
{
    if (m_selected == key)
        m_selected.reset();
    else
        m_selected = key;
    m_refresh->request();
}

// The selection is left alone, so an open panel stays even when the new filter hides its row.
void CallbacksBoard::setFilter(const QString &filter)
{
    m_filter = filter;
    m_refresh->request();
}

// Reads what the last rebuild recorded; a key that is not listed gives false.
bool CallbacksBoard::callBackEnabled(const QString &key) const
{
    return m_callBackEnabled.value(key, false);
}

void CallbacksBoard::callBack(const CallbackTask &task)
{
    // The button was enabled from the state at the last rebuild, so registration, a running call
    // and an empty number are checked again at the press.
    if (!m_phone.registered.get() || m_phone.inCall() || task.phone().isEmpty())
        return;
    m_phone.setDial(dialText(task.phone()));
    m_phone.section.set(QStringLiteral("phone"));
    // The same path as the dial pad's call button, with its own refusals.
    if (m_phone.registered.get() && !m_phone.inCall())
        m_phone.call();
}

void CallbacksBoard::restartLookup()
{
    // Raised before the new run starts, so that run takes the new number into its guard. If run 3
    // is still waiting for an answer when this becomes 4, it finds itself outdated on resuming and
    // leaves.
    ++m_lookupRun;
    detach(lookupNames());
}

// Asks for one task at a time, in list order, and stores each name under its task key. Tasks whose
// call brings a name, or that already have one from an earlier run, cost no request.
QCoro::Task<> CallbacksBoard::lookupNames()
{
    if (!m_pbx.appointmentsBookAllowed())
        co_return;
    // The coroutine keeps its own list across the waits, so a publication in between cannot change
    // what the loop walks over.
    const QList<CallbackTask> list = tasks();
    for (const CallbackTask &task : list) {
        if ((task.call.callbackName && !task.call.callbackName->isEmpty()) || m_patientNames.contains(task.key))
            continue;
        const QString digits = digitsOf(task.phone(), 10);
        // Anything but exactly ten digits is left out of the search. The size is taken in code
        // points rather than UTF-16 units.
        if (digits.toUcs4().size() != 10)
            continue;
        // A restart or another session stops this run: nothing more is asked or written.
        const KeyGuard current(this, [this] { return std::pair(m_lookupRun, m_pbx.sessionScope()); });
        std::optional<AppointmentPatientList> answer;
        // A failed request costs only its own task: the loop goes on with the next one, provided
        // this run is still the current one.
        try {
            answer = co_await m_pbx.request<std::optional<AppointmentPatientList>>(
                QStringLiteral("/appointments/patients?q=") + percent::encodeQueryValue(digits));
        } catch (...) {
            if (!current.current())
                co_return;
            continue;
        }
        // Checked before the answer is used, since the list or the session may have changed during
        // the wait.
        if (!current.current())
            co_return;
        if (!answer)
            continue;
        for (const AppointmentPatient &patient : answer->patients) {
            // Comparing the ends lets a stored number carry a prefix: 15555550123 matches the
            // digits 5555550123. One matching phone is enough, and the first matching patient
            // wins.
            const bool matches = std::any_of(patient.phones.cbegin(), patient.phones.cend(),
                [&](const AppointmentPatientPhone &p) { return digitsOf(p.phone).endsWith(digits); });
            if (matches) {
                m_patientNames.insert(task.key, patient.name());
                // The new name changes the title compared in renderRows(), so the refresh redraws
                // the rows with it.
                m_refresh->request();
                break;
            }
        }
    }
}

void CallbacksBoard::renderRows(const QList<CallbackTask> &all)
{
    // The rows are made anew only when what they show changed: a publication that changes nothing else
    // (another list refreshed, a model write) keeps hover, focus and the pressed row as they are.
    const QList<CallbackTask> shown = visibleTasks(all, m_filter);
    const bool canCall = m_phone.registered.get() && !m_phone.inCall();
    // Selection and call availability are part of the comparison, so selecting a row or starting a
    // call rebuilds the list even when the tasks are the same.
    QStringList drawn{m_filter, m_selected.value_or(QString()), canCall ? QStringLiteral("call") : QString()};
    for (const CallbackTask &task : shown) {
        // Whatever a row displays needs an entry here, or a change to it would not reach the
        // screen. The relative time is compared as its text, so rows are rebuilt when the wording
        // changes and not on each render().
        drawn << task.key << (isNew(task, m_seenAt) ? QStringLiteral("new") : QString()) << task.phone()
              << name(task).title << originText(task.call) << taskStatus(task) << relative(task.call.createdAt)
              << QString::number(task.requests.size()) << task.call.callbackOrigin.value_or(QString());
    }
    if (drawn == m_rowsDrawn)
        return;
    m_rowsDrawn = drawn;

    // Changes of the tasks listed move with a spring of 0.4 s: a task listed anew comes down from the top edge, one
    // no longer listed fades out from where it was; a new selection redraws in place.
    QString listedKeys;
    QStringList keys;
    for (const CallbackTask &task : shown) {
        // The line break keeps neighbouring keys apart: "ab", "c" and "a", "bc" would otherwise
        // give the same string.
        listedKeys += task.key + u'\n';
        keys << task.key;
    }
    const bool moves = m_rowsKey.changes(listedKeys);
    const MotionTiming motion = MotionTiming::spring(0.4, 0.86);
    // The rebuild clears and refills m_listed, so the earlier keys are copied here to tell later
    // which rows are new.
    const QStringList before = m_listed;
    QList<QWidget *> entering;
    const auto rebuild = [&] {
        // Runs before the boxes are deleted below, because the fade starts from the widget itself.
        // m_listed and m_rowBoxes are paired by index, and a box already destroyed reads as null
        // and is skipped.
        for (qsizetype i = 0; moves && i < m_listed.size() && i < m_rowBoxes.size(); ++i) {
            if (QWidget *box = m_rowBoxes.at(i); box && !keys.contains(m_listed.at(i)))
                PictureTransition::leave(box, PictureTransition::Kind::fade, motion, [box] { box->hide(); });
        }
        // A layout item does not own its widget, so both are deleted. Deleting the box takes the
        // row button and everything inside it along.
        while (QLayoutItem *item = m_rows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        m_listed.clear();
        m_rowBoxes.clear();
        m_newKeys.clear();
        m_callBackEnabled.clear();
        m_emptyTitle.clear();
        if (shown.isEmpty()) {
            m_emptyTitle
                = m_filter == u"pending" ? QStringLiteral("Nada por devolver") : QStringLiteral("Sin devoluciones");
            m_rows->addWidget(
                emptyBlock(m_emptyTitle, QStringLiteral("Las solicitudes autorizadas aparecerán aquí automáticamente."),
                    QStringLiteral("arrow.uturn.backward"), this));
        }
        for (const CallbackTask &task : shown) {
            const bool selected = m_selected == task.key;
            const bool fresh = isNew(task, m_seenAt);
            // The button carries its hover style, so its entrance moves a plain box around it.
            auto *box = new QWidget(this);
            auto *boxColumn = new QVBoxLayout(box);
            boxColumn->setContentsMargins(0, 0, 0, 0);
            auto *row = new RowButton(box);
            boxColumn->addWidget(row);
            row->setFace(selected ? PBXTheme::soft : PBXTheme::card, selected ? 1.0 : 0.85,
                selected ? PBXTheme::ink : PBXTheme::line, selected ? 0.25 : 1.0, 12);
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(12, 9, 12, 9);
            line->setSpacing(12);
            line->addWidget(new Avatar(task.call.callbackOrigin == u"appointment_unconfirmed"
                    ? QStringLiteral("calendar.badge.clock")
                    : QStringLiteral("arrow.uturn.backward"),
                task.pending, fresh, row));

            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto *top = new QHBoxLayout;
            top->setSpacing(6);
            auto *phone = new ThemedLabel(prettyPhone(task.phone()), 14, QFont::DemiBold, PBXTheme::ink, row);
            phone->setObjectName(QStringLiteral("phone"));
            phone->setSteadyDigits(true);
            phone->setElideMode(Qt::ElideRight);
            top->addWidget(phone);
            if (fresh)
                top->addWidget(
                    capsule(QStringLiteral("Nuevo"), QStringLiteral("white"), css(newRed), QFont::Bold, row));
            if (task.requests.size() >= 2)
                top->addWidget(capsule(QString::number(task.requests.size()) + QStringLiteral(" solicitudes"),
                    css(PBXTheme::accent), css(PBXTheme::accentBG), QFont::DemiBold, row));
            top->addStretch(1);
            texts->addLayout(top);
            auto *who = new ThemedLabel(name(task).title + QStringLiteral(" · ") + originText(task.call), 12,
                QFont::Normal, PBXTheme::muted, row);
            // A caller's name of any length gives way to the return-call button.
            who->setElideMode(Qt::ElideRight);
            texts->addWidget(who);
            line->addLayout(texts, 1);
            line->addSpacing(8);

            auto *status = new QVBoxLayout;
            status->setSpacing(2);
            auto *word = new ThemedLabel(
                taskStatus(task), 11, QFont::DemiBold, task.pending ? PBXTheme::warn : PBXTheme::ok, row);
            word->setAlignment(Qt::AlignRight);
            status->addWidget(word);
            auto *when = new ThemedLabel(relative(task.call.createdAt), 11, QFont::Normal, PBXTheme::dim, row);
            when->setAlignment(Qt::AlignRight);
            status->addWidget(when);
            line->addLayout(status);
            row->seal();

            // No padding: the symbol alone fills the round button, in either appearance.
            auto *call = filledButton(
                QString(), ThemeColor::fixed(0xFFFFFF), PBXTheme::ok, 17, 34, 13, QFont::DemiBold, row, 1.0, 0);
            call->setFixedWidth(34);
            call->setIcon(glyphIcon(QStringLiteral("phone.fill"), ThemeColor::fixed(0xFFFFFF), 13));
            call->setToolTip(QStringLiteral("Devolver llamada a ") + prettyPhone(task.phone()));
            call->setAccessibleName(QStringLiteral("Devolver llamada"));
            // The same three conditions that callBack() checks. The result is also recorded for
            // callBackEnabled().
            const bool enabled = canCall && !task.phone().isEmpty();
            call->setEnabled(enabled);
            // The task is captured by value, as the list being walked ends with this function
            // while the button lives on.
            connect(call, &QPushButton::clicked, this, [this, task] { callBack(task); });
            line->addWidget(call);

            const QString key = task.key;
            connect(row, &QAbstractButton::clicked, this, [this, key] { pressRow(key); });
            m_rows->addWidget(box);
            // Collected now and animated after the rebuild, once every row is in the layout.
            if (moves && !before.contains(task.key))
                entering << box;
            m_listed.append(task.key);
            m_rowBoxes.append(box);
            if (fresh)
                m_newKeys.append(task.key);
            m_callBackEnabled.insert(task.key, enabled);
        }
    };
    rebuild();
    for (QWidget *box : entering)
        PictureTransition::enter(box, PictureTransition::Kind::topEdge, motion);
}

void CallbacksBoard::render()
{
    const QList<CallbackTask> all = tasks();
    const CallbackCounts count = counts(all);
    m_tiles.at(0)->setValue(QString::number(count.toContact));
    // The tone follows pending(), the number on the first chip, rather than the value this tile
    // shows.
    m_tiles.at(0)->setTone(count.pending() > 0 ? PBXTheme::warn : PBXTheme::ink);
    m_tiles.at(1)->setValue(QString::number(count.again));
    m_tiles.at(2)->setValue(QString::number(count.done));
    m_chips.at(0)->setText(QStringLiteral("Pendientes ") + QString::number(count.pending()));
    static const QStringList values{"pending", "done", "all"};
    for (int i = 0; i < m_chips.size(); ++i) {
        m_chips.at(i)->setPressed(m_filter == values.at(i));
        // The label with its count may have changed length, so the layout is told to ask for the
        // chip's size again.
        m_chips.at(i)->updateGeometry();
    }

    renderRows(all);

    // The panel of the selected task, found among all tasks; one panel per key.
    std::optional<CallbackTask> chosen;
    // A selected key without a task leaves chosen empty and the panel closes. m_selected itself is
    // kept, so the panel opens again if the task returns.
    if (m_selected) {
        for (const CallbackTask &task : all) {
            if (task.key == *m_selected)
                chosen = task;
        }
    }
    // Closes the panel when its task is gone or another key was chosen. The block below makes a
    // panel only when m_detail is null, so clearing the pointer along with the deletion matters.
    if (m_detail && (!chosen || m_detail->task().key != chosen->key))
        m_slot->close(
            [this] {
                delete m_detail;
                m_detail = nullptr;
            },
            chosen.has_value());
    if (chosen) {
        // The same key keeps its panel and only receives the fresh task and name; a panel is
        // created when none is open.
        if (m_detail) {
            m_detail->setTask(*chosen, name(*chosen));
        } else {
            // The panel's callback only clears the selection and asks for a refresh; the next
            // render() then closes the panel the usual way.
            m_detail = new CallbackDetail(m_phone, m_pbx, *chosen, name(*chosen), [this] {
                m_selected.reset();
                m_refresh->request();
            });
            m_slot->show(m_detail);
        }
    }

    // The patient-name lookup follows the list of task keys while the board is shown.
    QString keys;
    for (const CallbackTask &task : all)
        keys += task.key;
    // The keys are remembered before the lookup starts, so the refreshes it asks for find them
    // unchanged and do not restart it.
    if (m_shown && m_lookupKeys != keys) {
        m_lookupKeys = keys;
        restartLookup();
    }
}

} // namespace tarnel
