#pragma once

// The application's one window. It shows the login screen while nobody is signed in and no manual line was
// chosen, otherwise the workspace; it owns the window state its regions share (WindowState), applies the
// appearance, rebuilds its content for a new text size, presents the line settings and audio check sheets,
// restores the last session when it first shows, and keeps the announcements fresh for each session.

#include "app/windowstate.h"
#include "common/coalescedrefresh.h"

#include <QDialog>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <optional>

namespace tarnel {

class PageHost;
class PBXClient;
class PhoneModel;
class Workspace;

class PhoneWindow : public QMainWindow {
    Q_OBJECT
public:
    PhoneWindow(PhoneModel &phone, PBXClient &pbx, QWidget *parent = nullptr);
    ~PhoneWindow() override;

    PhoneModel &phone() const { return m_phone; }
    PBXClient &pbx() const { return m_pbx; }
    WindowState &state() { return m_state; }

    // What the window shows now.
    bool showsLogin() const { return m_showsLogin; }
    QWidget *content() const;
    // The workspace while it is shown, else null.
    Workspace *workspace() const;
    // The content's identity: it is rebuilt from scratch whenever this changes ("text-1.0", "text-1.12", ...).
    QString contentIdentity() const { return m_identity; }
    static QString contentIdentity(double textScale);

    // The sheets while they are presented.
    QDialog *settingsSheet() const { return m_settingsSheet; }
    QDialog *audioCheckSheet() const { return m_audioCheckSheet; }
    // How the audio check sheet is made (tests put a quiet one in place of the real devices).
    void setAudioCheckFactory(std::function<QDialog *(QWidget *parent)> factory);

    // Shows the window in front of the others, restored from the task bar and active: what a click on one of
    // the application's notifications asks. `activationToken` is the desktop's permission for it, where the
    // notification service gave one.
    void bringToFront(const QString &activationToken = QString());

    // Decides whether a request to close the window may close it now; without one the window closes. The
    // application answers with its quit path (a confirmation, then the engine's stop).
    void setCloseGuard(std::function<bool()> guard) { m_closeGuard = std::move(guard); }

    // Default and smallest sizes of the window's content; both give way to a smaller screen.
    static constexpr QSize defaultSize{1180, 850};
    static constexpr QSize minimumContentSize{920, 690};
    // What the window's frame and its menu bar take of the screen's height beside the content.
    static constexpr int kFrameAllowance = 64;
    // What the window keeps clear of the screen's edges when it picks its own size.
    static constexpr int kScreenEdge = 8;
    // The preference that keeps the window's size, place and maximised state between starts.
    static QString geometryKey();
    // The content's smallest size on a screen with this available area.
    static QSize minimumContentFor(const QSize &available);
    // Where a window whose frame adds `frame` around it goes on an `available` area: its size (no larger than
    // `size`, no smaller than `minimum`) and the frame's top left, the frame centred and inside the area. None while
    // the frame is not known: no frame yet, or one measured while the window manager was still building it (the
    // window still at its top left).
    static std::optional<QRect> placeFramed(const QRect &available, const QMargins &frame, QSize size, QSize minimum);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeFrameOnScreen();
    void applyAppearance();
    // Opens where the user left the window, else at the default size within the screen, centred.
    void placeOnScreen();
    void keepGeometry();
    void scheduleEvaluation();
    void evaluate(bool animated);
    void rebuild(bool animated);
    void presentSheets();
    void refreshAnnouncements();

    PhoneModel &m_phone;
    PBXClient &m_pbx;
    WindowState m_state;
    QWidget *m_canvas;
    PageHost *m_contentHost;
    QString m_identity;
    bool m_showsLogin = true;
    bool m_signedIn = false;
    QString m_sessionScope;
    bool m_shown = false;
    // A first window, placed by its own guess of the frame until the window manager reports the real one.
    bool m_placesFrame = false;
    CoalescedRefresh m_evaluation{this, [this] { evaluate(true); }};
    QPointer<QDialog> m_settingsSheet;
    QPointer<QDialog> m_audioCheckSheet;
    std::function<QDialog *(QWidget *parent)> m_audioCheckFactory;
    std::function<bool()> m_closeGuard;
};

} // namespace tarnel
