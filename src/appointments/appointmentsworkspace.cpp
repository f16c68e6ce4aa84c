/*
 * Shows the appointments back office as one page: either a locked panel, or a header, tabs and the
 * content of the chosen tab. evaluate() is the central pass: it compares the client's session
 * scope and rights with the copies kept here, starts the load and brings the widgets in line. The
 * other methods change state, mark m_contentDirty where the content must be made again, and ask
 * m_refresh for a redraw. Edits run in an AppointmentEditor sheet; a removal goes from
 * askRemoval() through confirmRemoval() to the remove() coroutine. When either succeeds, refresh()
 * loads the lists again.
 */
#include "appointments/appointmentsworkspace.h"

#include "app/glyph.h"
#include "app/hairline.h"
#include "app/keyboard.h"
#include "app/pbxtheme.h"
#include "app/spinner.h"
#include "app/themedlabel.h"
#include "app/unavailablepanel.h"
#include "app/webempty.h"
#include "app/webtabs.h"
#include "app/wrappedlines.h"
#include "appointments/agendaboard.h"
#include "appointments/appointmenteditor.h"
#include "appointments/bookingsboard.h"
#include "appointments/patientsboard.h"
#include "appointments/priorityboard.h"
#include "common/detach.h"
#include "common/keyedtask.h"
#include "common/networkerror.h"
#include "phone/phonemodel.h"
#include "platform/errortext.h"
#include "platform/pbxclient.h"
#include "wizard/wizkit.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

namespace {

constexpr ThemeColor systemRed(0xFF3B30, 0xFF453A);
constexpr ThemeColor systemOrange(0xFF9500, 0xFF9F0A);

// A list row's frame: the soft fill with rounded corners.
class RowCard : public QFrame {
public:
    explicit RowCard(QWidget *parent = nullptr)
        : QFrame(parent)
    {
        setObjectName(QStringLiteral("listRow"));
        // The fill is resolved while painting, so a change of appearance needs nothing more than a
        // repaint.
        connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    // QFrame's own painting is not called: the panel with its radius of 10 is all that is drawn,
    // and a frame style set on a card would not show.
    void paintEvent(QPaintEvent *) override { paintPanel(this, PBXTheme::soft, 10); }
};

// The "plus" symbol of the new-item buttons, in the text colour of the appearance shown now.
QIcon plusIcon()
{
    // 24 pixels at a device ratio of 2 make a canvas of 12 by 12 logical units, which is why the
    // glyph is painted into a 12 by 12 rectangle. The two sizes and the ratio must change
    // together. The colour is fixed in the pixmap, so users of the icon have to ask for a new one
    // when the appearance changes.
    QPixmap pixmap(QSize(24, 24));
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    glyph::paint(painter, QStringLiteral("plus"), QRectF(0, 0, 12, 12), PBXTheme::ink.resolve(), QFont::Medium);
    return QIcon(pixmap);
}

// Wrapped at words on as many lines as it needs; a word longer than the row (a code or name as the platform may
// send it) breaks rather than widen the list and push its buttons out of view.
ThemedLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new ThemedLabel(text, 11, QFont::Normal, PBXTheme::muted, parent);
    label->setMaximumLines(kAllLines);
    return label;
}

ThemedLabel *headline(const QString &text, QWidget *parent)
{
    return new ThemedLabel(text, 13, QFont::DemiBold, PBXTheme::ink, parent);
}

// A row's title: one line that ends in "…" when the row is too short for the name, so "Editar" and "Retirar" stay
// beside it.
ThemedLabel *rowTitle(const QString &text, QWidget *parent)
{
    auto *label = headline(text, parent);
    label->setObjectName(QStringLiteral("rowTitle"));
    label->setElideMode(Qt::ElideRight);
    return label;
}

} // namespace

