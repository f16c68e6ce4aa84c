/*
 * Shows one call of the history as a scrollable card: metrics, person, bookings, recording,
 * summary, event trail, offers to agents and technical lines. The first time the card is shown it
 * fetches the call's detail, builds the body once from it, and then looks up the patient's name,
 * the name left for a callback and the bookings made during the call. Those later lookups are
 * optional, and the body is already on screen while they run. Results are kept in members, and
 * changed() copies them into the header, recording button and summary before it emits
 * stateChanged(), while the person and booking blocks have refresh methods of their own. The
 * coroutines check a guard after each wait before they touch a member, because the panel may be
 * gone by then. The recording is fetched only on a click, and a timer set from its duration turns
 * the button back when it ends.
 */
#include "workspace/historydetailpanel.h"

#include "app/effects.h"
#include "app/glyph.h"
#include "app/keyboard.h"
#include "app/pbxtheme.h"
#include "app/softshadow.h"
#include "app/themedlabel.h"
#include "app/wrappedlines.h"
#include "common/detach.h"
#include "common/keyedtask.h"
#include "common/percent.h"
#include "models/appointmentpatient.h"
#include "models/colombiatime.h"
#include "platform/errortext.h"
#include "platform/pbxclient.h"
#include "wizard/wiztext.h"
#include "workspace/historytext.h"
#include "workspace/historywidgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>

namespace tarnel {

// Used both when the download fails and when no player could be made from the bytes.
const QString HistoryDetailPanel::recordingUnavailable
    = QStringLiteral("La grabación no está disponible para tu cuenta o aún no se procesa.");

namespace {

// Black at 0.06, spread 16 points, 6 down, drawn by the panel itself so that its motion can picture it.
const SoftShadow shadow{QColor(0, 0, 0, 15), 16, QPointF(0, 6), 16};

// Stands for a value that is not known, such as the close of a call without an end time.
const QString kDash = QStringLiteral("\u2014");

// Absent and empty text count the same. After a true result the caller may dereference the
// optional.
bool hasText(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

// A direction that is not in the table gets the general word "Llamada" instead of an empty label.
QString directionLabel(const QString &direction)
{
    return history::directions().value(direction, QStringLiteral("Llamada"));
}

// A titled block: the title in small semibold muted text above its content.
QWidget *section(const QString &title, QWidget *content)
{
    // The block has no parent here and gets one from the layout it is added to. Hiding the
    // returned block hides the title together with its content, which the person and bookings
    // sections rely on.
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new ThemedLabel(title, 12, QFont::DemiBold, PBXTheme::muted));
    column->addWidget(content);
    return block;
}

// The value is written once, when the body is built. changed() does not update the tiles, so only
// figures that depend on the fetched detail alone belong here.
QWidget *metricTile(const QString &label, const QString &value)
{
    auto *tile = new RoundedSurface(PBXTheme::soft, 1.0, 10, std::nullopt);
    tile->setObjectName(QStringLiteral("metric:") + label);
    auto *column = new QVBoxLayout(tile);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(3);
    column->addWidget(new ThemedLabel(label, 11, QFont::Normal, PBXTheme::muted));
    auto *shown = new ThemedLabel(value, 17, QFont::DemiBold, std::nullopt);
    shown->setObjectName(QStringLiteral("value"));
    shown->setSteadyDigits(true);
    column->addWidget(shown);
    // Expanding across lets the tiles share the width of the row.
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return tile;
}

// Wrapped on as many lines as it needs; a word longer than the card (a name or code as the platform may send it)
// breaks rather than widen the panel.
ThemedLabel *wrapped(ThemedLabel *label)
{
    label->setMaximumLines(kAllLines);
    return label;
}

// One line that ends in "…" when the card is too narrow for it.
ThemedLabel *elided(ThemedLabel *label)
{
    label->setElideMode(Qt::ElideRight);
    return label;
}

// The marker column of a trail row: a dot, and below it the line that joins it to the next event.
class TrailMarker : public QWidget {
public:
    TrailMarker(const ThemeColor &color, bool joined, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_color(color)
        , m_joined(joined)
    {
        // Ten points hold the 8-point dot, drawn from 1 to 9, with a point free on each side. The
        // height expands so that the joining line can reach the bottom of the row.
        setFixedWidth(10);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        // Colours are resolved while painting, so a repaint is all that a change of appearance
        // needs.
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color.resolve());
        painter.drawEllipse(QRectF(1, 4, 8, 8));
        // Starts at 12, the lower edge of the dot (4 + 8), and runs to the bottom of the row; in a
        // row 44 high it is 32 long. At 4.5 with a width of 1 it is centred under the dot, whose
        // middle is at 5.
        if (m_joined)
            painter.fillRect(QRectF(4.5, 12, 1, height() - 12), PBXTheme::line.resolve());
    }

private:
    ThemeColor m_color;
    bool m_joined;
};

// One event of the trail. The last one gets no joining line, as nothing follows it.
QWidget *trailRow(const HistoryEvent &event, bool last)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("event:") + event.id);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    // The end of the call is muted and the answer is green-toned by the theme's "ok" colour; other
    // event types take the accent.
    const ThemeColor &color = event.type == u"call.ended" ? PBXTheme::muted
        : event.type == u"call.answered"                  ? PBXTheme::ok
                                                          : PBXTheme::accent;
    line->addWidget(new TrailMarker(color, !last));
    auto *texts = new QVBoxLayout;
    // The gap to the next event is a margin inside the row, not spacing between rows. The marker
    // therefore covers it too and its line runs on into the next row without a break.
    texts->setContentsMargins(0, 0, 0, 10);
    texts->setSpacing(1);
    // An event type without a label is shown by its raw name.
    texts->addWidget(elided(
        new ThemedLabel(history::eventLabels().value(event.type, event.type), 12, QFont::DemiBold, std::nullopt)));
    texts->addWidget(
        wrapped(new ThemedLabel(HistoryDetailPanel::eventLine(event), 11, QFont::Normal, PBXTheme::muted)));
    line->addLayout(texts, 1);
    return row;
}

