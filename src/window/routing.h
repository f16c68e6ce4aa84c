#pragma once

// The workspace's decisions, apart from the widgets that carry them out: which page a section shows and
// under which identity, the softphone page's module area and in-call mode, and the guards that send the user
// back to the softphone page when a permission or module is gone.

#include "models/pbxcapabilities.h"
#include "models/workspacepage.h"

#include <QString>

#include <optional>

namespace tarnel {

class PBXClient;
class PhoneModel;

// What the routing reads of the platform client, copied so that the rules can be tested on plain values.
struct WorkspaceAccess {
    bool signedIn = false;
    bool reports = false;
    bool operations = false;
    bool appointments = false;
    bool appointmentsBook = false;
    bool callbacks = false;
    bool history = false;
    bool contacts = false;
    bool forms = false;
    WorkspaceModule module = WorkspaceModule::unavailable;
    QString sessionScope;
    QString supervisionKey;

    static WorkspaceAccess of(const PBXClient &pbx);
};

// The page of a section and the identity under which it lives: the workspace keeps one page per route, and
// a route whose identity changed (another session or user) gets a new one.
struct PageRoute {
    enum Kind {
        phone, // the softphone page: "phone", any unlisted text, and "attentions" without appointments
        recent,
        connection, // instance sign-in (section "pbx" with nobody signed in)
        account,
        supervisor,
        agentWorkspace,
        appointments,
    };

    Kind kind = phone;
    // Empty for pages without one.
    QString identity;
    // Set for `supervisor`: the page of the section, summary for any text that names none.
    std::optional<SupervisorPage> supervisorPage;
    // Set for `agentWorkspace`.
    std::optional<AgentWorkspacePage> agentPage;

    friend bool operator==(const PageRoute &, const PageRoute &) = default;
};

PageRoute routeSection(const QString &section, const WorkspaceAccess &access);

// What the softphone page's module area shows.
enum class ModuleArea {
    forms,
    callWizard, // the appointment call wizard, identity sessionScope
    appointmentsOffice, // the appointments back office (no booking permission)
    signedOut, // empty state "Tu espacio de trabajo"
    noModules, // empty state "Sin módulos habilitados"
};

ModuleArea moduleArea(const WorkspaceAccess &access);

// During a call with the appointments module and booking permission, the in-call bar stands above a wide
// wizard and the softphone column leaves.
bool inCallWizardMode(bool inCall, const WorkspaceAccess &access);

// The call strip keeps the call within reach on every page but the softphone page's own section.
bool showsCallStrip(bool inCall, const QString &section);

// The section to go back to after the supervision key changed; nothing when the section stays.
std::optional<QString> supervisionFallback(const QString &section, const WorkspaceAccess &access);
// The section to go back to after the session scope changed; nothing when the section stays.
std::optional<QString> sessionFallback(const QString &section, const WorkspaceAccess &access);

} // namespace tarnel
