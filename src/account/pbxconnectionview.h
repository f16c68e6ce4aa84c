#pragma once

// The instance sign-in and line provisioning page: pick a built-in platform instance or an own server, sign in
// with user name, password and company (or the password remembered in the keychain), see what the session
// allows, import the SIP line the platform provisions for the user, open the platform in the browser and sign
// out. The page keeps only view state; every operation is the phone model's, and outcomes appear in the
// client's `error` (on the page) or the phone model's `message` (the window's notice line).
//
// The password field is emptied whenever the user name or the company changes, when the account is restored
// and after every sign-in attempt.

#include "common/coalescedrefresh.h"
#include "models/pbxinstance.h"

#include <QCoroTask>
#include <QUrl>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace tarnel {

class PBXClient;
class PhoneModel;
class AccountButton;
class AccountSecretField;

class PBXConnectionView : public QWidget {
    Q_OBJECT
public:
    PBXConnectionView(PhoneModel &phone, PBXClient &pbx, QWidget *parent = nullptr);

    // ---- View state ----
    QString username() const { return m_username; }
    QString password() const;
    QString company() const { return m_company; }
    PBXInstance instance() const { return m_instance; }
    QString server() const { return m_server; }
    // The line engine runs, a call is up, unsaved changes or a platform operation in progress.
    bool locked() const;
    // The same without the running engine.
    bool occupied() const;

    // ---- Actions ----
    void chooseInstance(PBXInstance instance);
    void applyServer();
    void useStoredPassword();
    QCoro::Task<> signIn();
    void importLine();
    void openInBrowser();
    void signOut();
    // Inside a page that scrolls already (the account page's tab): the page gives up its own scrolling.
    void setEmbedded();
    // The browser opener; by default the desktop's.
    void setBrowserOpener(std::function<void(const QUrl &)> opener) { m_openBrowser = std::move(opener); }

    // ---- Widgets, for tests ----
    QComboBox *instanceMenu() const { return m_instanceMenu; }
    QLineEdit *serverField() const { return m_serverField; }
    QPushButton *applyServerButton() const { return m_applyServer; }
    QLabel *serverLabel() const { return m_serverLabel; }
    QWidget *instanceSection() const { return m_instanceSection; }
    QLabel *lockNotice() const { return m_lockText; }
    QWidget *signedOutPanel() const { return m_signedOut; }
    QWidget *signedInPanel() const { return m_signedIn; }
    QComboBox *companyMenu() const { return m_companyMenu; }
    QLineEdit *companyField() const { return m_companyField; }
    QLineEdit *userField() const { return m_userField; }
    AccountSecretField *passwordField() const { return m_passwordField; }
    QPushButton *keychainButton() const { return m_keychain; }
    AccountButton *signInButton() const { return m_signIn; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *companyLine() const { return m_companyLine; }
    QWidget *demoLine() const { return m_demo; }
    // The five session rows as (title, granted).
    QList<std::pair<QString, bool>> permissions() const;
    QPushButton *importButton() const { return m_import; }
    QPushButton *browserButton() const { return m_browser; }
    QPushButton *signOutButton() const { return m_signOut; }
    QLabel *errorLine() const { return m_error; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QCoro::Task<> appear();
    void restoreAccount();
    void setUsername(const QString &text);
    void setCompany(const QString &text);
    void refresh();
    void refreshCompanies();

    PhoneModel &m_phone;
    PBXClient &m_pbx;
    QString m_username;
    QString m_company;
    PBXInstance m_instance = PBXInstance::brisolda;
    QString m_server;
    QString m_seenBaseURL;
    // Renewed at every showing: the showing's task drops what arrives after the page left.
    int m_showing = 0;
    std::function<void(const QUrl &)> m_openBrowser;
    CoalescedRefresh m_refresh{this, [this] { refresh(); }};

    QScrollArea *m_scroll = nullptr;
    QWidget *m_instanceSection = nullptr;
    QComboBox *m_instanceMenu = nullptr;
    QWidget *m_serverRow = nullptr;
    QLineEdit *m_serverField = nullptr;
    QPushButton *m_applyServer = nullptr;
    QWidget *m_serverValueRow = nullptr;
    QLabel *m_serverLabel = nullptr;
    QWidget *m_lockNotice = nullptr;
    QLabel *m_lockText = nullptr;
    QWidget *m_signedOut = nullptr;
    QWidget *m_form = nullptr;
    QStackedWidget *m_companyStack = nullptr;
    QComboBox *m_companyMenu = nullptr;
    QLineEdit *m_companyField = nullptr;
    QLineEdit *m_userField = nullptr;
    AccountSecretField *m_passwordField = nullptr;
    QPushButton *m_keychain = nullptr;
    AccountButton *m_signIn = nullptr;
    QWidget *m_signedIn = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_companyLine = nullptr;
    QWidget *m_demo = nullptr;
    QList<std::pair<QLabel *, QWidget *>> m_permissionRows;
    QList<std::pair<QString, bool>> m_permissions;
    QPushButton *m_import = nullptr;
    QPushButton *m_browser = nullptr;
    QPushButton *m_signOut = nullptr;
    QLabel *m_error = nullptr;
};

} // namespace tarnel