QWidget *offerRow(const HistoryAttempt &attempt)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    line->addWidget(
        elided(new ThemedLabel(QStringLiteral("Ext. ") + attempt.extension, 12, QFont::DemiBold, std::nullopt)));
    line->addWidget(new ThemedLabel(history::timeOf(attempt.offeredAt), 11, QFont::Normal, PBXTheme::muted));
    line->addStretch(1);
    // The colour follows answeredAt, not the wording of the result, so a result without a
    // translation, which is shown raw, is still coloured correctly.
    line->addWidget(elided(new ThemedLabel(history::reasons().value(attempt.result, attempt.result), 11, QFont::Normal,
        attempt.answeredAt ? PBXTheme::ok : PBXTheme::muted)));
    return row;
}

// "Datos técnicos": a title that opens and closes the lines below it; closed at first.
QWidget *technicalData(const WorkspaceHistoryCall &call)
{
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *toggle = new CapsuleButton(
        QStringLiteral("chevron.right"), QStringLiteral("Datos técnicos"), 12, QFont::DemiBold, PBXTheme::muted, 0, 22);
    toggle->setObjectName(QStringLiteral("technicalToggle"));
    toggle->setCheckable(true);
    toggle->setFilled(false);
    column->addWidget(toggle, 0, Qt::AlignLeft);

    auto *lines = new QWidget;
    lines->setObjectName(QStringLiteral("technicalLines"));
    auto *box = new QVBoxLayout(lines);
    box->setContentsMargins(0, 4, 0, 0);
    box->setSpacing(4);
    auto *id = new ThemedLabel(QStringLiteral("ID de llamada: ") + call.id, 11, QFont::Normal, PBXTheme::muted);
    id->setTextInteractionFlags(Qt::TextSelectableByMouse);
    id->setWordWrap(true);
    box->addWidget(id);
    box->addWidget(new ThemedLabel(
        QStringLiteral("Inicio: ") + ColombiaTime::display(call.createdAt), 11, QFont::Normal, PBXTheme::muted));
    box->addWidget(
        new ThemedLabel(QStringLiteral("Cierre: ") + (call.endedAt ? ColombiaTime::display(*call.endedAt) : kDash), 11,
            QFont::Normal, PBXTheme::muted));
    lines->setVisible(false);
    column->addWidget(lines);
    // The block is the context of the connection, so the lambda goes away with it. Showing or
    // hiding the lines changes the layout of the content, which eventFilter() turns into a new
    // height for the panel.
    QObject::connect(toggle, &QAbstractButton::toggled, block, [toggle, lines](bool open) {
        toggle->setSymbol(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
        lines->setVisible(open);
    });
    return block;
}

} // namespace

