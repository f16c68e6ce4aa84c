#include "window/workspace.h"

#include "account/accountview.h"
#include "account/pbxconnectionview.h"
#include "app/announcementbanner.h"
#include "app/callstrip.h"
#include "app/effects.h"
#include "app/keyboard.h"
#include "app/pbxtheme.h"
#include "app/sidebar.h"
#include "app/topbar.h"
#include "app/transitions.h"
#include "app/windowstate.h"
#include "appointments/appointmentsworkspace.h"
#include "common/detach.h"
#include "phone/phonemodel.h"
#include "platform/pbxclient.h"
#include "softphone/recentview.h"
#include "supervisor/supervisorworkspace.h"
#include "window/phonepage.h"
#include "workspace/agentworkspace.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace tarnel {

Workspace::Workspace(PhoneModel &phone, PBXClient &pbx, WindowState &window, QWidget *parent)
    : QWidget(parent)
    , m_phone(phone)
    , m_pbx(pbx)
    , m_window(window)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; })
    , m_backdrop(new GlassBackdrop(this))
    , m_sidebar(new Sidebar(phone, window, this))
    , m_banner(new AnnouncementBanner(pbx, this))
    , m_topBar(new TopBar(phone, window, this))
    , m_strip(new RevealBox(
          Qt::Vertical, [this] { return new CallStrip(m_phone); }, windowSpring, this))
    , m_notice(new RevealBox(
          Qt::Vertical, [this] { return new NoticeLine(m_phone); }, windowSpring, this))
    , m_pages(new PageHost(18, windowSpring, this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *main = new QVBoxLayout;
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addWidget(m_banner);
    main->addWidget(m_topBar);
    main->addWidget(m_strip);
    main->addWidget(m_notice);
    main->addWidget(m_pages, 1);
    row->addLayout(main, 1);
    row->insertWidget(0, m_sidebar);
    // The sidebar column lies above the main column (its collapse control overlaps the border).
    m_backdrop->lower();
    m_sidebar->raise();
    // Keys given to the workspace go to its page, not to the sidebar that reads first.
    setFocusHome(this, m_pages);

    m_section = phone.section.get();
    m_sessionScope = pbx.sessionScope();
    m_supervisionKey = pbx.supervisionKey();

    phone.section.subscribe(this, [this] { scheduleEvaluation(); });
    phone.callState.subscribe(this, [this] { scheduleEvaluation(); });
    phone.message.subscribe(this, [this] { scheduleEvaluation(); });
    connect(pbx.anyChange(), &ChangeNotifier::changed, this, &Workspace::scheduleEvaluation);
    evaluate(false);
}

Workspace::~Workspace()
{
    retire();
}

void Workspace::retire()
{
    if (m_retired)
        return;
    m_retired = true;
    m_pbx.stopOperations();
}

QWidget *Workspace::page() const
{
    return m_pages->page();
}

void Workspace::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_onScreen || m_retired)
        return;
    m_onScreen = true;
    runOperations();
}

void Workspace::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_backdrop->setGeometry(rect());
}

void Workspace::runOperations()
{
    // A new run stops the previous stream and ends its loop; without the permission it returns at once.
    detach(m_pbx.runOperations());
}

void Workspace::scheduleEvaluation()
{
    // A burst of writes (a sign-in sets the user, the origin and the company one after the other) is judged
    // once, when it is over.
    m_evaluation.request();
}

