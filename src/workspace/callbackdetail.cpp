/*
 * Draws one callback task as a card where an agent returns the call, plays a recorded name and
 * posts the result. State sits in plain fields: setters and coroutines change them and ask
 * m_refresh for a redraw, and render() copies them into the widgets. The outbound lookup fills
 * m_outbound, which decides through resultState() what the result block shows and which call ids
 * save() accepts. Coroutines take a KeyGuard before their first await and ask it before writing to
 * the panel, since the session or the panel may be gone by then. The card's height follows its
 * content, bounded by an enclosing scroll area.
 */
#include "workspace/callbackdetail.h"

#include "app/effects.h"
#include "app/glyph.h"
#include "app/keyboard.h"
#include "app/plaintext.h"
#include "app/slimscrollbar.h"
#include "app/softshadow.h"
#include "app/themedlabel.h"
#include "app/typing.h"
#include "app/webchip.h"
#include "common/coalescedrefresh.h"
#include "common/detach.h"
#include "common/keyedtask.h"
#include "common/percent.h"
#include "models/colombiatime.h"
#include "phone/phonemodel.h"
#include "platform/errortext.h"
#include "platform/pbxclient.h"
#include "workspace/nameaudio.h"
#include "workspace/workspacewidgets.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnel {

using namespace workspace;

