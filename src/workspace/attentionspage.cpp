/*
 * Shows the agent's bookings of a period as metric tiles and a list of rows, with a detail panel
 * beside the list for the selected one. Period, closed toggle and selection are kept in the
 * workspace's view state; the handlers change that state and then render, at once or through the
 * coalesced refresh. render() derives everything on screen from the state and the client's
 * bookings, so it can run at any time and as often as needed. Rows are compared with what they
 * last showed and rebuilt only on a difference. Work that could delete the widget still delivering
 * an event goes through the coalesced refresh.
 */
#include "workspace/attentionspage.h"

#include "app/effects.h"
#include "app/glyph.h"
#include "app/picturetransition.h"
#include "app/plaintext.h"
#include "app/sidepanelslot.h"
#include "app/themedlabel.h"
#include "app/webchip.h"
#include "app/webkpi.h"
#include "app/websegmented.h"
#include "appointments/bookingdetailpanel.h"
#include "common/coalescedrefresh.h"
#include "common/detach.h"
#include "models/colombiatime.h"
#include "platform/pbxclient.h"
#include "wizard/wizcontrols.h"
#include "workspace/agentworkspace.h"
#include "workspace/workspacetext.h"
#include "workspace/workspacewidgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>

namespace tarnel {

using namespace workspace;

namespace {

// Half the side as corner radius makes the square a circle: a side of 34 gets a radius of 17.
QLabel *badge(const QString &text, int side, qreal fontSize, QWidget *parent)
{
    auto *label = plainTextLabel(text, parent);
    label->setFixedSize(side, side);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(PBXTheme::font(fontSize, QFont::DemiBold));
    label->setStyleSheet(QStringLiteral("color:%1;background:%2;border-radius:%3px;")
                             .arg(css(PBXTheme::accent), css(PBXTheme::accentBG))
                             .arg(side / 2));
    return label;
}

// Returns the row and also hands it out through out as a RowButton, so that the caller can connect
// its click.
QWidget *attentionRow(const AppointmentBooking &booking, bool selected, QWidget *parent, RowButton **out)
{
    auto *row = new RowButton(parent);
    row->setFace(PBXTheme::soft, selected ? 1.0 : 0.0, std::nullopt, 1, 0);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(12, 9, 12, 9);
    line->setSpacing(12);
    line->addWidget(badge(initials(booking.patientName), 34, 12, row));

    // The fixed width lines up the appointment texts of all rows: 12 margin + 34 badge + 12 gap +
    // 190 + 12 gap puts them 260 from the row's left edge.
    auto *patient = new QWidget(row);
    patient->setFixedWidth(190);
    auto *patientColumn = new QVBoxLayout(patient);
    patientColumn->setContentsMargins(0, 0, 0, 0);
    patientColumn->setSpacing(1);
    // The platform's name and document of any length end in "…" inside the column.
    for (ThemedLabel *label : {new ThemedLabel(booking.patientName, 13, QFont::DemiBold, PBXTheme::ink, patient),
             new ThemedLabel(booking.document, 11, QFont::Normal, PBXTheme::muted, patient)}) {
        label->setElideMode(Qt::ElideRight);
        patientColumn->addWidget(label);
    }
    line->addWidget(patient);

    auto *slot = new QVBoxLayout;
    slot->setSpacing(1);
    auto *when = new ThemedLabel(ColombiaTime::display(booking.startsAt), 12, QFont::DemiBold, PBXTheme::ink, row);
    when->setObjectName(QStringLiteral("when"));
    when->setSteadyDigits(true);
    auto *where = new ThemedLabel(
        booking.specialty + QStringLiteral(" · ") + booking.doctorName + QStringLiteral(" · ") + booking.site, 11,
        QFont::Normal, PBXTheme::muted, row);
    // With the detail panel beside the list, a narrow window shortens these lines rather than the page.
    for (ThemedLabel *label : {when, where}) {
        label->setElideMode(Qt::ElideRight);
        slot->addWidget(label);
    }
    // The stretch gives this column all the spare width, which pushes the relocation note, the
    // status chip and the arrow to the right edge.
    line->addLayout(slot, 1);
    line->addSpacing(8);

    if (booking.needsRelocation)
        line->addWidget(new ThemedLabel(QStringLiteral("Por reubicar"), 11, QFont::DemiBold, PBXTheme::warn, row));
    const ThemeColor tone = statusColor(booking.status);
    auto *chip = plainTextLabel(bookingStatus(booking.status), row);
    chip->setFont(PBXTheme::font(11, QFont::DemiBold));
    chip->setStyleSheet(
        QStringLiteral("color:%1;background:%2;border-radius:9px;padding:3px 8px;").arg(css(tone), css(tone, 0.12)));
    line->addWidget(chip);
    line->addWidget(new GlyphView(QStringLiteral("chevron.right"), 10, QFont::DemiBold, PBXTheme::dim, row));
    row->seal();
    *out = row;
    return row;
}

} // namespace

// The closing render() uses the tiles, the chip, the card, the row layout and the slot, so all of
// them have to be created before it. Several of these pointers have no initial value in the class.
AttentionsPage::AttentionsPage(PBXClient &pbx, AgentWorkspace &workspace, QWidget *parent)
    : QWidget(parent)
    , m_pbx(pbx)
    , m_workspace(workspace)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *grid = new QGridLayout;
    grid->setSpacing(12);
    for (int i = 0; i < 4; ++i) {
        auto *tile = new WebKpi(QString(), QStringLiteral("0"), QString(), PBXTheme::ink, this);
        tile->setLook(WebKpi::metricLook);
        // The small minimum width, with equal column stretch, lets the four tiles shrink together
        // in a narrow window instead of widening the page.
        tile->setMinimumWidth(10);
        tile->setMinimumHeight(104);
        grid->addWidget(tile, 0, i);
        grid->setColumnStretch(i, 1);
        m_tiles.append(tile);
    }
    column->addLayout(grid);

