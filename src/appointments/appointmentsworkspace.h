#pragma once

// The appointments back office: a tab bar over the agenda's boards and, for managers, the lists of doctors,
// weekly schedules, agenda blocks and catalogue items. It keeps the little state its tabs share (the tab, the
// item open in the editor sheet, the block waiting for the confirmation of its removal, the last failed
// removal) and starts the client's back-office load when it comes on screen and for every new session scope.
//
// Everything shown is what the platform client publishes; the lists save nothing themselves: the editor
// sheet and the block removal go to the platform and a new load follows each success.

#include "appointments/agendatypes.h"
#include "common/coalescedrefresh.h"
#include "models/appointmentslot.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QMessageBox;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace tarnel {

class AppointmentEditor;
class PBXClient;
class PhoneModel;
class ThemedLabel;
class UnavailablePanel;
class WebTabs;

class AppointmentsWorkspace : public QWidget {
    Q_OBJECT
public:
    AppointmentsWorkspace(PhoneModel &phone, PBXClient &pbx, QWidget *parent = nullptr);
    ~AppointmentsWorkspace() override;

    // ---- Screen state ----
    AgendaTab tab() const { return m_tab; }
    // As a click on the tab bar.
    void setTab(AgendaTab tab);
    const std::optional<AgendaEdit> &editing() const { return m_editing; }
    const std::optional<AppointmentBlock> &removing() const { return m_removing; }
    const QString &mutationError() const { return m_mutationError; }
    bool removingBusy() const { return m_removingBusy; }
    const AppointmentQuery &query() const { return m_query; }
    // The tabs of the current permissions, in order.
    QList<AgendaTab> visibleTabs() const;
    bool isLocked() const;

    // ---- What the lists do ----
    // Marks the workspace dirty and opens the editor sheet on `edit`.
    void openEditor(const AgendaEdit &edit);
    // Asks for the confirmation of a block's removal.
    void askRemoval(const AppointmentBlock &block);
    // The confirmation's "Retirar bloqueo" and "Volver".
    void confirmRemoval();
    void cancelRemoval();
    // A new back-office load of the current query.
    void refresh();
    // "Actualizar": the back-office load and the board on screen, asked again as they stand.
    void reloadPage();

    // ---- Widgets, for the tests ----
    UnavailablePanel *lockedPanel() const { return m_locked; }
    WebTabs *tabBar() const { return m_tabs; }
    QPushButton *refreshButton() const { return m_refreshButton; }
    // The content of the selected tab.
    QWidget *tabContent() const { return m_content; }
    QMessageBox *removalDialog() const;
    AppointmentEditor *editor() const;
    // The red lines under the tab bar, in order.
    QStringList errorLines() const;
    bool showsDemoNotice() const;
    bool showsProgress() const;
    // Runs a pending redraw now.
    void redrawNow();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildFrame();
    void evaluate();
    void sessionChanged();
    void manageLost();
    void closeEditor();
    void closeRemovalDialog();
    void rebuildContent();
    void updateRemovalButtons();
    QCoro::Task<> remove(QString id, QString scope);

    QWidget *board(AgendaTab tab);
    QWidget *doctorsList();
    QWidget *schedulesList();
    QWidget *blocksList();
    QWidget *catalogsList();
    // `keptEnd`: the last characters of the title that always show whole, the name before them giving way first.
    QWidget *row(const QString &title, const QString &subtitle, const AgendaEdit &edit, qsizetype keptEnd = 0);
    QWidget *empty(const QString &title, const QString &text);
    QPushButton *newButton(const QString &title, const AgendaEdit &edit, bool enabled = true);

    PhoneModel &m_phone;
    PBXClient &m_pbx;

    AppointmentQuery m_query;
    AgendaTab m_tab = AgendaTab::agenda;
    std::optional<AgendaEdit> m_editing;
    std::optional<AppointmentBlock> m_removing;
    QString m_mutationError;
    bool m_removingBusy = false;

    // What the change handlers last saw, and the scope the load task last ran for.
    QString m_scope;
    bool m_manage = false;
    std::optional<QString> m_loadedScope;
    bool m_contentDirty = true;
    AgendaTab m_contentTab = AgendaTab::agenda;

    CoalescedRefresh m_refresh{this, [this] { evaluate(); }};

    QStackedLayout *m_stack = nullptr;
    UnavailablePanel *m_locked = nullptr;
    QWidget *m_progress = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QWidget *m_demo = nullptr;
    WebTabs *m_tabs = nullptr;
    ThemedLabel *m_loadError = nullptr;
    ThemedLabel *m_removalError = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_holder = nullptr;
    QPointer<QWidget> m_content;
    QList<QPointer<QPushButton>> m_removalButtons;
    QPointer<QMessageBox> m_removalDialog;
    QPointer<AppointmentEditor> m_editor;
};

} // namespace tarnel