namespace {

// Shared by the failure paths of toggleAudio, which also compares m_error with it to clear this
// message, and no other, once a name plays.
const QString unplayable = QStringLiteral("No se pudo reproducir el nombre.");

// The card's soft shadow: black at 0.06, spread 16 points, 6 points down.
const SoftShadow shadow{QColor(0, 0, 0, 15), 16, QPointF(0, 6), 16};
// Added to the outer layout's margins and taken off the content's own: 8 outside plus 16 - 8 = 8
// inside leaves 16 points above the first line at rest. sizeHint() adds it twice, so the three
// uses must change together.
constexpr int kClipInset = 8;

ThemedLabel *heading(const QString &text, QWidget *parent)
{
    return new ThemedLabel(text, 12, QFont::DemiBold, PBXTheme::muted, parent);
}

// The scroll area whose page holds `widget`, if any.
QScrollArea *scrollingPage(const QWidget *widget)
{
    // QScrollArea nests as area, viewport, page, so an ancestor counts as the page only if its
    // grandparent is an area whose widget() is that ancestor. The walk goes upward only, so the
    // panel's own m_scroll, a child, is not found.
    for (QWidget *page = widget->parentWidget(); page; page = page->parentWidget()) {
        QWidget *viewport = page->parentWidget();
        auto *area = viewport ? qobject_cast<QScrollArea *>(viewport->parentWidget()) : nullptr;
        if (area && area->widget() == page)
            return area;
    }
    return nullptr;
}

// Wrapped text makes the height depend on the width, which is why sizeHint() asks the content for
// heightForWidth().
ThemedLabel *muted(const QString &text, QWidget *parent)
{
    auto *label = new ThemedLabel(text, 11, QFont::Normal, PBXTheme::muted, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Builds the fixed widgets once, with empty texts where render() fills them in. The request and
// attempt lists are not built here but by renderLists(), into m_lists.
CallbackDetail::CallbackDetail(PhoneModel &phone, PBXClient &pbx, CallbackTask task, CallbackName displayName,
    std::function<void()> onClose, QWidget *parent)
    : QWidget(parent)
    , m_phone(phone)
    , m_pbx(pbx)
    , m_task(std::move(task))
    , m_name(std::move(displayName))
    , m_onClose(std::move(onClose))
    , m_audio(NameAudio::shared())
{
    // The panel paints its card and the card's shadow in a margin of its own, so the shadow is never cut where the
    // panel ends; the content scrolls inside the card, within its border, when it is taller than the page shows.
    setFixedWidth(kCardWidth + shadowMargins().left() + shadowMargins().right());
    // Maximum makes sizeHint() the greatest height the layout gives; with less room the panel
    // shrinks towards minimumSizeHint() and m_scroll takes up the difference.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
    auto *outer = new QVBoxLayout(this);
    // The content scrolls clipped 8 points inside the card's top and bottom edges, clear of the rounded corners.
    outer->setContentsMargins(shadowMargins() + QMargins(1, kClipInset, 1, kClipInset));
    m_scroll = new QScrollArea(this);
    scrollByItsControls(m_scroll);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    useSlimScrollBars(m_scroll);
    outer->addWidget(m_scroll);
    // Made without a parent: setWidget() below hands it to the scroll area, which then owns it.
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(m_content);
    // At the sides, 15 here plus the 1 kept free for the card's border in the outer layout gives
    // the same 16 points as above and below.
    column->setContentsMargins(15, 16 - kClipInset, 15, 16 - kClipInset);
    column->setSpacing(16);

    auto *header = new QHBoxLayout;
    auto *names = new QVBoxLayout;
    names->setSpacing(3);
    // Kept in a local of the derived type because setSteadyDigits() is not reachable through the
    // QLabel pointer m_number.
    auto *number = new ThemedLabel(QString(), 20, QFont::DemiBold, PBXTheme::ink, m_content);
    number->setSteadyDigits(true);
    m_number = number;
    m_title = new ThemedLabel(QString(), 12, QFont::Normal, PBXTheme::muted, m_content);
    m_title->setWordWrap(true);
    names->addWidget(m_number);
    names->addWidget(m_title);
    header->addLayout(names, 1);
    auto *close = filledButton(QString(), PBXTheme::muted, PBXTheme::soft, 13, 26, 11, QFont::Bold, m_content, 1.0, 0);
    close->setFixedWidth(26);
    close->setIcon(glyphIcon(QStringLiteral("xmark"), PBXTheme::muted, 11, QFont::Bold));
    close->setToolTip(QStringLiteral("Cerrar detalle"));
    close->setAccessibleName(QStringLiteral("Cerrar detalle"));
    connect(close, &QPushButton::clicked, this, [this] {
        // An empty std::function throws when called, so a panel made without a close callback
        // ignores the click.
        if (m_onClose)
            m_onClose();
    });
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    m_returnCall = filledButton(QStringLiteral("Devolver llamada"), ThemeColor::fixed(0xFFFFFF), PBXTheme::ok, 10, 40,
        14, QFont::DemiBold, m_content);
    m_returnCall->setIcon(glyphIcon(QStringLiteral("phone.fill"), ThemeColor::fixed(0xFFFFFF), 14));
    connect(m_returnCall, &QPushButton::clicked, this, [this] { returnCall(); });
    column->addWidget(m_returnCall);
    m_connectHint = muted(QStringLiteral("Conecta tu línea para llamar desde el equipo."), m_content);
    column->addWidget(m_connectHint);

    m_lists = new QVBoxLayout;
    m_lists->setSpacing(16);
    column->addLayout(m_lists);

    m_result = new QWidget(m_content);
    auto *result = new QVBoxLayout(m_result);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(8);
    result->addWidget(heading(QStringLiteral("Registrar resultado"), m_result));
    m_savedLine = new QWidget(m_result);
    auto *saved = new QHBoxLayout(m_savedLine);
    saved->setContentsMargins(0, 0, 0, 0);
    saved->setSpacing(5);
    saved->addWidget(
        new GlyphView(QStringLiteral("checkmark.circle.fill"), 12, QFont::DemiBold, PBXTheme::ok, m_savedLine));
    saved->addWidget(
        new ThemedLabel(QStringLiteral("Resultado guardado"), 12, QFont::DemiBold, PBXTheme::ok, m_savedLine));
    saved->addStretch(1);
    result->addWidget(m_savedLine);
    m_lookingLabel = muted(QStringLiteral("Buscando la llamada saliente…"), m_result);
    result->addWidget(m_lookingLabel);
    m_returnFirst = muted(QStringLiteral("Primero devuelve la llamada: el resultado se vincula a la llamada saliente a "
                                         "este número."),
        m_result);
    result->addWidget(m_returnFirst);

    m_form = new QWidget(m_result);
    auto *form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(8);
    m_calls = new QComboBox(m_form);
    m_calls->setAccessibleName(QStringLiteral("Llamada"));
    m_calls->setFont(PBXTheme::font(12));
    // activated comes from the user's choice alone, not from setCurrentIndex(), so renderCalls()
    // can move the selection without calling back into setCallId().
    connect(
        m_calls, &QComboBox::activated, this, [this](int index) { setCallId(m_calls->itemData(index).toString()); });
    form->addWidget(m_calls);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(6);
    // The order of these codes is repeated in render(), which matches chips to codes by index: a
    // chip added or moved here needs the same change there.
    for (const QString &code :
        {QStringLiteral("contacted"), QStringLiteral("voicemail"), QStringLiteral("no_answer")}) {
        auto *chip = new WebChip(
            dispositionLabel(code), false, [this, code] { setDisposition(code); }, m_form);
        chips->addWidget(chip);
        m_chips.append(chip);
    }
    chips->addStretch(1);
    form->addLayout(chips);
    m_noteField = new QPlainTextEdit(m_form);
    m_noteField->setPlaceholderText(QStringLiteral("Nota (opcional)"));
    m_noteField->setFont(PBXTheme::font(13));
    passTabOn(m_noteField);
    // The inset comes from the frame's padding alone; the box grows with the note from 2 to 4 lines.
    m_noteField->document()->setDocumentMargin(0);
    // A QPlainTextEdit's document layout gives its height in lines, not pixels, wrapped lines
    // included. One line is raised to 2 and seven are cut to 4, after which the field scrolls. The
    // extra 2 * 10 + 2 is the style sheet's padding and 1-pixel border, top and bottom: 3 lines of
    // spacing 16 give 48 + 22 = 70.
    const auto fitNote = [this] {
        const int lines = std::clamp(int(m_noteField->document()->documentLayout()->documentSize().height()), 2, 4);
        m_noteField->setFixedHeight(QFontMetrics(m_noteField->font()).lineSpacing() * lines + 2 * 10 + 2);
    };
    // Sets the first height by hand, as documentSizeChanged reports only later changes.
    fitNote();
    connect(
        m_noteField->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, fitNote);
    // m_note mirrors the field on each edit, so save() and reportUnsaved() read the string and not
    // the widget. No redraw is asked for, because render() shows nothing that depends on the note.
    connect(m_noteField, &QPlainTextEdit::textChanged, this, [this] {
        m_note = m_noteField->toPlainText();
        reportUnsaved();
    });
    form->addWidget(m_noteField);
    m_save = filledButton(
        QStringLiteral("Guardar resultado"), PBXTheme::background, PBXTheme::ink, 9, 36, 13, QFont::DemiBold, m_form);
    connect(m_save, &QPushButton::clicked, this, [this] { detach(save()); });
    form->addWidget(m_save);
    result->addWidget(m_form);
    m_errorLabel = plainTextLabel(QString(), m_content);
    m_errorLabel->setFont(PBXTheme::font(11));
    m_errorLabel->setStyleSheet(QStringLiteral("color:#FF3B30;"));
    m_errorLabel->setWordWrap(true);
    column->addWidget(m_result);
    // Below the result block; also shown without it, so that a recorded name that cannot play is reported.
    column->addWidget(m_errorLabel);
    column->addStretch(1);
    m_scroll->setWidget(m_content);
    // The requests' list is built anew with each reload, its recorded names' buttons then coming last in Qt's order
    // (after the whole window): Tab takes the panel as it reads.
    setReadingOrder(m_content);
    keepTabChain(m_content);
    // The panel is as high as its content (up to what its place gives it): it follows the content's layout.
    m_content->installEventFilter(this);

    // The colours are written into the style sheets as text, so they do not follow the theme by
    // themselves; the whole sheet is set again when the appearance changes. The padding and border
    // of the note field here are counted in fitNote.
    const auto style = [this] {
        m_calls->setStyleSheet(QStringLiteral("QComboBox{color:%1;background:%2;border:1px solid %3;border-radius:8px;"
                                              "padding:5px 8px;}QComboBox QAbstractItemView{color:%1;background:%2;}")
                                   .arg(css(PBXTheme::ink), css(PBXTheme::card), css(PBXTheme::line)));
        m_noteField->setStyleSheet(
            QStringLiteral("QPlainTextEdit{color:%1;background:%2;border:1px solid %3;border-radius:9px;padding:10px;}")
                .arg(css(PBXTheme::ink), css(PBXTheme::card), css(PBXTheme::line)));
    };
    style();
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, style);
    // The lists carry the theme's colours in their widgets: another appearance draws them anew.
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, [this] { m_listsDrawn.clear(); });

    // Must exist before restartLookup() below: for a number without digits loadOutbound() asks for
    // a redraw at once, before any await.
    m_refresh = new CoalescedRefresh(this, [this] { render(); });
    connect(m_phone.anyChange(), &ChangeNotifier::changed, this, [this] { m_refresh->request(); });
    // Connected after the slot that empties m_listsDrawn, so the lists are already marked for
    // rebuilding when the redraw is requested.
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, [this] { m_refresh->request(); });
    // Called directly, so the panel has its texts and visibility set before it is first measured
    // or shown.
    render();
    restartLookup();
}