// The scope and the managing right are read from the client before the first evaluate(), so that
// pass sees no change and does not run sessionChanged() or manageLost(). buildFrame() has to come
// before evaluate(), which uses the widgets without checking them for null.
AppointmentsWorkspace::AppointmentsWorkspace(PhoneModel &phone, PBXClient &pbx, QWidget *parent)
    : QWidget(parent)
    , m_phone(phone)
    , m_pbx(pbx)
    , m_scope(pbx.sessionScope())
    , m_manage(pbx.appointmentsManageAllowed())
{
    buildFrame();
    m_refresh.follow(pbx.anyChange(), &ChangeNotifier::changed);
    // Only the managing lists are drawn from these; a board keeps its own state until its tab or the session
    // scope changes, so a new publication must not make it anew.
    const auto listsChanged = [this] {
        if (m_tab.isManaging())
            m_contentDirty = true;
    };
    // The three subscriptions do no more than mark the content; the lists are made again by the
    // next evaluate(), so several publications before that pass cost one rebuild.
    pbx.appointmentCatalog.subscribe(this, listsChanged);
    pbx.appointmentTemplates.subscribe(this, listsChanged);
    pbx.appointmentBlocks.subscribe(this, listsChanged);
    evaluate();
}

AppointmentsWorkspace::~AppointmentsWorkspace()
{
    // The sheet and the dialog belong to the window; they go with the screen that opened them.
    if (m_editor)
        m_editor->dismiss();
    // This does not count as an answer to the question: the dialog's handler ignores a dialog that
    // closeRemovalDialog() has already let go of.
    closeRemovalDialog();
    if (m_editing)
        m_phone.setUnsavedWork(this, false);
}

// Worked out from the rights of the moment at each call and not stored, so manageLost() already
// sees the reduced set.
QList<AgendaTab> AppointmentsWorkspace::visibleTabs() const
{
    return AgendaTab::visible(m_pbx.appointmentsBookAllowed(), m_pbx.appointmentsManageAllowed());
}

QMessageBox *AppointmentsWorkspace::removalDialog() const
{
    return m_removalDialog;
}

AppointmentEditor *AppointmentsWorkspace::editor() const
{
    return m_editor;
}

bool AppointmentsWorkspace::isLocked() const
{
    return !m_pbx.appointmentsAllowed();
}

// ---- Frame ----

void AppointmentsWorkspace::buildFrame()
{
    m_stack = new QStackedLayout(this);
    m_locked = new UnavailablePanel(QStringLiteral("lock"), QStringLiteral("Agendas no disponibles"),
        QStringLiteral("Esta cuenta necesita el módulo Citas y el permiso de consulta."), this);
    // The order of insertion matters: the locked panel is index 0 and the content index 1, and
    // evaluate() switches between them by these numbers.
    m_stack->addWidget(m_locked);

    auto *content = new QWidget(this);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(28, 22, 28, 24);
    column->setSpacing(18);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new ThemedLabel(QStringLiteral("Consulta los cupos por especialidad, médico y sede."), 13,
                          QFont::Normal, PBXTheme::muted, content),
        0, Qt::AlignVCenter);
    header->addStretch(1);
    m_progress = new Spinner(PBXTheme::muted, 14, content);
    header->addWidget(m_progress, 0, Qt::AlignVCenter);
    m_refreshButton = new QPushButton(QStringLiteral("Actualizar"), content);
    m_refreshButton->setFlat(true);
    m_refreshButton->setFont(PBXTheme::font(13, QFont::Medium));
    m_refreshButton->setCursor(Qt::PointingHandCursor);
    connect(m_refreshButton, &QPushButton::clicked, this, [this] { reloadPage(); });
    // The palette holds a resolved colour, not a theme colour, so it is set once now and again at
    // each change of appearance. The button is the context of that connection, which ends with it.
    const auto mute = [this] {
        QPalette palette = m_refreshButton->palette();
        palette.setColor(QPalette::ButtonText, PBXTheme::muted.resolve());
        m_refreshButton->setPalette(palette);
    };
    mute();
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, m_refreshButton, mute);
    header->addWidget(m_refreshButton, 0, Qt::AlignVCenter);
    column->addLayout(header);

    m_demo = new QWidget(content);
    auto *demo = new QHBoxLayout(m_demo);
    demo->setContentsMargins(0, 0, 0, 0);
    demo->setSpacing(6);
    demo->addWidget(new GlyphView(QStringLiteral("info.circle"), 11, QFont::Normal, systemOrange, m_demo));
    demo->addWidget(
        new ThemedLabel(QStringLiteral("Empresa de demostración"), 11, QFont::Normal, systemOrange, m_demo));
    demo->addStretch(1);
    column->addWidget(m_demo);

    m_tabs = new WebTabs(content);
    // The tabs carry the integer value of an AgendaTab as their identifier; evaluate() puts it in
    // and this turns it back.
    connect(m_tabs, &WebTabs::selectionWritten, this,
        [this](const QVariant &value) { setTab(AgendaTab(AgendaTab::Value(value.toInt()))); });
    column->addWidget(m_tabs);

    const auto errorLabel = [content] {
        auto *label = new ThemedLabel(QString(), 12, QFont::Normal, systemRed, content);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    m_loadError = errorLabel();
    column->addWidget(m_loadError);
    m_removalError = errorLabel();
    // One line of text is the least height, even with no text. Together with the size retained
    // while hidden, this is what holds the line free on the blocks tab.
    m_removalError->setMinimumHeight(m_removalError->fontMetrics().height());
    column->addWidget(m_removalError);

    m_scroll = new QScrollArea(content);

    scrollByItsControls(m_scroll);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent because setWidget() below hands it to the scroll area, which then owns
    // it.
    auto *holder = new QWidget;
    holder->setAutoFillBackground(false);
    m_holder = new QVBoxLayout(holder);
    m_holder->setContentsMargins(0, 0, 0, 0);
    m_holder->setSpacing(18);
    // The stretch stays last: rebuildContent() inserts at index 0, so content shorter than the
    // view rests at the top and the stretch takes the remainder.
    m_holder->addStretch(1);
    m_scroll->setWidget(holder);
    m_scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    m_stack->addWidget(content);
}

