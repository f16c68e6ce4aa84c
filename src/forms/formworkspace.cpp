/*
 * Shows one of three bodies under a fixed header: a welcome page, the list of forms, or the editor
 * of the open draft. The observed values of the phone model and the platform client all lead to
 * refresh(), which reads the current state, lets showBody() swap the body when its kind changes,
 * and then fills in what is there. Opening a form is left to the phone model; the editor appears
 * once its entry holds a draft. The widget pointers describe the current body and are null for
 * parts it lacks.
 */
#include "forms/formworkspace.h"

#include "app/glyph.h"
#include "app/hairline.h"
#include "app/iconbutton.h"
#include "app/keyboard.h"
#include "app/themedlabel.h"
#include "app/topbar.h"
#include "app/webempty.h"
#include "app/wrappedlines.h"
#include "forms/drafteditor.h"
#include "forms/fieldview.h"
#include "forms/formrow.h"
#include "forms/saveddraftsview.h"
#include "phone/phonemodel.h"
#include "platform/pbxclient.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarnel {

namespace {

// Compared in two places: refresh() hides «Mis borradores» from this role, and fieldView() locks
// the fields for it.
const QString lawyerRole = QStringLiteral("lawyer");

// One opener for the whole process, shared by all workspaces. It is returned by reference so that
// setURLOpener() can assign to it, and as a local static it is ready on first use, even before a
// workspace exists.
FormWorkspace::URLOpener &opener()
{
    static FormWorkspace::URLOpener open = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return open;
}

void detach(QCoro::Task<> task)
{
    // A dropped QCoro task runs on by itself; the tasks guard their own objects.
    Q_UNUSED(task);
}

} // namespace

void FormWorkspace::setURLOpener(URLOpener open)
{
    opener() = std::move(open);
}

bool FormWorkspace::openURL(const QUrl &url)
{
    return opener()(url);
}

// The call does not recurse although the names match: before `::` the language looks up only
// namespaces and types, so this reaches the `selections` that read() belongs to and not this
// method.
QStringList FormWorkspace::selections(const QString &answer)
{
    return selections::read(answer);
}

// The widgets of the initialiser list start without a parent; the layouts below adopt them.
FormWorkspace::FormWorkspace(PhoneModel &phone, PBXClient &pbx, QWidget *parent)
    : QWidget(parent)
    , m_phone(phone)
    , m_pbx(pbx)
    , m_drafts(new TopButton(QStringLiteral("Mis borradores"), false))
    , m_refresh(new IconButton(
          QStringLiteral("arrow.clockwise"), QStringLiteral("Actualizar formularios"), 30, 14, QFont::Normal))
    , m_bodyHost(new QWidget)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A control of the page that goes (a row that opens its form, the editor's «Cerrar») leaves the keys here, never
    // on the softphone column beside it.
    holdKeys(this);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(24, 24, 24, 24);
    header->setSpacing(10);
    header->addWidget(new IconLabel(QStringLiteral("rectangle.and.pencil.and.ellipsis"),
        QStringLiteral("Espacio de atención"), 13, QFont::DemiBold, PBXTheme::ink));
    header->addStretch(1);
    m_drafts->setObjectName(QStringLiteral("savedDrafts"));
    m_drafts->setSymbol(QStringLiteral("tray.full"));
    header->addWidget(m_drafts);
    m_refresh->setObjectName(QStringLiteral("refreshForms"));
    m_refresh->setAccessibleName(QStringLiteral("Actualizar formularios"));
    header->addWidget(m_refresh);
    column->addLayout(header);
    column->addWidget(new Hairline(Qt::Horizontal));
    auto *bodyLayout = new QVBoxLayout(m_bodyHost);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_bodyHost, 1);

    connect(m_drafts, &QAbstractButton::clicked, this, &FormWorkspace::openSheet);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { detach(reloadForms()); });

    // Each change runs the same full refresh, so no handler has to work out which parts of the
    // page it touches.
    const auto follow = [this] { refresh(); };
    m_phone.entry.subscribe(this, follow);
    m_phone.formBusy.subscribe(this, follow);
    m_phone.formDirty.subscribe(this, follow);
    m_phone.formStatus.subscribe(this, follow);
    m_phone.pbxCallID.subscribe(this, follow);
    m_pbx.user.subscribe(this, follow);
    m_pbx.capabilities.subscribe(this, follow);
    m_pbx.forms.subscribe(this, follow);
    m_pbx.error.subscribe(this, [this] {
        // Every write of the error, also of the same text, makes it current again.
        ++m_errorWrites;
        m_errorStale = false;
        refresh();
    });
    // Builds the first body. It comes last because showBody() adds to the layout of m_bodyHost and
    // refresh() sets the header's buttons.
    refresh();
}