CallbackDetail::~CallbackDetail()
{
    // The recording ends with the panel.
    if (m_player)
        m_player->stop();
    // Deleted in the destructor's body, while the fields and child widgets that its callback reads
    // through render() still exist.
    delete m_refresh;
}

// The constructor, both size hints and paintEvent() take the margins from here, so the room the
// layout leaves and the outline that is painted stay the same rectangle.
QMargins CallbackDetail::shadowMargins()
{
    // None above: the card's top lines up with the list beside it, and the shadow falls 6 points down.
    QMargins margins = shadow.margins();
    margins.setTop(0);
    return margins;
}

QSize CallbackDetail::sizeHint() const
{
    // The 2 is the border's 1 point on each side: the content is measured at 360 - 2 = 358, the
    // width the outer layout really gives it. Measured at another width, wrapped labels could
    // report the wrong number of lines.
    const int inside = kCardWidth - 2;
    int card = (m_content->hasHeightForWidth() ? m_content->heightForWidth(inside) : m_content->sizeHint().height())
        + 2 * kClipInset;
    // In a scrolling page the panel is no taller than the page shows below its top, so the page does not grow for
    // it: what is more scrolls inside the card.
    if (const std::optional<int> room = pageRoom())
        card = std::min(card, std::max(*room - shadowMargins().bottom(), 120));
    return QSize(kCardWidth, card).grownBy(shadowMargins());
}

