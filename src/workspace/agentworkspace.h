#pragma once

// The agent's work pages (attentions, callbacks, history, contacts). One view shows one page for its whole
// life. The history page holds the call history board, which loads its own data; the other pages are still
// to come.

#include "models/workspacepage.h"

#include <QWidget>

namespace tarnel {

class PBXClient;
class PhoneModel;
class ThemedLabel;

class AgentWorkspace : public QWidget {
    Q_OBJECT
public:
    AgentWorkspace(PhoneModel &phone, PBXClient &pbx, AgentWorkspacePage page, QWidget *parent = nullptr);
    AgentWorkspacePage page() const { return m_page; }
    // The page's content; null for the pages still to come.
    QWidget *content() const { return m_content; }

private:
    PBXClient &m_pbx;
    AgentWorkspacePage m_page;
    ThemedLabel *m_error = nullptr;
    QWidget *m_content = nullptr;
};

} // namespace tarnel
