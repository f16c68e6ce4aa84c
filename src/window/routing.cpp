/*
 * Turns a section name and a snapshot of permissions into decisions, without touching a widget or
 * changing state. WorkspaceAccess::of takes the snapshot from the client; the other functions work
 * only on their arguments, so equal inputs give equal answers. The workspace asks the fallback
 * functions whether a changed permission or session forces it off the section, then gives the
 * remaining section to routeSection and compares the route with those of its kept pages.
 */
#include "window/routing.h"

#include "platform/pbxclient.h"

namespace tarnel {

WorkspaceAccess WorkspaceAccess::of(const PBXClient &pbx)
{
    WorkspaceAccess access;
    access.signedIn = pbx.user.get().has_value();
    access.reports = pbx.reportsAllowed();
    access.operations = pbx.operationsAllowed();
    access.appointments = pbx.appointmentsAllowed();
    access.appointmentsBook = pbx.appointmentsBookAllowed();
    access.callbacks = pbx.callbacksAllowed();
    access.history = pbx.historyAllowed();
    access.contacts = pbx.contactsAllowed();
    access.forms = pbx.formsAllowed();
    access.module = pbx.workspaceModule();
    access.sessionScope = pbx.sessionScope();
    access.supervisionKey = pbx.supervisionKey();
    return access;
}

PageRoute routeSection(const QString &section, const WorkspaceAccess &access)
{
    PageRoute route;
    // The session scope is part of the identity, so a new session makes the old route unequal and
    // its kept page is dropped.
    const auto agent = [&](AgentWorkspacePage page) {
        route.kind = PageRoute::agentWorkspace;
        route.agentPage = page;
        route.identity = section + access.sessionScope;
        return route;
    };
    if (section == u"recent") {
        route.kind = PageRoute::recent;
        return route;
    }
    if (section == u"pbx") {
        if (!access.signedIn) {
            route.kind = PageRoute::connection;
            return route;
        }
        route.kind = PageRoute::account;
        route.identity = access.sessionScope;
        return route;
    }
    if (section == u"summary" || section == u"operations" || section == u"reports") {
        route.kind = PageRoute::supervisor;
        route.supervisorPage = SupervisorPage::fromRawValue(section).value_or(SupervisorPage::summary);
        route.identity = section + access.sessionScope;
        return route;
    }
    // Without appointments the untouched route equals that of "phone", so both sections share one
    // kept page.
    if (section == u"attentions")
        return access.appointments ? agent(AgentWorkspacePage::attentions) : route;
    if (section == u"callbacks")
        return agent(AgentWorkspacePage::callbacks);
    if (section == u"appointments") {
        route.kind = PageRoute::appointments;
        route.identity = section + access.sessionScope;
        return route;
    }
    if (section == u"history")
        return agent(AgentWorkspacePage::history);
    if (section == u"contacts")
        return agent(AgentWorkspacePage::contacts);
    return route;
}

ModuleArea moduleArea(const WorkspaceAccess &access)
{
    switch (access.module) {
    case WorkspaceModule::forms:
        return ModuleArea::forms;
    case WorkspaceModule::appointments:
        return access.appointmentsBook ? ModuleArea::callWizard : ModuleArea::appointmentsOffice;
    case WorkspaceModule::unavailable:
        break;
    }
    return access.signedIn ? ModuleArea::noModules : ModuleArea::signedOut;
}

bool inCallWizardMode(bool inCall, const WorkspaceAccess &access)
{
    // The same condition under which moduleArea picks callWizard; the two must change together.
    return inCall && access.module == WorkspaceModule::appointments && access.appointmentsBook;
}

bool showsCallStrip(bool inCall, const QString &section)
{
    return inCall && section != u"phone";
}

std::optional<QString> supervisionFallback(const QString &section, const WorkspaceAccess &access)
{
    // Without reports but with operations, "summary" falls back while "operations" stays. "phone"
    // matches neither test, so the caller's next round settles there.
    if ((section == u"summary" || section == u"reports") && !access.reports)
        return QStringLiteral("phone");
    if (section == u"operations" && !access.operations)
        return QStringLiteral("phone");
    return std::nullopt;
}

std::optional<QString> sessionFallback(const QString &section, const WorkspaceAccess &access)
{
    // "attentions" is lost only when both permissions are gone: with forms alone the section
    // stays, and routeSection shows the softphone page for it.
    const bool lost = (section == u"appointments" && !access.appointments)
        || (section == u"callbacks" && !access.callbacks) || (section == u"history" && !access.history)
        || (section == u"contacts" && !access.contacts)
        || (section == u"attentions" && !access.appointments && !access.forms);
    if (lost)
        return QStringLiteral("phone");
    return std::nullopt;
}

} // namespace tarnel
