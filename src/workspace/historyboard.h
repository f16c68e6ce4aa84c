#pragma once

// The call history page: the platform's calls of a period (today, 7 days, 30 days or a custom range of Bogota
// days), optionally narrowed to a number, read with the platform's cursor and shown 25 calls at a time, with
// the selected call's detail beside the list.
//
// Paging. Each fetched page is cut into local pages of 25 calls counted from its real size, and the row
// numbers add up the sizes of the fetched pages stepped over, so no call is skipped or shown twice whatever
// size the platform gives its pages. Loads are keyed on the range, the applied search, the cursor and the
// session scope: only the newest load may publish, and only while its key is still the board's, so an answer
// that arrives late (another period, search, page or session) is dropped.

#include "app/picturetransition.h"
#include "common/coalescedrefresh.h"
#include "models/workspacehistory.h"
#include "workspace/historydetailpanel.h"
#include "workspace/historywidgets.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <utility>

class QCalendarWidget;
class QFrame;
class QHBoxLayout;
class QLineEdit;
class QVBoxLayout;

namespace tarnel {

class CapsuleButton;
class HistoryDetailPanel;
class PBXClient;
class PhoneModel;
class SidePanelSlot;
class RoundIconButton;
class RoundedSurface;
class Spinner;
class ThemedLabel;
class WebEmpty;
class WebSegmented;

// One call of the list: direction, time and day, parties, waiting and talk time, result and call back.
class HistoryRow : public QAbstractButton {
    Q_OBJECT
public:
    HistoryRow(PhoneModel &phone, const WorkspaceHistoryCall &call, bool selected, QWidget *parent = nullptr);

    const WorkspaceHistoryCall &call() const { return m_call; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QAbstractButton *callBackButton() const { return m_callBack; }

    // ---- What the row shows ----
    // The direction's symbol, its colour and the badge's fill.
    static QString symbol(const WorkspaceHistoryCall &call);
    static bool missed(const WorkspaceHistoryCall &call);
    static QString partiesText(const WorkspaceHistoryCall &call);
    static QString waitingText(const WorkspaceHistoryCall &call);
    static QString talkText(const WorkspaceHistoryCall &call);
    static QString resultText(const WorkspaceHistoryCall &call);

    // ---- Call back ----
    // The digits and "+" of the other party's number.
    static QString callBackNumber(const WorkspaceHistoryCall &call);
    // Puts the number in the dial field, shows the phone page and, when the line is up and idle, dials it.
    static void callBack(PhoneModel &phone, const WorkspaceHistoryCall &call);
    // The line is registered, no call is up and the call was not internal.
    static bool canCallBack(const PhoneModel &phone, const WorkspaceHistoryCall &call);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshCallBack();

    PhoneModel &m_phone;
    WorkspaceHistoryCall m_call;
    bool m_selected;
    RoundIconButton *m_callBack = nullptr;
};

class HistoryBoard : public QWidget {
    Q_OBJECT
public:
    enum class Period { today, week, month, custom };
    static constexpr int pageSize = 25;

    HistoryBoard(PhoneModel &phone, PBXClient &pbx, QWidget *parent = nullptr);
    ~HistoryBoard() override;

    // ---- View state ----
    Period period() const { return m_period; }
    const QDateTime &customFrom() const { return m_customFrom; }
    const QDateTime &customTo() const { return m_customTo; }
    bool showCustom() const { return m_showCustom; }
    const QString &number() const { return m_number; }
    const QString &applied() const { return m_applied; }
    const std::optional<QList<WorkspaceHistoryCall>> &calls() const { return m_calls; }
    const std::optional<QString> &next() const { return m_next; }
    const std::optional<QString> &cursor() const { return m_cursor; }
    int page() const { return m_page; }
    const QString &error() const { return m_error; }
    bool busy() const { return m_busy; }
    const std::optional<QString> &selected() const { return m_selected; }

    // ---- Derived ----
    // The "yyyy-MM-dd" Bogota days asked for, now.
    std::pair<QString, QString> range() const;
    static std::pair<QString, QString> range(
        Period period, const QDateTime &customFrom, const QDateTime &customTo, const QDateTime &now);
    // The calls of the current local page; none while the current fetched page has not arrived.
    QList<WorkspaceHistoryCall> rows() const;
    // From, to, applied search, cursor and session scope joined with "|".
    QString loadKey() const;
    // Local pages of the fetched page (at least 1) and the current one among them (from 0).
    int localPages() const;
    int localIndex() const;
    // Ordinals of the first and last row shown, counted across fetched pages.
    int firstRow() const;
    int lastRow() const;
    bool canGoForward() const;
    bool canGoBack() const { return m_page > 1; }
    // "1–25", "26–50", "51–63 de 63".
    QString rangeText() const;
    QString pageText() const;
    QString emptyText() const;

