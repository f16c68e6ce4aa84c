/*
 * Shows the call history as a list of rows, with period, search and paging controls above and
 * below it and one call's detail beside it. User actions write their state into the board and end
 * in changed(), which redraws everything from that state and then lets followKey() start load() if
 * the request described by loadKey() has moved. load() stores its answer in the same state and
 * goes through changed() again, so widgets are not updated from the network code directly. Paging
 * has two levels: a cursor selects a fetched page, and the calls it holds are cut into local pages
 * of pageSize rows. The board loads by itself only between showEvent() and a real hideEvent();
 * rows are rebuilt when the calls shown differ, otherwise just their highlight changes.
 */
#include "workspace/historyboard.h"

#include "app/effects.h"
#include "app/focusring.h"
#include "app/glyph.h"
#include "app/hairline.h"
#include "app/pbxtheme.h"
#include "app/picturetransition.h"
#include "app/scrollheight.h"
#include "app/sidepanelslot.h"
#include "app/spinner.h"
#include "app/statusdot.h"
#include "app/themedlabel.h"
#include "app/webempty.h"
#include "app/websegmented.h"
#include "app/wrappedlines.h"
#include "common/detach.h"
#include "common/keyedtask.h"
#include "common/percent.h"
#include "models/colombiatime.h"
#include "phone/phonemodel.h"
#include "platform/errortext.h"
#include "platform/pbxclient.h"
#include "workspace/historydetailpanel.h"
#include "workspace/historyrecords.h"
#include "workspace/historytext.h"
#include "workspace/historywidgets.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnel {

namespace {

// Stands where a call has no waiting or talking time at all; a time of zero is still written as a
// clock.
const QString kDash = QStringLiteral("\u2014");

// A tab is a control character in Unicode, not a space separator, so it has to be named apart. The
// category takes in the no-break space, which pasted numbers can carry.
bool trimmable(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Spaces and tabs off both ends; line breaks stay.
QString trimmedSearch(const QString &text)
{
    // The kept text is the half-open span from start to end. For " 31 5 " start stops at 1 and end
    // at 5, so mid(1, 4) gives "31 5" with its inner space. Blank text makes both meet, and the
    // result is empty.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && trimmable(text.at(start)))
        ++start;
    while (end > start && trimmable(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QWidget *fixedColumn(QWidget *content, int width)
{
    content->setFixedWidth(width);
    return content;
}

ThemedLabel *oneLine(ThemedLabel *label)
{
    // With the Ignored policy the layout disregards the text's natural width, so a long name is
    // cut with an ellipsis instead of widening the whole row.
    label->setElideMode(Qt::ElideRight);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Its width goes first, down to the "…" that says there is more.
    label->setMinimumWidth(label->minimumSizeHint().width());
    return label;
}

// The parties' column, in the header and in each row: it takes the width the others leave, and keeps room for the
// start of the parties' names, which tell the calls apart, while the result's column gives way before it (beside a
// call's detail in a small window).
constexpr int kPartiesLeast = 104;
constexpr int kResultWidth = 150;
constexpr int kResultLeast = 66;

ThemedLabel *partiesColumn(ThemedLabel *label)
{
    // The order counts: oneLine() sets a minimum of its own, and this one then replaces it.
    oneLine(label)->setMinimumWidth(kPartiesLeast);
    return label;
}

// The result's column: as wide as it is meant to be where there is room, narrower down to its least.
class ResultColumn : public QWidget {
public:
    ResultColumn()
    {
        setMinimumWidth(kResultLeast);
        setMaximumWidth(kResultWidth);
    }
    // The hint is constant in width, so a row with a short result asks for as much room as one
    // with a long result. Between this and the minimum the layout may shrink the column; the
    // maximum stops it from growing.
    QSize sizeHint() const override { return {kResultWidth, QWidget::sizeHint().height()}; }
};

// The rule between two rows, from the parties' column onwards.
QWidget *divider()
{
    auto *box = new QWidget;
    auto *line = new QHBoxLayout(box);
    line->setContentsMargins(44, 0, 0, 0);
    line->addWidget(new Hairline(Qt::Horizontal, 0.6));
    return box;
}

// A state not listed here, "ended" among them, falls through to the muted colour.
const ThemeColor &stateColor(const QString &state)
{
    if (state == u"active")
        return PBXTheme::ok;
    if (state == u"queued" || state == u"ringing" || state == u"connecting")
        return PBXTheme::warn;
    if (state == u"rejected")
        return PBXTheme::accent;
    return PBXTheme::muted;
}

} // namespace

// ---- Row ----

HistoryRow::HistoryRow(PhoneModel &phone, const WorkspaceHistoryCall &call, bool selected, QWidget *parent)
    : QAbstractButton(parent)
    , m_phone(phone)
    , m_call(call)
    , m_selected(selected)
{
    // The call's id in the object name lets a single row be found among its siblings.
    setObjectName(QStringLiteral("row:") + call.id);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    new NavItemStyle(this);

    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(10, 7, 10, 7);
    line->setSpacing(10);

    // Being missed outranks the direction: an unanswered inbound call takes the accent colour and
    // background. An answered inbound call and an internal one share the ok colour.
    const bool isMissed = missed(call);
    const ThemeColor &symbolColor = isMissed ? PBXTheme::accent
        : call.direction == u"outbound"      ? PBXTheme::info
                                             : PBXTheme::ok;
    auto *badge = new RoundIconButton(
        symbol(call), QString(), 26, 12, QFont::DemiBold, symbolColor, isMissed ? PBXTheme::accentBG : PBXTheme::soft);
    // The badge is a button class used as a picture. The row itself is the button, so clicks must
    // pass through the badge to it, and Tab must not stop here.
    badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    badge->setFocusPolicy(Qt::NoFocus);
    badge->setCursor(Qt::ArrowCursor);
    line->addWidget(badge);

    auto *when = new QWidget;
    // The container lets the mouse through as well, so a click on the gaps around the two labels
    // still reaches the row.
    when->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *whenBox = new QVBoxLayout(when);
    whenBox->setContentsMargins(0, 0, 0, 0);
    whenBox->setSpacing(0);
    auto *time = new ThemedLabel(history::timeOf(call.createdAt), 13, QFont::DemiBold, std::nullopt);
    time->setSteadyDigits(true);
    whenBox->addWidget(time);
    whenBox->addWidget(new ThemedLabel(history::shortDay(call.createdAt), 10, QFont::Normal, PBXTheme::muted));
    line->addWidget(fixedColumn(when, 96));

    auto *parties = partiesColumn(new ThemedLabel(partiesText(call), 13, QFont::Medium, PBXTheme::ink));
    parties->setSteadyDigits(true);
    parties->setObjectName(QStringLiteral("parties"));
    // The stretch factor gives this column the width left over once the others have theirs.
    line->addWidget(parties, 1);

    auto *waiting = new ThemedLabel(waitingText(call), 12, QFont::Normal, PBXTheme::muted);
    waiting->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    waiting->setSteadyDigits(true);
    line->addWidget(fixedColumn(waiting, 56));
    auto *talk = new ThemedLabel(talkText(call), 12, QFont::Medium, std::nullopt);
    talk->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    talk->setSteadyDigits(true);
    line->addWidget(fixedColumn(talk, 62));

    auto *result = new ResultColumn;
    auto *resultBox = new QHBoxLayout(result);
    resultBox->setContentsMargins(0, 0, 0, 0);
    resultBox->setSpacing(5);
    resultBox->addWidget(new StatusDot(6, stateColor(call.state)));
    resultBox->addWidget(oneLine(new ThemedLabel(resultText(call), 12, QFont::Normal, PBXTheme::muted)), 1);
    line->addWidget(result);

    m_callBack = new RoundIconButton(QStringLiteral("phone.fill"), QStringLiteral("Volver a llamar"), 28, 11,
        QFont::DemiBold, PBXTheme::ok, PBXTheme::okBG);
    m_callBack->setObjectName(QStringLiteral("callBack"));
    // A click here stays with this button and does not select the row, since it is the one child
    // left open to the mouse.
    connect(m_callBack, &QAbstractButton::clicked, this, [this] { callBack(m_phone, m_call); });
    auto *callBackBox = new QWidget;
    auto *centred = new QHBoxLayout(callBackBox);
    centred->setContentsMargins(0, 0, 0, 0);
    centred->addWidget(m_callBack, 0, Qt::AlignCenter);
    line->addWidget(fixedColumn(callBackBox, 30));

    // Must come after the columns are built: findChildren() searches the whole subtree, but sees
    // just the labels that exist at this point. A label added later would have to be made
    // transparent on its own.
    for (QLabel *label : findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);

    // Both values enter canCallBack(), so a change in either one has to re-evaluate the button,
    // not merely a new selection or a rebuilt list.
    m_phone.registered.subscribe(this, [this] { refreshCallBack(); });
    m_phone.callState.subscribe(this, [this] { refreshCallBack(); });
    refreshCallBack();
}

void HistoryRow::refreshCallBack()
{
    m_callBack->setEnabled(canCallBack(m_phone, m_call));
}

// A direction that is neither inbound nor outbound, internal included, gets the two-way arrow.
QString HistoryRow::symbol(const WorkspaceHistoryCall &call)
{
    if (call.direction == u"inbound")
        return QStringLiteral("phone.arrow.down.left");
    if (call.direction == u"outbound")
        return QStringLiteral("phone.arrow.up.right");
    return QStringLiteral("arrow.left.arrow.right");
}

// Decided by the direction and the answer time alone; the call's state plays no part.
bool HistoryRow::missed(const WorkspaceHistoryCall &call)
{
    return call.direction == u"inbound" && !call.answeredAt;
}

QString HistoryRow::partiesText(const WorkspaceHistoryCall &call)
{
    return history::originOf(call) + QStringLiteral("  \u2192  ") + history::destinationOf(call);
}

QString HistoryRow::waitingText(const WorkspaceHistoryCall &call)
{
    // Computed by the detail panel's own function, so the row and the open detail agree on the
    // figure. The test below is for presence, not for being non-zero: a wait of 0 seconds is
    // formatted.
    const std::optional<qint64> waiting = HistoryDetailPanel::waitingSeconds(call);
    return waiting ? history::clock(*waiting) : kDash;
}

QString HistoryRow::talkText(const WorkspaceHistoryCall &call)
{
    const std::optional<qint64> talk = HistoryDetailPanel::conversationSeconds(call);
    return talk ? history::clock(*talk) : kDash;
}

// Calls under way get fixed words. Finished ones are told by why they ended, and a state unknown
// here is shown as it came rather than hidden.
QString HistoryRow::resultText(const WorkspaceHistoryCall &call)
{
    if (call.state == u"active")
        return QStringLiteral("Activa");
    if (call.state == u"queued")
        return QStringLiteral("En cola");
    if (call.state == u"ringing")
        return QStringLiteral("Timbrando");
    if (call.state == u"connecting")
        return QStringLiteral("Conectando");
    if (call.state == u"ended" || call.state == u"rejected")
        return history::reasonText(call.endReason);
    return call.state;
}

// Prefers the contact's phone when it is present and not empty. Otherwise it takes the other end
// of the call: the caller for an inbound one, the called party for the rest.
QString HistoryRow::callBackNumber(const WorkspaceHistoryCall &call)
{
    QString source;
    if (call.contactPhone && !call.contactPhone->isEmpty())
        source = *call.contactPhone;
    else
        source = call.direction == u"inbound" ? call.from : call.to;
    // Drops whatever is not a plus sign or a number: "+57 (1) 555-01" becomes "+57155501". Walking
    // code points instead of QChars keeps characters outside the basic plane whole, and isNumber()
    // accepts any Unicode number, not just 0 to 9.
    QList<char32_t> kept;
    for (const uint c : source.toUcs4()) {
        if (c == '+' || QChar::isNumber(c))
            kept.append(char32_t(c));
    }
    return QString::fromUcs4(kept.constData(), kept.size());
}

void HistoryRow::callBack(PhoneModel &phone, const WorkspaceHistoryCall &call)
{
    // The number goes in first because call() takes no argument. Without a registered line, or
    // during a call, the phone section still opens with the number entered, but nothing is
    // dialled.
    phone.setDial(callBackNumber(call));
    phone.section.set(QStringLiteral("phone"));
    // The same path as a call from the dial pad: the model checks the line and the number.
    if (phone.registered.get() && !phone.inCall())
        phone.call();
}

// Rules out internal calls too, a test callBack() does not make by itself. It therefore has to be
// consulted before offering the action.
bool HistoryRow::canCallBack(const PhoneModel &phone, const WorkspaceHistoryCall &call)
{
    return phone.registered.get() && !phone.inCall() && call.direction != u"internal";
}

// Repaints this one row in place; the widget, its focus and its children stay as they are.
void HistoryRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    update();
}

// QAbstractButton leaves painting to its subclasses, so this draws the whole background: nothing
// when unselected, a rounded fill when selected. The child widgets paint themselves above it. The
// colour is resolved at paint time and so follows the current appearance.
void HistoryRow::paintEvent(QPaintEvent *)
{
    if (!m_selected)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(PBXTheme::soft.resolve());
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

// ---- Board ----

HistoryBoard::HistoryBoard(PhoneModel &phone, PBXClient &pbx, QWidget *parent)
    : QWidget(parent)
    , m_phone(phone)
    , m_pbx(pbx)
{
    setObjectName(QStringLiteral("historyBoard"));
    const QDateTime now = QDateTime::currentDateTime();
    // Both ends must be set before refreshView() runs at the end of the constructor, since it
    // writes them on the custom range button even while that button is hidden.
    m_customFrom = ColombiaTime::addDays(-7, now);
    m_customTo = now;

    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_row->setAlignment(Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(12);
    column->setAlignment(Qt::AlignTop);
    // Has to stay the first item of the row: fitPanel() reads the list's least width from
    // itemAt(0).
    m_row->addLayout(column, 1);
    // 18 points between the list and the detail panel's card; its shadow takes part of them.
    m_slot = new SidePanelSlot(std::max(0, 18 - HistoryDetailPanel::shadowMargins().left()));
    m_row->addWidget(m_slot, 0, Qt::AlignTop);

    // Toolbar.
    auto *toolbar = new QHBoxLayout;
    toolbar->setSpacing(10);
    // The segments carry Period values as ints. The handler casts them back, and refreshView()
    // sets the selection with the same numbers, so a segment's number must match its enumerator.
    m_periods = new WebSegmented(
        {{int(Period::today), QStringLiteral("Hoy")}, {int(Period::week), QStringLiteral("Semana")},
            {int(Period::month), QStringLiteral("Mes")}, {int(Period::custom), QStringLiteral("Personalizado")}},
        int(m_period));
    connect(m_periods, &WebSegmented::selectionWritten, this,
        [this](const QVariant &value) { choosePeriod(Period(value.toInt())); });
    toolbar->addWidget(m_periods);

    m_customButton = new CapsuleButton(QStringLiteral("calendar"), QString(), 12, QFont::Medium, PBXTheme::ink, 10, 30);
    m_customButton->setObjectName(QStringLiteral("customRange"));
    connect(m_customButton, &QAbstractButton::clicked, this, [this] { openCustomRange(); });
    toolbar->addWidget(m_customButton);

    auto *searchBox = new RoundedSurface(PBXTheme::card, 1.0, 9, PBXTheme::line);
    searchBox->setFixedHeight(32);
    searchBox->setMaximumWidth(300);
    searchBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *searchLine = new QHBoxLayout(searchBox);
    searchLine->setContentsMargins(10, 0, 10, 0);
    searchLine->setSpacing(6);
    searchLine->addWidget(new GlyphView(QStringLiteral("magnifyingglass"), 12, QFont::Normal, PBXTheme::muted));
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setFrame(false);
    m_search->setFont(PBXTheme::font(13));
    m_search->setPlaceholderText(QStringLiteral("Número, extensión o contacto"));
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    // A palette holds resolved colours, not theme references, so it has to be filled again
    // whenever the appearance changes. With the field as the connection's context, the connection
    // ends with the field.
    const auto styleSearch = [this] {
        QPalette palette = m_search->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, PBXTheme::ink.resolve());
        palette.setColor(QPalette::PlaceholderText, PBXTheme::dim.resolve());
        m_search->setPalette(palette);
    };
    styleSearch();
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, m_search, styleSearch);
    // textEdited reports the user's typing and not setText(), so the text refreshView() writes
    // into the field does not come back here as a new edit.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) { setNumber(text); });
    // Typing alone sends nothing; Return is what turns the typed text into the applied filter.
    connect(m_search, &QLineEdit::returnPressed, this, [this] { submitSearch(); });
    searchLine->addWidget(m_search, 1);
    auto *clear = new RoundIconButton(QStringLiteral("xmark.circle.fill"), QStringLiteral("Borrar búsqueda"), 18, 12,
        QFont::Normal, PBXTheme::dim, PBXTheme::card);
    clear->setObjectName(QStringLiteral("clearSearch"));
    m_clearSearch = clear;
    connect(clear, &QAbstractButton::clicked, this, [this] { clearSearch(); });
    searchLine->addWidget(clear);
    toolbar->addWidget(searchBox, 1);
    toolbar->addStretch(1);

    m_spinner = new Spinner(PBXTheme::muted, 16);
    toolbar->addWidget(m_spinner);
    m_refresh = new CapsuleButton(
        QStringLiteral("arrow.clockwise"), QStringLiteral("Actualizar"), 13, QFont::Medium, PBXTheme::muted, 12, 30);
    m_refresh->setObjectName(QStringLiteral("refresh"));
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { refresh(); });
    toolbar->addWidget(m_refresh);
    column->addLayout(toolbar);

    m_errorLine = new ThemedLabel(QString(), 12, QFont::Normal, systemRed);
    m_errorLine->setObjectName(QStringLiteral("error"));
    // The platform's words: a long word breaks rather than widen the list.
    m_errorLine->setMaximumLines(kAllLines);
    m_errorLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_errorLine);

    // Column header.
    m_header = new QWidget;
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(10, 0, 10, 0);
    header->setSpacing(10);
    const auto title = [](const QString &text, Qt::Alignment alignment) {
        auto *label = new ThemedLabel(text, 11, QFont::DemiBold, PBXTheme::dim);
        label->setAlignment(alignment | Qt::AlignVCenter);
        return label;
    };
    header->addSpacing(44 - 10);
    header->addWidget(fixedColumn(title(QStringLiteral("Fecha"), Qt::AlignLeft), 104));
    // As the rows' parties below it, the title gives up its width first.
    header->addWidget(partiesColumn(title(QStringLiteral("Origen \u2192 destino"), Qt::AlignLeft)), 1);
    header->addWidget(fixedColumn(title(QStringLiteral("Espera"), Qt::AlignRight), 56));
    header->addWidget(fixedColumn(title(QStringLiteral("Duración"), Qt::AlignRight), 62));
    auto *result = new ResultColumn;
    auto *resultTitle = new QHBoxLayout(result);
    resultTitle->setContentsMargins(0, 0, 0, 0);
    resultTitle->addWidget(oneLine(title(QStringLiteral("Resultado"), Qt::AlignLeft)));
    header->addWidget(result);
    header->addSpacing(30);
    column->addWidget(m_header);

    m_empty = new WebEmpty(QStringLiteral("Sin llamadas en este periodo"), QString(), QStringLiteral("phone"));
    column->addWidget(m_empty);

    m_list = new RoundedSurface(PBXTheme::card, 0.85, 12, PBXTheme::line);
    m_listBox = new QVBoxLayout(m_list);
    m_listBox->setContentsMargins(0, 0, 0, 0);
    m_listBox->setSpacing(0);
    column->addWidget(m_list);

    // Pager.
    m_pager = new QWidget;
    auto *pager = new QHBoxLayout(m_pager);
    pager->setContentsMargins(0, 0, 0, 0);
    pager->setSpacing(10);
    m_rangeLabel = new ThemedLabel(QString(), 12, QFont::Normal, PBXTheme::muted);
    m_rangeLabel->setObjectName(QStringLiteral("rowRange"));
    m_rangeLabel->setSteadyDigits(true);
    pager->addWidget(m_rangeLabel);
    pager->addStretch(1);
    m_back = new RoundIconButton(QStringLiteral("chevron.left"), QStringLiteral("Anterior"), 30, 11, QFont::DemiBold,
        PBXTheme::ink, PBXTheme::soft);
    m_back->setDisabledColor(PBXTheme::dim);
    connect(m_back, &QAbstractButton::clicked, this, [this] { previous(); });
    pager->addWidget(m_back);
    m_pageLabel = new ThemedLabel(QString(), 12, QFont::Medium, std::nullopt);
    m_pageLabel->setObjectName(QStringLiteral("pageLabel"));
    m_pageLabel->setSteadyDigits(true);
    pager->addWidget(m_pageLabel);
    m_forward = new RoundIconButton(QStringLiteral("chevron.right"), QStringLiteral("Siguiente"), 30, 11,
        QFont::DemiBold, PBXTheme::ink, PBXTheme::soft);
    m_forward->setDisabledColor(PBXTheme::dim);
    connect(m_forward, &QAbstractButton::clicked, this, [this] { forward(); });
    pager->addWidget(m_forward);
    column->addWidget(m_pager);
    column->addStretch(1);

    // Hidden, these three still count in the layout. The page does not jump while a fetched page
    // is on its way, and the column's least width, from which fitPanel() works out the panel's
    // room, does not drop when the rows vanish.
    for (QWidget *keeper : {static_cast<QWidget *>(m_header), static_cast<QWidget *>(m_list), m_pager}) {
        QSizePolicy policy = keeper->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        keeper->setSizePolicy(policy);
    }

    // Custom range popover: a window of its own, outside the page, so the style sheets of the page that holds the
    // board (a transparent background on everything under it) do not reach the calendars; see the destructor.
    m_popover = new QFrame(nullptr, Qt::Popup);
    m_popover->setObjectName(QStringLiteral("customRangePopover"));
    m_popover->setFrameShape(QFrame::StyledPanel);
    auto *pop = new QVBoxLayout(m_popover);
    pop->setContentsMargins(16, 16, 16, 16);
    pop->setSpacing(12);
    pop->addWidget(new ThemedLabel(QStringLiteral("Rango personalizado"), 14, QFont::DemiBold, std::nullopt));
    auto *pickers = new QHBoxLayout;
    pickers->setSpacing(16);
    // Takes the pointer by reference because it creates the calendar and stores it in the member
    // passed in.
    const auto picker = [&](const QString &caption, QCalendarWidget *&calendar) {
        auto *box = new QVBoxLayout;
        box->setSpacing(6);
        box->addWidget(new ThemedLabel(caption, 12, QFont::DemiBold, PBXTheme::muted));
        calendar = new QCalendarWidget;
        calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        calendar->setLocale(QLocale(QStringLiteral("es_CO")));
        box->addWidget(calendar);
        box->addStretch(1);
        pickers->addLayout(box);
    };
    picker(QStringLiteral("Desde"), m_fromPicker);
    picker(QStringLiteral("Hasta"), m_toPicker);
    m_fromPicker->setObjectName(QStringLiteral("fromPicker"));
    m_toPicker->setObjectName(QStringLiteral("toPicker"));
    pop->addLayout(pickers);
    // A picked day keeps the Bogota clock time of the instant it replaces.
    const auto atDay = [](const QDate &day, const QDateTime &previous) {
        // With 3 March 14:30 stored and 9 March picked, the result is 9 March 14:30.
        return ColombiaTime::calendar().at(day, ColombiaTime::calendar().time(previous));
    };
    // A click, the arrow keys and Return all move the selection: every way of picking a day writes it.
    connect(m_fromPicker, &QCalendarWidget::selectionChanged, this, [this, atDay] {
        // placePopover() selecting the stored day emits this signal too. The comparison stops that
        // day from being written back, which would run changed() again from inside the refresh.
        if (m_fromPicker->selectedDate() != ColombiaTime::calendar().date(m_customFrom))
            setCustomFrom(atDay(m_fromPicker->selectedDate(), m_customFrom));
    });
    connect(m_toPicker, &QCalendarWidget::selectionChanged, this, [this, atDay] {
        if (m_toPicker->selectedDate() != ColombiaTime::calendar().date(m_customTo))
            setCustomTo(atDay(m_toPicker->selectedDate(), m_customTo));
    });
    auto *actions = new QHBoxLayout;
    actions->addWidget(new ThemedLabel(QStringLiteral("Máximo un año"), 11, QFont::Normal, PBXTheme::dim));
    actions->addStretch(1);
    auto *apply
        = new CapsuleButton(QString(), QStringLiteral("Aplicar"), 13, QFont::DemiBold, PBXTheme::background, 14, 30);
    apply->setObjectName(QStringLiteral("apply"));
    apply->setFilled(false);
    auto *applyFace = new RoundedSurface(PBXTheme::ink, 1.0, 8, std::nullopt);
    auto *applyBox = new QHBoxLayout(applyFace);
    applyBox->setContentsMargins(0, 0, 0, 0);
    applyBox->addWidget(apply);
    connect(apply, &QAbstractButton::clicked, this, [this] { applyCustomRange(); });
    actions->addWidget(applyFace);
    pop->addLayout(actions);
    new FocusRing(m_popover);
    // Through this filter the board learns that the popover was closed from outside its own code.
    m_popover->installEventFilter(this);

    // A new session (or the clock past midnight, noticed at the client's next change) is a new key.
    m_keyCheck.follow(m_pbx.anyChange(), &ChangeNotifier::changed);
    // The popover is a separate window with colours resolved once into its palette, so an open one
    // needs them replaced when the appearance changes. placePopover() does the same on opening.
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, [this] {
        QPalette palette = m_popover->palette();
        palette.setColor(QPalette::Window, PBXTheme::card.resolve());
        palette.setColor(QPalette::WindowText, PBXTheme::ink.resolve());
        m_popover->setPalette(palette);
    });
    // Draws the starting state and no more. The first load waits for showEvent(), as a board that
    // was never shown has no use for calls.
    refreshView();
}