// Builds only the parts that exist before an answer: header, error line and loading line. Nothing
// is requested here; showEvent() starts the load, so setPlayerFactory() can be called before it.
HistoryDetailPanel::HistoryDetailPanel(
    PhoneModel &phone, PBXClient &pbx, QString callId, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent)
    , m_phone(phone)
    , m_pbx(pbx)
    , m_callId(std::move(callId))
    , m_onClose(std::move(onClose))
    , m_playerFactory(makeMediaPlayer)
{
    setObjectName(QStringLiteral("historyDetail"));
    // The widget is wider than the visible card by the shadow on both sides, since the shadow is
    // painted inside the widget.
    setFixedWidth(kWidth + shadowMargins().left() + shadowMargins().right());
    // With Maximum the size hint is the greatest height. The panel may be made lower than its
    // content, and then the scroll area takes over.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
    m_playbackEnd.setSingleShot(true);
    // Runs when the recording should have ended by its own duration. It only turns the button back
    // and leaves the player alone.
    connect(&m_playbackEnd, &QTimer::timeout, this, [this] {
        m_playing = false;
        changed();
    });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(shadowMargins());
    m_scroll = new QScrollArea;
    scrollByItsControls(m_scroll);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    outer->addWidget(m_scroll);

    m_content = new QWidget;
    m_stack = new QVBoxLayout(m_content);
    m_stack->setContentsMargins(16, 16, 16, 16);
    m_stack->setSpacing(16);
    m_scroll->setWidget(m_content);
    // The card paints the surface; its content lies on it.
    m_content->setAutoFillBackground(false);
    // The panel is as high as its content, which lies inside the scroll area: it follows the content's layout.
    m_content->installEventFilter(this);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_title = new ThemedLabel(QString(), 16, QFont::DemiBold, std::nullopt);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setMaximumLines(2);
    m_subtitle = new ThemedLabel(QString(), 12, QFont::Normal, PBXTheme::muted);
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    wrapped(m_subtitle);
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    header->addLayout(texts, 1);
    auto *close = new RoundIconButton(QStringLiteral("xmark"), QStringLiteral("Cerrar detalle"), 26, 11, QFont::Bold,
        PBXTheme::muted, PBXTheme::soft);
    m_close = close;
    connect(close, &QAbstractButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    header->addWidget(close, 0, Qt::AlignTop);
    m_stack->addLayout(header);

    m_errorLine = wrapped(new ThemedLabel(QString(), 12, QFont::Normal, systemRed));
    m_errorLine->setObjectName(QStringLiteral("error"));
    m_stack->addWidget(m_errorLine);
    m_loadingLine = new ThemedLabel(QStringLiteral("Cargando detalle…"), 12, QFont::Normal, PBXTheme::muted);
    m_loadingLine->setObjectName(QStringLiteral("loading"));
    m_stack->addWidget(m_loadingLine);
    // This stretch has to stay the last item: buildBody() inserts the body at count() - 1,
    // directly above it.
    m_stack->addStretch(1);

    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    refreshHeader();
}

// Stops the timer and the player, so that no sound outlasts the panel.
HistoryDetailPanel::~HistoryDetailPanel()
{
    stopPlayback();
}

// Read at each start of a recording, so a change applies from the next start. An empty factory
// ends in the "not available" message.
void HistoryDetailPanel::setPlayerFactory(RecordingPlayerFactory factory)
{
    m_playerFactory = std::move(factory);
}

// The id is percent-encoded because it is one segment of the path; a slash in it must not split
// the path. toggleRecording() appends "/recording" to the same path.
QString HistoryDetailPanel::detailPath() const
{
    return QStringLiteral("/history/") + percent::encodeKeepingLettersAndNumbers(m_callId);
}

// Fetches the detail and fills the card. A failure shows its text in place of the loading line and
// leaves the card without a body.
QCoro::Task<> HistoryDetailPanel::load()
{
    const KeyGuard alive(this);
    std::optional<HistoryDetail> answer;
    std::exception_ptr failure;
    try {
        answer = co_await m_pbx.request<HistoryDetail>(detailPath());
    } catch (...) {
        // The exception is kept until the guard has been checked, because its text goes into a
        // member and the panel may have been destroyed during the wait.
        failure = std::current_exception();
    }
    if (!alive)
        co_return;
    if (failure) {
        m_error = errorDescription(failure);
        changed();
        co_return;
    }
    m_detail = std::move(answer);
    // Comes before changed(), which fills the summary line and recording button only once they
    // exist. It also needs m_detail, set just above.
    buildBody();
    changed();
    co_await enrich(m_detail->call);
}

// Takes the call by value, so the coroutine holds its own copy across the waits. The three lookups
// run one after the other, and a failed patient search does not keep the callback name or the
// bookings from appearing.
QCoro::Task<> HistoryDetailPanel::enrich(WorkspaceHistoryCall call)
{
    const KeyGuard alive(this);
    QString number;
    // The contact's own phone comes first. Without it the other party is taken: the caller of an
    // inbound call, the called number for other directions.
    if (hasText(call.contactPhone))
        number = *call.contactPhone;
    else
        number = call.direction == u"inbound" ? call.from : call.to;
    QString digits = history::numericCharacters(number);
    {
        // Keeps the last ten characters, which drops a country prefix: 573001234567 has 12, so the
        // first 2 go and 3001234567 remains. Counting code points keeps a character outside the
        // basic plane from being cut in half.
        const QList<uint> points = digits.toUcs4();
        if (points.size() > 10)
            digits = QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()) + points.size() - 10, 10);
    }
    // Shorter numbers, such as an extension, are not searched: a few digits would match the end of
    // many patients' phones.
    const bool tenDigits = digits.toUcs4().size() == 10;

    if (m_pbx.appointmentsAllowed() && tenDigits) {
        std::optional<AppointmentPatientList> patients;
        bool failed = false;
        try {
            patients = co_await m_pbx.request<std::optional<AppointmentPatientList>>(
                QStringLiteral("/appointments/patients?q=") + percent::encodeKeepingLettersAndNumbers(digits));
        } catch (...) {
            failed = true;
        }
        if (!alive)
            co_return;
        if (!failed && patients) {
            std::optional<QString> found;
            for (const AppointmentPatient &patient : patients->patients) {
                for (const AppointmentPatientPhone &phone : patient.phones) {
                    // Compares the ends, so a phone stored with a country prefix still matches the
                    // ten digits searched for. The search result alone is not enough, since the
                    // name is shown as that of the person on the call.
                    if (history::numericCharacters(phone.phone).endsWith(digits)) {
                        found = patient.name();
                        break;
                    }
                }
                // The inner break leaves only the loop over the phones. This one ends the search,
                // so the first patient with a matching phone gives the name.
                if (found)
                    break;
            }
            // Also assigned when nothing matched, which leaves the name empty.
            m_personName = found;
            refreshPerson();
            changed();
        }
    }

    // Reads the callbacks the client already holds, without a request. The first entry for this
    // call gives the name, and without one the name stays empty.
    m_callbackName.reset();
    for (const WorkspaceCallbackEntry &entry : m_pbx.workspaceCallbacks.get()) {
        if (entry.call.id == call.id) {
            m_callbackName = entry.call.callbackName;
            break;
        }
    }
    // Runs even if the patient search was skipped or failed, so that the callback name can appear
    // alone.
    refreshPerson();
    changed();

    // Without permission for appointments, or with a start time that cannot be read, there is no
    // range to ask for and the bookings stay empty.
    const std::optional<QDateTime> created = ColombiaTime::date(call.createdAt);
    if (!m_pbx.appointmentsAllowed() || !created)
        co_return;
    std::optional<AppointmentBookingList> list;
    bool failed = false;
    try {
        // Asks from the day of the call to 180 days later, as bookings are listed by their own day
        // and not by the call that made them. A call of 1 March asks up to 28 August.
        list = co_await m_pbx.request<std::optional<AppointmentBookingList>>(
            QStringLiteral("/appointments/bookings?from=") + ColombiaTime::day(*created) + QStringLiteral("&to=")
            + ColombiaTime::day(ColombiaTime::addDays(180, *created)));
    } catch (...) {
        failed = true;
    }
    if (!alive || failed || !list)
        co_return;
    // The range also returns bookings made elsewhere. Only those that carry this call's id are
    // kept; one without a call id is left out.
    QList<AppointmentBooking> ofThisCall;
    for (const AppointmentBooking &booking : list->bookings) {
        if (booking.callId && *booking.callId == call.id)
            ofThisCall.append(booking);
    }
    m_bookings = ofThisCall;
    refreshBookings();
    changed();
}