// Spontaneous events come from the window system, for example when a minimised window is restored;
// the dialogs were not hidden for those, so they are not reopened. evaluate() runs in both cases,
// and after a real absence it finds m_loadedScope reset and loads.
void AppointmentsWorkspace::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Back on the page: the sheet and the question it had open come back as they were left.
    if (!event->spontaneous()) {
        if (m_editor && m_editor->isHidden())
            m_editor->open();
        if (m_removalDialog && m_removalDialog->isHidden())
            m_removalDialog->open();
    }
    evaluate();
}

void AppointmentsWorkspace::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The window went to another page (a sidebar click, an answered call, a call's form): the sheet and the
    // question belong to this page and wait, hidden, with what was typed in them, instead of covering the
    // other page.
    if (event->spontaneous())
        return;
    // Coming back loads the back office again, as a first visit does; nothing loads while away.
    m_loadedScope.reset();
    // hide() does not finish the dialog, nor does it trigger WA_DeleteOnClose. m_editing and the
    // unsaved-work mark therefore stay in force while the page is away, and showEvent() can open
    // the same sheet again.
    if (m_editor)
        m_editor->hide();
    if (m_removalDialog)
        m_removalDialog->hide();
}

void AppointmentsWorkspace::redrawNow()
{
    evaluate();
}

// ---- State ----

void AppointmentsWorkspace::setTab(AgendaTab tab)
{
    // Choosing the current tab again ends here, so a board is not made anew and does not lose its
    // filters.
    if (m_tab == tab)
        return;
    m_tab = tab;
    m_contentDirty = true;
    m_refresh.request();
}

// Starts the load and returns without waiting for it. Results and errors are read later from the
// client by evaluate(), not from this call.
void AppointmentsWorkspace::refresh()
{
    detach(m_pbx.loadAppointments(m_query));
}

// The cast gives null for the managing lists, which have nothing of their own to load: they are
// redrawn when the client publishes new data.
void AppointmentsWorkspace::reloadPage()
{
    refresh();
    // A board loads on its own; after a failure only this brings it back without touching its filters.
    if (auto *board = dynamic_cast<ReloadableBoard *>(m_content.data()))
        board->reload();
}