HistoryBoard::~HistoryBoard()
{
    // The popover has no parent and so must be deleted by hand. The filter comes off first:
    // deleting a visible popover hides it, and that event would otherwise reach a board that is
    // being destroyed.
    m_popover->removeEventFilter(this);
    delete m_popover;
}

std::pair<QString, QString> HistoryBoard::range() const
{
    // Reads the clock on each call, which is how loadKey() comes to differ once the day has
    // turned, without any timer.
    return range(m_period, m_customFrom, m_customTo, QDateTime::currentDateTime());
}

// Both days are part of the range, hence 6 and 29 days back for spans of 7 and 30 days. On 30
// June, week gives 24 to 30 June and month gives 1 to 30 June.
std::pair<QString, QString> HistoryBoard::range(
    Period period, const QDateTime &customFrom, const QDateTime &customTo, const QDateTime &now)
{
    switch (period) {
    case Period::today:
        break;
    case Period::week:
        return {ColombiaTime::day(ColombiaTime::addDays(-6, now)), ColombiaTime::day(now)};
    case Period::month:
        return {ColombiaTime::day(ColombiaTime::addDays(-29, now)), ColombiaTime::day(now)};
    case Period::custom: {
        // Ends picked in reverse are swapped here, in the result, while the stored values keep
        // what each calendar shows.
        const bool ordered = customFrom <= customTo;
        return {ColombiaTime::day(ordered ? customFrom : customTo), ColombiaTime::day(ordered ? customTo : customFrom)};
    }
    }
    return {ColombiaTime::day(now), ColombiaTime::day(now)};
}

