#pragma once

// The pages of the subsystems that the window routes to but that are still to be built: each has its final
// name and arguments, keeps the page it was made for, and does only what the window relies on (the
// supervisor page's locked state). Their own subsystems replace them.

#include "models/workspacepage.h"
#include "supervisor/reportquery.h"
#include "window/routing.h"

#include <QWidget>

namespace tarnel {

class PBXClient;
class PhoneModel;
class UnavailablePanel;

// The agent's work pages (attentions, callbacks, history, contacts).
class AgentWorkspace : public QWidget {
    Q_OBJECT
public:
    AgentWorkspace(PhoneModel &phone, PBXClient &pbx, AgentWorkspacePage page, QWidget *parent = nullptr);
    AgentWorkspacePage page() const { return m_page; }

private:
    AgentWorkspacePage m_page;
};

// The appointments back office.
class AppointmentsWorkspace : public QWidget {
    Q_OBJECT
public:
    AppointmentsWorkspace(PhoneModel &phone, PBXClient &pbx, QWidget *parent = nullptr);
};

// The supervisor pages. Without the page's permission the whole page is the locked screen, checked again on
// every change of the client, so a permission lost while the page is open locks it at once.
class SupervisorWorkspace : public QWidget {
    Q_OBJECT
public:
    SupervisorWorkspace(PBXClient &pbx, SupervisorPage page, QWidget *parent = nullptr);

    SupervisorPage page() const { return m_page; }
    // The report filter's start: the current month on the reports page, today on the others.
    const ReportQuery &query() const { return m_query; }
    bool isLocked() const;

private:
    void refresh();

    PBXClient &m_pbx;
    SupervisorPage m_page;
    ReportQuery m_query;
    UnavailablePanel *m_locked;
};

// The account page (a user is signed in).
class AccountView : public QWidget {
    Q_OBJECT
public:
    AccountView(PhoneModel &phone, PBXClient &pbx, QWidget *parent = nullptr);
};

// The instance sign-in and line provisioning page (nobody is signed in).
class PBXConnectionView : public QWidget {
    Q_OBJECT
public:
    PBXConnectionView(PhoneModel &phone, PBXClient &pbx, QWidget *parent = nullptr);
};

} // namespace tarnel