// The previous sheet is closed before the unsaved-work mark is set. In the other order, the old
// sheet's finished handler could take off the mark that belongs to the new one.
void AppointmentsWorkspace::openEditor(const AgendaEdit &edit)
{
    closeEditor();
    m_phone.setUnsavedWork(this, true);
    m_editing = edit;
    // The sheet is a child of the window, not of this page, so its callbacks go through a guarded
    // pointer and do nothing once the page is gone.
    const QPointer<AppointmentsWorkspace> self(this);
    auto *editor = new AppointmentEditor(
        edit, m_pbx, m_pbx.sessionScope(),
        [self] {
            if (self)
                self->refresh();
        },
        window());
    editor->setAttribute(Qt::WA_DeleteOnClose);
    // A save refused because the record changed meanwhile: the lists are loaded again, so that reopening the
    // item shows the platform's current version.
    editor->setServerChanged([self] {
        if (self)
            self->refresh();
    });
    m_editor = editor;
    connect(editor, &QDialog::finished, this, [this, editor] {
        // Only the sheet on screen closes the editing state; an older one going away changes nothing.
        if (m_editor != editor && m_editor)
            return;
        // Also reached with m_editor already null, as closeEditor() leaves it, so a sheet
        // dismissed by the page takes off the unsaved-work mark too. With a newer sheet in
        // m_editor, the check above returns first.
        m_editor = nullptr;
        m_editing.reset();
        m_phone.setUnsavedWork(this, false);
    });
    editor->open();
}

// Takes the sheet away without asking, whatever was typed in it. The pointer is cleared before
// dismiss(), so code run by the closing no longer finds this sheet as the current one.
void AppointmentsWorkspace::closeEditor()
{
    m_editing.reset();
    if (m_editor) {
        AppointmentEditor *editor = m_editor;
        m_editor = nullptr;
        editor->dismiss();
    }
}

