#include "workspace/agentworkspace.h"

#include "app/themedlabel.h"
#include "platform/pbxclient.h"
#include "workspace/historyboard.h"
#include "workspace/historywidgets.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace tarnel {

AgentWorkspace::AgentWorkspace(PhoneModel &phone, PBXClient &pbx, AgentWorkspacePage page, QWidget *parent)
    : QWidget(parent)
    , m_pbx(pbx)
    , m_page(page)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 0);
    column->setSpacing(14);

    m_error = new ThemedLabel(QString(), 13, QFont::Normal, systemRed);
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_error);
    const auto showError = [this] {
        m_error->setText(m_pbx.agentWorkspaceError.get());
        m_error->setVisible(!m_pbx.agentWorkspaceError->isEmpty());
    };
    m_pbx.agentWorkspaceError.subscribe(this, showError);
    showError();

    if (page == AgentWorkspacePage::history)
        m_content = new HistoryBoard(phone, pbx);
    if (!m_content) {
        column->addStretch(1);
        return;
    }
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *inset = new QWidget;
    auto *box = new QVBoxLayout(inset);
    box->setContentsMargins(0, 0, 0, 24);
    box->addWidget(m_content);
    scroll->setWidget(inset);
    // The page lies on the window's backdrop: neither the scroll area nor its content paints a background.
    inset->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
}

} // namespace tarnel