// Stops the recording when it is playing, otherwise downloads it and plays it. The bytes are not
// kept, so each start downloads them again.
QCoro::Task<> HistoryDetailPanel::toggleRecording()
{
    if (m_playing) {
        stopPlayback();
        m_playing = false;
        changed();
        co_return;
    }
    // Raised before the guard is made, so the guard holds this start's number. A second click
    // during the download raises it again; the first start then finds itself replaced and gives
    // up, and only the newest one plays.
    ++m_recordingRun;
    // Current while the panel exists and no later start or stop has replaced this one.
    const KeyGuard current(this, [this] { return m_recordingRun; });
    // Clears the message of an earlier attempt while the new one is under way.
    m_recordingError.clear();
    changed();

    QByteArray bytes;
    bool failed = false;
    try {
        bytes = co_await m_pbx.requestData(detailPath() + QStringLiteral("/recording"));
    } catch (...) {
        failed = true;
    }
    if (!current)
        co_return;
    if (failed) {
        m_recordingError = recordingUnavailable;
        changed();
        co_return;
    }
    std::unique_ptr<RecordingPlayer> made;
    if (m_playerFactory)
        made = co_await m_playerFactory(bytes);
    // Making the player is a second wait, so the guard is checked again. A player that comes too
    // late is destroyed with this coroutine and never starts.
    if (!current)
        co_return;
    // Reached when the factory is empty or could not make a player from the bytes.
    if (!made) {
        m_recordingError = recordingUnavailable;
        changed();
        co_return;
    }
    // Stops the previous player and its timer before the player is replaced; an old timer left
    // running would turn the button back in the middle of the new recording.
    stopPlayback();
    m_player = std::move(made);
    m_player->play();
    m_playing = true;
    const double duration = m_player->duration();
    // Adds 0.3 s to the duration so that the button does not turn back before the sound has ended:
    // 12.5 s gives 12800 ms.
    m_playbackEnd.start(std::chrono::milliseconds(qint64(std::llround((duration + 0.3) * 1000.0))));
    changed();
}

