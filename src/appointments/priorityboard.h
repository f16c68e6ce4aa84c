#pragma once

// The "Prioritarias" board: the tenant's priority waiting list in the platform's order, numbered from 1, with
// each person's data, the period wanted, the slot the platform suggested and the request's status. Read-only.
// It loads when it comes on screen and again for a new session scope; an answer of an earlier scope is dropped.

#include "appointments/boardkit.h"
#include "common/coalescedrefresh.h"
#include "common/json.h"

#include <QCoroTask>

#include <optional>

namespace tarnel {

class PBXClient;
class ThemeColor;

// One person waiting for a slot.
struct PriorityRequest {
    QString id;
    QString patientName;
    QString document;
    QString phone;
    QString specialty;
    // Empty when no doctor was asked for.
    QString doctorName;
    QString site;
    QString dateFrom;
    QString dateTo;
    QString note;
    // "waiting", "offered", "booked" or "closed".
    QString status;
    // The start of the slot suggested to this request.
    std::optional<QString> slotStartsAt;
    QString slotDoctor;
    QString createdByName;
    QString createdAt;

    static PriorityRequest fromJson(const QJsonObject &o);

    friend bool operator==(const PriorityRequest &, const PriorityRequest &) = default;
};

// The answer of the waiting list.
struct PriorityPage {
    bool enabled = false;
    QList<PriorityRequest> requests;

    static PriorityPage fromJson(const QJsonObject &o);
};

class PriorityBoard : public ListBoard, public ReloadableBoard {
    Q_OBJECT
public:
    explicit PriorityBoard(PBXClient &pbx, QWidget *parent = nullptr);
    ~PriorityBoard() override;

    // ---- State ----
    // The last successful answer; none before it (and after an answer of JSON null).
    const std::optional<PriorityPage> &page() const { return m_page; }
    const QString &error() const { return m_error; }
    // Loads still on their way, an earlier scope's included.
    int pendingLoads() const { return m_pending; }

    // The list again, for the same session (once the board has been on screen).
    void reload() override;

    // ---- Rules ----
    // The pill's label and colour of a request status; an unknown code is its own muted label.
    static QString statusLabel(const QString &status);
    static const ThemeColor &statusColour(const QString &status);
    // The second and third lines of a row, and the suggested slot ("Cupo sugerido: …"; empty when none is shown).
    static QString contactLine(const PriorityRequest &request);
    static QString periodLine(const PriorityRequest &request);
    static QString suggestion(const PriorityRequest &request);

    // ---- For the tests ----
    // The rows are cards named "priorityRow" (rows(), placeholderText() and shownError() of ListBoard).
    void redrawNow();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void evaluate();
    QCoro::Task<> load();
    void redraw();
    QWidget *requestRow(const PriorityRequest &request, int turn);

    PBXClient &m_pbx;
    std::optional<PriorityPage> m_page;
    QString m_error;
    // The scope the last load was started for; none before the board was first shown.
    std::optional<QString> m_loadedScope;
    quint64 m_ticket = 0;
    int m_pending = 0;
    bool m_dirty = true;

    CoalescedRefresh m_refresh{this, [this] { evaluate(); }};
};

} // namespace tarnel
