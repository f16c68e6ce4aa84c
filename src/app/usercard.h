#pragma once

// The bottom of the sidebar: who is working (the signed-in platform user, or the SIP line alone), the state of
// the line, the application version, and the four account actions of the window (account page, line settings,
// sign in, sign out). Expanded for the wide sidebar, a narrow column for the icon rail (`WindowState.collapsed`).

#include "app/pbxtheme.h"
#include "common/coalescedrefresh.h"
#include "models/pbxuser.h"
#include "models/sipprofile.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>

class QBoxLayout;
class QLabel;

namespace tarnel {

class IconButton;
class PBXClient;
class PhoneModel;
class StatusDot;
class ThemedLabel;
class UserAvatar;
class WindowState;

class UserCard : public QWidget {
    Q_OBJECT
public:
    // The colour of the line's dot and pill.
    static ThemeColor statusColor(bool inCall, bool registered, bool engineRunning);
    // The name the avatar's initials come from: the user's, else the line's label.
    static QString avatarName(const std::optional<PBXUser> &user, const SIPProfile &line);
    // The user's name, else the line's label, else "Sin cuenta".
    static QString title(const std::optional<PBXUser> &user, const SIPProfile &line);
    // The role's name, with " · Ext. <line user>" when the line has a user name.
    static QString subtitle(const std::optional<PBXUser> &user, const SIPProfile &line);
    // "En llamada" during a call, else the registration text.
    static QString pillText(bool inCall, const QString &registration);

    UserCard(PhoneModel &phone, WindowState &window, QWidget *parent = nullptr);

    // What the card shows now.
    QString titleText() const;
    QString subtitleText() const;
    QString statusText() const;
    QString versionText() const;
    QAbstractButton *accountButton() const { return m_account; }
    IconButton *settingsButton() const { return m_settings; }
    IconButton *signInButton() const { return m_signIn; }
    IconButton *signOutButton() const { return m_signOut; }
    StatusDot *statusDot() const { return m_dot; }
    QWidget *statusPill() const { return m_pill; }

private:
    // Redraws once per turn, after a burst of writes has settled.
    CoalescedRefresh m_refresh{this, [this] { refresh(); }};
    void refresh();
    void arrange(bool collapsed);

    PhoneModel &m_phone;
    PBXClient &m_pbx;
    WindowState &m_window;
    QAbstractButton *m_account;
    UserAvatar *m_avatar;
    StatusDot *m_dot;
    QWidget *m_texts;
    ThemedLabel *m_title;
    ThemedLabel *m_subtitle;
    QWidget *m_pill;
    IconButton *m_settings;
    IconButton *m_signIn;
    IconButton *m_signOut;
    QWidget *m_actions;
    QBoxLayout *m_actionLayout;
    QLabel *m_version;
    std::optional<bool> m_arrangedCollapsed;
};

} // namespace tarnel