// Holds all that decides which calls a request returns, including whose session asks. The page
// number is left out on purpose, so a step between local pages does not fetch, and so is the typed
// text, which counts only once applied.
QString HistoryBoard::loadKey() const
{
    const auto [from, to] = range();
    return QStringList{from, to, m_applied, m_cursor.value_or(QString()), m_pbx.sessionScope()}.join(u'|');
}

int HistoryBoard::localPages() const
{
    const qsizetype count = m_calls ? m_calls->size() : 0;
    // Division rounded up: with a pageSize of 20, 45 calls give (45 + 19) / 20 = 3 pages. No calls
    // would give 0, and the lower bound of 1 keeps the upper limit of the clamp in localIndex()
    // from going negative.
    return std::max<int>(1, int((count + pageSize - 1) / pageSize));
}

int HistoryBoard::localIndex() const
{
    // m_page counts from the start of the whole history, m_pageStart is the number of the fetched
    // page's first local page. With a start of 4, page 5 has index 1. The clamp covers a reload
    // that returned fewer calls than before.
    return std::clamp(m_page - m_pageStart, 0, localPages() - 1);
}

QList<WorkspaceHistoryCall> HistoryBoard::rows() const
{
    // While another fetched page is on its way the calls held belong to the previous one: none is shown.
    if (!m_calls || m_loadedCursor != m_cursor)
        return {};
    // mid() stops at the end of the list, so the last local page may be shorter than pageSize.
    return m_calls->mid(qsizetype(localIndex()) * pageSize, pageSize);
}