// Leaves m_playing and the view as they are, so the destructor can call it without emitting a
// signal. A caller that stops for the user sets m_playing and calls changed() itself.
void HistoryDetailPanel::stopPlayback()
{
    m_playbackEnd.stop();
    if (m_player)
        m_player->stop();
}

// Counted from entering the queue to the answer or, when nobody answered, to the end of the call.
// A call that never entered a queue has no waiting time, which is different from a wait of 0.
std::optional<qint64> HistoryDetailPanel::waitingSeconds(const WorkspaceHistoryCall &call)
{
    if (!call.queueEnteredAt)
        return std::nullopt;
    return history::seconds(call.queueEnteredAt, call.answeredAt ? call.answeredAt : call.endedAt);
}

std::optional<qint64> HistoryDetailPanel::conversationSeconds(const WorkspaceHistoryCall &call)
{
    return history::seconds(call.answeredAt, call.endedAt);
}

// The clauses of the first sentence are added without a full stop, and one stop closes them all;
// the optional sentences after it begin with a space. An answered call with a 12 s wait and 3
// attempts reads "Atendida tras 12 s de espera, con … de conversación, después de 3
// ofrecimientos."
QString HistoryDetailPanel::summary(const HistoryDetail &detail, const QList<AppointmentBooking> &bookings)
{
    const WorkspaceHistoryCall &call = detail.call;
    QString text = directionLabel(call.direction) + QStringLiteral(" del ") + ColombiaTime::display(call.createdAt);
    if (call.answeredAt) {
        const std::optional<qint64> waiting = waitingSeconds(call);
        const std::optional<qint64> talk = conversationSeconds(call);
        // A call that did not pass through a queue reads as 0 s of waiting here, while the tile
        // shows a dash for it.
        text += QStringLiteral(". Atendida tras ") + QString::number(waiting.value_or(0))
            + QStringLiteral(" s de espera, con ") + (talk ? history::clock(*talk) : kDash)
            + QStringLiteral(" de conversación");
    } else {
        text += QStringLiteral(". No llegó a atenderse (") + history::reasonText(call.endReason).toLower()
            + QStringLiteral(")");
    }
    // A single offer is the normal case and is not mentioned; the count appears from 2 on.
    if (detail.attempts.size() >= 2)
        text += QStringLiteral(", después de ") + QString::number(detail.attempts.size())
            + QStringLiteral(" ofrecimientos");
    text += QLatin1Char('.');
    if (hasText(call.contactPhone))
        text += QStringLiteral(" Teléfono: ") + history::pretty(*call.contactPhone) + QLatin1Char('.');
    if (!bookings.isEmpty()) {
        text += QStringLiteral(" Se agendó ")
            + (bookings.size() == 1 ? QStringLiteral("una cita")
                                    : QString::number(bookings.size()) + QStringLiteral(" citas"))
            + QStringLiteral(" en esta llamada.");
    }
    return text;
}