    auto *filters = new QHBoxLayout;
    QList<WebSegmented::Item> items;
    // Each item carries the numeric value of its period, and the handler below casts it back.
    // setPeriod() differs: it takes a position in allCases().
    for (const WorkspacePeriod period : WorkspacePeriod::allCases())
        items.append({int(period.value()), period.rawValue()});
    m_periods = new WebSegmented(items, int(workspace.state().period.value()), this);
    connect(m_periods, &WebSegmented::selectionWritten, this, [this](const QVariant &value) {
        m_workspace.state().period = WorkspacePeriod(WorkspacePeriod::Case(value.toInt()));
        render();
    });
    filters->addWidget(m_periods);
    filters->addStretch(1);
    m_closed = new WebChip(
        QStringLiteral("Canceladas y reprogramadas"), false, [this] { toggleClosed(); }, this);
    filters->addWidget(m_closed);
    column->addLayout(filters);

    m_body = new QHBoxLayout;
    // No spacing here, because the gap beside the list belongs to the slot: 18 less the shadow's
    // left margin, so a margin of 12 leaves 6 and one of 18 or more leaves 0.
    m_body->setSpacing(0);
    m_card = new Surface(PBXTheme::card, 0.85, 12, PBXTheme::line, this);
    m_rows = new QVBoxLayout(m_card);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    // Aligned to the top, the card keeps the height of its rows and does not stretch to that of a
    // taller detail panel.
    m_body->addWidget(m_card, 1, Qt::AlignTop);
    // 18 points beside the list; the panel's shadow takes part of them.
    m_slot = new SidePanelSlot(std::max(0, 18 - BookingDetailPanel::shadowMargins().left()), this);
    m_body->addWidget(m_slot);
    column->addLayout(m_body);

    m_refresh = new CoalescedRefresh(this, [this] { render(); });
    connect(pbx.anyChange(), &ChangeNotifier::changed, this, [this] { m_refresh->request(); });
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, [this] {
        // The rows carry the colours of the appearance they were made in.
        m_rowsDrawn.clear();
        m_refresh->request();
    });
    render();
}

AttentionsPage::~AttentionsPage()
{
    // The callback renders into this page's members, so its holder is deleted while they still
    // exist.
    delete m_refresh;
}