int HistoryBoard::firstRow() const
{
    // m_rowOffset is the number of calls in the fetched pages already passed. With 100 of those,
    // local index 1 and a pageSize of 20, the first row is 100 + 20 + 1 = 121.
    return m_rowOffset + localIndex() * pageSize + 1;
}

int HistoryBoard::lastRow() const
{
    // With no rows this is one less than firstRow(), so it makes sense only when there are some;
    // refreshView() builds the range text under that condition.
    return firstRow() + int(rows().size()) - 1;
}

bool HistoryBoard::canGoForward() const
{
    return localIndex() < localPages() - 1 || m_next.has_value();
}

QString HistoryBoard::rangeText() const
{
    // The total is unknown while the platform offers a next cursor. On the last local page of the
    // last fetched page the last row's number is the total, so 17 rows from 121 on read "121–137
    // de 137".
    QString text = QString::number(firstRow()) + QStringLiteral("\u2013") + QString::number(lastRow());
    if (!m_next && localIndex() == localPages() - 1)
        text += QStringLiteral(" de ") + QString::number(lastRow());
    return text;
}

QString HistoryBoard::pageText() const
{
    return QStringLiteral("Página ") + QString::number(m_page);
}

QString HistoryBoard::emptyText() const
{
    return m_applied.isEmpty() ? QStringLiteral("Cambia el periodo para ver más actividad.")
                               : QStringLiteral("Prueba otro número o quita el filtro.");
}