bool FormWorkspace::savedDrafts() const
{
    return !m_sheet.isNull();
}

SavedDraftsView *FormWorkspace::savedDraftsSheet() const
{
    return m_sheet;
}

DraftEditor *FormWorkspace::editor() const
{
    return m_editor;
}

// The module is stored even with no editor open, because a form row sets it just before its form
// opens and the editor is made later.
void FormWorkspace::setModule(const QString &module)
{
    m_module = module;
    if (m_editor)
        m_editor->refresh();
}

DraftEditor *FormWorkspace::capture(const FormEntry &)
{
    // The editor reads the open draft from the phone model each time it redraws.
    return new DraftEditor(m_phone, m_pbx, *this);
}

// The view is returned without a parent, for the caller to place. It is filled once here; later
// changes of the draft or the lock reach it only through another present().
FieldView *FormWorkspace::fieldView(const FormField &field, const FormEntry &entry)
{
    auto *view = new FieldView(field, m_phone);
    const std::optional<PBXUser> &user = m_pbx.user.get();
    // Any one reason locks the field. A draft that does not state `legalOnly` counts as not legal,
    // and with no user signed in the role adds no lock.
    const bool locked = entry.legalOnly.value_or(false) || (user && user->role == lawyerRole) || m_phone.formBusy.get();
    view->present(entry.values, locked);
    return view;
}

// The workspace may be destroyed while the load is suspended, so `self` is tested before any
// member is touched again. The count taken beforehand lives in the coroutine and survives either
// way.
QCoro::Task<> FormWorkspace::reloadForms()
{
    // Writes are counted instead of comparing texts, since a load can fail again with the same
    // words. With 3 writes before and 4 after, the error is new and stays; with 3 and 3 it is
    // hidden here, though the client's own value is left alone.
    const quint64 writesBefore = m_errorWrites;
    const QPointer<FormWorkspace> self(this);
    co_await m_pbx.loadForms();
    if (!self)
        co_return;
    // No new error while this load ran: the list now shown is the current one, the old error is not.
    if (m_errorWrites == writesBefore) {
        m_errorStale = true;
        refresh();
    }
}