// Measured in the page's own coordinates, so the answer does not change as the page scrolls. A
// viewport 700 high with the panel's top at 80 and a bottom margin of 20 leaves 700 - 80 - 20 =
// 600. Without a scrolling page there is no bound.
std::optional<int> CallbackDetail::pageRoom() const
{
    QScrollArea *area = scrollingPage(this);
    if (!area)
        return std::nullopt;
    QWidget *page = area->widget();
    const int below = page->layout() ? page->layout()->contentsMargins().bottom() : 0;
    return area->viewport()->height() - mapTo(page, QPoint()).y() - below;
}

QSize CallbackDetail::minimumSizeHint() const
{
    // The same 120 is the floor in sizeHint(): a page room of 100 still allows a card of 120, so
    // the hint's bound never falls below this minimum.
    return QSize(kCardWidth, 120).grownBy(shadowMargins());
}

void CallbackDetail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The shadow goes first, since the card, filled at 0.9, is drawn over it. The half-point inset
    // centres the 1-wide pen on pixels, so the border stays sharp and inside the outline.
    const QRectF outline = QRectF(rect()).marginsRemoved(QMarginsF(shadowMargins()));
    shadow.paint(painter, outline);
    painter.setBrush(PBXTheme::card.resolve(0.9));
    painter.setPen(QPen(PBXTheme::line.resolve(), 1));
    painter.drawRoundedRect(outline.adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

bool CallbackDetail::eventFilter(QObject *watched, QEvent *event)
{
    // A LayoutRequest means the content's height may differ, a Resize of the page's viewport that
    // the bound may; either way the parent layout has to ask sizeHint() again. The events are only
    // observed and go on to their receiver.
    if ((watched == m_content && event->type() == QEvent::LayoutRequest)
        || (watched == m_pageView && event->type() == QEvent::Resize))
        updateGeometry();
    return QWidget::eventFilter(watched, event);
}

void CallbackDetail::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The page's visible height bounds the panel's: follow it as the window changes size.
    if (QScrollArea *area = scrollingPage(this); area && !m_pageView) {
        // Held in a QPointer, which turns null if the viewport is destroyed; a later show then
        // finds and watches the new one. While it is set, showing again installs nothing.
        m_pageView = area->viewport();
        m_pageView->installEventFilter(this);
        updateGeometry();
    }
}

void CallbackDetail::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The page stays alive while the agent is elsewhere; a recorded name does not go on playing there.
    if (!event->spontaneous())
        stopName();
}