QCoro::Task<> HistoryBoard::load()
{
    // The key alone cannot tell two loads apart, because refresh() asks again under the same key.
    // The run number lets the later one win.
    const quint64 run = ++m_loadRun;
    // Copied into the coroutine, because the answer has to be labelled with the cursor it was
    // asked for.
    const std::optional<QString> cursor = m_cursor;
    // Current while no newer load started and range, search, cursor and session are still those asked for.
    const KeyGuard current(this, [this] { return std::pair(m_loadRun, loadKey()); });
    // Shown before the request goes out, so the spinner appears and the refresh and paging buttons
    // are disabled while it runs.
    m_busy = true;
    changed();

    const auto [from, to] = range();
    QString path = QStringLiteral("/history?from=") + from + QStringLiteral("&to=") + to;
    if (!m_applied.isEmpty())
        path += QStringLiteral("&number=") + percent::encodeKeepingLettersAndNumbers(m_applied);
    if (cursor)
        path += QStringLiteral("&cursor=") + percent::encodeKeepingLettersAndNumbers(*cursor);

    // A failure is kept instead of being handled in the catch, so that the checks below apply to
    // answers and failures alike; an outdated failure must not appear as the current error.
    std::optional<HistoryPage> answer;
    std::exception_ptr failure;
    try {
        answer = co_await m_pbx.request<HistoryPage>(path);
    } catch (...) {
        failure = std::current_exception();
    }
    // The board may have been destroyed during the wait. No member may be touched before this
    // check, not even through the key comparison.
    if (!current.ownerAlive())
        co_return;
    if (!current) {
        // A newer load publishes; when none runs (the key moved with the clock) one starts now.
        if (m_loadRun == run) {
            // Cleared here just when this is still the latest run; otherwise the newer load owns
            // the flag and clears it. changed() then reaches followKey(), which starts the load
            // for the moved key if the board is active.
            m_busy = false;
            changed();
        }
        co_return;
    }
    m_busy = false;
    if (failure) {
        // The calls, their cursor and the next cursor stay as they were. After a failed refresh
        // the old rows therefore remain below the error, and after a failed step to another
        // fetched page rows() stays empty until that page loads or is left.
        m_error = errorDescription(failure);
        changed();
        co_return;
    }
    // The calls come before the page correction below, since localIndex() clamps against their
    // number. If page 3 of a fetch starting at 1 now has one local page, the index becomes 0 and
    // the page 1. m_loadedCursor is stored along with them, as rows() compares it to m_cursor.
    m_calls = answer->calls;
    m_next = answer->next;
    m_loadedCursor = cursor;
    // The fetched page may hold fewer calls than when it was left: stay within its local pages.
    m_page = m_pageStart + localIndex();
    m_error.clear();
    // The workspace's error line above the board tells of an earlier failed load, another page's; a history
    // that loads clears it as any other page's load would.
    m_pbx.agentWorkspaceError.set(QString());
    changed();
}

void HistoryBoard::forward()
{
    // A local step only changes the page number, so the key stays equal and no request is made.
    if (localIndex() < localPages() - 1) {
        ++m_page;
        m_localStep = true;
    } else if (m_next) {
        // Records where the fetched page being left began, before the fields are overwritten.
        // Leaving the first fetch of 100 calls at page 5, with 20 a page, stores no cursor, start
        // 1 and offset 0; then the offset becomes 100 and both page and start become 6. The new
        // cursor changes the key, and changed() starts the load.
        m_trail.append(Fetched{m_cursor, m_pageStart, m_rowOffset});
        m_rowOffset += int(m_calls ? m_calls->size() : 0);
        m_cursor = m_next;
        ++m_page;
        m_pageStart = m_page;
    } else {
        return;
    }
    changed();
}

void HistoryBoard::previous()
{
    // Goes back within the fetched page while it can, then to the one before it on the trail.
    if (localIndex() > 0) {
        --m_page;
        m_localStep = true;
    } else if (!m_trail.isEmpty()) {
        // Undoes one step of forward(): from page 6 it restores the earlier cursor, start 1 and
        // offset 0, and the page becomes 5. The calls are fetched again, not kept; load() corrects
        // the page if fewer come back.
        const Fetched before = m_trail.takeLast();
        m_cursor = before.cursor;
        m_pageStart = before.pageStart;
        m_rowOffset = before.rowOffset;
        // The last local page of that fetched page, as it was left.
        --m_page;
    } else {
        return;
    }
    changed();
}

// A cursor and the trail belong to the range and search they were obtained with, so they must go
// when either changes. The selection goes too, as its row may not be in the new list. Redrawing is
// left to the caller, which calls changed() once its own state is complete.
void HistoryBoard::resetPaging()
{
    m_cursor.reset();
    m_trail.clear();
    m_page = 1;
    m_pageStart = 1;
    m_rowOffset = 0;
    m_selected.reset();
}

void HistoryBoard::choosePeriod(Period period)
{
    // Choosing the custom period opens the popover and at the same time loads the range already
    // stored, without waiting for a pick.
    m_period = period;
    if (period == Period::custom)
        m_showCustom = true;
    resetPaging();
    changed();
}

void HistoryBoard::openCustomRange()
{
    m_showCustom = true;
    changed();
}

void HistoryBoard::setCustomFrom(const QDateTime &instant)
{
    m_customFrom = instant;
    changed();
}

void HistoryBoard::setCustomTo(const QDateTime &instant)
{
    m_customTo = instant;
    changed();
}

