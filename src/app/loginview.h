#pragma once

// The sign-in screen for the platform account: the dark brand column on the leading side and, on the other,
// the form (user name, password, "remember", the last attempt's error, "Entrar" or the take-over panel) or,
// while the last session is restored at start-up, a spinner.
//
// The screen keeps only view state and two preferences: the user field's text ("pbxLastLoginUser", stored at
// every edit) and the remember checkbox ("pbxRememberLogin"). The password is never stored by the screen.
// Every outcome comes from the phone model (`signingIn`, `signInError`, `signInConflict`, `restoringSession`,
// the client's `user`); the screen builds no error text of its own.
//
// Return is the default action: in the user field it moves to the password field; anywhere else it runs
// "Entrar", or "Cerrar la otra sesión y entrar" while the take-over panel shows. Nothing runs while the form
// is disabled (a sign-in is running) or hidden (restoring).

#include <QCoroTask>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpacerItem;

namespace tarnel {

class LoginBrandPanel;
class PhoneModel;

class LoginView : public QWidget {
    Q_OBJECT
public:
    explicit LoginView(PhoneModel &phone, QWidget *parent = nullptr);

    enum class Field { user, password };
    // Which field has keyboard focus in the window, if any.
    std::optional<Field> focusedField() const;

    // "Entrar": signs in with the fields as typed; nothing while a sign-in runs.
    void submit();
    // "Cerrar la otra sesión y entrar".
    void takeOver();
    // "Cancelar" of the take-over panel: back to "Entrar" with no error.
    void cancelTakeOver();
    // The default action (Return), as described above.
    void defaultAction();

    // The fields' texts (for the window and tests).
    QString username() const;
    QString password() const;
    bool passwordShown() const;

Q_SIGNALS:
    // "Usar una línea SIP de otro operador": the window turns the manual line on and opens the line settings.
    void manualLineRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> runSignIn();
    QCoro::Task<> runTakeOver();
    void sync();
    void setPasswordShown(bool shown);
    void restyle();
    void focusAfterFailure();
    // Centres the content on the form as it stands without an error; a longer error or the take-over panel
    // then grow downwards and the fields stay where the user last saw them.
    void placeContent();
    int restingFormHeight() const;

    PhoneModel &m_phone;
    bool m_shown = false;
    bool m_focused = false;

    LoginBrandPanel *m_brand;
    QWidget *m_area = nullptr;
    QSpacerItem *m_topGap = nullptr;
    QWidget *m_restoring;
    QWidget *m_form;
    QWidget *m_userFrame;
    QWidget *m_passwordFrame;
    QLineEdit *m_user;
    QLineEdit *m_password;
    class EyeButton;
    EyeButton *m_eye;
    QCheckBox *m_remember;
    QWidget *m_errorLine;
    QLabel *m_errorText;
    class PrimaryButton;
    PrimaryButton *m_primary;
    QWidget *m_takeOverPanel;
    PrimaryButton *m_takeOverButton;
};

} // namespace tarnel