void CallbackDetail::stopName()
{
    // Also drops a name still being fetched: with A playing and B on its way, a tap on A stops A,
    // and B's run then finds itself outdated and does not start.
    ++m_audioRun;
    if (m_player)
        m_player->stop();
    if (!m_playing.isEmpty()) {
        m_playing.clear();
        m_refresh->request();
    }
}

// Has to run after any change to what it reads: the note's edits, setTask() and a finished save()
// each call it. A note of spaces only does not count as work.
void CallbackDetail::reportUnsaved()
{
    // A note typed for a result not yet saved is the agent's work: quitting or signing out asks first.
    m_phone.setUnsavedWork(this, m_task.pending && !m_saved && !m_note.trimmed().isEmpty());
}

void CallbackDetail::setTask(const CallbackTask &task, const CallbackName &displayName)
{
    // Compared before m_task is overwritten, or the task would be compared with itself. When
    // neither key nor attempt count changed, no lookup runs and the call the agent picked stays
    // chosen.
    const bool again = task.key != m_task.key || task.attempts.size() != m_task.attempts.size();
    m_task = task;
    m_name = displayName;
    reportUnsaved();
    m_refresh->request();
    if (again)
        restartLookup();
}

// The id is not checked here; save() sends nothing when it is not among the calls in m_outbound.
void CallbackDetail::setCallId(const QString &callId)
{
    m_callId = callId;
    m_refresh->request();
}

void CallbackDetail::setDisposition(const QString &disposition)
{
    m_disposition = disposition;
    m_refresh->request();
}

void CallbackDetail::setNote(const QString &note)
{
    m_noteField->setPlainText(note);
    // setPlainText() has already set m_note through textChanged, from the text read back; this
    // leaves it holding exactly the string passed in.
    m_note = note;
    reportUnsaved();
}

// fromLookup records where the message came from, so that a later successful lookup clears a
// lookup's failure but leaves one from saving or playing.
void CallbackDetail::setError(const QString &text, bool fromLookup)
{
    m_error = text;
    m_errorFromLookup = fromLookup;
    m_refresh->request();
}

// The order of the tests matters. "saved" wins over the lookup, so a new lookup after saving does
// not bring the form back. An unset m_outbound means no answer yet, an empty one means an answer
// without calls; since a repeated lookup keeps the earlier list, "looking" shows only until the
// first answer.
QString CallbackDetail::resultState() const
{
    if (!m_task.pending)
        return {};
    if (m_saved)
        return QStringLiteral("saved");
    if (!m_outbound)
        return QStringLiteral("looking");
    if (m_outbound->isEmpty())
        return QStringLiteral("returnFirst");
    return QStringLiteral("form");
}

QString CallbackDetail::nameButtonText(const QString &requestId) const
{
    // The same test renderLists() uses to create the button, so a request without a recording
    // gives an empty text here and no button there.
    for (const WorkspaceCallbackCall &request : m_task.requests) {
        if (request.id == requestId && request.callbackNameAudio && !request.callbackNameAudio->isEmpty())
            return m_playing == requestId ? QStringLiteral("Detener") : QStringLiteral("Nombre");
    }
    return {};
}

void CallbackDetail::restartLookup()
{
    // Raised before the coroutine starts, because its guard remembers the number it finds. If run
    // 1 is still waiting when run 2 starts, run 1 no longer matches and its answer is dropped.
    ++m_lookupRun;
    detach(loadOutbound());
}

QCoro::Task<> CallbackDetail::loadOutbound()
{
    const QString digits = digitsOf(m_task.call.phone(), 10);
    if (digits.isEmpty()) {
        // An empty list, not an unset one: without digits there is nothing to search for, and the
        // block moves on from "looking" to "returnFirst". A failed request ends the same way, with
        // its error beside it.
        m_outbound = QList<WorkspaceHistoryCall>();
        m_refresh->request();
        co_return;
    }
    // Only the newest run for this task and session may write.
    const KeyGuard current(this, [this] { return std::pair(m_lookupRun, m_pbx.sessionScope()); });
    // Copied before the await, since setTask() may replace m_task while the request is under way.
    const WorkspaceCallbackCall call = m_task.call;
    std::optional<WorkspaceHistoryPage> page;
    std::exception_ptr failure;
    try {
        page = co_await m_pbx.request<WorkspaceHistoryPage>(
            QStringLiteral("/history?direction=outbound&number=") + percent::encodeQueryValue(digits));
    } catch (const Cancelled &) {
        co_return;
    } catch (...) {
        // Carried out of the catch so that the guard is asked first: an outdated run reports
        // neither its calls nor its failure.
        failure = std::current_exception();
    }
    if (!current.current())
        co_return;
    if (failure) {
        m_outbound = QList<WorkspaceHistoryCall>();
        setError(errorDescription(failure), true);
        co_return;
    }
    const QList<WorkspaceHistoryCall> kept = linkableCalls(page->calls, call);
    m_outbound = kept;
    // Each answer preselects its first call, replacing an earlier choice. With none the id is
    // empty, which keeps the save button disabled.
    m_callId = kept.isEmpty() ? QString() : kept.first().id;
    // An earlier lookup's failure does not stay beside this answer.
    if (m_errorFromLookup)
        m_error.clear();
    m_errorFromLookup = false;
    m_refresh->request();
}

