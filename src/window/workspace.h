#pragma once

// The signed-in (or manual-line) layout of the main window: the backdrop, the sidebar column and the main
// column with the announcement banner, the top bar, the call strip, the notice line and the routed page. It
// routes the phone model's section to its page, keeps the pages visited in this session alive off screen,
// runs the live operations stream while it is on screen, and sends the user back to the softphone page when
// the permission or module of the current page is gone.

#include "common/coalescedrefresh.h"
#include "window/routing.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace tarnel {

class GlassBackdrop;
class PBXClient;
class PageHost;
class PhoneModel;
class RevealBox;
class WindowState;

class Workspace : public QWidget {
    Q_OBJECT
public:
    Workspace(PhoneModel &phone, PBXClient &pbx, WindowState &window, QWidget *parent = nullptr);
    // Stops the live operations stream.
    ~Workspace() override;

    // The workspace is leaving the window: it stops the live operations stream at once and no longer
    // watches or routes anything, while its picture may still fade out.
    void retire();
    bool isRetired() const { return m_retired; }

    // The page on screen and the route it was made for.
    QWidget *page() const;
    const PageRoute &route() const { return m_route; }
    RevealBox *callStrip() const { return m_strip; }
    RevealBox *notice() const { return m_notice; }
    QWidget *sidebar() const { return m_sidebar; }
    QWidget *topBar() const { return m_topBar; }
    QWidget *banner() const { return m_banner; }

    // Where the time comes from when the recent calls are marked seen (tests set a clock of their own).
    void setClock(std::function<double()> secondsSince1970) { m_clock = std::move(secondsSince1970); }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void scheduleEvaluation();
    // Runs the change watchers for what changed since the last evaluation, then routes the section.
    void evaluate(bool animated);
    void runOperations();
    QWidget *makePage(const PageRoute &route);
    // The page of `route`: the one kept from an earlier visit, or a new one.
    QWidget *pageFor(const QString &section, const PageRoute &route);
    // Deletes the kept pages that no longer belong to their section (another session or user, another
    // access), and off-screen supervisor pages after a change of the supervision key.
    void dropStalePages(const WorkspaceAccess &access, bool supervisionChanged);

    PhoneModel &m_phone;
    PBXClient &m_pbx;
    WindowState &m_window;
    std::function<double()> m_clock;

    GlassBackdrop *m_backdrop;
    QWidget *m_sidebar;
    QWidget *m_banner;
    QWidget *m_topBar;
    RevealBox *m_strip;
    RevealBox *m_notice;
    PageHost *m_pages;

    // The values the watchers last saw.
    QString m_section;
    QString m_sessionScope;
    QString m_supervisionKey;
    // The section and route of the page on screen.
    QString m_pageSection;
    PageRoute m_route;
    // Every page made so far that still belongs to the session, the one on screen included: a page is kept
    // while the user is elsewhere, so that what was typed or chosen there is found again on the way back,
    // whoever changed the section.
    struct KeptPage {
        QString section;
        PageRoute route;
        QPointer<QWidget> page;
    };
    QList<KeptPage> m_kept;
    bool m_routed = false;
    bool m_onScreen = false;
    CoalescedRefresh m_evaluation{this, [this] { evaluate(true); }};
    bool m_evaluating = false;
    bool m_retired = false;
};

} // namespace tarnel