    // ---- Operations ----
    // Fetches the page of the current range, search and cursor.
    QCoro::Task<> load();
    void forward();
    void previous();

    // ---- Controls ----
    void choosePeriod(Period period);
    void openCustomRange();
    void setCustomFrom(const QDateTime &instant);
    void setCustomTo(const QDateTime &instant);
    void applyCustomRange();
    void dismissCustomRange();
    // Typing in the search field: nothing is applied yet.
    void setNumber(const QString &text);
    void submitSearch();
    void clearSearch();
    // "Actualizar": one more load with the same key.
    void refresh();
    // A click on a row: opens its detail, or closes it when it is the open one.
    void toggleRow(const QString &id);
    void closeDetail();

    // ---- Parts (tests look at them) ----
    HistoryDetailPanel *detailPanel() const { return m_panel; }
    QList<HistoryRow *> rowWidgets() const { return m_rowWidgets; }
    // The card holding the rows.
    QWidget *listCard() const;
    QAbstractButton *backButton() const;
    QAbstractButton *forwardButton() const;
    QAbstractButton *refreshButton() const;
    WebEmpty *emptyState() const { return m_empty; }
    QWidget *customRangePopover() const;

    // Tests replace the recording players of the detail panels.
    void setPanelFactory(std::function<void(HistoryDetailPanel *)> prepare) { m_preparePanel = std::move(prepare); }

Q_SIGNALS:
    // Any view state changed (after the view was brought up to date).
    void stateChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Fetched {
        std::optional<QString> cursor;
        // Local page number of the fetched page's first local page, and the calls before it.
        int pageStart = 1;
        int rowOffset = 0;
    };

    void resetPaging();
    void changed();
    // Starts a load when the key differs from the last one loaded.
    void followKey();
    void refreshView();
    void refreshRows();
    void refreshPanel();
    void placePopover();
    // The detail card as wide as the room beside the list leaves it.
    void fitPanel();

    PhoneModel &m_phone;
    PBXClient &m_pbx;

    Period m_period = Period::today;
    QDateTime m_customFrom;
    QDateTime m_customTo;
    bool m_showCustom = false;
    QString m_number;
    QString m_applied;
    std::optional<QList<WorkspaceHistoryCall>> m_calls;
    std::optional<QString> m_next;
    QList<Fetched> m_trail;
    std::optional<QString> m_cursor;
    int m_page = 1;
    int m_pageStart = 1;
    int m_rowOffset = 0;
    QString m_error;
    bool m_busy = false;
    std::optional<QString> m_selected;

    // The cursor the shown calls were fetched with.
    std::optional<QString> m_loadedCursor;
    bool m_active = false;
    std::optional<QString> m_followedKey;
    quint64 m_loadRun = 0;
    std::function<void(HistoryDetailPanel *)> m_preparePanel;
    CoalescedRefresh m_keyCheck{this, [this] { followKey(); }};

    WebSegmented *m_periods = nullptr;
    CapsuleButton *m_customButton = nullptr;
    QLineEdit *m_search = nullptr;
    QAbstractButton *m_clearSearch = nullptr;
    Spinner *m_spinner = nullptr;
    CapsuleButton *m_refresh = nullptr;
    ThemedLabel *m_errorLine = nullptr;
    QWidget *m_header = nullptr;
    WebEmpty *m_empty = nullptr;
    RoundedSurface *m_list = nullptr;
    QVBoxLayout *m_listBox = nullptr;
    QWidget *m_pager = nullptr;
    ThemedLabel *m_rangeLabel = nullptr;
    ThemedLabel *m_pageLabel = nullptr;
    RoundIconButton *m_back = nullptr;
    RoundIconButton *m_forward = nullptr;
    QFrame *m_popover = nullptr;
    QCalendarWidget *m_fromPicker = nullptr;
    QCalendarWidget *m_toPicker = nullptr;
    QHBoxLayout *m_row = nullptr;
    SidePanelSlot *m_slot = nullptr;
    // The view of the scroll area that holds the board, watched for its width.
    QPointer<QWidget> m_view;
    QPointer<HistoryDetailPanel> m_panel;
    QList<HistoryRow *> m_rowWidgets;
    QList<WorkspaceHistoryCall> m_shownRows;
    std::optional<QString> m_shownSelection;
    MotionKey m_rowsKey;
    // The last page step stayed within the fetched page: its rows move without a load.
    bool m_localStep = false;
};

} // namespace tarnel