QCoro::Task<> CallbackDetail::save()
{
    // Tested and set with no await in between, so a second click during a save returns here and
    // sends no second request.
    if (m_busy)
        co_return;
    // The result goes only to a call the lookup offered.
    const bool offered = m_outbound
        && std::any_of(m_outbound->cbegin(), m_outbound->cend(),
            [this](const WorkspaceHistoryCall &c) { return c.id == m_callId; });
    if (!offered)
        co_return;
    m_busy = true;
    m_error.clear();
    m_errorFromLookup = false;
    m_refresh->request();

    // Body and path are fixed before the await; edits to the note, the chips or the task while the
    // request runs do not alter what is sent.
    const QJsonObject body{{"callId", m_callId}, {"disposition", m_disposition}, {"result", m_note}};
    const QString path
        = QStringLiteral("/callbacks/") + percent::encodePathSegment(m_task.call.id) + QStringLiteral("/attempts");
    // The save runs to its end and refreshes the list even when the panel went meanwhile; what it shows
    // lands only on the same panel in the same session.
    PBXClient *pbx = &m_pbx;
    // The guard and the calls after the await go through the local pointer, because the member
    // reference is gone once the panel is destroyed. The client itself must outlive the coroutine.
    const KeyGuard panel(this, [pbx] { return pbx->sessionScope(); });
    std::exception_ptr failure;
    try {
        co_await pbx->request<EmptyResponse>(
            path, QStringLiteral("POST"), QJsonDocument(body).toJson(QJsonDocument::Compact));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The busy flag is released whenever the panel still exists, even under another session,
        // or its button would stay disabled. The message needs the same session as well.
        if (panel.ownerAlive()) {
            m_busy = false;
            bool cancelled = false;
            // Rethrown only to learn its type: a cancelled request ends without a message.
            try {
                std::rethrow_exception(failure);
            } catch (const Cancelled &) {
                cancelled = true;
            } catch (...) {
            }
            if (cancelled || !panel.current())
                m_refresh->request();
            else
                setError(errorDescription(failure), false);
        }
        co_return;
    }
    if (panel.current()) {
        // Set before the list is refreshed, so the saved line need not wait for that second
        // request; m_busy stays on until it is over.
        m_saved = true;
        reportUnsaved();
        m_refresh->request();
    }
    co_await pbx->refreshCallbacks();
    if (panel.ownerAlive()) {
        m_busy = false;
        m_refresh->request();
    }
}

