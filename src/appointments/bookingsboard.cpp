/*
 * Shows the bookings list from a few stored fields: the first day, the status, the last good list
 * and the last error. The pickers call setFrom() and setStatus(), which store the choice and start
 * load(); load() stores the answer or the error, and redraw() paints pickers, message and rows
 * from the fields alone. State changes ask m_refresh for the redraw instead of painting
 * themselves. m_started, set on show and cleared on hide, decides whether a changed choice is
 * requested at once or left for the next showEvent().
 */
#include "appointments/bookingsboard.h"

#include "app/pbxtheme.h"
#include "app/themedlabel.h"
#include "app/webempty.h"
#include "appointments/boardkit.h"
#include "common/detach.h"
#include "common/keyedtask.h"
#include "common/networkerror.h"
#include "common/percent.h"
#include "models/colombiatime.h"
#include "platform/errortext.h"
#include "platform/pbxclient.h"
#include "wizard/wizkit.h"
#include "wizard/wiztext.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnel {

namespace {

const QString consulting = QStringLiteral("Consultando citas…");
const QString nothingFound = QStringLiteral("Sin citas en estas dos semanas");
const QString separator = QStringLiteral(" · ");

} // namespace

BookingsBoard::BookingsBoard(PBXClient &pbx, QWidget *parent)
    : ListBoard(QStringLiteral("bookingRow"), parent)
    , m_pbx(pbx)
    , m_from(ColombiaTime::day(QDateTime::currentDateTimeUtc()))
{
    setObjectName(QStringLiteral("bookingsBoard"));
    auto *toolbar = new QHBoxLayout;
    toolbar->setSpacing(12);
    m_dayPicker = bogotaDayPicker(m_from, QDateTime::currentDateTimeUtc());
    // This signal also follows a date set by code, so writing the day back in redraw() may lead
    // here; setFrom() finds the day unchanged and stops.
    connect(m_dayPicker, &QDateEdit::userDateChanged, this, [this](QDate date) { setFrom(pickedDay(date)); });
    toolbar->addWidget(boardField(QStringLiteral("Desde"), m_dayPicker, this), 0, Qt::AlignBottom);

    m_statusPicker = new QComboBox;
    m_statusPicker->setFixedWidth(170);
    // As tall as the day picker, so that the two captions line up.
    m_statusPicker->setFixedHeight(m_dayPicker->sizeHint().height());
    // The empty data stands for no filter: setStatus() stores it and path() then leaves the status
    // out.
    m_statusPicker->addItem(QStringLiteral("Todos"), QString());
    for (const QString &code : statusChoices())
        m_statusPicker->addItem(WizText::status().value(code, code), code);
    // activated comes only from the user's choice, not from setCurrentIndex(), so redraw() can set
    // the picker without starting a load.
    connect(m_statusPicker, &QComboBox::activated, this,
        [this](int index) { setStatus(m_statusPicker->itemData(index).toString()); });
    toolbar->addWidget(boardField(QStringLiteral("Estado"), m_statusPicker, this), 0, Qt::AlignBottom);
    toolbar->addStretch(1);
    toolbar->addWidget(boardkit::text(QStringLiteral("Dos semanas desde la fecha elegida"), 12, QFont::Normal,
                           PBXTheme::dim, false, this),
        0, Qt::AlignBottom);
    column()->insertLayout(0, toolbar);
    // Needs both pickers, so it comes last. With no list and no error yet it shows the progress
    // line, though the first request waits for showEvent().
    redraw();
}

BookingsBoard::~BookingsBoard() = default;

const QStringList &BookingsBoard::statusChoices()
{
    static const QStringList codes{QStringLiteral("scheduled"), QStringLiteral("confirmed"), QStringLiteral("attended"),
        QStringLiteral("no_show"), QStringLiteral("cancelled"), QStringLiteral("rescheduled")};
    return codes;
}

QString BookingsBoard::twoWeeksEnd(const QString &from, const QDateTime &now)
{
    // The first day counts as one of the fourteen, hence 13: from the 1st, the range ends on the
    // 14th.
    return agendaday::shift(from, 13, now);
}

QString BookingsBoard::to() const
{
    return twoWeeksEnd(m_from, QDateTime::currentDateTimeUtc());
}

QString BookingsBoard::path(const QString &from, const QString &to, const QString &status)
{
    // Day texts and status codes need no encoding; anything else is encoded so it stays one query value.
    QString path = QStringLiteral("/appointments/bookings?from=") + percent::encodeQueryValue(from)
        + QStringLiteral("&to=") + percent::encodeQueryValue(to);
    if (!status.isEmpty())
        path += QStringLiteral("&status=") + percent::encodeQueryValue(status);
    return path;
}

QList<AppointmentBooking> BookingsBoard::sorted(QList<AppointmentBooking> bookings)
{
    // Compares texts, which matches time order only while the starts share one format and one
    // offset.
    std::stable_sort(bookings.begin(), bookings.end(),
        [](const AppointmentBooking &a, const AppointmentBooking &b) { return a.startsAt < b.startsAt; });
    return bookings;
}

void BookingsBoard::setFrom(const QString &day)
{
    // An unreadable day is ignored and the current one kept, so m_from holds a valid day for
    // path() and the picker.
    if (day == m_from || !ColombiaTime::parseDay(day))
        return;
    m_from = day;
    // Off screen the day is only stored; the load started by showEvent() will use it.
    if (m_started)
        detach(load());
    m_refresh.request();
}

