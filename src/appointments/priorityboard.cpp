/*
 * Shows the platform's waiting list as one card per request and decides when to ask for it again.
 * Showing the board, a change in the client and redrawNow() all lead to evaluate(), which starts
 * load() when the board is visible and m_loadedScope is not the current session scope, then
 * redraws if m_dirty is set. load() leaves its outcome in m_page or m_error, marks the board dirty
 * and asks m_refresh for another evaluate(). m_ticket tells the newest load from the overtaken
 * ones.
 */
#include "appointments/priorityboard.h"

#include "app/pbxtheme.h"
#include "app/themedlabel.h"
#include "app/webempty.h"
#include "appointments/boardkit.h"
#include "common/detach.h"
#include "common/keyedtask.h"
#include "common/networkerror.h"
#include "platform/errortext.h"
#include "platform/pbxclient.h"
#include "wizard/wizkit.h"
#include "wizard/wiztext.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tarnel {

namespace {

const QString separator = QStringLiteral(" · ");
const QString consulting = QStringLiteral("Consultando lista…");

// The turn number on its accent disc.
class TurnBadge : public QWidget {
public:
    TurnBadge(int turn, QWidget *parent)
        : QWidget(parent)
        , m_text(QString::number(turn))
    {
        setObjectName(QStringLiteral("turn"));
        // The number is painted, not held in a label, so assistive tools get it from here.
        setAccessibleName(m_text);
        setFixedSize(28, 28);
        // Colours are resolved at each paint, so a repaint is all a theme change needs.
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }
    const QString &text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PBXTheme::accentBG.resolve());
        painter.drawEllipse(QRectF(rect()));
        painter.setFont(PBXTheme::font(13, QFont::Bold));
        painter.setPen(PBXTheme::accent.resolve());
        painter.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, m_text);
    }

private:
    QString m_text;
};

} // namespace

PriorityRequest PriorityRequest::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    // The values fill the struct by position, so this order must match the field order in the
    // header; two swapped strings would still compile.
    return {
        r.required<QString>("id"),
        r.required<QString>("patientName"),
        r.required<QString>("document"),
        r.required<QString>("phone"),
        r.required<QString>("specialty"),
        r.required<QString>("doctorName"),
        r.required<QString>("site"),
        r.required<QString>("dateFrom"),
        r.required<QString>("dateTo"),
        r.required<QString>("note"),
        r.required<QString>("status"),
        r.optional<QString>("slotStartsAt"),
        r.required<QString>("slotDoctor"),
        r.required<QString>("createdByName"),
        r.required<QString>("createdAt"),
    };
}

PriorityPage PriorityPage::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    return {r.required<bool>("enabled"), r.required<QList<PriorityRequest>>("requests")};
}

PriorityBoard::PriorityBoard(PBXClient &pbx, QWidget *parent)
    : ListBoard(QStringLiteral("priorityRow"), parent)
    , m_pbx(pbx)
{
    setObjectName(QStringLiteral("priorityBoard"));
    // Client changes reach evaluate() this way, which is how a new session scope is noticed while
    // the board stays on screen.
    m_refresh.follow(pbx.anyChange(), &ChangeNotifier::changed);
    redraw();
}

PriorityBoard::~PriorityBoard() = default;

QString PriorityBoard::statusLabel(const QString &status)
{
    static const QMap<QString, QString> labels{
        {QStringLiteral("waiting"), QStringLiteral("En espera")},
        {QStringLiteral("offered"), QStringLiteral("Cupo sugerido")},
        {QStringLiteral("booked"), QStringLiteral("Agendada")},
        {QStringLiteral("closed"), QStringLiteral("Cerrada")},
    };
    return labels.value(status, status);
}

const ThemeColor &PriorityBoard::statusColour(const QString &status)
{
    if (status == u"waiting")
        return PBXTheme::warn;
    if (status == u"offered")
        return PBXTheme::ok;
    return PBXTheme::muted;
}

QString PriorityBoard::contactLine(const PriorityRequest &request)
{
    QStringList parts{request.document, WizText::local(request.phone), request.specialty};
    if (!request.doctorName.isEmpty())
        parts << request.doctorName;
    return parts.join(separator);
}

QString PriorityBoard::periodLine(const PriorityRequest &request)
{
    QString line = QStringLiteral("Del ") + request.dateFrom + QStringLiteral(" al ") + request.dateTo;
    if (!request.note.isEmpty())
        line += separator + request.note;
    return line;
}

QString PriorityBoard::suggestion(const PriorityRequest &request)
{
    // The second test also guards the dereferences below. A booked request that still carries a
    // slot gives an empty text, and requestRow() then adds no label.
    if (request.status != u"offered" || !request.slotStartsAt)
        return {};
    return QStringLiteral("Cupo sugerido: ") + WizText::shortDayISO(*request.slotStartsAt) + QLatin1Char(' ')
        + WizText::time(*request.slotStartsAt) + separator + request.slotDoctor;
}

// A spontaneous hide comes from the window system, such as minimising, and keeps the scope, so
// returning from it loads nothing. After any other hide reload() does nothing either, until the
// next showing; m_page stays, so the old list remains drawn until the new answer.
void PriorityBoard::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The page stays alive while the user is elsewhere; coming back loads the list again, as a first visit does.
    if (!event->spontaneous())
        m_loadedScope.reset();
}