// The id is taken by value because the coroutine outlives the click: a redraw can delete the
// button, and with it the lambda that held the string, while the recording is still being fetched.
QCoro::Task<> CallbackDetail::toggleAudio(QString requestId)
{
    if (m_playing == requestId) {
        stopName();
        co_return;
    }
    // The newest tap wins; nothing plays once the panel or the session is gone.
    ++m_audioRun;
    const KeyGuard current(this, [this] { return std::pair(m_audioRun, m_pbx.sessionScope()); });
    // A copy of its own keeps the shared object alive through the awaits if the panel is
    // destroyed.
    const std::shared_ptr<NameAudio> audio = m_audio;
    QByteArray bytes;
    try {
        bytes = co_await m_pbx.requestData(
            QStringLiteral("/callbacks/") + percent::encodePathSegment(requestId) + QStringLiteral("/name-audio"));
    } catch (const Cancelled &) {
        co_return;
    } catch (...) {
        if (current.current())
            setError(unplayable, false);
        co_return;
    }
    if (!current.current())
        co_return;
    std::unique_ptr<NameClip> clip = co_await audio->clip(bytes);
    // Asked a second time because making the clip suspends too, and another tap, a hide or a
    // change of session may have come in between.
    if (!current.current())
        co_return;
    if (!clip) {
        setError(unplayable, false);
        co_return;
    }
    // The earlier name is stopped only now that the new clip is ready, so it plays on during the
    // fetch and is not cut off by one that fails.
    if (m_player)
        m_player->stop();
    m_player = std::move(clip);
    m_player->play();
    m_playing = requestId;
    // Counted per play, not per tap: a later tap whose fetch fails leaves this name playing, and its reset due.
    const quint64 play = ++m_playRun;
    // A name that plays answers an earlier one that could not; any other message stays.
    if (m_error == unplayable)
        m_error.clear();
    m_refresh->request();
    // The button reads "Nombre" again shortly after the recording ends, unless another name started.
    QTimer::singleShot(m_player->duration() + std::chrono::milliseconds(200), this, [this, requestId, play] {
        // Both tests are needed. Say a 3000 ms name is stopped after one second and started again:
        // the first timer fires at 3200 ms and finds the same id, but m_playRun has moved on, so
        // the second play keeps its "Detener" button.
        if (m_playing == requestId && m_playRun == play) {
            m_playing.clear();
            m_refresh->request();
        }
    });
}

void CallbackDetail::returnCall()
{
    const QString number = m_task.call.phone();
    // The conditions that enable the button in render(), checked again because the method is
    // public and the button changes only with the next redraw.
    if (!m_phone.registered.get() || m_phone.inCall() || number.isEmpty())
        return;
    m_phone.setDial(dialText(number));
    m_phone.section.set(QStringLiteral("phone"));
    // The same path as the dial pad's call button, with its own refusals.
    if (m_phone.registered.get() && !m_phone.inCall())
        m_phone.call();
}

