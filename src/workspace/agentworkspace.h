#pragma once

// The agent's work pages outside a call: attentions, callbacks, history and contacts. One view shows one
// page for its whole life; the window builds a new one for another section or session.

#include "models/workspacepage.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QScrollArea;

namespace tarnel {

class PBXClient;
class PhoneModel;
class CoalescedRefresh;

// The view state the pages share with the header ("Actualizar" sends the contacts search).
struct WorkspaceViewState {
    WorkspacePeriod period = WorkspacePeriod::today;
    bool showClosed = false;
    QString search;
    std::optional<QString> selectedBooking;
};

class AgentWorkspace : public QWidget {
    Q_OBJECT
public:
    AgentWorkspace(PhoneModel &phone, PBXClient &pbx, AgentWorkspacePage page, QWidget *parent = nullptr);
    ~AgentWorkspace() override;

    AgentWorkspacePage page() const { return m_page; }
    WorkspaceViewState &state() { return m_state; }

    // "Actualizar": loads the page again with the current search text.
    QCoro::Task<> refresh();

    // What the header and the error line show (null header parts on the history page).
    QAbstractButton *refreshButton() const { return m_refresh; }
    bool busyShown() const;
    bool errorShown() const;
    QString errorText() const;
    // The page's content widget (null on the appointments page).
    QWidget *content() const { return m_content; }

    // The key of the load task: session scope followed by the page's raw value.
    QString loadKey() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void render();
    void restartLoad();

    PhoneModel &m_phone;
    PBXClient &m_pbx;
    const AgentWorkspacePage m_page;
    WorkspaceViewState m_state;
    QAbstractButton *m_refresh = nullptr;
    QWidget *m_spinner = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_errorRow = nullptr;
    QWidget *m_content = nullptr;
    std::optional<QString> m_loadedKey;
    CoalescedRefresh *m_refreshView = nullptr;
};

} // namespace tarnel
