#pragma once

// The callbacks board: the callback tasks built from the platform client's callback list, their counts, a
// filter, new marks since the agent's previous visit, the best name known for each caller, a call-back
// button per row, and the detail panel of the selected task.

#include "app/picturetransition.h"
#include "models/callbackgroups.h"
#include "workspace/workspacetext.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QVBoxLayout;

namespace tarnel {

class CallbackDetail;
class CoalescedRefresh;
class PBXClient;
class PhoneModel;
class SidePanelSlot;
class WebChip;
class WebKpi;

class CallbacksBoard : public QWidget {
    Q_OBJECT
public:
    CallbacksBoard(PhoneModel &phone, PBXClient &pbx, QWidget *parent = nullptr);
    ~CallbacksBoard() override;

    // ---- View state ----
    std::optional<QString> selected() const { return m_selected; }
    // Opens the task's panel, or closes it when it is the selected one.
    void pressRow(const QString &key);
    QString filter() const { return m_filter; }
    void setFilter(const QString &filter);
    double seenAt() const { return m_seenAt; }
    const QHash<QString, QString> &patientNames() const { return m_patientNames; }

    // ---- Derived, for tests ----
    QList<CallbackTask> tasks() const;
    QList<CallbackTask> visible() const;
    workspace::CallbackName name(const CallbackTask &task) const;
    QList<WebKpi *> tiles() const { return m_tiles; }
    QList<WebChip *> chips() const { return m_chips; }
    // The empty state's title, or empty while rows are listed.
    QString emptyTitle() const { return m_emptyTitle; }
    // The keys of the listed rows and which of them carry the new mark.
    QStringList listedKeys() const { return m_listed; }
    QStringList newKeys() const { return m_newKeys; }
    CallbackDetail *detail() const { return m_detail; }
    // The row's call-back button of a listed task: enabled, and its press.
    bool callBackEnabled(const QString &key) const;
    void callBack(const CallbackTask &task);

    // The preference holding the time of the last visit under a session scope.
    static QString seenKey(const QString &sessionScope);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void render();
    void renderRows(const QList<CallbackTask> &all);
    void restartLookup();
    QCoro::Task<> lookupNames();
    void markSeen(const QString &scope);

    PhoneModel &m_phone;
    PBXClient &m_pbx;
    std::optional<QString> m_selected;
    QString m_filter = QStringLiteral("pending");
    double m_seenAt = 0;
    QHash<QString, QString> m_patientNames;
    bool m_shown = false;
    QString m_shownScope;
    std::optional<QString> m_lookupKeys;
    quint64 m_lookupRun = 0;

    QList<WebKpi *> m_tiles;
    QList<WebChip *> m_chips;
    QVBoxLayout *m_rows;
    QHBoxLayout *m_body;
    SidePanelSlot *m_slot;
    CallbackDetail *m_detail = nullptr;
    QString m_emptyTitle;
    QStringList m_listed;
    // The box of each listed row, in the same order.
    QList<QPointer<QWidget>> m_rowBoxes;
    // The tasks listed: the list moves when they change.
    MotionKey m_rowsKey;
    QStringList m_newKeys;
    QHash<QString, bool> m_callBackEnabled;
    // What the rows were last drawn from.
    QStringList m_rowsDrawn;
    CoalescedRefresh *m_refresh;
};

} // namespace tarnel