void CallbackDetail::renderLists()
{
    // m_playing is part of the comparison because it decides which button reads "Detener":
    // starting or stopping a name rebuilds the lists, while an unrelated phone change does not.
    QStringList drawn{m_playing};
    for (const WorkspaceCallbackCall &request : m_task.requests) {
        drawn << request.id << request.createdAt << originText(request) << request.callbackName.value_or(QString())
              << request.callbackNameAudio.value_or(QString());
    }
    for (const WorkspaceCallbackAttempt &attempt : m_task.attempts)
        drawn << attempt.at << attempt.actor << dispositionLabel(attempt.disposition) << attempt.result;
    if (drawn == m_listsDrawn)
        return;
    m_listsDrawn = drawn;

    // takeAt() hands over the item but does not delete its widget, so both are deleted. The rows
    // and their buttons are children of these containers and go with them, which is why
    // m_nameButtons is emptied next.
    while (QLayoutItem *item = m_lists->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_nameButtons.clear();
    auto *requests = new QWidget;
    auto *requestColumn = new QVBoxLayout(requests);
    requestColumn->setContentsMargins(0, 0, 0, 0);
    requestColumn->setSpacing(8);
    requestColumn->addWidget(
        heading(QStringLiteral("Solicitudes (") + QString::number(m_task.requests.size()) + u')', requests));
    for (const WorkspaceCallbackCall &request : m_task.requests) {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        texts->addWidget(
            new ThemedLabel(ColombiaTime::display(request.createdAt), 12, QFont::DemiBold, PBXTheme::ink, requests));
        QString origin = originText(request);
        if (request.callbackName)
            origin += QStringLiteral(" · ") + *request.callbackName;
        auto *originLabel = muted(origin, requests);
        originLabel->setObjectName(QStringLiteral("requestOrigin"));
        originLabel->setMaximumLines(2);
        texts->addWidget(originLabel);
        row->addLayout(texts, 1);
        if (request.callbackNameAudio && !request.callbackNameAudio->isEmpty()) {
            const bool playing = m_playing == request.id;
            auto *button = filledButton(playing ? QStringLiteral("Detener") : QStringLiteral("Nombre"), PBXTheme::ink,
                PBXTheme::soft, 13, 26, 11, QFont::DemiBold, requests, 1.0, 9);
            button->setIcon(
                glyphIcon(playing ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"), PBXTheme::ink, 10));
            button->setToolTip(QStringLiteral("Escuchar el nombre que dijo al pedir la devolución"));
            // Copied for the lambda: request refers into m_task, which setTask() replaces while
            // the button may still be on show.
            const QString id = request.id;
            connect(button, &QPushButton::clicked, this, [this, id] { detach(toggleAudio(id)); });
            row->addWidget(button);
            m_nameButtons.insert(request.id, button);
        }
        requestColumn->addLayout(row);
    }
    m_lists->addWidget(requests);

    if (!m_task.attempts.isEmpty()) {
        auto *attempts = new QWidget;
        auto *attemptColumn = new QVBoxLayout(attempts);
        attemptColumn->setContentsMargins(0, 0, 0, 0);
        attemptColumn->setSpacing(8);
        attemptColumn->addWidget(
            heading(QStringLiteral("Gestiones (") + QString::number(m_task.attempts.size()) + u')', attempts));
        for (const WorkspaceCallbackAttempt &attempt : m_task.attempts) {
            auto *entry = new QVBoxLayout;
            entry->setSpacing(1);
            entry->addWidget(new ThemedLabel(ColombiaTime::display(attempt.at) + QStringLiteral(" · ") + attempt.actor,
                12, QFont::DemiBold, PBXTheme::ink, attempts));
            entry->addWidget(
                muted(dispositionLabel(attempt.disposition) + QStringLiteral(" · ") + attempt.result, attempts));
            attemptColumn->addLayout(entry);
        }
        m_lists->addWidget(attempts);
    }
}

// Needs m_outbound to hold a value, as it is dereferenced unchecked; render() calls this only in
// the "form" state, which guarantees it.
void CallbackDetail::renderCalls()
{
    QStringList drawn;
    for (const WorkspaceHistoryCall &call : *m_outbound) {
        drawn << call.id
              << ColombiaTime::display(call.createdAt) + QStringLiteral(" · ")
                + (call.answeredAt ? QStringLiteral("contestada") : QStringLiteral("no contestada"));
    }
    if (drawn != m_callsDrawn) {
        m_callsDrawn = drawn;
        m_calls->clear();
        // drawn is a flat list of id and label pairs: two calls give four entries, and i takes 0
        // and 2. The label is shown and the id kept as the item's data, where setCallId() and
        // findData() look for it.
        for (qsizetype i = 0; i + 1 < drawn.size(); i += 2)
            m_calls->addItem(drawn.at(i + 1), drawn.at(i));
    }
    // Runs even when the items are unchanged, since m_callId may have been set from outside, and
    // after a refill, when the box has selected its first item by itself. An unknown id gives -1,
    // which shows no selection.
    const int index = m_calls->findData(m_callId);
    if (m_calls->currentIndex() != index)
        m_calls->setCurrentIndex(index);
}

// Reads the fields and writes the widgets, changing no task or result state, so it can be run at
// any time and repeated freely. After the constructor's direct call it runs through m_refresh.
void CallbackDetail::render()
{
    m_number->setText(prettyPhone(m_task.call.phone()));
    m_title->setText(m_name.hint ? m_name.title + QStringLiteral(" · ") + *m_name.hint : m_name.title);
    const bool registered = m_phone.registered.get();
    m_returnCall->setEnabled(registered && !m_phone.inCall() && !m_task.call.phone().isEmpty());
    m_connectHint->setVisible(!registered);

    renderLists();

    // Each state name shows one part of the block and hides the other three; the empty state, a
    // task no longer pending, hides the block with its heading.
    const QString state = resultState();
    m_result->setVisible(!state.isEmpty());
    m_savedLine->setVisible(state == u"saved");
    m_lookingLabel->setVisible(state == u"looking");
    m_returnFirst->setVisible(state == u"returnFirst");
    m_form->setVisible(state == u"form");
    if (state == u"form")
        renderCalls();
    // Same order as the chips were made in the constructor: "voicemail" is index 1 in both, so it
    // presses the second chip and releases the others.
    static const QStringList codes{"contacted", "voicemail", "no_answer"};
    for (int i = 0; i < m_chips.size(); ++i)
        m_chips.at(i)->setPressed(m_disposition == codes.at(i));
    m_save->setText(m_busy ? QStringLiteral("Guardando…") : QStringLiteral("Guardar resultado"));
    m_save->setEnabled(!m_busy && !m_callId.isEmpty());
    m_errorLabel->setText(m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
}

} // namespace tarnel
