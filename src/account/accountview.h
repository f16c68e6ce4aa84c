#pragma once

// The signed-in user's account page: three tabs, the profile (photo, name and e-mail with the change through a
// confirmation link, personal and professional data), the web password, and the phone line (the instance
// sign-in and line provisioning page). The window builds a new page for every session scope, so the state
// here starts empty with each session.
//
// Every outcome is a line on the page itself, never an alert; each operation clears its own lines when it
// starts and a busy flag keeps it from overlapping with itself. Passwords live only in the password fields
// until they are sent; after a successful change the fields are emptied and, when the sign-in is remembered,
// the keychain copy is replaced (a failure to do that is told, and the stale copy dropped).

#include "account/accountprofile.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;

namespace tarnel {

class AccountCard;
class AccountNotice;
class PBXClient;
class PBXConnectionView;
class PhoneModel;
class AccountTextButton;
class AccountButton;
class AccountSecretField;
class ThemedLabel;
class UserAvatar;
class WebTabs;
struct PBXUser;

class AccountView : public QWidget {
    Q_OBJECT
public:
    AccountView(PhoneModel &phone, PBXClient &pbx, QWidget *parent = nullptr);

    enum class Tab { profile, password, line };
    Tab tab() const { return m_tab; }
    void setTab(Tab tab);

    // ---- Profile ----
    // Fills the form from the platform, each time the page is shown. `first`: the page's first showing, which
    // starts from the session user; later ones keep what the user typed and did not save.
    QCoro::Task<> loadProfile(bool first = true);
    // Sends the form with `target` as the e-mail address.
    QCoro::Task<> save(QString target);
    // Withdraws the pending e-mail change.
    QCoro::Task<> cancelEmail();
    void apply(const Profile &profile);
    const ProfileForm &form() const { return m_form; }
    const std::optional<PendingEmail> &pending() const { return m_pending; }
    bool isLoaded() const { return m_loaded; }
    bool profileBusy() const { return m_profileBusy; }
    QString profileError() const { return m_profileError; }
    QString profileNotice() const { return m_profileNotice; }

    // ---- Photo ----
    // The file chooser: returns the chosen file or an empty text. By default the desktop's file dialog.
    using PhotoChooser = std::function<QString(QWidget *parent)>;
    void setPhotoChooser(PhotoChooser chooser) { m_chooser = std::move(chooser); }
    // Opens the chooser and uploads the chosen file.
    void pickPhoto();
    QCoro::Task<> upload(QString path);
    QCoro::Task<> removePhoto();
    bool photoBusy() const { return m_photoBusy; }
    QString photoError() const { return m_photoError; }
    QString photoNotice() const { return m_photoNotice; }
    // The line under the name: role label, extension and company joined by " · ".
    static QString identityLine(const std::optional<PBXUser> &user);

    // ---- Web password ----
    QCoro::Task<> changePassword();
    bool passwordBusy() const { return m_passwordBusy; }
    QString passwordError() const { return m_passwordError; }
    bool passwordOK() const { return m_passwordOK; }
    // Set when the password changed on the platform but its remembered copy could not be replaced.
    QString keychainWarning() const { return m_keychainWarning; }
    // The local refusal of a new password and its confirmation; empty when they may be sent.
    static QString passwordProblem(const QString &next, const QString &confirmation);
    // The two new passwords are the same text to the user.
    static bool passwordsMatch(const QString &next, const QString &confirmation);
    enum class KeychainUpdate { untouched, updated, failed };
    // After a successful change: replaces the remembered web password of this origin's account.
    static KeychainUpdate updateRememberedPassword(PBXClient &pbx, const QString &next);
    static QString keychainFailureText();

    // ---- Widgets, for the window's tests ----
    WebTabs *tabs() const { return m_tabs; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *emailField() const { return m_email; }
    QLineEdit *documentField() const { return m_document; }
    QLineEdit *contactField() const { return m_contact; }
    QComboBox *professionMenu() const { return m_profession; }
    QLineEdit *cardField() const { return m_card; }
    QWidget *cardRow() const { return m_cardRow; }
    QLabel *pendingText() const { return m_pendingText; }
    QWidget *pendingBox() const { return m_pendingBox; }
    AccountTextButton *resendButton() const { return m_resend; }
    AccountTextButton *cancelEmailButton() const { return m_cancelEmail; }
    AccountButton *saveButton() const { return m_save; }
    QWidget *profileTab() const { return m_profileTab; }
    AccountTextButton *photoButton() const { return m_photoButton; }
    AccountTextButton *removePhotoButton() const { return m_removePhoto; }
    QAbstractButton *cameraButton() const { return m_camera; }
    AccountSecretField *currentPasswordField() const { return m_current; }
    AccountSecretField *newPasswordField() const { return m_next; }
    AccountSecretField *confirmationField() const { return m_confirmation; }
    AccountButton *passwordButton() const { return m_passwordButton; }
    PBXConnectionView *linePage() const { return m_linePage; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildProfileTab();
    QWidget *buildPhotoCard();
    QWidget *buildPasswordTab();
    void professionChosen(const QString &value);
    // Redraws every state-dependent part of the page.
    // Animated: the notices come and go with motion, as they do after a request's outcome.
    void refresh(bool animated = false);
    void reportUnsaved();

    PhoneModel &m_phone;
    PBXClient &m_pbx;
    Tab m_tab = Tab::profile;
    bool m_shown = false;

    ProfileForm m_form;
    // The form as the platform (or the signed-in user) last gave it: typed changes are what differs.
    ProfileForm m_applied;
    std::optional<PendingEmail> m_pending;
    bool m_loaded = false;
    bool m_profileBusy = false;
    QString m_profileError;
    QString m_profileNotice;
    bool m_photoBusy = false;
    QString m_photoError;
    QString m_photoNotice;
    bool m_passwordBusy = false;
    QString m_passwordError;
    bool m_passwordOK = false;
    QString m_keychainWarning;
    PhotoChooser m_chooser;

    WebTabs *m_tabs = nullptr;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_profileTab = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_email = nullptr;
    QLineEdit *m_document = nullptr;
    QLineEdit *m_contact = nullptr;
    QComboBox *m_profession = nullptr;
    QLineEdit *m_card = nullptr;
    QWidget *m_cardRow = nullptr;
    QWidget *m_pendingBox = nullptr;
    QLabel *m_pendingText = nullptr;
    AccountTextButton *m_resend = nullptr;
    AccountTextButton *m_cancelEmail = nullptr;
    AccountNotice *m_profileErrorLine = nullptr;
    AccountNotice *m_profileNoticeLine = nullptr;
    AccountButton *m_save = nullptr;

    UserAvatar *m_avatar = nullptr;
    QAbstractButton *m_camera = nullptr;
    ThemedLabel *m_userName = nullptr;
    ThemedLabel *m_identity = nullptr;
    AccountTextButton *m_photoButton = nullptr;
    AccountTextButton *m_removePhoto = nullptr;
    ThemedLabel *m_photoErrorLabel = nullptr;
    ThemedLabel *m_photoNoticeLabel = nullptr;

    AccountSecretField *m_current = nullptr;
    AccountSecretField *m_next = nullptr;
    AccountSecretField *m_confirmation = nullptr;
    AccountNotice *m_passwordErrorLine = nullptr;
    AccountNotice *m_passwordOKLine = nullptr;
    AccountNotice *m_keychainLine = nullptr;
    AccountButton *m_passwordButton = nullptr;

    QWidget *m_lineHost = nullptr;
    PBXConnectionView *m_linePage = nullptr;
};

} // namespace tarnel