void HistoryBoard::applyCustomRange()
{
    // The picks have already been written by setCustomFrom() and setCustomTo(), so what is left is
    // to close the popover and return to page one. The flag falls before the popover hides, which
    // keeps eventFilter() from taking this for an outside dismissal.
    m_showCustom = false;
    resetPaging();
    changed();
}

void HistoryBoard::dismissCustomRange()
{
    // A dismissal arrives queued, and the range may have been applied in the meantime; then there
    // is nothing left to do.
    if (!m_showCustom)
        return;
    m_showCustom = false;
    changed();
}

void HistoryBoard::setNumber(const QString &text)
{
    // The typed text is not part of the key, so this does not load. changed() is still needed for
    // the clear button, which shows while there is text.
    m_number = text;
    changed();
}

void HistoryBoard::submitSearch()
{
    // Blank text trims to nothing and so lifts the filter. The field keeps what was typed, spaces
    // included.
    m_applied = trimmedSearch(m_number);
    resetPaging();
    changed();
}

void HistoryBoard::clearSearch()
{
    // Both the typed and the applied text go: emptying just the field would leave the list
    // filtered by a number nobody can see.
    m_number.clear();
    m_applied.clear();
    resetPaging();
    changed();
}

void HistoryBoard::refresh()
{
    // Calls load() directly because the key has not changed and followKey() would do nothing. The
    // cursor stays, so the fetched page in view is the one asked for again.
    detach(load());
}

void HistoryBoard::toggleRow(const QString &id)
{
    // A click on the row already selected closes its detail.
    if (m_selected == id)
        m_selected.reset();
    else
        m_selected = id;
    changed();
}

void HistoryBoard::closeDetail()
{
    m_selected.reset();
    changed();
}

QAbstractButton *HistoryBoard::backButton() const
{
    return m_back;
}

QAbstractButton *HistoryBoard::forwardButton() const
{
    return m_forward;
}

QAbstractButton *HistoryBoard::refreshButton() const
{
    return m_refresh;
}

QWidget *HistoryBoard::listCard() const
{
    return m_list;
}

QWidget *HistoryBoard::customRangePopover() const
{
    return m_popover;
}

void HistoryBoard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Must precede followKey(), which does nothing on an inactive board.
    m_active = true;
    followKey();
}

// A spontaneous hide comes from the window system, as when the window is minimised, and does not
// count as leaving the page. Forgetting the followed key is what makes the next showEvent() load
// even when range and search are the same.
void HistoryBoard::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A page left behind does no work of its own, and loads again when the agent comes back to it.
    if (event->spontaneous())
        return;
    m_active = false;
    m_followedKey.reset();
}

// Meant to be called after a state change is complete, not between two fields that belong
// together: the load it may start reads them at once. A load started here calls changed() again,
// so stateChanged can be emitted more than once for one action.
void HistoryBoard::changed()
{
    refreshView();
    followKey();
    Q_EMIT stateChanged();
}

void HistoryBoard::followKey()
{
    if (!m_active)
        return;
    const QString key = loadKey();
    if (m_followedKey == key)
        return;
    // Stored before the load starts. load() runs up to its first wait at once and calls changed(),
    // which comes back here; with the old key still in place it would start load after load
    // without end.
    m_followedKey = key;
    detach(load());
}

void HistoryBoard::refreshView()
{
    m_periods->setSelection(int(m_period));
    m_customButton->setVisible(m_period == Period::custom);
    {
        const bool ordered = m_customFrom <= m_customTo;
        m_customButton->setText(ColombiaTime::day(ordered ? m_customFrom : m_customTo) + QStringLiteral(" \u2192 ")
            + ColombiaTime::day(ordered ? m_customTo : m_customFrom));
        // The new dates may need another width, and the layout has to be told to ask for it.
        m_customButton->updateGeometry();
    }
    // Writing the same text back would move the cursor to the end and drop the undo history on
    // each keystroke.
    if (m_search->text() != m_number)
        m_search->setText(m_number);
    m_clearSearch->setVisible(!m_number.isEmpty());
    m_spinner->setVisible(m_busy);
    m_refresh->setEnabled(!m_busy);
    m_errorLine->setText(m_error);
    m_errorLine->setVisible(!m_error.isEmpty());

    const QList<WorkspaceHistoryCall> shown = rows();
    const bool anyRow = !shown.isEmpty();
    m_header->setVisible(anyRow);
    m_list->setVisible(anyRow);
    // Beyond the first page the pager stays, so that a page still loading, failed or empty can be left again.
    const bool paging = m_calls && (canGoBack() || m_next || m_loadedCursor != m_cursor);
    m_pager->setVisible(anyRow || paging);
    // The message needs an answer that holds no calls. Before the first answer m_calls is unset
    // and nothing is claimed; on a later empty page the pager is shown instead, as the way back.
    m_empty->setVisible(m_calls && m_calls->isEmpty() && !paging);
    m_empty->setText(emptyText());

    m_rangeLabel->setText(anyRow ? rangeText() : QString());
    m_pageLabel->setText(pageText());
    // While a load runs, the calls and the next cursor still belong to the previous answer, so a
    // step taken now would be counted from the wrong page.
    m_back->setEnabled(canGoBack() && !m_busy);
    m_forward->setEnabled(canGoForward() && !m_busy);

    if (shown != m_shownRows) {
        // The list moves when the fetched calls change, and in the default animation on a step between the pages of
        // one fetch.
        QString key;
        // Built from all the fetched calls and not just the visible ones, so a step between local
        // pages leaves it equal. A call whose details change under the same id also leaves it
        // equal, though the rows do differ.
        for (const WorkspaceHistoryCall &call : m_calls.value_or(QList<WorkspaceHistoryCall>()))
            key += call.id;
        const bool fetched = m_rowsKey.changes(key);
        PictureTransition::runIf(fetched || m_localStep, m_list, PictureTransition::Kind::fade,
            fetched ? MotionTiming::spring(0.42, 0.84) : standardMotion, [this] { refreshRows(); });
    } else if (m_selected != m_shownSelection) {
        // Same rows: only the highlight moves. Rebuilding would drop the clicked row, and with it the focus, which
        // the page would then scroll after, away from the filters and the detail.
        m_shownSelection = m_selected;
        for (HistoryRow *row : std::as_const(m_rowWidgets))
            row->setSelected(m_selected == row->call().id);
    }
    // Holds for one refresh; left set, it would make a later, unrelated change of the rows move
    // like a page step.
    m_localStep = false;
    refreshPanel();
    placePopover();
}

