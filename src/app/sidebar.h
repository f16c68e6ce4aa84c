#pragma once

// The left column of the workspace: the brand, the navigation entries grouped by area, and the user card at the
// bottom. Tapping an entry sets the phone model's section; which entries exist follows the platform client's
// permission flags, not role names. The column collapses to a narrow icon rail (`WindowState.collapsed`,
// toggled by the round button on its trailing border).
//
// The collapse toggle overhangs the column's border, so it lives in the column's parent widget, kept beside
// the column and above its siblings; the column places it whenever it moves or is re-parented.

#include "app/pbxtheme.h"
#include "common/coalescedrefresh.h"
#include "models/pbxuser.h"
#include "phone/callrecords.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tarnel {

class Motion;
class PBXBrand;
class PBXBrandMark;
class PhoneModel;
class StatusDot;
class RollingDigits;
class ThemedLabel;
class UserCard;
class WindowState;

// One navigation row: the section it selects (also its identity), its Spanish label, its symbol, whether it
// shows the live-call marker, and a count shown as a badge from 1 up.
struct NavEntry {
    QString id;
    QString label;
    QString icon;
    bool live = false;
    int badge = 0;

    friend bool operator==(const NavEntry &, const NavEntry &) = default;
};

// A titled block of rows; the title is its identity.
struct NavGroup {
    QString title;
    QList<NavEntry> entries;

    friend bool operator==(const NavGroup &, const NavGroup &) = default;
};

// The Spanish name of the signed-in user's role: "Línea manual" without a user; "Administrador", "Supervisor",
// "Agente" and "Orientación jurídica" for the four known roles (exact, case-sensitive); any other role with the
// first letter of each word upper-cased and the rest lower-cased.
QString roleName(const std::optional<PBXUser> &user);

// A navigation row. It draws its own glyph, label and trailing badge; the column draws the selection behind it.
class NavRow : public QAbstractButton {
    Q_OBJECT
public:
    NavRow(const NavEntry &entry, QWidget *parent = nullptr);

    void setEntry(const NavEntry &entry);
    const NavEntry &entry() const { return m_entry; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    void setCollapsed(bool collapsed);
    bool isCollapsed() const { return m_collapsed; }

    // The pulsing marker of a live row (shown only when expanded).
    StatusDot *liveMarker() const { return m_live; }
    // Where the badge capsule is drawn (expanded, badge ≥ 1, not live); empty otherwise.
    QRectF badgeRect() const;
    // Where the corner dot is drawn (collapsed and live or with a badge); empty otherwise.
    QRectF cornerDotRect() const;

    QSize sizeHint() const override;

    // The row's height: 36, or 30 when the column is short.
    static constexpr int kRowHeight = 36;
    static constexpr int kCompactRowHeight = 30;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Return and Enter open the row, as Space does.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void restyle();
    void placeLiveMarker();
    // The badge's text in the current state: empty when none shows.
    QString badgeShown() const;
    void paintBadge(QPainter &painter) const;

    NavEntry m_entry;
    bool m_selected = false;
    bool m_collapsed = false;
    StatusDot *m_live;
    RollingDigits *m_badge;
};

class Sidebar : public QWidget {
    Q_OBJECT
public:
    // The groups for the current state, in the order Supervisión, Trabajo, Telefonía, empty groups left out.
    static QList<NavGroup> groups(const PhoneModel &phone, double recentsSeenAt);
    // Missed calls whose date (seconds since 1970) is strictly after `seenAt`.
    static int unseenMissed(const QList<RecentCall> &history, double seenAt);
    // The badge's text: the count in decimal, no grouping.
    static QString badgeText(int count);
    // The badge's fixed red.
    static QColor badgeColor();
    // The column's width.
    static constexpr int expandedWidth = 240;
    static constexpr int collapsedWidth = 76;

    Sidebar(PhoneModel &phone, WindowState &window, QWidget *parent = nullptr);
    ~Sidebar() override;

    // The row action: opens the section, or for "pbx" without a user and with the line stopped, returns to the
    // sign-in screen.
    void activate(const QString &id);

    QList<NavGroup> shownGroups() const { return m_groups; }
    NavRow *row(const QString &id) const;
    QAbstractButton *collapseToggle() const;
    UserCard *userCard() const { return m_card; }
    // The company line under the brand (expanded, when the user has a company).
    QString companyText() const;
    // The width the column is heading to.
    int targetWidth() const;
    // The rows are drawn closer together: the entries would not fit the column's height otherwise.
    bool isCompact() const { return m_compact; }
    // The cue at the list's bottom edge that more entries lie below (shown while the list can scroll further).
    QAbstractButton *scrollCue() const { return m_cue; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Redraws once per turn, after a burst of writes has settled.
    CoalescedRefresh m_refresh{this, [this] { refresh(); }};
    void refresh();
    void rebuild();
    void applyCollapsed();
    // The group titles fade out as the column collapses, and in as it expands, on the column's spring.
    void titlesLeave();
    void titlesEnter();
    void adoptHost();
    void placeToggle();
    // Picks the compact spacing when the rows would not fit, and shows the scroll cue while more lies below.
    void fitRows();
    void placeCue();
    int naturalListHeight() const;
    void orderTabs();

    PhoneModel &m_phone;
    WindowState &m_window;
    QList<NavGroup> m_groups;
    std::optional<bool> m_collapsedShown;

    QWidget *m_header;
    PBXBrandMark *m_mark;
    QWidget *m_brandBlock;
    ThemedLabel *m_company;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_blocks;
    QList<NavRow *> m_rows;
    QList<QPointer<ThemedLabel>> m_titles;
    QWidget *m_cardBox;
    UserCard *m_card;
    QPointer<QAbstractButton> m_toggle;
    QPointer<QWidget> m_toggleHost;
    Motion *m_width;
    QAbstractButton *m_cue;
    bool m_compact = false;
};

} // namespace tarnel
