/*
 * Searches patients by a typed text and opens one patient's file with its bookings, each on its
 * own view of a stack. User actions change a few fields, start runSearch() or runOpen() and ask
 * for a redraw; the coroutines bring the answers back into m_results, m_opened and m_error.
 * Searches and file requests draw tickets from one counter, so the newest request of either kind
 * owns the busy flag. redraw() chooses the view by whether a file is open and rebuilds a view's
 * content only when its dirty flag is set, so whoever changes m_results or m_opened must set that
 * flag as well.
 */
#include "appointments/patientsboard.h"

#include "app/effects.h"
#include "app/glyph.h"
#include "app/pbxtheme.h"
#include "app/picturetransition.h"
#include "app/plaintext.h"
#include "app/themedlabel.h"
#include "app/webempty.h"
#include "appointments/boardkit.h"
#include "common/detach.h"
#include "common/keyedtask.h"
#include "common/networkerror.h"
#include "common/percent.h"
#include "platform/errortext.h"
#include "platform/pbxclient.h"
#include "wizard/wizkit.h"
#include "wizard/wiztext.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QStackedLayout>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnel {

namespace {

const QString separator = QStringLiteral(" · ");

// A result row: the whole card is the button; what it lays out takes no clicks of its own.
class PatientRow : public WizPlainButton {
public:
    explicit PatientRow(const AppointmentPatient &patient, QWidget *parent = nullptr)
        : WizPlainButton(parent)
    {
        setObjectName(QStringLiteral("patientRow"));
        setPlainButtonText(this, patient.name());
        setAccessibleName(patient.name());
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        new PressScaleStyle(this);
        auto *line = new QHBoxLayout(this);
        line->setContentsMargins(12, 10, 12, 10);
        line->setSpacing(12);
        line->addWidget(initialsAvatar(patient.name(), 34, this), 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto *name = boardkit::text(patient.name(), 13, QFont::DemiBold, PBXTheme::ink, true, this);
        name->setObjectName(QStringLiteral("rowName"));
        texts->addWidget(name);
        auto *detail
            = boardkit::text(PatientsBoard::detailLine(patient), 11, QFont::Normal, PBXTheme::muted, true, this);
        detail->setObjectName(QStringLiteral("rowDetail"));
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        line->addWidget(new GlyphView(QStringLiteral("chevron.right"), 12, QFont::Normal, PBXTheme::dim, this), 0,
            Qt::AlignVCenter);
        // Has to stay last: findChildren() sees only the widgets that exist by now, and a child
        // added later would swallow the clicks meant for the row.
        for (QWidget *child : findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // The size comes from the layout of avatar and texts, not from the button's own text, which is
    // never painted.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    // Paints the card alone; the labels inside are child widgets and draw themselves on top.
    void paintEvent(QPaintEvent *) override { paintBoardCard(this); }
};

// "‹ Pacientes": the way back from a file, drawn as plain text.
class BackLink : public WizPlainButton {
public:
    explicit BackLink(QWidget *parent)
        : WizPlainButton(parent)
    {
        setObjectName(QStringLiteral("backButton"));
        setText(QStringLiteral("Pacientes"));
        // The arrow is painted rather than written, so the accessible name is the plain word.
        setAccessibleName(text());
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(PBXTheme::font(13, QFont::Medium));
        // Icon box, gap of 4 and text, rounded up, plus 2 spare. With a box of 16 and a text 60.3
        // wide that is 81 + 2 = 83. Font, box and gap must match paintEvent(), or the text would
        // be cut off.
        return QSize(int(std::ceil(glyph::boxSide(13) + 4 + metrics.horizontalAdvance(text()))) + 2,
            int(std::ceil(metrics.height())) + 4);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Resolved at each paint, so that a repaint after a change of appearance uses the new
        // colour.
        const QColor colour = PBXTheme::muted.resolve();
        const qreal side = glyph::boxSide(13);
        // Half of the leftover height goes above the icon, which centres it beside the vertically
        // centred text.
        glyph::paint(painter, QStringLiteral("chevron.left"), QRectF(0, (height() - side) / 2, side, side), colour,
            QFont::Medium);
        painter.setFont(PBXTheme::font(13, QFont::Medium));
        painter.setPen(colour);
        painter.drawText(QRectF(side + 4, 0, width() - side - 4, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
};

QString documentAndPhone(const AppointmentPatient &patient, const QString &middle)
{
    // `middle` is inserted without a separator and must bring its own. The result is type, space,
    // number, `middle` and then the first phone.
    QString line = patient.documentType + QLatin1Char(' ') + patient.documentNumber + middle;
    // Only the first phone is shown. The check is needed because constFirst() must not be called
    // on an empty list.
    if (!patient.phones.isEmpty())
        line += separator + WizText::local(patient.phones.constFirst().phone);
    return line;
}

} // namespace

PatientsBoard::File PatientsBoard::File::fromJson(const QJsonObject &o)
{
    const json::Reader r(o);
    // Filled by position, so the order must match the members of File. The bookings keep the
    // answer's order here; runOpen() sorts them.
    return {r.required<AppointmentPatient>("patient"), r.required<QList<AppointmentBooking>>("bookings")};
}

PatientsBoard::PatientsBoard(PBXClient &pbx, QWidget *parent)
    : QWidget(parent)
    , m_pbx(pbx)
{
    setObjectName(QStringLiteral("patientsBoard"));
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_searchView = new QWidget(this);
    auto *view = new QVBoxLayout(m_searchView);
    view->setContentsMargins(0, 0, 0, 0);
    view->setSpacing(14);
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    m_field = new QLineEdit(m_searchView);
    m_field->setPlaceholderText(QStringLiteral("Documento, teléfono o nombre"));
    m_field->setAccessibleName(QStringLiteral("Buscar paciente"));
    m_field->setFont(PBXTheme::font(14));
    m_field->setFixedHeight(34);
    m_field->setTextMargins(8, 0, 8, 0);
    // The field as the cards: card fill, hairline border; the placeholder faint.
    const auto styleField = [this] {
        // Starts from the field's present palette, so that the roles not set here are kept.
        QPalette palette = m_field->palette();
        palette.setColor(QPalette::PlaceholderText, PBXTheme::dim.resolve());
        palette.setColor(QPalette::Text, PBXTheme::ink.resolve());
        m_field->setPalette(palette);
        m_field->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; border-radius: 9px; }")
                                   .arg(PBXTheme::card.resolve().name(), PBXTheme::line.resolve().name()));
    };
    styleField();
    // The style sheet holds fixed colour values, so it has to be written again when the appearance
    // changes. With the field as context, the connection ends when the field does.
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, m_field, styleField);
    // textEdited reports typing only, so the setText() in redrawViews() does not come back here.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) { setQuery(text); });
    // Enter does not depend on the button being enabled: it can start a new search while another
    // request runs, and search() checks the length itself.
    connect(m_field, &QLineEdit::returnPressed, this, [this] { search(); });
    row->addWidget(m_field, 1);
    m_button = new WizButton(
        QStringLiteral("Buscar"), true, [this] { search(); }, m_searchView);
    m_button->setFixedHeight(34);
    row->addWidget(m_button);
    view->addLayout(row);
    m_errorLabel = boardkit::failure(m_searchView);
    view->addWidget(m_errorLabel);
    // Holds the one replaceable results area. The stretch added after it keeps the results at the
    // top of the view.
    m_resultsColumn = new QVBoxLayout;
    m_resultsColumn->setContentsMargins(0, 0, 0, 0);
    view->addLayout(m_resultsColumn);
    view->addStretch(1);
    // The first widget added becomes the stack's current one, so the board starts on the search.
    m_stack->addWidget(m_searchView);

    m_fileView = new QWidget(this);
    m_fileColumn = new QVBoxLayout(m_fileView);
    m_fileColumn->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_fileView);
    redraw();
}

PatientsBoard::~PatientsBoard() = default;

// ---- Rules ----

QString PatientsBoard::trimmed(const QString &text)
{
    // Blank means a tab or any Unicode space separator, the no-break space included. Line breaks
    // are not blank here, unlike in QString::trimmed().
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype start = 0;
    qsizetype end = text.size();
    // For a space, "Ana" and a tab, start stops at 1 and end at 4, which leaves the three letters.
    // In an all-blank text start reaches end, the second loop does not run and the result is
    // empty.
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

bool PatientsBoard::searchable(const QString &trimmedText)
{
    // Counts characters as the user sees them: an "e" with a combining accent is two code units or
    // more but one grapheme, and does not pass alone.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmedText);
    int count = 0;
    // Stops at two, since more does not matter. "ab" gives the boundaries 1 and 2 and passes; "a"
    // gives 1 and then -1, and an empty text -1 at once.
    while (count < 2 && graphemes.toNextBoundary() > 0)
        ++count;
    return count >= 2;
}

QString PatientsBoard::searchPath(const QString &trimmedText)
{
    return QStringLiteral("/appointments/patients?q=") + percent::encodePathSegment(trimmedText);
}

QString PatientsBoard::filePath(const QString &patientId)
{
    // Encoded so that the id stays one path segment whatever characters it holds.
    return QStringLiteral("/appointments/patients/") + percent::encodePathSegment(patientId);
}

QString PatientsBoard::detailLine(const AppointmentPatient &patient)
{
    return documentAndPhone(patient, QString());
}

QString PatientsBoard::identityLine(const AppointmentPatient &patient)
{
    // Without a birth date the middle part is empty and the line equals detailLine().
    return documentAndPhone(
        patient, patient.birthDate.isEmpty() ? QString() : QStringLiteral(" · nació el ") + patient.birthDate);
}

QList<AppointmentBooking> PatientsBoard::newestFirst(QList<AppointmentBooking> bookings)
{
    // The comparison is reversed for descending order; bookings with equal starts keep the
    // answer's order. As texts are compared, the starts must share one format and offset.
    std::stable_sort(bookings.begin(), bookings.end(),
        [](const AppointmentBooking &a, const AppointmentBooking &b) { return a.startsAt > b.startsAt; });
    return bookings;
}

// ---- Actions ----

void PatientsBoard::setQuery(const QString &text)
{
    if (text == m_q)
        return;
    // Kept as typed, spaces included; trimming is left to the search and the button check. The
    // results shown stay until a new answer replaces them.
    m_q = text;
    m_refresh.request();
}

void PatientsBoard::search()
{
    const QString text = trimmed(m_q);
    // A text that is too short ends here without a message and leaves results and error as they
    // were.
    if (!searchable(text))
        return;
    // The state is set before the coroutine starts, because it runs at once up to its first wait.
    // The old message goes now, so a successful answer need not clear it.
    m_busy = true;
    m_error.clear();
    m_refresh.request();
    detach(runSearch(text));
}

void PatientsBoard::open(const AppointmentPatient &patient)
{
    m_busy = true;
    m_refresh.request();
    // The coroutine takes the id by value. reload() passes the patient held in m_opened, which may
    // be replaced or reset during the wait.
    detach(runOpen(patient.id));
}

void PatientsBoard::closeFile()
{
    // Only the file is dropped. m_results is untouched, so going back shows the earlier rows
    // without a new request.
    m_opened.reset();
    m_fileDirty = true;
    m_refresh.request();
}

void PatientsBoard::reload()
{
    // An open file takes precedence. Otherwise the search is repeated only if there was an answer
    // or a message, using the text now in the field, which may differ from the one last searched.
    // An untouched board sends nothing.
    if (m_opened)
        open(m_opened->patient);
    else if (m_results || !m_error.isEmpty())
        search();
}

void PatientsBoard::finish(quint64 ticket)
{
    // Every request that ends while the board lives is counted off here, but only the newest one
    // clears the busy flag. If search 1 is followed by file request 2, the end of 1 leaves the
    // button on "Buscando…" and the end of 2 frees it.
    --m_pending;
    if (ticket == m_ticket)
        m_busy = false;
    m_refresh.request();
}

QCoro::Task<> PatientsBoard::runSearch(QString text)
{
    const quint64 ticket = ++m_ticket;
    // Opening a file advances m_ticket but not this mark, so a search can still be the newest
    // search when it is no longer the newest request.
    m_searchTicket = ticket;
    ++m_pending;
    // The results are the newest search's; the message and the busy flag the newest request's, search or file.
    // Both guards also drop the answer when the board is gone (another tab, another session).
    const KeyGuard newestSearch(this, [this, ticket] { return m_searchTicket == ticket; });
    const KeyGuard newest(this, [this, ticket] { return m_ticket == ticket; });
    std::exception_ptr failure;
    QList<AppointmentPatient> patients;
    try {
        patients = (co_await m_pbx.request<AppointmentPatientList>(searchPath(text))).patients;
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing of the board may be touched before this check, since it can be destroyed while the
    // request runs. finish() is skipped too, as it writes members.
    if (!newest.ownerAlive())
        co_return;
    if (!isCancelled(failure)) {
        // Success and failure follow different guards. If search 1 is overtaken by file request 2,
        // its patients still fill the list because m_searchTicket is 1, but its failure stays
        // silent because m_ticket is 2. A cancelled request changes neither.
        if (!failure && newestSearch.current()) {
            m_results = std::move(patients);
            m_resultsDirty = true;
        } else if (failure && newest.current()) {
            m_error = errorDescription(failure);
        }
    }
    finish(ticket);
}

QCoro::Task<> PatientsBoard::runOpen(QString id)
{
    const quint64 ticket = ++m_ticket;
    ++m_pending;
    const KeyGuard newest(this, [this, ticket] { return m_ticket == ticket; });
    std::exception_ptr failure;
    // Stays empty when the request fails, so it may be dereferenced only after the failure has
    // been ruled out.
    std::optional<File> file;
    try {
        file = co_await m_pbx.request<File>(filePath(id));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!newest.ownerAlive())
        co_return;
    // Stricter than for results: a later request of either kind overtakes this one, so a file does
    // not open over a search begun after the row was pressed.
    if (newest.current() && !isCancelled(failure)) {
        if (failure) {
            // m_opened is left alone, so when reloading an open file fails, the earlier file
            // stays.
            m_error = errorDescription(failure);
        } else {
            // Sorted before it is stored; rebuildFile() draws the bookings in the order it finds.
            file->bookings = newestFirst(std::move(file->bookings));
            m_opened = std::move(file);
            m_fileDirty = true;
        }
    }
    finish(ticket);
}

// ---- Drawing ----

void PatientsBoard::redrawNow()
{
    redraw();
}

void PatientsBoard::redraw()
{
    // Opening a file and going back to the search fade from one view to the other.
    QWidget *shown = m_opened ? m_fileView : m_searchView;
    // The fade is asked for only when the view changes. Typing or a changed busy flag redraws the
    // same view and must not flicker.
    PictureTransition::runIf(m_stack->currentWidget() != shown, this, PictureTransition::Kind::fade, standardMotion,
        [this, shown] { redrawViews(shown); });
}

void PatientsBoard::redrawViews(QWidget *shown)
{
    // setText() moves the cursor to the end, so it is called only when the text really differs;
    // otherwise typing in the middle would be disturbed at each redraw.
    if (m_field->text() != m_q)
        m_field->setText(m_q);
    m_button->setText(m_busy ? QStringLiteral("Buscando…") : QStringLiteral("Buscar"));
    // The same test as in search(), so the button is enabled only for a text that search()
    // accepts, and not while a request runs.
    m_button->setEnabled(!m_busy && searchable(trimmed(m_q)));
    m_button->updateGeometry();
    m_errorLabel->setText(m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
    // Both areas are brought up to date before the stack switches, so the view that appears
    // already has its new content.
    if (m_resultsDirty)
        rebuildResults();
    if (m_fileDirty)
        rebuildFile();
    m_stack->setCurrentWidget(shown);
}

void PatientsBoard::rebuildResults()
{
    m_resultsDirty = false;
    // Deleting the area takes its rows along and removes it from the column. On the first run
    // there is none, and deleting null does nothing.
    delete m_resultsArea.data();
    auto *area = new QWidget(m_searchView);
    auto *rows = new QVBoxLayout(area);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    // No value means that no search has succeeded yet, which asks for input; an empty list means a
    // search found nobody.
    if (!m_results) {
        rows->addWidget(new WebEmpty(QStringLiteral("Busca un paciente"),
            QStringLiteral("Escribe al menos dos caracteres para proteger y limitar los resultados."),
            QStringLiteral("person"), area));
    } else if (m_results->isEmpty()) {
        rows->addWidget(new WebEmpty(QStringLiteral("Sin resultados"),
            QStringLiteral("Revisa el dato o registra al paciente desde el softphone."), QStringLiteral("person"),
            area));
    }
    // value_or() returns a temporary copy that lives as long as the loop. The click handler
    // therefore captures the patient by value; a reference would dangle once the loop ends.
    for (const AppointmentPatient &patient : m_results.value_or(QList<AppointmentPatient>())) {
        auto *row = new PatientRow(patient, area);
        // Rows stay pressable while a request runs.
        connect(row, &QAbstractButton::clicked, this, [this, patient] { open(patient); });
        rows->addWidget(row);
    }
    m_resultsArea = area;
    m_resultsColumn->addWidget(area);
}

void PatientsBoard::rebuildFile()
{
    m_fileDirty = false;
    // Done before the check for an open file, so closing a file also removes its widgets and
    // fileRows() and backButton() find nothing afterwards.
    delete m_fileArea.data();
    if (!m_opened)
        return;
    // Refers into m_opened and is valid only during this rebuild, so no handler may capture it;
    // the back link's captures just the board.
    const AppointmentPatient &patient = m_opened->patient;
    auto *area = new QWidget(m_fileView);
    auto *column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *back = new BackLink(area);
    connect(back, &QAbstractButton::clicked, this, [this] { closeFile(); });
    column->addWidget(back, 0, Qt::AlignLeft);

    auto *header = new BoardCard(12, area);
    header->setObjectName(QStringLiteral("fileHeader"));
    auto *headerLine = new QHBoxLayout(header);
    headerLine->setContentsMargins(14, 14, 14, 14);
    headerLine->setSpacing(12);
    headerLine->addWidget(initialsAvatar(patient.name(), 46, header), 0, Qt::AlignVCenter);
    auto *identity = new QVBoxLayout;
    identity->setSpacing(2);
    auto *name = boardkit::text(patient.name(), 17, QFont::DemiBold, PBXTheme::ink, true, header);
    name->setObjectName(QStringLiteral("fileName"));
    identity->addWidget(name);
    auto *line = boardkit::text(identityLine(patient), 12, QFont::Normal, PBXTheme::muted, true, header);
    line->setObjectName(QStringLiteral("fileIdentity"));
    identity->addWidget(line);
    headerLine->addLayout(identity, 1);
    headerLine->addWidget(patient.smsConsent ? pill(QStringLiteral("Autoriza SMS"), PBXTheme::ok, header)
                                             : pill(QStringLiteral("Sin SMS"), PBXTheme::muted, header),
        0, Qt::AlignVCenter);
    column->addWidget(header);

    column->addWidget(boardkit::text(QStringLiteral("Citas"), 14, QFont::DemiBold, PBXTheme::ink, false, area));
    if (m_opened->bookings.isEmpty())
        column->addWidget(new WebEmpty(QStringLiteral("Sin citas"), QStringLiteral("Este paciente aún no tiene citas."),
            QStringLiteral("calendar"), area));
    // The rows are plain widgets without a click handler: the bookings can be read here but not
    // opened.
    for (const AppointmentBooking &booking : m_opened->bookings) {
        auto *row = new QWidget(area);
        row->setObjectName(QStringLiteral("fileRow"));
        auto *cells = new QHBoxLayout(row);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(8);
        auto *day
            = boardkit::text(WizText::shortDayISO(booking.startsAt), 12, QFont::DemiBold, PBXTheme::ink, true, row);
        day->setObjectName(QStringLiteral("rowDay"));
        day->setSteadyDigits(true);
        // This width and the 44 of the time column are fixed so that the cells line up across
        // rows.
        day->setFixedWidth(90);
        cells->addWidget(day);
        auto *time = boardkit::text(WizText::time(booking.startsAt), 12, QFont::Normal, PBXTheme::ink, true, row);
        time->setObjectName(QStringLiteral("rowTime"));
        time->setSteadyDigits(true);
        time->setFixedWidth(44);
        cells->addWidget(time);
        auto *where = boardkit::text(QStringList{booking.specialty, booking.doctorName, booking.site}.join(separator),
            12, QFont::Normal, PBXTheme::muted, true, row);
        where->setObjectName(QStringLiteral("rowDetail"));
        cells->addWidget(where, 1);
        // A status without a label is shown as its code, so the pill is not left blank.
        cells->addWidget(
            pill(WizText::status().value(booking.status, booking.status), WizText::tone(booking.status), row), 0,
            Qt::AlignVCenter);
        column->addWidget(row);
    }
    // Takes the spare height below the last row; without it the header and rows would spread over
    // the view.
    column->addStretch(1);
    m_fileArea = area;
    m_fileColumn->addWidget(area);
}

// ---- What is shown ----

QAbstractButton *PatientsBoard::searchButton() const
{
    return m_button;
}

QList<QAbstractButton *> PatientsBoard::resultRows() const
{
    // Found by the object name set in PatientRow and only among direct children, so rows must be
    // created with the area itself as parent.
    return m_resultsArea
        ? m_resultsArea->findChildren<QAbstractButton *>(QStringLiteral("patientRow"), Qt::FindDirectChildrenOnly)
        : QList<QAbstractButton *>();
}

QList<QWidget *> PatientsBoard::fileRows() const
{
    // The list is empty while no file area exists, that is, before the first file and after one
    // has been closed and redrawn.
    return m_fileArea ? m_fileArea->findChildren<QWidget *>(QStringLiteral("fileRow"), Qt::FindDirectChildrenOnly)
                      : QList<QWidget *>();
}

bool PatientsBoard::showsFile() const
{
    // Asks the stack, not m_opened, so after an answer or closeFile() it changes only when the
    // redraw has switched the view.
    return m_stack->currentWidget() == m_fileView;
}

QAbstractButton *PatientsBoard::backButton() const
{
    return m_fileArea ? m_fileArea->findChild<QAbstractButton *>(QStringLiteral("backButton")) : nullptr;
}

QString PatientsBoard::placeholderText() const
{
    // Looks only in the area of the view on show. An area with rows has no placeholder and gives
    // an empty text, as does an area not built yet.
    QWidget *area = showsFile() ? m_fileArea.data() : m_resultsArea.data();
    if (const WebEmpty *empty = area ? area->findChild<WebEmpty *>() : nullptr)
        return empty->title();
    return {};
}

QString PatientsBoard::shownError() const
{
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
    // the board or its window is not shown, and would lose a message that is set.
    return m_errorLabel->isHidden() ? QString() : m_errorLabel->text();
}

} // namespace tarnel
