/*
 * Shows the signed-in user's saved drafts in a dialog and reopens the one pressed. load() asks the
 * platform client for the drafts of one form after another and fills m_items only when every
 * listing has answered and the session is still the same. Loading, opening, errors and rows are
 * plain fields that reach the screen through render(). Both coroutines run on after their caller
 * returns, so they check that the dialog still exists after each wait, before touching a member.
 * The helpers at the top build the texts of a row.
 */
#include "forms/saveddraftsview.h"

#include "app/focusring.h"
#include "app/hairline.h"
#include "app/keyboard.h"
#include "app/themedlabel.h"
#include "app/topbar.h"
#include "app/webempty.h"
#include "common/keyedtask.h"
#include "forms/formrow.h"
#include "forms/formworkspace.h"
#include "models/colombiatime.h"
#include "phone/phonemodel.h"
#include "platform/errortext.h"
#include "platform/pbxclient.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextBoundaryFinder>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnel {

namespace {

const QString defaultTitle = QStringLiteral("Borrador de atención");
// Counted in user-perceived characters, so the cut text may hold more than 100 UTF-16 units.
constexpr int previewLength = 100;

// The first `count` user-perceived characters of `text`.
QString firstCharacters(const QString &text, int count)
{
    // Cutting at a grapheme boundary keeps an accent or a joined emoji whole, where left(100) on
    // the raw units could split it.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count && finder.toNextBoundary() >= 0)
        ++seen;
    // Fewer than `count` boundaries means the text is shorter than the limit and stays whole. A
    // text of exactly 100 characters ends at its last boundary and is whole too.
    if (seen < count || finder.position() < 0)
        return text;
    return text.left(finder.position());
}

// Day and abbreviated month as the locale writes them: its long date without the weekday and the year (with the
// separator that tied each to the rest), the month abbreviated.
QString dayMonthPattern(const QLocale &locale)
{
    // A run of one field letter, such as "MMMM", or the literal text between two runs. Dropped
    // pieces stay in the list with `kept` cleared, so that neighbours can still be found by index.
    struct Piece {
        QString text;
        QChar field; // 'd', 'M' or 'y'; null for a literal
        bool kept = true;
    };
    const auto isField = [](QChar c) { return c == u'd' || c == u'M' || c == u'y'; };
    const QString format = locale.dateFormat(QLocale::LongFormat);
    QList<Piece> pieces;
    for (qsizetype i = 0; i < format.size();) {
        qsizetype end = i;
        if (isField(format.at(i))) {
            while (end < format.size() && format.at(end) == format.at(i))
                ++end;
            pieces.append({format.mid(i, end - i), format.at(i)});
        } else {
            while (end < format.size() && !isField(format.at(end))) {
                // A quoted literal may hold field letters ('de').
                if (format.at(end) == u'\'') {
                    // Jumps to the closing quote, so the d of 'de' is not read as a day. With no
                    // closing quote the rest of the format is one literal.
                    const qsizetype close = format.indexOf(u'\'', end + 1);
                    end = close < 0 ? format.size() : close;
                }
                ++end;
            }
            pieces.append({format.mid(i, end - i), QChar()});
        }
        i = end;
    }
    bool day = false;
    bool month = false;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        Piece &piece = pieces[i];
        // In Qt's patterns d and dd are the day number, ddd and dddd the name of the weekday.
        const bool weekday = piece.field == u'd' && piece.text.size() >= 3;
        if (piece.field != u'y' && !weekday) {
            day = day || piece.field == u'd';
            month = month || piece.field == u'M';
            continue;
        }
        piece.kept = false;
        // The separator towards what stays goes with it.
        const bool keptBefore = std::any_of(
            pieces.cbegin(), pieces.cbegin() + i, [](const Piece &p) { return p.kept && !p.field.isNull(); });
        // A dropped field takes the literal before it when a field kept earlier stands there, else
        // the one after it. "dddd, d 'de' MMMM 'de' yyyy" loses "dddd" with the ", " after it and
        // "yyyy" with the " 'de' " before it, which leaves "d 'de' MMM".
        const qsizetype separator = keptBefore ? i - 1 : i + 1;
        if (separator >= 0 && separator < pieces.size() && pieces.at(separator).field.isNull())
            pieces[separator].kept = false;
    }
    // A format without a day number or without a month cannot give the short date, so a fixed
    // pattern stands in.
    if (!day || !month)
        return QStringLiteral("d MMM");
    QString pattern;
    for (const Piece &piece : std::as_const(pieces)) {
        // Any month run becomes MMM, while the day keeps its own width and literals keep their
        // quotes, which toString() needs.
        if (piece.kept)
            pattern += piece.field == u'M' ? QStringLiteral("MMM") : piece.text;
    }
    return pattern;
}

} // namespace