void HistoryBoard::refreshRows()
{
    // Recorded together with the rebuild, so the next refreshView() compares against what is
    // really on screen.
    m_shownRows = rows();
    m_shownSelection = m_selected;
    // Emptied before the widgets go, because refreshView() walks these pointers to move the
    // highlight.
    m_rowWidgets.clear();
    // takeAt() hands over the layout item but not its widget, so the two are disposed of
    // separately. The widget is hidden at once and deleted later: it may be the row whose click is
    // still being delivered, and until then it must not show over the new rows.
    while (QLayoutItem *item = m_listBox->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (qsizetype i = 0; i < m_shownRows.size(); ++i) {
        const WorkspaceHistoryCall &call = m_shownRows.at(i);
        auto *row = new HistoryRow(m_phone, call, m_selected == call.id);
        // A copy for the click handler, which outlives this loop; the reference points into
        // m_shownRows, which the next rebuild replaces.
        const QString id = call.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] { toggleRow(id); });
        m_listBox->addWidget(row);
        m_rowWidgets.append(row);
        // Rules go between rows, so the last one gets none below it.
        if (i + 1 < m_shownRows.size())
            m_listBox->addWidget(divider());
    }
}

void HistoryBoard::refreshPanel()
{
    const std::optional<QString> wanted = m_selected;
    // An open panel belongs to one call. Another call's selection replaces the panel instead of
    // refilling it, and no selection just closes it.
    if (m_panel && (!wanted || m_panel->callId() != *wanted)) {
        // The panel may be delivering the click that closed it: it goes once that is over.
        const auto drop = [this] {
            m_panel->hide();
            m_panel->deleteLater();
            m_panel = nullptr;
        };
        m_slot->close(drop, wanted.has_value());
    }
    // Tests m_panel again because it is the drop step above that clears it; a new panel is built
    // only once the old one has been let go.
    if (wanted && !m_panel) {
        m_panel = new HistoryDetailPanel(
            m_phone, m_pbx, *wanted, [this] { closeDetail(); }, this);
        if (m_preparePanel)
            m_preparePanel(m_panel);
        // Fitted once before it is shown, so that it does not appear at a width the window has no
        // room for.
        fitPanel();
        m_slot->show(m_panel);
        // Once laid out, the board knows the room it has.
        QMetaObject::invokeMethod(
            this, [this] { fitPanel(); }, Qt::QueuedConnection);
    }
}

void HistoryBoard::fitPanel()
{
    const ViewRoom room = followViewRoom(this, this, m_view);
    if (!m_panel)
        return;
    const QMargins shadow = HistoryDetailPanel::shadowMargins();
    // The list's side is taken at its least width, and the panel gets what remains. With room for
    // 900, a list of 500, a gap of 6 and shadows of 12 on both sides, the card may take 900 - 500
    // - 6 - 24 = 370.
    const int list = m_row->itemAt(0)->minimumSize().width();
    const int width = room.width - list - m_slot->gap() - shadow.left() - shadow.right();
    m_panel->setCardWidth(width);
    // On the first fit the slot does not hold this panel yet, so it is told the width only on
    // later ones.
    if (m_slot->panel() == m_panel)
        m_slot->setPanelWidth(m_panel->minimumWidth());
}

// Brings the popover in line with m_showCustom and may run on any refresh.
void HistoryBoard::placePopover()
{
    if (!m_showCustom) {
        if (m_popover->isVisible())
            m_popover->hide();
        return;
    }
    // An open popover is left alone: a pick made in it refreshes the board, and going on would
    // move the window and take the focus back to the first calendar. A hidden board keeps the
    // request in m_showCustom.
    if (m_popover->isVisible() || !isVisible())
        return;
    const QDate today = ColombiaTime::calendar().date(QDateTime::currentDateTime());
    // The limits come before the selection, because a calendar forces its selected day into the
    // range it has at that moment.
    for (QCalendarWidget *calendar : {m_fromPicker, m_toPicker}) {
        calendar->setMaximumDate(today);
        calendar->setMinimumDate(QDate(1900, 1, 1));
    }
    m_fromPicker->setSelectedDate(ColombiaTime::calendar().date(m_customFrom));
    m_toPicker->setSelectedDate(ColombiaTime::calendar().date(m_customTo));
    QPalette palette = m_popover->palette();
    palette.setColor(QPalette::Window, PBXTheme::card.resolve());
    palette.setColor(QPalette::WindowText, PBXTheme::ink.resolve());
    m_popover->setPalette(palette);
    // Sized before it is placed and shown, then set 6 below the period control's left edge. The
    // point is mapped to the screen because the popover is a window and not a child of the board.
    m_popover->adjustSize();
    m_popover->move(m_periods->mapToGlobal(QPoint(0, m_periods->height() + 6)));
    m_popover->show();
    // The arrows pick days at once, and the ring shows where they act.
    m_fromPicker->setFocus(Qt::TabFocusReason);
}

bool HistoryBoard::eventFilter(QObject *watched, QEvent *event)
{
    // The room for the panel depends on the surrounding view and not just on the board's own size,
    // so the fit follows that widget's resizes.
    if (watched == m_view && event->type() == QEvent::Resize)
        fitPanel();
    // Closed by a click outside or Escape: the platform's dismissal.
    if (watched == m_popover && event->type() == QEvent::Hide && m_showCustom)
        QMetaObject::invokeMethod(
            this, [this] { dismissCustomRange(); }, Qt::QueuedConnection);
    // Events are watched and not consumed; the dismissal above is queued so that the state changes
    // after the popover has finished hiding.
    return QWidget::eventFilter(watched, event);
}

} // namespace tarnel