void FormWorkspace::openSheet()
{
    if (m_sheet)
        return;
    auto *sheet = new SavedDraftsView(m_phone, m_pbx, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    m_sheet = sheet;
    // The signal comes while the dialog still exists, so the pointer is cleared by hand; otherwise
    // the refresh would still see an open sheet and keep «Mis borradores» disabled.
    connect(sheet, &QDialog::finished, this, [this] {
        m_sheet = nullptr;
        refresh();
    });
    // The open() of QDialog returns at once, so the refresh after it already runs with the sheet
    // open and disables the button.
    sheet->QDialog::open();
    refresh();
}

// Replaces the body only when its kind changes. A second draft opened over the first keeps the
// same editor, which refresh() then redraws. The flag makes the first call build a body whatever
// m_body holds.
void FormWorkspace::showBody(Body body)
{
    if (m_bodyBuilt && body == m_body)
        return;
    // Keys on the body that goes (a form's row, the editor's «Cerrar») go on in the body that comes.
    const bool keysHere = m_bodyBuilt && holdsKeys(this);
    m_bodyBuilt = true;
    m_body = body;
    if (m_bodyWidget) {
        // Deletion waits for the event loop because the swap can be set off by a signal from a
        // widget of this very body, such as a clicked row. Until then it is hidden, so it takes no
        // room beside the new one.
        m_bodyWidget->hide();
        m_bodyWidget->deleteLater();
    }
    // These pointers would otherwise dangle once the old body is deleted. The make functions set
    // again those that the new body has.
    m_banner = nullptr;
    m_listTitle = nullptr;
    m_rowColumn = nullptr;
    m_rows.clear();
    m_rowShape.clear();
    m_empty = nullptr;
    m_error = nullptr;
    m_status = nullptr;
    m_connect = nullptr;
    m_editor = nullptr;
    switch (body) {
    case Body::editor: {
        // The entry must hold a draft here; refresh() asks for the editor only when it does.
        const std::optional<FormEntry> &entry = m_phone.entry.get();
        m_editor = capture(*entry);
        m_bodyWidget = m_editor;
        break;
    }
    case Body::welcome:
        m_bodyWidget = makeWelcome();
        break;
    case Body::list:
        m_bodyWidget = makeList();
        break;
    }
    m_bodyHost->layout()->addWidget(m_bodyWidget);
    if (keysHere)
        focusFirstStopWhenShown(m_bodyWidget);
}

QWidget *FormWorkspace::makeWelcome()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(30, 30, 30, 30);
    column->setSpacing(24);
    column->addWidget(new GlyphView(QStringLiteral("text.bubble"), 40, QFont::Thin, Color::vesk));
    column->addWidget(new ThemedLabel(QStringLiteral("Todo listo para escuchar"), 24, QFont::Medium, PBXTheme::ink));
    auto *intro = new ThemedLabel(
        QStringLiteral("Conecta Tarnel y ten los formularios de tu equipo junto a cada conversación."), 13,
        QFont::Normal, PBXTheme::muted);
    intro->setLineSpacing(4);
    column->addWidget(intro);
    m_connect = new TopButton(QStringLiteral("Conectar Tarnel"), false);
    m_connect->setObjectName(QStringLiteral("connectTarnel"));
    m_connect->setSymbol(QStringLiteral("arrow.right"));
    // This only switches the phone model's section. The welcome page stays until refresh() finds a
    // user or an open draft.
    connect(m_connect, &QAbstractButton::clicked, this, [this] { m_phone.section.set(QStringLiteral("pbx")); });
    column->addWidget(m_connect, 0, Qt::AlignLeft);
    // The stretch pushes the feature lines to the bottom of the page.
    column->addStretch(1);
    auto *features = new QVBoxLayout;
    features->setSpacing(14);
    const std::pair<const char *, const char *> lines[] = {
        {"antenna.radiowaves.left.and.right", "Tu operador SIP, sin intermediarios"},
        {"waveform", "Audio y controles nativos del equipo"},
        {"doc.text", "El contexto de PBX, cuando lo conectes"},
    };
    for (const auto &[icon, text] : lines)
        features->addWidget(
            new IconLabel(QString::fromUtf8(icon), QString::fromUtf8(text), 12, QFont::Normal, PBXTheme::muted));
    column->addLayout(features);
    return page;
}

// Builds the frame with empty texts and no rows; the refresh() that asked for the list fills them
// in right after. What is returned is the scroll area, so deleting the body takes the whole list
// with it.
QWidget *FormWorkspace::makeList()
{
    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    m_banner = new IconLabel(QStringLiteral("link"), QString(), 12, QFont::Normal, PBXTheme::muted);
    column->addWidget(m_banner);
    m_listTitle = new ThemedLabel(QStringLiteral("Formularios de tu equipo"), 15, QFont::Medium, PBXTheme::ink);
    column->addWidget(m_listTitle);
    // The rows have a layout of their own, so that rebuildRows() can append to it and they still
    // land between the title and the empty state.
    m_rowColumn = new QVBoxLayout;
    m_rowColumn->setContentsMargins(0, 0, 0, 0);
    m_rowColumn->setSpacing(18);
    column->addLayout(m_rowColumn);
    m_empty = new WebEmpty(QStringLiteral("Sin formularios disponibles"),
        QStringLiteral("Se mostrarán los formularios publicados para tu rol y habilitados por tu empresa."),
        QStringLiteral("doc.text"));
    column->addWidget(m_empty);
    // The platform's words: a long word breaks rather than widen the list.
    m_error = new ThemedLabel(QString(), 12, QFont::Normal, systemRed);
    m_error->setMaximumLines(kAllLines);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_error);
    m_status = new ThemedLabel(QString(), 12, QFont::Normal, PBXTheme::muted);
    m_status->setMaximumLines(kAllLines);
    column->addWidget(m_status);
    column->addStretch(1);
    return verticalScroll(list);
}