// Only the first field that qualifies is looked at: when its answer is missing or blank the
// default title is used, even if a later text field has an answer.
QString SavedDraftItem::preview() const
{
    if (!form.published)
        return defaultTitle;
    const FormField *first = nullptr;
    for (const FormField &field : form.published->fields) {
        if (field.kind == u"text" && (!field.source || field.source->isEmpty())) {
            first = &field;
            break;
        }
    }
    if (!first || !summary.values)
        return defaultTitle;
    const auto answer = summary.values->constFind(first->key);
    if (answer == summary.values->cend() || answer->trimmed().isEmpty())
        return defaultTitle;
    return firstCharacters(*answer, previewLength);
}

QString SavedDraftItem::callText() const
{
    if (summary.callId.isEmpty())
        return QStringLiteral("Sin llamada vinculada");
    return QStringLiteral("Llamada · ") + summary.callId.right(8);
}

QString SavedDraftItem::dateText() const
{
    // The user's own locale and time zone, not Bogota's: the sheet tells the agent when they saved.
    return dateText(QLocale::system(), QTimeZone::systemTimeZone());
}

// The instant is moved to the zone before its date is taken, since the day may change: 02:00 UTC
// on 5 March is 21:00 on 4 March at UTC-5.
QString SavedDraftItem::dateText(const QLocale &locale, const QTimeZone &zone) const
{
    if (!summary.updatedAt)
        return {};
    const std::optional<QDateTime> instant = ColombiaTime::date(*summary.updatedAt);
    if (!instant)
        return {};
    const QDateTime local = instant->toTimeZone(zone);
    return locale.toString(local.date(), dayMonthPattern(locale)) + QStringLiteral(", ")
        + locale.toString(local.time(), QLocale::ShortFormat);
}

