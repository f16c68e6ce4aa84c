#pragma once

// The recent calls of this device: the phone model's `history`, newest first, optionally narrowed to the missed
// calls, with a button that empties the list and, on each row, one that takes the number back to the dial
// field. It places no call and asks the platform nothing: every action is a change of the phone model's state.
// Times and dates show in the system's own locale and time zone.

#include "app/pbxtheme.h"
#include "phone/callrecords.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace tarnel {

class PhoneModel;
struct MotionTiming;
class PlainTextButton;
class ThemedLabel;
class GlyphView;

// A filter chip of the page, with the missed-calls count on "Perdidas".
class RecentFilterChip : public QAbstractButton {
    Q_OBJECT
public:
    RecentFilterChip(const QString &key, const QString &title, QWidget *parent = nullptr);

    QString key() const { return m_key; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // 0 hides the badge.
    void setBadge(int count);
    int badge() const { return m_badge; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_key;
    bool m_selected = false;
    int m_badge = 0;
};

// One recent call.
class RecentRow : public QWidget {
    Q_OBJECT
public:
    RecentRow(const RecentCall &call, QWidget *parent = nullptr);

    const RecentCall &call() const { return m_call; }
    QAbstractButton *callBackButton() const { return m_callBack; }
    QString peerText() const;
    QString statusText() const;
    QString timeText() const;
    QString dateText() const;

Q_SIGNALS:
    void callBack(const RecentCall &call);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    RecentCall m_call;
    ThemedLabel *m_peer = nullptr;
    ThemedLabel *m_status = nullptr;
    ThemedLabel *m_time = nullptr;
    ThemedLabel *m_date = nullptr;
    QAbstractButton *m_callBack = nullptr;
};

class RecentView : public QWidget {
    Q_OBJECT
public:
    explicit RecentView(PhoneModel &phone, QWidget *parent = nullptr);

    // ---- Rules ----
    // The filter choices in display order: key and chip title.
    struct FilterChoice {
        QString key;
        QString title;
    };
    static const QList<FilterChoice> &filters();
    // The entries listed under `filter`: the missed ones for "missed", all otherwise; order kept.
    static QList<RecentCall> listed(const QList<RecentCall> &history, const QString &filter);
    static int missedCount(const QList<RecentCall> &history);
    // How a row looks and what its button says.
    struct RowCase {
        ThemeColor tone;
        QString icon;
        QString status;
        ThemeColor statusColor;
        QString callBack;
    };
    static RowCase rowCase(const RecentCall &call);

    // ---- View state and actions ----
    QString filter() const { return m_filter; }
    void setFilter(const QString &key);
    // "Borrar lista": empties the phone model's list and its stored copy.
    void clear();
    // A row's call-back: the number into the dial field, then the phone page.
    void callBack(const RecentCall &call);

    // ---- Parts, for tests ----
    QList<RecentFilterChip *> filterChips() const { return m_chips; }
    PlainTextButton *clearButton() const { return m_clear; }
    QList<RecentRow *> rows() const;
    bool showsEmptyState() const;
    QString emptyTitle() const;
    QString emptySymbol() const;

private:
    // `motion`: rows that come in drop from the top edge fading in, and rows that go fade out; without it the list
    // changes at once.
    void refreshList(const MotionTiming *motion = nullptr);
    void refreshHeader();
    void refreshCallBacks();

    PhoneModel &m_phone;
    QString m_filter = QStringLiteral("all");
    QList<RecentCall> m_shown;
    QList<RecentFilterChip *> m_chips;
    PlainTextButton *m_clear = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listColumn = nullptr;
    QWidget *m_empty = nullptr;
    GlyphView *m_emptySymbol = nullptr;
    ThemedLabel *m_emptyTitle = nullptr;
};

} // namespace tarnel