// Runs on each refresh of the list but makes new rows only when something they display has
// changed, so a status or error message does not replace a row under the pointer or the keyboard
// focus.
void FormWorkspace::rebuildRows()
{
    const QList<DynamicForm> &forms = m_pbx.forms.get();
    QStringList shape;
    for (const DynamicForm &form : forms) {
        // The separator keeps neighbouring parts apart: id "ab" with name "c" differs from id "a"
        // with name "bc". A published form without a launch value gets its own mark, which sets it
        // apart from an unpublished one, whose last part is empty.
        shape << form.id + u'\x1f' + (form.published ? form.published->name : QString()) + u'\x1f'
                + (form.published ? form.published->launch.value_or(QStringLiteral("\x1e")) : QString());
    }
    // The count is compared too, so rows dropped with an earlier body are never taken for present.
    if (shape == m_rowShape && m_rows.size() == forms.size())
        return;
    m_rowShape = shape;
    for (FormRow *row : std::as_const(m_rows)) {
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    for (const DynamicForm &form : forms) {
        const QString name = form.published ? form.published->name : QStringLiteral("Formulario");
        const bool byCall = form.published && form.published->launch == QStringLiteral("call");
        auto *row = new FormRow(QStringLiteral("doc.text"), name,
            byCall ? QStringLiteral("Se abre con una llamada vinculada") : QStringLiteral("Apertura manual"));
        row->setObjectName(QStringLiteral("form:") + form.id);
        // The handler keeps its own copy of the form, since `form` refers into a list that a later
        // load can replace.
        connect(row, &FormRow::clicked, this, [this, form] {
            // The editor starts on all modules, also when the form then fails to open.
            setModule(QString());
            detach(m_phone.openForm(form));
        });
        m_rowColumn->addWidget(row);
        m_rows.append(row);
    }
}

// Safe to call at any time and as often as needed, as it derives everything from the current
// state. The header is set before the early returns, so it is right above each of the bodies.
void FormWorkspace::refresh()
{
    const std::optional<PBXUser> &user = m_pbx.user.get();
    const bool draftOpen = m_phone.entry->has_value();
    const bool busy = m_phone.formBusy.get();

    m_drafts->setVisible(m_pbx.formsAllowed() && user && user->role != lawyerRole);
    // Saved drafts cannot be opened over an open draft, during a form operation, or while their
    // sheet is already up.
    m_drafts->setEnabled(!draftOpen && !busy && !m_sheet);
    m_refresh->setVisible(user.has_value());

    // An open draft wins over everything else, even with no user signed in; without a draft, the
    // user decides between welcome page and list.
    showBody(draftOpen ? Body::editor : (!user ? Body::welcome : Body::list));
    if (m_body == Body::editor) {
        m_editor->refresh();
        return;
    }
    if (m_body != Body::list)
        return;

    if (m_phone.pbxCallID->isEmpty())
        m_banner->set(QStringLiteral("link.badge.plus"),
            QStringLiteral("Los formularios se vinculan cuando PBX identifica tu llamada. Puedes abrir un borrador "
                           "independiente."));
    else
        m_banner->set(QStringLiteral("link"), QStringLiteral("Llamada vinculada con tu extensión de Tarnel"));
    // Has to precede the loop over the rows below, so that rows made just now are disabled as well
    // while the phone model is busy.
    rebuildRows();
    const bool hasForms = !m_pbx.forms->isEmpty();
    m_listTitle->setVisible(hasForms);
    m_empty->setVisible(!hasForms);
    for (FormRow *row : std::as_const(m_rows))
        row->setEnabled(!busy);
    // A stale error is left out of the display only; the next write of the client's error clears
    // the mark and shows it again.
    const QString error = m_errorStale ? QString() : m_pbx.error.get();
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    const QString status = m_phone.formStatus.get();
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
}

QString FormWorkspace::bannerText() const
{
    return m_banner ? m_banner->text() : QString();
}

QString FormWorkspace::bannerIcon() const
{
    return m_banner ? m_banner->icon() : QString();
}

// isVisibleTo() asks whether the title would show if the workspace did, so the answer also holds
// while the window itself is hidden. The pointer is null when another body is up.
bool FormWorkspace::showsListTitle() const
{
    return m_listTitle && m_listTitle->isVisibleTo(this);
}

bool FormWorkspace::showsEmptyState() const
{
    return m_empty && m_empty->isVisibleTo(this);
}

// A hidden label counts as no error, the same as a body that has no error label.
QString FormWorkspace::errorText() const
{
    return m_error && m_error->isVisibleTo(this) ? m_error->text() : QString();
}

QString FormWorkspace::statusText() const
{
    return m_status && m_status->isVisibleTo(this) ? m_status->text() : QString();
}

} // namespace tarnel