SavedDraftsView::SavedDraftsView(PhoneModel &phone, PBXClient &pbx, QWidget *parent)
    : QDialog(parent)
    , m_phone(phone)
    , m_pbx(pbx)
    , m_presentedScope(pbx.sessionScope())
    , m_close(new TopButton(QStringLiteral("Cerrar"), false))
    , m_refresh(new TopButton(QStringLiteral("Actualizar"), false))
    , m_content(new QStackedWidget)
    , m_errorLabel(new ThemedLabel(QString(), 13, QFont::Normal, FormWorkspace::systemRed))
    , m_empty(new WebEmpty(QStringLiteral("No tienes borradores guardados"),
          QStringLiteral("Aquí aparecerán los borradores que guardes en Tarnel."), QStringLiteral("tray")))
    , m_rowColumn(new QVBoxLayout)
    , m_limitNote(
          new ThemedLabel(QStringLiteral("Se muestran hasta 1000 borradores por formulario. Consulta los anteriores en "
                                         "Tarnel."),
              10.5, QFont::Normal, PBXTheme::muted))
{
    setWindowTitle(QStringLiteral("Mis borradores"));
    // A sheet is a window of its own: it wears the ring of whatever holds its keys, which start on its first control.
    new FocusRing(this);
    holdKeys(this);
    focusFirstStopWhenShown(this);
    setFixedSize(650, 540);
    setAutoFillBackground(true);
    QPalette canvas = palette();
    canvas.setColor(QPalette::Window, Color::canvas.resolve());
    setPalette(canvas);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(24, 24, 24, 24);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(new ThemedLabel(QStringLiteral("Mis borradores"), 17, QFont::DemiBold, PBXTheme::ink));
    titles->addWidget(new ThemedLabel(
        QStringLiteral("Retoma una atención, incluso después de colgar."), 13, QFont::Normal, PBXTheme::muted));
    header->addLayout(titles);
    header->addStretch(1);
    m_close->setObjectName(QStringLiteral("closeSheet"));
    header->addWidget(m_close, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(new Hairline(Qt::Horizontal));

    // Content: the progress indicator while loading, else the list.
    auto *progress = new QWidget;
    auto *progressColumn = new QVBoxLayout(progress);
    progressColumn->addStretch(1);
    auto *spinner = new QProgressBar;
    // An equal minimum and maximum makes the bar a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    progressColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    auto *searching = new ThemedLabel(QStringLiteral("Buscando tus borradores…"), 13, QFont::Normal, PBXTheme::muted);
    progressColumn->addWidget(searching, 0, Qt::AlignHCenter);
    progressColumn->addStretch(1);
    // Page 0 of the stack; the list added below is page 1. render() picks between them by these
    // numbers, so the order of the two addWidget calls matters.
    m_content->addWidget(progress);

    auto *list = new QWidget;
    auto *listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(24, 24, 24, 24);
    listColumn->setSpacing(12);
    m_errorLabel->setWordWrap(true);
    listColumn->addWidget(m_errorLabel);
    listColumn->addWidget(m_empty);
    m_rowColumn->setContentsMargins(0, 0, 0, 0);
    m_rowColumn->setSpacing(12);
    listColumn->addLayout(m_rowColumn);
    m_limitNote->setWordWrap(true);
    listColumn->addWidget(m_limitNote);
    listColumn->addStretch(1);
    m_content->addWidget(verticalScroll(list));
    column->addWidget(m_content, 1);
    column->addWidget(new Hairline(Qt::Horizontal));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(18, 18, 18, 18);
    footer->addWidget(
        new ThemedLabel(QStringLiteral("Solo tus borradores. Se conserva el vínculo de la atención original."), 10.5,
            QFont::Normal, PBXTheme::muted));
    footer->addStretch(1);
    m_refresh->setObjectName(QStringLiteral("refreshDrafts"));
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"));
    footer->addWidget(m_refresh);
    column->addLayout(footer);

    // reject() is virtual, so the button reaches the override below and is held off while a draft
    // opens.
    connect(m_close, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] {
        QCoro::Task<> task = load();
        Q_UNUSED(task);
    });
    // The notifier fires for changes of many kinds, so followSession() first compares scopes and
    // mostly does nothing.
    connect(m_pbx.anyChange(), &ChangeNotifier::changed, this, &SavedDraftsView::followSession);

    render();
    // The one load of a presented sheet; it goes on by itself and guards the sheet.
    QCoro::Task<> task = load();
    Q_UNUSED(task);
}

void SavedDraftsView::followSession()
{
    if (m_pbx.sessionScope() == m_presentedScope)
        return;
    // Another session: its drafts are not this one's. The sheet empties and goes away without reloading.
    m_items.clear();
    render();
    // Calls done() directly because reject() would refuse while a draft is opening, and the sheet
    // must not outlast its session.
    done(QDialog::Rejected);
}

void SavedDraftsView::reject()
{
    if (m_opening)
        return;
    QDialog::reject();
}

// m_loading is set before the first wait, so a second call made meanwhile returns at once. Without
// a user it returns before changing anything.
QCoro::Task<> SavedDraftsView::load()
{
    if (m_loading)
        co_return;
    const std::optional<PBXUser> user = m_pbx.user.get();
    if (!user)
        co_return;
    // The user and scope the load began with, compared again after the last wait.
    const QString userID = user->id;
    const QString scope = m_pbx.sessionScope();
    m_loading = true;
    m_error.clear();
    m_items.clear();
    m_limited = false;
    render();

    const KeyGuard alive(this);
    // A copy, so that a change of the client's forms during a wait cannot disturb the loop.
    const QList<DynamicForm> forms = m_pbx.forms.get();
    QList<SavedDraftItem> gathered;
    for (const DynamicForm &form : forms) {
        QList<FormEntrySummary> drafts;
        std::exception_ptr failure;
        try {
            drafts = co_await m_pbx.savedDrafts(form);
        } catch (...) {
            // The failure is kept rather than handled here, so that the check for a living owner
            // comes first on both paths.
            failure = std::current_exception();
        }
        if (!alive.ownerAlive())
            co_return;
        if (failure) {
            // The first failure ends the load: the later forms are not asked and no row is shown.
            m_error = errorDescription(failure);
            m_loading = false;
            render();
            co_return;
        }
        // A full listing may have left older drafts out. One such form is enough to show the note
        // for the whole sheet.
        if (drafts.size() == listingLimit)
            m_limited = true;
        for (FormEntrySummary &summary : drafts)
            gathered.append(SavedDraftItem{form, std::move(summary)});
    }

    const std::optional<PBXUser> &now = m_pbx.user.get();
    // If the account or session changed during the waits, the gathered drafts are dropped and
    // m_items stays empty.
    if (!now || now->id != userID || m_pbx.sessionScope() != scope) {
        m_loading = false;
        render();
        co_return;
    }
    // Newest first by the saved time as written; equal times keep the order of the forms and of each listing.
    std::stable_sort(gathered.begin(), gathered.end(), [](const SavedDraftItem &a, const SavedDraftItem &b) {
        // Compares text, which follows time as long as the stamps share one layout and offset. A
        // draft without a time counts as empty text and comes last.
        return a.summary.updatedAt.value_or(QString()) > b.summary.updatedAt.value_or(QString());
    });
    m_items = std::move(gathered);
    m_loading = false;
    render();
}