QString HistoryDetailPanel::eventLine(const HistoryEvent &event)
{
    QString text;
    // The seconds are added by hand in two digits, so second 7 becomes ":07". Events of one call
    // often fall within the same minute, and the seconds tell them apart.
    if (const std::optional<QDateTime> at = ColombiaTime::date(event.at)) {
        text = ColombiaTime::time(*at)
            + QStringLiteral(":%1").arg(ColombiaTime::calendar().time(*at).second(), 2, 10, QLatin1Char('0'));
    }
    text += QStringLiteral(" \u00B7 ") + event.actor;
    if (event.reason)
        text += QStringLiteral(" \u00B7 ") + history::reasonText(event.reason);
    return text;
}

// A status without a translation is shown as the platform sent it.
QString HistoryDetailPanel::bookingStatus(const QString &status)
{
    return WizText::status().value(status, status);
}

QString HistoryDetailPanel::title() const
{
    if (!m_detail)
        return QStringLiteral("Detalle de llamada");
    const WorkspaceHistoryCall &call = m_detail->call;
    return history::originOf(call) + QStringLiteral(" \u2192 ") + history::destinationOf(call);
}

QString HistoryDetailPanel::subtitle() const
{
    if (!m_detail)
        return {};
    const WorkspaceHistoryCall &call = m_detail->call;
    return directionLabel(call.direction) + QStringLiteral(" \u00B7 ") + ColombiaTime::display(call.createdAt)
        + QStringLiteral(" \u00B7 ") + history::reasonText(call.endReason);
}

// Uses the bookings known at this moment. The text is therefore written again by changed() when
// they arrive after the body was built.
QString HistoryDetailPanel::summary() const
{
    return m_detail ? summary(*m_detail, m_bookings) : QString();
}

QString HistoryDetailPanel::waitingTile() const
{
    if (!m_detail)
        return {};
    const std::optional<qint64> waiting = waitingSeconds(m_detail->call);
    return waiting ? QString::number(*waiting) + QStringLiteral(" s") : kDash;
}

QString HistoryDetailPanel::conversationTile() const
{
    if (!m_detail)
        return {};
    // A call closed for this reason shows "N/D" whatever its recorded times would give.
    if (m_detail->call.endReason == u"process_restart")
        return QStringLiteral("N/D");
    const std::optional<qint64> talk = conversationSeconds(m_detail->call);
    return talk ? history::clock(*talk) : kDash;
}

QString HistoryDetailPanel::attemptsTile() const
{
    return m_detail ? QString::number(m_detail->attempts.size()) : QString();
}

QAbstractButton *HistoryDetailPanel::recordingButton() const
{
    return m_recording;
}

// Takes the width of the card alone and adds the shadow's margins afterwards. Widths outside
// kLeastWidth to kWidth are brought to the nearer limit.
void HistoryDetailPanel::setCardWidth(int width)
{
    setFixedWidth(std::clamp(width, kLeastWidth, kWidth) + shadowMargins().left() + shadowMargins().right());
}

// The height is taken from the content, because the scroll area's own hint does not follow it.
// Under the Maximum policy this is also the greatest height the panel gets.
QSize HistoryDetailPanel::sizeHint() const
{
    // Its width is fixed (setCardWidth).
    return QSize(minimumWidth(), m_content->sizeHint().height() + shadowMargins().top() + shadowMargins().bottom());
}

// At least 120 points of card stay visible. Below the full height the content scrolls, so a low
// window does not force the panel's whole height on its layout.
QSize HistoryDetailPanel::minimumSizeHint() const
{
    return QSize(minimumWidth(), 120 + shadowMargins().top() + shadowMargins().bottom());
}

QMargins HistoryDetailPanel::shadowMargins()
{
    // None above: the card's top lines up with the list beside it, and the shadow falls 6 points down.
    QMargins margins = shadow.margins();
    margins.setTop(0);
    return margins;
}

void HistoryDetailPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget is shown again after being hidden or after its window was minimised. The flag
    // limits the load to the first time, so the body is not fetched twice.
    if (m_started)
        return;
    m_started = true;
    detach(load());
}

void HistoryDetailPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Only a real disappearance stops the sound, not a minimised window.
    if (!event->spontaneous() && m_player)
        m_player->stop();
}

void HistoryDetailPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF outline = QRectF(rect()).marginsRemoved(QMarginsF(shadowMargins()));
    shadow.paint(painter, outline);
    // Moved in by half a point so that the 1-point border, which is centred on the outline, lies
    // wholly within the card and fills whole pixels: an edge at 16 is drawn from 16 to 17.
    const QRectF card = outline.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(PBXTheme::card.resolve(0.92));
    painter.setPen(QPen(PBXTheme::line.resolve(), 1));
    painter.drawRoundedRect(card, 16, 16);
}