void Workspace::evaluate(bool animated)
{
    if (m_retired)
        return;
    if (m_evaluating) {
        scheduleEvaluation();
        return;
    }
    m_evaluating = true;

    // The watchers act on changes only; a guard that moves the section is followed by another round, in
    // which the section watcher sees the move.
    bool supervisionChanged = false;
    for (int round = 0; round < 4; ++round) {
        const QString section = m_phone.section.get();
        const WorkspaceAccess access = WorkspaceAccess::of(m_pbx);
        if (section != m_section) {
            m_section = section;
            if (section == u"recent")
                m_window.recentsSeenAt.set(m_clock());
        }
        if (access.supervisionKey != m_supervisionKey) {
            m_supervisionKey = access.supervisionKey;
            supervisionChanged = true;
            if (m_onScreen)
                runOperations();
            if (const std::optional<QString> fallback = supervisionFallback(section, access)) {
                m_phone.section.set(*fallback);
                continue;
            }
        }
        if (access.sessionScope != m_sessionScope) {
            m_sessionScope = access.sessionScope;
            // The current attention's form belonged to the old session.
            m_phone.pbxCallID.set(QString());
            m_phone.entry.set(std::nullopt);
            m_phone.formDirty.set(false);
            if (const std::optional<QString> fallback = sessionFallback(section, access)) {
                m_phone.section.set(*fallback);
                continue;
            }
        }
        break;
    }

    const QString section = m_phone.section.get();
    const WorkspaceAccess access = WorkspaceAccess::of(m_pbx);
    const PageRoute route = routeSection(section, access);
    if (!m_routed || section != m_pageSection || !(route == m_route)) {
        m_routed = true;
        m_pageSection = section;
        m_route = route;
        m_pages->setPage(pageFor(section, route), animated, PageHost::Leaving::keep);
        // A control of the page that goes leaves the keys in the page, never to the sidebar's first stop.
        if (QWidget *page = m_pages->page())
            holdKeys(page);
    }
    dropStalePages(access, supervisionChanged);
    m_strip->setRevealed(showsCallStrip(m_phone.inCall(), section), animated);
    m_notice->setRevealed(!m_phone.message->isEmpty(), animated);
    m_evaluating = false;
}

QWidget *Workspace::pageFor(const QString &section, const PageRoute &route)
{
    for (const KeptPage &kept : std::as_const(m_kept)) {
        if (kept.page && kept.route == route)
            return kept.page;
    }
    QWidget *page = makePage(route);
    // The softphone page also stands in for other sections (an unlisted one, "attentions" without
    // appointments); it is kept under its own, which always leads to it.
    m_kept.append(KeptPage{route.kind == PageRoute::phone ? QStringLiteral("phone") : section, route, page});
    return page;
}

void Workspace::dropStalePages(const WorkspaceAccess &access, bool supervisionChanged)
{
    QWidget *current = m_pages->page();
    QList<QPointer<QWidget>> stale;
    for (qsizetype i = m_kept.size() - 1; i >= 0; --i) {
        const KeptPage &kept = m_kept.at(i);
        if (kept.page && kept.page == current)
            continue;
        if (kept.page && routeSection(kept.section, access) == kept.route
            && !(supervisionChanged && kept.route.kind == PageRoute::supervisor))
            continue;
        stale.append(kept.page);
        m_kept.removeAt(i);
    }
    // Deleted once the list is settled: a page's end may write to the models.
    for (const QPointer<QWidget> &page : std::as_const(stale))
        delete page.data();
}

QWidget *Workspace::makePage(const PageRoute &route)
{
    switch (route.kind) {
    case PageRoute::recent:
        return new RecentView(m_phone);
    case PageRoute::connection:
        return new PBXConnectionView(m_phone, m_pbx);
    case PageRoute::account:
        return new AccountView(m_phone, m_pbx);
    case PageRoute::supervisor:
        return new SupervisorWorkspace(m_pbx, route.supervisorPage.value_or(SupervisorPage::summary));
    case PageRoute::agentWorkspace:
        return new AgentWorkspace(m_phone, m_pbx, route.agentPage.value_or(AgentWorkspacePage::callbacks));
    case PageRoute::appointments:
        return new AppointmentsWorkspace(m_phone, m_pbx);
    case PageRoute::phone:
        break;
    }
    return new PhonePage(m_phone, m_pbx);
}

} // namespace tarnel