void BookingsBoard::setStatus(const QString &status)
{
    if (status == m_status)
        return;
    m_status = status;
    if (m_started)
        detach(load());
    // Asked for even when no load starts, so that the picker follows a status set by code.
    m_refresh.request();
}

void BookingsBoard::reload()
{
    // Before the first show, or while hidden, nothing is loaded, because coming on screen loads
    // anyway.
    if (!m_started)
        return;
    detach(load());
    m_refresh.request();
}

void BookingsBoard::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The page stays alive while the user is elsewhere; coming back loads the list again, as a first visit does.
    if (!event->spontaneous())
        m_started = false;
}

void BookingsBoard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show, such as a restored window, finds the flag still set, since hideEvent()
    // clears it only when the application itself hid the board.
    if (!m_started) {
        m_started = true;
        detach(load());
    }
}

QCoro::Task<> BookingsBoard::load()
{
    // A newer load (another day or status) makes this one's answer stale: it is then dropped, whenever it comes.
    const quint64 ticket = ++m_ticket;
    // Counts overtaken loads too. With two quick changes, tickets 1 and 2 are out and the count is
    // 2; answer 1 lowers it to 1 but is not applied, as m_ticket is 2.
    ++m_pending;
    const KeyGuard newest(this, [this, ticket] { return m_ticket == ticket; });
    // Built before the first suspension, so that a day or status changed during the wait cannot
    // alter this request.
    const QString request = path(m_from, to(), m_status);
    std::exception_ptr failure;
    QList<AppointmentBooking> bookings;
    try {
        bookings = (co_await m_pbx.request<AppointmentBookingList>(request)).bookings;
    } catch (...) {
        // Only stored here: the members may be gone by now, and the check that the board still
        // exists comes after the block.
        failure = std::current_exception();
    }
    // Must precede any use of a member, because the board can be destroyed during the wait.
    if (!newest.ownerAlive())
        co_return;
    --m_pending;
    // An overtaken or cancelled load changes neither the list nor the message.
    if (newest.current() && !isCancelled(failure)) {
        if (failure) {
            // The list is left alone, so rows from an earlier answer stay below the message.
            m_error = errorDescription(failure);
        } else {
            m_list = sorted(std::move(bookings));
            m_error.clear();
        }
    }
    m_refresh.request();
}

// ---- Drawing ----

void BookingsBoard::redrawNow()
{
    redraw();
}

void BookingsBoard::redraw()
{
    showDay(m_dayPicker, m_from, QDateTime::currentDateTimeUtc());
    m_statusPicker->setCurrentIndex(std::max(0, m_statusPicker->findData(m_status)));
    showError(m_error);

    QVBoxLayout *rows = freshList();
    // An absent list means no answer yet and an empty one means nothing was found. After a failed
    // first load neither applies, and the message stands alone without the progress line.
    if (m_list && m_list->isEmpty()) {
        rows->addWidget(new WebEmpty(
            nothingFound, QStringLiteral("Prueba otra fecha o quita los filtros."), QStringLiteral("calendar")));
    } else if (m_list) {
        for (const AppointmentBooking &booking : *m_list)
            rows->addWidget(bookingRow(booking));
    } else if (m_error.isEmpty()) {
        addProgress(rows, consulting);
    }
}

QWidget *BookingsBoard::bookingRow(const AppointmentBooking &booking)
{
    QHBoxLayout *line = nullptr;
    BoardCard *card = rowCard(&line);

    auto *when = new QWidget(card);
    // A fixed width keeps avatars and names aligned from row to row, however long the day text is.
    when->setFixedWidth(90);
    auto *whenColumn = new QVBoxLayout(when);
    whenColumn->setContentsMargins(0, 0, 0, 0);
    whenColumn->setSpacing(1);
    auto *day = boardkit::text(WizText::shortDayISO(booking.startsAt), 12, QFont::DemiBold, PBXTheme::ink, true, when);
    day->setObjectName(QStringLiteral("rowDay"));
    day->setSteadyDigits(true);
    whenColumn->addWidget(day);
    auto *time = boardkit::text(WizText::time(booking.startsAt), 12, QFont::Normal, PBXTheme::muted, true, when);
    time->setObjectName(QStringLiteral("rowTime"));
    time->setSteadyDigits(true);
    whenColumn->addWidget(time);
    line->addWidget(when, 0, Qt::AlignVCenter);

    line->addWidget(initialsAvatar(booking.patientName, 30, card), 0, Qt::AlignVCenter);

    auto *who = new QVBoxLayout;
    who->setSpacing(1);
    auto *name = boardkit::text(booking.patientName, 13, QFont::DemiBold, PBXTheme::ink, true, card);
    name->setObjectName(QStringLiteral("rowName"));
    who->addWidget(name);
    auto *detail = boardkit::text(
        QStringList{booking.document, booking.specialty, booking.doctorName, booking.site}.join(separator), 11,
        QFont::Normal, PBXTheme::muted, true, card);
    detail->setObjectName(QStringLiteral("rowDetail"));
    who->addWidget(detail);
    line->addLayout(who, 1);

    // Relocation is a flag beside the status, so such a row shows two pills.
    if (booking.needsRelocation)
        line->addWidget(pill(QStringLiteral("Por reubicar"), PBXTheme::warn, card), 0, Qt::AlignVCenter);
    line->addWidget(pill(WizText::status().value(booking.status, booking.status), WizText::tone(booking.status), card),
        0, Qt::AlignVCenter);
    return card;
}

} // namespace tarnel
