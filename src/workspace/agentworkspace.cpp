/*
 * Builds the frame around one work page (header, error line, scrolling content) and decides when
 * that page's list is loaded. Showing the widget or a change in the client leads to restartLoad(),
 * which starts a load only if the session and page key differs from the last one loaded. The
 * client publishes the busy flag and the error, and render() copies them into the header and the
 * error line. The view state lives here, so pages given a reference to this object read and write
 * the same copy.
 */
#include "workspace/agentworkspace.h"

#include "app/glyph.h"
#include "app/keyboard.h"
#include "app/pbxtheme.h"
#include "app/plaintext.h"
#include "app/spinner.h"
#include "common/coalescedrefresh.h"
#include "common/detach.h"
#include "phone/phonemodel.h"
#include "platform/pbxclient.h"
#include "workspace/attentionspage.h"
#include "workspace/callbacksboard.h"
#include "workspace/contactspage.h"
#include "workspace/historyboard.h"
#include "workspace/workspacewidgets.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarnel {

using namespace workspace;

AgentWorkspace::AgentWorkspace(PhoneModel &phone, PBXClient &pbx, AgentWorkspacePage page, QWidget *parent)
    : QWidget(parent)
    , m_phone(phone)
    , m_pbx(pbx)
    , m_page(page)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 0);
    column->setSpacing(14);

    // The history page gets no header, so m_spinner and m_refresh stay null there and each later
    // use has to check them. The error row below is made for every page and needs no check.
    if (page != AgentWorkspacePage::history) {
        auto *header = new QHBoxLayout;
        header->setSpacing(16);
        header->addStretch(1);
        m_spinner = new Spinner(PBXTheme::muted, 16, this);
        header->addWidget(m_spinner, 0, Qt::AlignVCenter);
        auto *button = filledButton(
            QStringLiteral("Actualizar"), PBXTheme::muted, PBXTheme::soft, 15, 30, 13, QFont::Medium, this);
        button->setIcon(glyphIcon(QStringLiteral("arrow.clockwise"), PBXTheme::muted, 13));
        connect(button, &QPushButton::clicked, this, [this] { detach(refresh()); });
        m_refresh = button;
        header->addWidget(button, 0, Qt::AlignTop);
        column->addLayout(header);
    }

    m_errorRow = new QWidget(this);
    auto *errorLine = new QHBoxLayout(m_errorRow);
    errorLine->setContentsMargins(0, 0, 0, 0);
    errorLine->setSpacing(6);
    auto *mark = new GlyphView(
        QStringLiteral("exclamationmark.triangle"), 12, QFont::Medium, ThemeColor::fixed(0xFF3B30), m_errorRow);
    errorLine->addWidget(mark, 0, Qt::AlignTop);
    m_error = plainTextLabel(QString(), m_errorRow);
    m_error->setFont(PBXTheme::font(12));
    m_error->setStyleSheet(QStringLiteral("color:#FF3B30;"));
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorLine->addWidget(m_error, 1);
    column->addWidget(m_errorRow);

    auto *scroll = new QScrollArea(this);

    scrollByItsControls(scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;}"));
    auto *holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto *inner = new QVBoxLayout(holder);
    inner->setContentsMargins(0, 0, 0, 24);
    inner->setSpacing(16);
    // The pages given *this may call state() in their own constructors, while this one is still
    // running: m_state is a member and is already built by then.
    switch (page.value()) {
    case AgentWorkspacePage::attentions:
        m_content = new AttentionsPage(pbx, *this, holder);
        break;
    case AgentWorkspacePage::callbacks:
        m_content = new CallbacksBoard(phone, pbx, holder);
        break;
    case AgentWorkspacePage::history:
        m_content = new HistoryBoard(phone, pbx, holder);
        break;
    case AgentWorkspacePage::contacts:
        m_content = new ContactsPage(phone, pbx, *this, holder);
        break;
    case AgentWorkspacePage::appointments:
        break;
    }
    // The appointments page has no content widget, so only the stretch fills the holder.
    if (m_content)
        inner->addWidget(m_content);
    inner->addStretch(1);
    // The holder was made without a parent; setWidget() hands it, and the page inside it, to the
    // scroll area. Its layout has to be in place before this call.
    scroll->setWidget(holder);
    scroll->viewport()->setAutoFillBackground(false);
    holder->setStyleSheet(QStringLiteral("background:transparent;"));
    column->addWidget(scroll, 1);

    // A hidden page still updates its labels but starts no load; showEvent() does that later.
    // While the key is unchanged, restartLoad() returns at once, so frequent client changes do not
    // load the list again.
    m_refreshView = new CoalescedRefresh(this, [this] {
        render();
        if (isVisible())
            restartLoad();
    });
    connect(pbx.anyChange(), &ChangeNotifier::changed, this, [this] { m_refreshView->request(); });
    render();
}

AgentWorkspace::~AgentWorkspace()
{
    // The callback uses this object's members, so its holder is deleted while they still exist.
    delete m_refreshView;
}

QString AgentWorkspace::loadKey() const
{
    return m_pbx.sessionScope() + m_page.rawValue();
}

void AgentWorkspace::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    restartLoad();
}

// Moving to another section clears the key, so the next show loads again. Minimising the window is
// a spontaneous hide: the key stays and restoring the window loads nothing.
void AgentWorkspace::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The page stays alive while the user is elsewhere; coming back loads its list again (with the search
    // as it was left), as a first visit does.
    if (!event->spontaneous())
        m_loadedKey.reset();
}

void AgentWorkspace::restartLoad()
{
    // The load runs once per key and visit: when shown and again when the session scope changes.
    const QString key = loadKey();
    // An empty optional equals no string, not even an empty one, so the first show gets past this
    // check.
    if (m_loadedKey == key)
        return;
    // Stored before the load starts, so changes published while it runs do not start a second one.
    // A failed load keeps the key too: it is tried again by refresh(), by a new visit or when the
    // session scope changes.
    m_loadedKey = key;
    if (m_page == AgentWorkspacePage::history)
        return;
    detach(m_pbx.loadAgentWorkspace(m_page, m_state.search));
}

// Ignores m_loadedKey, so it loads even when the key has not changed.
QCoro::Task<> AgentWorkspace::refresh()
{
    // The client outlives the view and drops an answer of another session itself.
    co_await m_pbx.loadAgentWorkspace(m_page, m_state.search);
}

void AgentWorkspace::render()
{
    const bool busy = m_pbx.agentWorkspaceBusy.get();
    // The button is disabled during a load, so a click cannot start another on top of it.
    if (m_spinner)
        m_spinner->setVisible(busy);
    if (m_refresh)
        m_refresh->setEnabled(!busy);
    const QString error = m_pbx.agentWorkspaceError.get();
    m_error->setText(error);
    m_errorRow->setVisible(!error.isEmpty());
}

// isHidden() tells what render() set on the spinner itself, even while the window around it is not
// on screen; isVisible() would be false then.
bool AgentWorkspace::busyShown() const
{
    return m_spinner && !m_spinner->isHidden();
}

bool AgentWorkspace::errorShown() const
{
    return !m_errorRow->isHidden();
}

QString AgentWorkspace::errorText() const
{
    return m_error->text();
}

} // namespace tarnel