// An index outside allCases() falls back to today. The segmented control is set from the stored
// state, so the two agree.
void AttentionsPage::setPeriod(int index)
{
    m_workspace.state().period = WorkspacePeriod::allCases().value(index, WorkspacePeriod::today);
    m_periods->setSelection(int(m_workspace.state().period.value()));
    render();
}

void AttentionsPage::toggleClosed()
{
    m_workspace.state().showClosed = !m_workspace.state().showClosed;
    render();
}

// Works as a toggle: with "7" selected, pressing "7" clears the selection and pressing "9" moves
// it to "9".
void AttentionsPage::pressRow(const QString &bookingId)
{
    std::optional<QString> &selected = m_workspace.state().selectedBooking;
    if (selected == bookingId)
        selected.reset();
    else
        selected = bookingId;
    // The pressed row is rebuilt: not while it is still delivering its click.
    m_refresh->request();
}

void AttentionsPage::render()
{
    const WorkspaceViewState &state = m_workspace.state();
    // With no user signed in the name is empty, and the booking filters below get that empty name.
    const QString userName = m_pbx.user.get() ? m_pbx.user.get()->name : QString();
    const QDateTime start = state.period.start();
    const QList<AppointmentBooking> bookings = m_pbx.appointmentBookings.get();

    // The tiles are computed without showClosed, so the toggle changes the rows but not the
    // figures. The loop stops at the shorter of the two lists.
    const QList<WorkspaceMetric> tiles = metrics(allMine(bookings, userName, start), state.period);
    for (int i = 0; i < tiles.size() && i < m_tiles.size(); ++i) {
        WebKpi *tile = m_tiles.at(i);
        tile->setLabel(tiles.at(i).title);
        tile->setTag(tiles.at(i).note);
        tile->setTone(tiles.at(i).tone.value_or(PBXTheme::ink));
        const QString value = QLocale().toString(tiles.at(i).value);
        // render() runs on every client change, so the value is written only when its formatted
        // text differs; an unchanged figure is not animated again.
        if (tile->value() != value)
            tile->setValue(value, !PBXTheme::reduceMotion());
    }
    m_closed->setPressed(state.showClosed);

    renderRows(mine(bookings, userName, start, state.showClosed));

    // One panel per booking id: another selection builds a fresh one.
    const std::optional<QString> selected = state.selectedBooking;
    // Reached when the selection was cleared or moved to another booking; the last argument tells
    // the slot which, being true when another panel is to follow. The callback sets m_detail to
    // null as it deletes the panel, and a new panel is made only while that pointer is null.
    if (m_detail && (!selected || m_detail->bookingId() != *selected))
        m_slot->close(
            [this] {
                delete m_detail;
                m_detail = nullptr;
            },
            selected.has_value());
    if (selected && !m_detail) {
        // The first callback clears the selection and only requests a render: rendering at once
        // could delete the panel while its own code is still running. The second one loads the
        // bookings again, and the resulting client change updates this page.
        m_detail = new BookingDetailPanel(
            m_pbx, *selected,
            [this] {
                m_workspace.state().selectedBooking.reset();
                m_refresh->request();
            },
            [this] { detach(m_pbx.loadAgentWorkspace(AgentWorkspacePage::attentions, QString())); }, this);
        // The card is 360 points wide; its shadow takes a margin around it, also into the gap beside the list.
        const QMargins shadow = BookingDetailPanel::shadowMargins();
        // With shadow margins of 12 on each side the widget is 384 wide, which leaves the card its
        // 360.
        m_detail->setFixedWidth(360 + shadow.left() + shadow.right());
        m_detail->setMinimumHeight(480 + shadow.top() + shadow.bottom());
        m_slot->show(m_detail);
    }
}

