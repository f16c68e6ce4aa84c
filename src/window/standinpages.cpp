#include "window/standinpages.h"

#include "app/unavailablepanel.h"
#include "platform/pbxclient.h"

#include <QDateTime>
#include <QVBoxLayout>

namespace tarnel {

AgentWorkspace::AgentWorkspace(PhoneModel &, PBXClient &, AgentWorkspacePage page, QWidget *parent)
    : QWidget(parent)
    , m_page(page)
{
}

AppointmentsWorkspace::AppointmentsWorkspace(PhoneModel &, PBXClient &, QWidget *parent)
    : QWidget(parent)
{
}

SupervisorWorkspace::SupervisorWorkspace(PBXClient &pbx, SupervisorPage page, QWidget *parent)
    : QWidget(parent)
    , m_pbx(pbx)
    , m_page(page)
    , m_query(ReportPeriod(page == SupervisorPage::reports ? ReportPeriod::month : ReportPeriod::today)
                  .query(QDateTime::currentDateTime()))
    , m_locked(new UnavailablePanel(QStringLiteral("lock"), QStringLiteral("Acceso restringido"),
          QStringLiteral("Tu sesión no tiene el permiso necesario para este panel."), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_locked);
    connect(pbx.anyChange(), &ChangeNotifier::changed, this, &SupervisorWorkspace::refresh);
    refresh();
}

bool SupervisorWorkspace::isLocked() const
{
    return m_page == SupervisorPage::operations ? !m_pbx.operationsAllowed() : !m_pbx.reportsAllowed();
}

void SupervisorWorkspace::refresh()
{
    m_locked->setVisible(isLocked());
}

AccountView::AccountView(PhoneModel &, PBXClient &, QWidget *parent)
    : QWidget(parent)
{
}

PBXConnectionView::PBXConnectionView(PhoneModel &, PBXClient &, QWidget *parent)
    : QWidget(parent)
{
}

} // namespace tarnel