// A change in the content posts a LayoutRequest to it. Passing that on as updateGeometry() makes
// the outer layout ask for sizeHint() again. The event itself is not consumed, as the content
// still needs it.
bool HistoryDetailPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

// Call after any change of state. The labels are brought up to date first and the signal comes
// last, so listeners see the finished view. It also works before the body exists, when the
// recording button and the summary line are still null.
void HistoryDetailPanel::changed()
{
    refreshHeader();
    refreshRecording();
    if (m_summaryLine)
        m_summaryLine->setText(summary());
    updateGeometry();
    Q_EMIT stateChanged();
}

void HistoryDetailPanel::refreshHeader()
{
    m_title->setText(title());
    m_subtitle->setText(subtitle());
    m_subtitle->setVisible(m_detail.has_value());
    m_errorLine->setText(m_error);
    m_errorLine->setVisible(!m_error.isEmpty());
    // Shown only while there is neither a detail nor an error, so it never stands beside either of
    // them.
    m_loadingLine->setVisible(!m_detail && m_error.isEmpty());
}

void HistoryDetailPanel::buildBody()
{
    // The body is built once; a second call would add a second set of widgets. Later changes go
    // through the refresh methods.
    if (m_body || !m_detail)
        return;
    const HistoryDetail &detail = *m_detail;
    const WorkspaceHistoryCall &call = detail.call;
    m_body = new QWidget;
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    auto *metrics = new QHBoxLayout;
    metrics->setSpacing(8);
    metrics->addWidget(metricTile(QStringLiteral("Espera"), waitingTile()));
    metrics->addWidget(metricTile(QStringLiteral("Conversación"), conversationTile()));
    metrics->addWidget(metricTile(QStringLiteral("Intentos"), attemptsTile()));
    column->addLayout(metrics);

    auto *person = new QWidget;
    m_personBox = new QVBoxLayout(person);
    m_personBox->setContentsMargins(0, 0, 0, 0);
    m_personBox->setSpacing(4);
    // The whole section is kept, not just its content, so that its title disappears too while
    // there is nothing to show.
    m_personSection = section(QStringLiteral("Persona"), person);
    column->addWidget(m_personSection);

    auto *cards = new QWidget;
    m_bookingsBox = new QVBoxLayout(cards);
    m_bookingsBox->setContentsMargins(0, 0, 0, 0);
    m_bookingsBox->setSpacing(8);
    m_bookingsSection = section(QStringLiteral("Cita en esta llamada"), cards);
    column->addWidget(m_bookingsSection);

    // An unanswered call gets no recording section. m_recording and m_recordingErrorLine then stay
    // null, which is why refreshRecording() checks first.
    if (call.answeredAt) {
        auto *recording = new QWidget;
        auto *box = new QVBoxLayout(recording);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(6);
        m_recording = new CapsuleButton(QStringLiteral("play.fill"), QStringLiteral("Escuchar grabación"), 12,
            QFont::DemiBold, PBXTheme::ink, 12, 30);
        m_recording->setObjectName(QStringLiteral("recording"));
        connect(m_recording, &QAbstractButton::clicked, this, [this] { detach(toggleRecording()); });
        box->addWidget(m_recording, 0, Qt::AlignLeft);
        m_recordingErrorLine = wrapped(new ThemedLabel(QString(), 11, QFont::Normal, PBXTheme::muted));
        m_recordingErrorLine->setObjectName(QStringLiteral("recordingError"));
        box->addWidget(m_recordingErrorLine);
        column->addWidget(section(QStringLiteral("Grabación"), recording));
    }

    m_summaryLine = wrapped(new ThemedLabel(summary(), 13, QFont::Normal, PBXTheme::ink));
    m_summaryLine->setObjectName(QStringLiteral("summary"));
    column->addWidget(section(QStringLiteral("Resumen"), m_summaryLine));

    auto *trail = new QWidget;
    auto *events = new QVBoxLayout(trail);
    events->setContentsMargins(0, 0, 0, 0);
    events->setSpacing(0);
    if (detail.events.isEmpty()) {
        auto *none = new ThemedLabel(QStringLiteral("Sin eventos registrados."), 12, QFont::Normal, PBXTheme::muted);
        none->setObjectName(QStringLiteral("noEvents"));
        events->addWidget(none);
    }
    // Only the last row is told that it is last: of 3 events, rows 0 and 1 draw the joining line
    // and row 2 does not.
    for (qsizetype i = 0; i < detail.events.size(); ++i)
        events->addWidget(trailRow(detail.events.at(i), i == detail.events.size() - 1));
    column->addWidget(section(QStringLiteral("Trazabilidad"), trail));

    if (!detail.attempts.isEmpty()) {
        auto *offers = new QWidget;
        auto *rows = new QVBoxLayout(offers);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(8);
        for (const HistoryAttempt &attempt : detail.attempts)
            rows->addWidget(offerRow(attempt));
        column->addWidget(section(QStringLiteral("Ofrecimientos a agentes"), offers));
    }
    column->addWidget(technicalData(call));

    // Below the error line, above the closing stretch.
    m_stack->insertWidget(m_stack->count() - 1, m_body);
    // Both set the visibility of their section. On the first build there are usually no names or
    // bookings yet, so the sections start hidden and appear when enrich() finds something.
    refreshPerson();
    refreshBookings();
}