// The block is kept as a copy in m_removing, so the answer applies to the block that was asked
// about even if the lists are rebuilt while the question is open. An older question is closed
// first and cannot clear the new m_removing, since its handler no longer matches m_removalDialog.
void AppointmentsWorkspace::askRemoval(const AppointmentBlock &block)
{
    closeRemovalDialog();
    m_removing = block;
    auto *dialog = new QMessageBox(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setIcon(QMessageBox::Warning);
    dialog->setWindowTitle(QStringLiteral("Tarnel"));
    dialog->setText(QStringLiteral("¿Retirar este bloqueo de agenda?"));
    dialog->setInformativeText(QStringLiteral("Se liberarán los horarios afectados que no tengan otro bloqueo."));
    QPushButton *back = dialog->addButton(QStringLiteral("Volver"), QMessageBox::RejectRole);
    QPushButton *remove = dialog->addButton(QStringLiteral("Retirar bloqueo"), QMessageBox::DestructiveRole);
    // "Volver" is both the default and the escape button, so neither Enter on opening nor Esc
    // removes anything.
    dialog->setDefaultButton(back);
    dialog->setEscapeButton(back);
    connect(dialog, &QDialog::finished, this, [this, dialog, remove] {
        if (m_removalDialog != dialog)
            return;
        // Cleared before confirmRemoval(), which calls closeRemovalDialog(): that call then finds
        // no dialog and does not close this one a second time from inside its own finished signal.
        m_removalDialog = nullptr;
        // Any other way out of the dialog is "Volver".
        if (dialog->clickedButton() == remove)
            confirmRemoval();
        else
            m_removing.reset();
    });
    m_removalDialog = dialog;
    dialog->open();
}

// Has the effect of "Volver" without going through the dialog's handler, which ignores a dialog
// closed this way.
void AppointmentsWorkspace::cancelRemoval()
{
    m_removing.reset();
    closeRemovalDialog();
}

// The pointer is cleared before close(), which makes the finished handler return at once; closing
// from code can neither confirm nor cancel. m_removing is left as it is, so callers that give up
// the removal reset it themselves.
void AppointmentsWorkspace::closeRemovalDialog()
{
    if (m_removalDialog) {
        QMessageBox *dialog = m_removalDialog;
        m_removalDialog = nullptr;
        dialog->close();
    }
}

// Does nothing without a pending block. The block is copied out and m_removing emptied before the
// request starts, so a second call cannot send the same removal again.
void AppointmentsWorkspace::confirmRemoval()
{
    if (!m_removing)
        return;
    const AppointmentBlock block = *m_removing;
    // The scope at the moment of confirming goes with the request, and remove() compares it with
    // the scope in force when the answer arrives.
    const QString scope = m_pbx.sessionScope();
    m_removing.reset();
    closeRemovalDialog();
    m_removingBusy = true;
    // The earlier failure is no longer the current state of the list once another removal runs.
    m_mutationError.clear();
    m_refresh.request();
    // Locks the "Retirar" buttons and "Actualizar" directly, on the widgets already shown, so that
    // a second removal cannot be started from the list while this one runs.
    updateRemovalButtons();
    detach(remove(block.id, scope));
}

// The parameters are taken by value because the coroutine outlives its caller's variables:
// references would dangle after the first suspension.
QCoro::Task<> AppointmentsWorkspace::remove(QString id, QString scope)
{
    const KeyGuard alive(this);
    const QPointer<PBXClient> client(&m_pbx);
    // The exception is carried out of the handler so that success and failure share the checks
    // below before a member is touched.
    std::exception_ptr failure;
    try {
        co_await m_pbx.removeAppointmentBlock(id, scope);
    } catch (...) {
        failure = std::current_exception();
    }
    // The page or the client may have been destroyed during the wait. Nothing that belongs to
    // either may be used before this check, including the m_pbx reference.
    if (!alive.ownerAlive() || !client)
        co_return;
    // Released before the scope is compared: even when the answer belongs to an earlier session,
    // the buttons must come back, or they would stay locked in the new one.
    m_removingBusy = false;
    // An answer for another session (or a reset one) is not this screen's any more.
    if (m_pbx.sessionScope() == scope && !isCancelled(failure)) {
        if (failure) {
            // A failure keeps the lists as they are and shows its message; a cancelled request
            // leaves no message. The reload is started after a success alone.
            m_mutationError = errorDescription(failure);
        } else {
            refresh();
            m_mutationError.clear();
        }
    }
    updateRemovalButtons();
    m_refresh.request();
}

// ---- Change handlers and drawing ----

void AppointmentsWorkspace::sessionChanged()
{
    // Drops what belonged to the earlier session: query, sheet, pending removal, tab and message.
    // It starts no load itself; the same evaluate() pass does, once the new scope differs from
    // m_loadedScope. m_removingBusy is not touched, because remove() resets it when its request
    // ends.
    m_query = AppointmentQuery();
    closeEditor();
    m_removing.reset();
    closeRemovalDialog();
    m_tab = AgendaTab::agenda;
    m_mutationError.clear();
    m_phone.setUnsavedWork(this, false);
    m_contentDirty = true;
}

void AppointmentsWorkspace::manageLost()
{
    // Losing the right matters here if it takes away the tab on screen. On a tab that stays
    // visible nothing is closed or rebuilt, so a board in use keeps its state.
    if (visibleTabs().contains(m_tab))
        return;
    m_tab = AgendaTab::agenda;
    closeEditor();
    m_removing.reset();
    closeRemovalDialog();
    m_phone.setUnsavedWork(this, false);
    m_contentDirty = true;
}

// May run any number of times: without a change it just sets the same values again. The order
// counts: session first, then the right, then access, because the first two can move m_tab, and
// the tabs and content below are drawn from it.
void AppointmentsWorkspace::evaluate()
{
    const QString scope = m_pbx.sessionScope();
    if (scope != m_scope) {
        m_scope = scope;
        sessionChanged();
    }
    const bool manage = m_pbx.appointmentsManageAllowed();
    if (manage != m_manage) {
        m_manage = manage;
        if (!manage)
            manageLost();
        // Read after manageLost(), which may have moved the page to the agenda; a managing list
        // still chosen is made again under the changed right.
        if (m_tab.isManaging())
            m_contentDirty = true;
    }

    const bool allowed = m_pbx.appointmentsAllowed();
    m_stack->setCurrentIndex(allowed ? 1 : 0);
    if (!allowed) {
        // Forgetting the loaded scope makes the page load again when access returns, even in the
        // same session. The widgets below the locked panel are left as they were until then.
        m_loadedScope.reset();
        return;
    }
    // The load task: once per session scope and visit while the content is on screen.
    if (isVisible() && m_loadedScope != scope) {
        // Stored before refresh(), so that passes caused by the load itself do not start another.
        // For example, with scope "A" the first visible pass loads and later ones do not; a change
        // to "B" loads once more, and so does coming back after hideEvent() has reset the value.
        m_loadedScope = scope;
        refresh();
    }

    const bool busy = m_pbx.appointmentsBusy();
    m_progress->setVisible(busy);
    m_refreshButton->setEnabled(!busy && !m_removingBusy);
    m_demo->setVisible(m_pbx.isDemo());

    QList<WebTabs::Item> items;
    for (const AgendaTab tab : visibleTabs())
        items.append({int(tab.value()), tab.rawValue(), std::nullopt});
    // The items go in before the selection, so that the selected tab is looked up in the current
    // set after a change of rights.
    m_tabs->setItems(items);
    m_tabs->setSelection(int(m_tab.value()));

    m_loadError->setText(m_pbx.appointmentError());
    m_loadError->setVisible(!m_pbx.appointmentError->isEmpty());
    m_removalError->setText(m_mutationError);
    // On the blocks' list its line is kept even while empty: a failed removal moves none of the "Retirar" buttons
    // under the pointer. The other tabs give it no room.
    QSizePolicy keepsLine = m_removalError->sizePolicy();
    keepsLine.setRetainSizeWhenHidden(m_tab == AgendaTab::blocks);
    m_removalError->setSizePolicy(keepsLine);
    m_removalError->setVisible(!m_mutationError.isEmpty());

    // Rebuilds when the content is marked, when there is none yet, or when it was made for another
    // tab. A pass that finds none of these leaves the widget alone, which is how a board keeps its
    // filters through the client's many changes.
    if (m_contentDirty || !m_content || m_contentTab != m_tab)
        rebuildContent();
    updateRemovalButtons();
}

// Gives the texts of the two error labels, the load error first and the removal error second,
// leaving out empty ones; the list is empty when neither is set.
QStringList AppointmentsWorkspace::errorLines() const
{
    QStringList lines;
    if (!m_pbx.appointmentError->isEmpty())
        lines << m_pbx.appointmentError();
    if (!m_mutationError.isEmpty())
        lines << m_mutationError;
    return lines;
}

bool AppointmentsWorkspace::showsDemoNotice() const
{
    // isHidden() reads the widget's own flag, whereas isVisible() would also be false whenever the
    // page around it is off screen.
    return !m_demo->isHidden();
}

bool AppointmentsWorkspace::showsProgress() const
{
    return !m_progress->isHidden();
}

// The pointers are guarded because the buttons are deleted with their list. The condition for
// "Actualizar" is the same as in evaluate() and must stay so, or the button would change with
// whichever ran last.
void AppointmentsWorkspace::updateRemovalButtons()
{
    for (const QPointer<QPushButton> &button : std::as_const(m_removalButtons)) {
        if (button)
            button->setEnabled(!m_removingBusy);
    }
    m_refreshButton->setEnabled(!m_pbx.appointmentsBusy() && !m_removingBusy);
}

// The old content is deleted at once, not later, so it has left the layout before the new one goes
// in. For that reason this must not run from a signal of a widget inside the content. The list of
// "Retirar" buttons is emptied first and filled again by blocksList().
void AppointmentsWorkspace::rebuildContent()
{
    m_contentDirty = false;
    m_contentTab = m_tab;
    m_removalButtons.clear();
    if (m_content)
        delete m_content.data();
    switch (m_tab.value()) {
    case AgendaTab::doctors:
        m_content = doctorsList();
        break;
    case AgendaTab::schedules:
        m_content = schedulesList();
        break;
    case AgendaTab::blocks:
        m_content = blocksList();
        break;
    case AgendaTab::catalog:
        m_content = catalogsList();
        break;
    default:
        m_content = board(m_tab);
        break;
    }
    m_holder->insertWidget(0, m_content);
}

// ---- Tab contents ----

QWidget *AppointmentsWorkspace::board(AgendaTab tab)
{
    // Each board is made anew for every session scope and whenever its tab is chosen again.
    QWidget *board = nullptr;
    switch (tab.value()) {
    case AgendaTab::agenda:
        board = new AgendaBoard(m_pbx);
        break;
    case AgendaTab::bookings:
        board = new BookingsBoard(m_pbx);
        break;
    case AgendaTab::patients:
        board = new PatientsBoard(m_pbx);
        break;
    case AgendaTab::priority:
        board = new PriorityBoard(m_pbx);
        break;
    default:
        // The managing tabs show their lists, never a board.
        board = new QWidget;
        break;
    }
    // m_scope is already the scope of this pass, since evaluate() stores it before it rebuilds.
    board->setProperty("sessionScope", m_scope);
    return board;
}

QWidget *AppointmentsWorkspace::row(
    const QString &title, const QString &subtitle, const AgendaEdit &edit, qsizetype keptEnd)
{
    auto *card = new RowCard;
    auto *line = new QHBoxLayout(card);
    line->setContentsMargins(14, 12, 14, 12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    ThemedLabel *titleLabel = rowTitle(title, card);
    // The number of characters at the end of the title that shortening has to leave in place; the
    // rest of the name gives way first.
    titleLabel->setKeptEnd(keptEnd);
    texts->addWidget(titleLabel);
    auto *subtitleLabel = caption(subtitle, card);
    subtitleLabel->setObjectName(QStringLiteral("rowSubtitle"));
    texts->addWidget(subtitleLabel);
    line->addLayout(texts, 1);
    auto *button = new QPushButton(QStringLiteral("Editar"), card);
    // The lambda holds its own copy of the item, so the button does not depend on the catalogue
    // entry from which the row was made.
    connect(button, &QPushButton::clicked, this, [this, edit] { openEditor(edit); });
    line->addWidget(button, 0, Qt::AlignVCenter);
    return card;
}

QWidget *AppointmentsWorkspace::empty(const QString &title, const QString &text)
{
    auto *block = new WebEmpty(title, text, QStringLiteral("calendar"));
    block->setObjectName(QStringLiteral("emptyList"));
    return block;
}

QPushButton *AppointmentsWorkspace::newButton(const QString &title, const AgendaEdit &edit, bool enabled)
{
    auto *button = new QPushButton(plusIcon(), title);
    // The icon's colour is fixed when it is painted, so a new one is made for each appearance.
    // With the button as context, the connection goes when the list is rebuilt.
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, button, [button] { button->setIcon(plusIcon()); });
    button->setObjectName(QStringLiteral("newItem"));
    button->setEnabled(enabled);
    connect(button, &QPushButton::clicked, this, [this, edit] { openEditor(edit); });
    return button;
}

namespace {

QVBoxLayout *listColumn(QWidget *list)
{
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    return column;
}

} // namespace

QWidget *AppointmentsWorkspace::doctorsList()
{
    const AppointmentCatalog &catalog = m_pbx.appointmentCatalog();
    auto *list = new QWidget;
    auto *column = listColumn(list);
    // A default-made record stands for a new item, while the rows below pass the existing one;
    // both go through openEditor(), which treats them alike.
    column->addWidget(newButton(QStringLiteral("Nuevo profesional"), {AppointmentDoctor()}), 0, Qt::AlignLeft);
    if (catalog.doctors.isEmpty())
        column->addWidget(empty(QStringLiteral("Sin profesionales"),
            QStringLiteral("Agrega un profesional y sus especialidades para configurar sus horarios.")));
    for (const AppointmentDoctor &doctor : catalog.doctors)
        column->addWidget(row(doctor.name, agendatext::doctorSubtitle(doctor), {doctor}));
    return list;
}

QWidget *AppointmentsWorkspace::schedulesList()
{
    const AppointmentCatalog &catalog = m_pbx.appointmentCatalog();
    auto *list = new QWidget;
    auto *column = listColumn(list);
    // A schedule needs one of each, so a single missing kind disables the button: with two
    // doctors, one specialty and no site, nothing can be created yet.
    const bool complete = !catalog.doctors.isEmpty() && !catalog.specialties.isEmpty() && !catalog.sites.isEmpty();
    column->addWidget(newButton(QStringLiteral("Nuevo horario"), {AppointmentTemplate()}, complete), 0, Qt::AlignLeft);
    column->addWidget(caption(
        QStringLiteral("Los horarios generan disponibilidad según el profesional, la sede y la especialidad."), list));
    if (m_pbx.appointmentTemplates->isEmpty())
        column->addWidget(empty(QStringLiteral("Sin horarios configurados"),
            QStringLiteral("Crea un horario después de registrar profesionales, especialidades y sedes.")));
    for (const AppointmentTemplate &schedule : m_pbx.appointmentTemplates()) {
        // The schedules of one doctor differ by their day: a long name gives way before it.
        const QString title = agendatext::scheduleTitle(catalog, schedule);
        // The title's length minus the doctor's name is what must survive shortening. With a title
        // of 26 characters and a name of 20, the last 6 are kept.
        column->addWidget(row(title, agendatext::scheduleSubtitle(schedule), {schedule},
            title.size() - agendatext::doctorName(catalog, schedule.doctorId).size()));
    }
    return list;
}

// The cards are built here and not by row(), because a block offers "Retirar" in place of "Editar"
// and has a period and a reason of its own.
QWidget *AppointmentsWorkspace::blocksList()
{
    const AppointmentCatalog &catalog = m_pbx.appointmentCatalog();
    auto *list = new QWidget;
    auto *column = listColumn(list);
    column->addWidget(
        newButton(QStringLiteral("Bloquear agenda"), {NewBlock()}, !catalog.doctors.isEmpty()), 0, Qt::AlignLeft);
    if (m_pbx.appointmentBlocks->isEmpty())
        column->addWidget(empty(QStringLiteral("Sin bloqueos"),
            QStringLiteral("Aquí aparecen las ausencias y otros intervalos bloqueados.")));
    for (const AppointmentBlock &block : m_pbx.appointmentBlocks()) {
        auto *card = new RowCard;
        auto *line = new QHBoxLayout(card);
        line->setContentsMargins(14, 12, 14, 12);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(rowTitle(agendatext::doctorName(catalog, block.doctorId), card));
        auto *period = new ThemedLabel(agendatext::blockPeriod(block), 11, QFont::Normal, PBXTheme::ink, card);
        period->setObjectName(QStringLiteral("rowPeriod"));
        period->setElideMode(Qt::ElideRight);
        texts->addWidget(period);
        auto *reason = new ThemedLabel(block.reason, 13, QFont::Normal, PBXTheme::ink, card);
        reason->setObjectName(QStringLiteral("rowReason"));
        // The reason is free text; without this, one that looks like markup could be drawn as rich
        // text instead of as written.
        reason->setTextFormat(Qt::PlainText);
        reason->setMaximumLines(kAllLines);
        texts->addWidget(reason);
        auto *affected = caption(agendatext::blockAffected(block), card);
        affected->setObjectName(QStringLiteral("rowSubtitle"));
        texts->addWidget(affected);
        line->addLayout(texts, 1);
        auto *remove = new QPushButton(QStringLiteral("Retirar"), card);
        remove->setObjectName(QStringLiteral("removeBlock"));
        // A publication can rebuild this list while a removal is running, so a new button starts
        // in the current state and not simply enabled.
        remove->setEnabled(!m_removingBusy);
        connect(remove, &QPushButton::clicked, this, [this, block] { askRemoval(block); });
        line->addWidget(remove, 0, Qt::AlignTop);
        // Registered so that updateRemovalButtons() can lock and release it without rebuilding the
        // list.
        m_removalButtons.append(remove);
        column->addWidget(card);
    }
    return list;
}

QWidget *AppointmentsWorkspace::catalogsList()
{
    const AppointmentCatalog &catalog = m_pbx.appointmentCatalog();
    auto *list = new QWidget;
    auto *column = listColumn(list);
    // The buttons arrive without a parent; adding the finished line to the column gives them to
    // the list, which then owns them.
    const auto header = [&](const QString &title, QPushButton *button) {
        auto *line = new QHBoxLayout;
        line->addWidget(headline(title, list));
        line->addStretch(1);
        line->addWidget(button);
        column->addLayout(line);
    };
    // The headings and their buttons are shown even when the catalogue is empty, so the first
    // specialty or site can be created from here without an empty-list panel.
    header(QStringLiteral("Especialidades"), newButton(QStringLiteral("Nueva especialidad"), {AppointmentSpecialty()}));
    for (const AppointmentSpecialty &specialty : catalog.specialties)
        column->addWidget(row(specialty.name, agendatext::specialtySubtitle(specialty), {specialty}));
    column->addSpacing(8);
    column->addWidget(new Hairline(Qt::Horizontal, 1.0, list));
    column->addSpacing(8);
    header(QStringLiteral("Sedes"), newButton(QStringLiteral("Nueva sede"), {AppointmentSite()}));
    for (const AppointmentSite &site : catalog.sites)
        column->addWidget(row(site.name, agendatext::siteSubtitle(site), {site}));
    return list;
}

} // namespace tarnel