void PriorityBoard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    evaluate();
}

void PriorityBoard::evaluate()
{
    // The load is keyed on the session scope: once when shown, again for each new scope.
    const QString scope = m_pbx.sessionScope();
    // An unset m_loadedScope differs from every string, so even an empty scope gets its first
    // load. The scope is recorded before the load starts and stays recorded if it fails: later
    // calls neither start a second one nor retry.
    if (isVisible() && m_loadedScope != scope) {
        m_loadedScope = scope;
        detach(load());
    }
    if (m_dirty)
        redraw();
}

void PriorityBoard::reload()
{
    if (!m_loadedScope)
        return;
    // Recording the current scope keeps the next evaluate() from loading the same list a second
    // time.
    m_loadedScope = m_pbx.sessionScope();
    detach(load());
}

QCoro::Task<> PriorityBoard::load()
{
    // Only the newest load of the current scope writes the board.
    const quint64 ticket = ++m_ticket;
    ++m_pending;
    // The key ends in 1 while this load is the newest and in 0 once another has started. With
    // ticket 1 under way, a reload raises m_ticket to 2 and the first load's key changes, just as
    // it does when the scope changes.
    const KeyGuard newest(this, [this, ticket] { return m_pbx.sessionScope() + QString::number(m_ticket == ticket); });
    std::optional<PriorityPage> answer;
    std::exception_ptr failure;
    try {
        answer = co_await m_pbx.request<std::optional<PriorityPage>>(QStringLiteral("/appointments/priority"));
    } catch (...) {
        // Keeping the exception lets success and failure pass through the same checks below.
        failure = std::current_exception();
    }
    // The board may have been destroyed during the wait, so no member may be touched before this
    // test.
    if (!newest.ownerAlive())
        co_return;
    // Counted down before the next test, so that overtaken and cancelled loads leave the count
    // too.
    --m_pending;
    // Another session's list is not this board's.
    if (!newest.current() || isCancelled(failure))
        co_return;
    if (failure) {
        // m_page is left alone, so a list loaded earlier stays visible together with the error.
        m_error = errorDescription(failure);
    } else {
        m_page = std::move(answer);
        m_error.clear();
    }
    // Must be set before the refresh is requested, since evaluate() skips the drawing of a board
    // that isn't dirty.
    m_dirty = true;
    m_refresh.request();
}

// ---- Drawing ----

void PriorityBoard::redrawNow()
{
    evaluate();
}

void PriorityBoard::redraw()
{
    m_dirty = false;
    showError(m_error);

    QVBoxLayout *rows = freshList();
    // A page is drawn even when there is an error; without a page, the progress line appears only
    // while there is no error.
    if (m_page) {
        if (!m_page->enabled)
            rows->addWidget(new WebEmpty(QStringLiteral("Las citas prioritarias están apagadas"),
                QStringLiteral("El administrador puede activarlas en la web."), QStringLiteral("bolt.slash")));
        else if (m_page->requests.isEmpty())
            rows->addWidget(new WebEmpty(QStringLiteral("Nadie en espera"),
                QStringLiteral("Cuando un día esté copado, agrega a la persona desde el softphone. Al liberarse un "
                               "cupo se sugiere al primer turno que le sirva."),
                QStringLiteral("list.number")));
        // Requests of a page that isn't enabled are listed too, below its notice. Index 0 becomes
        // turn 1.
        for (qsizetype i = 0; i < m_page->requests.size(); ++i)
            rows->addWidget(requestRow(m_page->requests.at(i), int(i) + 1));
    } else if (m_error.isEmpty()) {
        addProgress(rows, consulting);
    }
}

QWidget *PriorityBoard::requestRow(const PriorityRequest &request, int turn)
{
    QHBoxLayout *line = nullptr;
    BoardCard *card = rowCard(&line);
    line->addWidget(new TurnBadge(turn, card), 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto *name = boardkit::text(request.patientName, 13, QFont::DemiBold, PBXTheme::ink, true, card);
    name->setObjectName(QStringLiteral("rowName"));
    texts->addWidget(name);
    auto *contact = boardkit::text(contactLine(request), 11, QFont::Normal, PBXTheme::muted, true, card);
    contact->setObjectName(QStringLiteral("rowContact"));
    texts->addWidget(contact);
    auto *period = boardkit::text(periodLine(request), 11, QFont::Normal, PBXTheme::dim, true, card);
    period->setObjectName(QStringLiteral("rowPeriod"));
    texts->addWidget(period);
    // The stretch gives the texts the spare width, which keeps the suggestion and the pill at the
    // right edge.
    line->addLayout(texts, 1);

    const QString suggested = suggestion(request);
    if (!suggested.isEmpty()) {
        auto *slot = boardkit::text(suggested, 11, QFont::Normal, PBXTheme::ok, false, card);
        slot->setObjectName(QStringLiteral("rowSuggestion"));
        line->addWidget(slot, 0, Qt::AlignVCenter);
    }
    line->addWidget(pill(statusLabel(request.status), statusColour(request.status), card), 0, Qt::AlignVCenter);
    return card;
}

} // namespace tarnel