void HistoryDetailPanel::refreshPerson()
{
    if (!m_personBox)
        return;
    // The rows are rebuilt from nothing each time. takeAt() hands over the layout item but does
    // not delete its widget, so both are deleted here, the widget first because it is reached
    // through the item.
    while (QLayoutItem *item = m_personBox->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_personName) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("personName"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(new GlyphView(QStringLiteral("person.crop.circle"), 13, QFont::DemiBold, PBXTheme::ink));
        line->addWidget(elided(new ThemedLabel(*m_personName, 13, QFont::DemiBold, std::nullopt)), 1);
        m_personBox->addWidget(row);
    }
    // The name given for the callback is shown only if it adds something: not when it equals the
    // patient's name, but also when no patient was found, since an empty optional differs from a
    // filled one.
    if (m_callbackName && m_callbackName != m_personName) {
        auto *said = wrapped(
            new ThemedLabel(QStringLiteral("Dijo llamarse: ") + *m_callbackName, 12, QFont::Normal, PBXTheme::muted));
        said->setObjectName(QStringLiteral("callbackName"));
        m_personBox->addWidget(said);
    }
    m_personSection->setVisible(m_personName || m_callbackName);
}

// Rebuilds the cards from m_bookings in the order received. Before buildBody() has run there is no
// box, and the bookings are picked up when it calls this method.
void HistoryDetailPanel::refreshBookings()
{
    if (!m_bookingsBox)
        return;
    while (QLayoutItem *item = m_bookingsBox->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const AppointmentBooking &booking : m_bookings) {
        auto *card = new RoundedSurface(PBXTheme::okBG, 1.0, 9, std::nullopt);
        card->setObjectName(QStringLiteral("booking:") + booking.id);
        auto *lines = new QVBoxLayout(card);
        lines->setContentsMargins(10, 10, 10, 10);
        lines->setSpacing(2);
        lines->addWidget(wrapped(new ThemedLabel(
            booking.specialty + QStringLiteral(" \u00B7 ") + booking.doctorName, 13, QFont::DemiBold, std::nullopt)));
        lines->addWidget(wrapped(new ThemedLabel(ColombiaTime::display(booking.startsAt) + QStringLiteral(" \u00B7 ")
                + booking.site + QStringLiteral(" \u00B7 ") + bookingStatus(booking.status),
            11, QFont::Normal, PBXTheme::muted)));
        // The reason is optional, and an empty one would leave a blank line in the card.
        if (!booking.reason.isEmpty())
            lines->addWidget(wrapped(new ThemedLabel(booking.reason, 11, QFont::Normal, PBXTheme::dim)));
        m_bookingsBox->addWidget(card);
    }
    m_bookingsSection->setVisible(!m_bookings.isEmpty());
}

void HistoryDetailPanel::refreshRecording()
{
    if (!m_recording)
        return;
    m_recording->setSymbol(m_playing ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"));
    m_recording->setText(m_playing ? QStringLiteral("Detener") : QStringLiteral("Escuchar grabación"));
    // Screen readers get the same action as the visible text, which changes between play and stop.
    m_recording->setAccessibleName(m_recording->text());
    // "Detener" and "Escuchar grabación" differ in width, so the layout has to ask for the
    // button's size again.
    m_recording->updateGeometry();
    m_recordingErrorLine->setText(m_recordingError);
    // Hidden when empty so that the line and its spacing take no room under the button.
    m_recordingErrorLine->setVisible(!m_recordingError.isEmpty());
}

} // namespace tarnel