void AttentionsPage::renderRows(const QList<AppointmentBooking> &listed)
{
    // The rows are made anew only when what they show changed: a publication that changes nothing of theirs (the
    // callbacks' refresh every few seconds, another list, the same bookings again) keeps hover, focus and the
    // pressed row as they are.
    const WorkspaceViewState &state = m_workspace.state();
    // Two entries for the state, then nine per booking, so three bookings give 29. A flag that is
    // off adds an empty string rather than nothing, which keeps the positions fixed. The list is
    // never empty, so it always differs from a cleared m_rowsDrawn and the first render builds the
    // rows or the empty block. A field newly shown in attentionRow() has to be added here too, or
    // its changes will not appear.
    QStringList drawn{
        state.showClosed ? QStringLiteral("closed") : QString(), state.selectedBooking.value_or(QString())};
    for (const AppointmentBooking &booking : listed) {
        drawn << booking.id << booking.patientName << booking.document << ColombiaTime::display(booking.startsAt)
              << booking.specialty << booking.doctorName << booking.site
              << (booking.needsRelocation ? QStringLiteral("relocate") : QString()) << booking.status;
    }
    if (drawn == m_rowsDrawn)
        return;
    m_rowsDrawn = drawn;

    QStringList ids;
    for (const AppointmentBooking &booking : listed)
        ids << booking.id;
    // A booking no longer listed fades out from where its row was; one listed anew comes in after the rows above it.
    // Rows already shown are rebuilt in place without moving.
    for (qsizetype i = 0; i < m_listed.size() && i < m_rowBoxes.size(); ++i) {
        // m_listed and m_rowBoxes still describe the old rows here and share their index. This has
        // to come before the deletion below, because the fade starts from the live box.
        if (QWidget *box = m_rowBoxes.at(i); box && !ids.contains(m_listed.at(i)))
            PictureTransition::leave(
                box, PictureTransition::Kind::fade, MotionTiming::spring(0.42, 0.84), [box] { box->hide(); });
    }
    // Copied before m_listed is cleared; the loop that builds the rows needs the old ids to tell
    // which bookings are new.
    const QStringList before = m_listed;
    // takeAt() gives up the layout item but does not delete its widget, so both are deleted here,
    // dividers and the empty block included. The deletion is immediate, which is why a row's click
    // must not lead straight into this method.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_listed.clear();
    m_rowBoxes.clear();
    m_emptyText.clear();
    if (listed.isEmpty()) {
        m_emptyText = state.showClosed ? QStringLiteral("No hay canceladas ni reprogramadas.")
                                       : QStringLiteral("Las que agendes desde el softphone aparecerán aquí.");
        m_rows->addWidget(
            emptyBlock(QStringLiteral("Sin citas en este periodo"), m_emptyText, QStringLiteral("tray"), m_card));
        // Fill and border both go to zero opacity, so the empty block stands without a card around
        // it; the other branch brings them back once there are rows.
        m_card->setColors(PBXTheme::card, 0.0, PBXTheme::line, 0.0);
    } else {
        m_card->setColors(PBXTheme::card, 0.85, PBXTheme::line);
    }
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const AppointmentBooking &booking = listed.at(i);
        RowButton *row = nullptr;
        // The button carries its hover style, so its entrance moves a plain box around it.
        auto *box = new QWidget(m_card);
        auto *boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->addWidget(attentionRow(booking, state.selectedBooking == booking.id, box, &row));
        m_rows->addWidget(box);
        // The click handler outlives this call, so it captures a copy of the id and not the
        // reference into the list.
        const QString id = booking.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] { pressRow(id); });
        // On the first fill no id is known and every row enters, staggered by its index. After an
        // appearance change the ids are the same, so the rows are replaced without an entrance.
        if (!before.contains(id))
            new CascadeIn(box, int(i));
        m_listed.append(id);
        m_rowBoxes.append(box);
        // Dividers go only between rows: three rows get two. The indent of 56 starts the line past
        // the badge, which ends at 12 + 34 = 46.
        if (i + 1 < listed.size()) {
            auto *divider = new QWidget(m_card);
            auto *indent = new QHBoxLayout(divider);
            indent->setContentsMargins(56, 0, 0, 0);
            auto *hair = new QFrame(divider);
            hair->setFixedHeight(1);
            hair->setStyleSheet(QStringLiteral("background:%1;").arg(css(PBXTheme::line, 0.6)));
            indent->addWidget(hair);
            m_rows->addWidget(divider);
        }
    }
}

} // namespace tarnel