// The item is taken by value: it lives in the coroutine through the wait, even if the row that was
// pressed is deleted.
QCoro::Task<> SavedDraftsView::open(SavedDraftItem item)
{
    if (m_opening)
        co_return;
    m_opening = true;
    render();
    const KeyGuard alive(this);
    const bool opened = co_await m_phone.openSavedDraft(item.summary, item.form);
    if (!alive.ownerAlive())
        co_return;
    if (opened) {
        m_opening = false;
        accept();
        co_return;
    }
    // The phone model leaves its reason in formStatus. It is shown above the rows, which stay and
    // can be pressed again.
    m_error = m_phone.formStatus.get();
    m_opening = false;
    render();
}

bool SavedDraftsView::showsEmptyState() const
{
    // isVisibleTo() looks at what is hidden between the widget and the sheet, so the answer holds
    // before the sheet itself is on screen.
    return !m_loading && m_empty->isVisibleTo(this);
}

bool SavedDraftsView::showsLimitNote() const
{
    return !m_loading && m_limitNote->isVisibleTo(this);
}

void SavedDraftsView::render()
{
    m_content->setCurrentIndex(m_loading ? 0 : 1);
    m_close->setEnabled(!m_opening);
    m_refresh->setEnabled(!m_loading && !m_opening);
    m_errorLabel->setText(m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
    // An empty list after a failure does not mean there are no drafts, so the error is shown
    // without this text.
    m_empty->setVisible(m_items.isEmpty() && m_error.isEmpty());
    m_limitNote->setVisible(m_limited);

    // The rows are rebuilt only when the list changed; an open only disables them.
    bool same = m_rows.size() == m_items.size();
    // Ids are compared in order. load() renders an empty list first, so a reload builds new rows
    // even when the same ids return with other texts.
    for (qsizetype i = 0; same && i < m_items.size(); ++i)
        same = m_rows.at(i)->property("draftID").toString() == m_items.at(i).summary.id;
    if (!same) {
        for (FormRow *row : std::as_const(m_rows)) {
            // Hiding takes the row out of the layout at once; deleteLater() waits for the event
            // loop, so a row still emitting its click is not destroyed under it.
            row->hide();
            row->deleteLater();
        }
        m_rows.clear();
        for (const SavedDraftItem &item : std::as_const(m_items)) {
            const QString formName = item.form.published ? item.form.published->name : QStringLiteral("Formulario");
            QString meta = item.callText();
            const QString date = item.dateText();
            if (!date.isEmpty())
                meta += QStringLiteral("   ") + date;
            auto *row = new FormRow(QStringLiteral("doc.text"), item.preview(), formName, meta);
            row->setProperty("draftID", item.summary.id);
            // The lambda holds its own copy of the item, as load() clears m_items.
            connect(row, &FormRow::clicked, this, [this, item] {
                QCoro::Task<> task = open(item);
                Q_UNUSED(task);
            });
            m_rowColumn->addWidget(row);
            m_rows.append(row);
        }
    }
    for (FormRow *row : std::as_const(m_rows))
        row->setEnabled(!m_opening);
}

} // namespace tarnel
