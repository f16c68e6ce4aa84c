#include "window/phonepage.h"

#include "app/hairline.h"
#include "app/keyboard.h"
#include "app/pbxtheme.h"
#include "app/slimscrollbar.h"
#include "app/transitions.h"
#include "app/unavailablepanel.h"
#include "appointments/appointmentsworkspace.h"
#include "forms/formworkspace.h"
#include "phone/phonemodel.h"
#include "platform/pbxclient.h"
#include "softphone/incallbar.h"
#include "softphone/softphonecontrols.h"
#include "softphone/websoftphoneview.h"
#include "wizard/appointmentcallwizard.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tarnel {

// ---- PhonePage

PhonePage::PhonePage(PhoneModel &phone, PBXClient &pbx, QWidget *parent)
    : QWidget(parent)
    , m_phone(phone)
    , m_pbx(pbx)
    , m_bar(new RevealBox(
          Qt::Vertical, [this] { return new InCallBar(m_phone, m_pbx); }, inCallSpring, this))
    , m_column(new RevealBox(
          Qt::Horizontal, [this] { return makeColumn(); }, inCallSpring, this))
    , m_moduleHost(new QWidget(this))
{
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(m_bar);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_column);
    row->addWidget(m_moduleHost, 1);
    page->addLayout(row, 1);
    auto *moduleLayout = new QVBoxLayout(m_moduleHost);
    moduleLayout->setContentsMargins(0, 0, 0, 0);

    // Tab goes from the dial panel on its left to the module (the call wizard's step), and through the step before
    // the call's own controls, although the in-call bar shows above it: the agent's work first.
    keepTabChain(this, {m_column, m_moduleHost, m_bar});

    m_phone.callState.subscribe(this, [this] { scheduleRefresh(); });
    connect(m_pbx.anyChange(), &ChangeNotifier::changed, this, &PhonePage::scheduleRefresh);
    refresh(false);
}

void PhonePage::scheduleRefresh()
{
    // Writes come in bursts (a sign-in sets the user, the origin and the company one after the other); the
    // page settles once the burst is over.
    m_refresh.request();
}

void PhonePage::refresh(bool animated)
{
    const WorkspaceAccess access = WorkspaceAccess::of(m_pbx);
    const bool wizardMode = tarnel::inCallWizardMode(m_phone.inCall(), access);
    const bool modeChanged = !m_built || wizardMode != m_inCallWizard;
    m_inCallWizard = wizardMode;
    if (modeChanged) {
        // Keys on the call's controls (or nowhere) when the call ends go to the number, which takes the next digit.
        const bool keysOnCall = m_built && !wizardMode && holdsKeys(m_bar);
        m_bar->setRevealed(wizardMode, animated && m_built);
        m_column->setRevealed(!wizardMode, animated && m_built);
        if (keysOnCall)
            focusFirstStopWhenShown(m_column);
    }

    const ModuleArea area = tarnel::moduleArea(access);
    const QString identity = area == ModuleArea::callWizard ? access.sessionScope : QString();
    if (!m_built || area != m_area || identity != m_moduleIdentity) {
        m_area = area;
        m_moduleIdentity = identity;
        delete m_module;
        m_module = makeModule(area, wizardMode);
        m_moduleHost->layout()->addWidget(m_module);
    } else if (auto *wizard = qobject_cast<AppointmentCallWizard *>(m_module.data())) {
        wizard->setWide(wizardMode);
    }
    m_built = true;
}

QWidget *PhonePage::makeColumn()
{
    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("softphoneColumn"));
    auto *row = new QHBoxLayout(column);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *scroll = new QScrollArea(column);

    scrollByItsControls(scroll);
    scroll->setFrameShape(QFrame::NoFrame);
    // A short window scrolls the panel rather than cutting its last rows (the controls) off.
    scroll->setObjectName(QStringLiteral("softphoneScroll"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    scroll->setFixedWidth(columnWidth);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    useSlimScrollBars(scroll);

    auto *holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto *centred = new QVBoxLayout(holder);
    centred->setContentsMargins(0, 24, 0, 24);
    auto *panel = new WebSoftphoneView(m_phone, m_pbx);
    panel->setFixedWidth(panelWidth);
    centred->addWidget(panel, 0, Qt::AlignHCenter | Qt::AlignTop);
    centred->addStretch(1);
    scroll->setWidget(holder);
    m_panel = panel;
    // The column goes (and takes the scroll area with it) while the page lives on: the filter must know its
    // viewport by address alone, since events reach it while the scroll area is half destroyed.
    m_panelViewport = scroll->viewport();
    m_panelViewport->installEventFilter(this);
    // A call that rings in or begins, and the in-call keypad opening above them, bring the call's controls
    // ("Contestar", "Colgar") into view once laid out.
    const auto showControls = [scroll, panel] {
        QMetaObject::invokeMethod(
            scroll,
            [scroll, panel] {
                // The panel's new rows are laid out first, so that the controls are where they will stay.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                const QList<ControlCell *> cells = panel->controlCells();
                if (!cells.isEmpty())
                    scroll->ensureWidgetVisible(cells.last(), 0, 24);
            },
            Qt::QueuedConnection);
    };
    m_phone.callState.subscribe(scroll, [this, showControls] {
        if (m_phone.inCall())
            showControls();
    });
    connect(panel, &WebSoftphoneView::keypadToggled, scroll, showControls);

    row->addWidget(scroll);
    row->addWidget(new Hairline(Qt::Vertical, 1.0, column));
    column->setFixedWidth(columnWidth + 1);
    return column;
}

bool PhonePage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && watched == m_panelViewport && m_panel)
        fitPanel(m_panelViewport->height());
    return QWidget::eventFilter(watched, event);
}

void PhonePage::fitPanel(int viewportHeight)
{
    // A short window tightens the panel so that the call's own control stays in view without scrolling.
    const QMargins margins = m_panel->parentWidget()->layout()->contentsMargins();
    m_panel->setRoom(viewportHeight - margins.top() - margins.bottom());
}

QWidget *PhonePage::makeModule(ModuleArea area, bool wide)
{
    switch (area) {
    case ModuleArea::forms:
        return new FormWorkspace(m_phone, m_pbx);
    case ModuleArea::callWizard:
        return new AppointmentCallWizard(m_phone, m_pbx, wide);
    case ModuleArea::appointmentsOffice:
        return new AppointmentsWorkspace(m_phone, m_pbx);
    case ModuleArea::signedOut:
        return new UnavailablePanel(QStringLiteral("building.2"), QStringLiteral("Tu espacio de trabajo"),
            QStringLiteral("Inicia sesión en Tarnel para acceder a los módulos de tu empresa."));
    case ModuleArea::noModules:
        return new UnavailablePanel(QStringLiteral("building.2"), QStringLiteral("Sin módulos habilitados"),
            QStringLiteral("Tu cuenta no tiene acceso a formularios o agendas en esta instancia."));
    }
    return new QWidget;
}

} // namespace tarnel
