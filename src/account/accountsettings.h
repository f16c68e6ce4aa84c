#pragma once

// The SIP line settings sheet (the kit's sheet): the device's one SIP line entered by hand or edited
// after an import, beside three device preferences, the text size of the window, the microphone's noise and
// echo suppression and the ringtone. The preferences are stored the moment their control changes.
//
// The line form edits the phone model's profile and SIP password in place, keystroke by keystroke; only
// "Guardar cuenta" stores them (the password in the keychain only). A real change of a connection field
// turns the line into a manual line with a new identity and an empty password. While the engine runs the
// form and the save are disabled. Leaving the sheet ("Listo", Escape) with line edits not stored asks first:
// "Conservar" keeps them in the phone model for later, "Descartar" puts the stored line back.

#include "app/sheet.h"
#include "models/sipprofile.h"

#include <functional>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace tarnel {

class PhoneModel;
class Ringer;
class AccountSecretField;
class WebSegmented;

class AccountSettings : public Sheet {
    Q_OBJECT
public:
    explicit AccountSettings(PhoneModel &phone, QWidget *parent = nullptr);

    // The text-size choices in order: label and stored factor.
    struct TextSize {
        QString label;
        double scale;
    };
    static QList<TextSize> textSizes();

    // "Guardar cuenta": validates and stores the line; closes the sheet on success, shows the failure otherwise.
    void save();
    // Closes the sheet, the line's edits staying in the phone model without a question (the window lowering its
    // flag).
    void leaveKeepingEdits();
    // The question asked on leaving with edits not stored, and its answers.
    QWidget *leaveQuestion() const { return m_leaveQuestion; }
    QAbstractButton *keepButton() const { return m_keep; }
    QAbstractButton *discardButton() const { return m_discard; }
    // "Probar": the chosen ringtone (the first one when the stored value names none).
    void preview();
    QString failure() const { return m_failure; }
    // The player of "Probar"; the application's by default.
    void setRinger(Ringer &ringer) { m_ringer = &ringer; }

    WebSegmented *textSizeControl() const { return m_textSize; }
    QCheckBox *voiceProcessingControl() const { return m_voiceProcessing; }
    QComboBox *ringtoneControl() const { return m_ringtone; }
    QPushButton *previewButton() const { return m_preview; }
    QPushButton *saveButton() const { return m_save; }
    QWidget *lineForm() const { return m_form; }
    QLabel *runningNotice() const { return m_running; }
    QLabel *failureLine() const { return m_failureLine; }

    // The form's fields, in the order of the form.
    QLineEdit *labelField() const { return m_label; }
    QLineEdit *hostField() const { return m_host; }
    QLineEdit *portField() const { return m_port; }
    QComboBox *transportMenu() const { return m_transport; }
    QLineEdit *usernameField() const { return m_username; }
    QLineEdit *authUserField() const { return m_authUser; }
    AccountSecretField *passwordField() const { return m_password; }
    QLineEdit *proxyField() const { return m_proxy; }
    QComboBox *natMenu() const { return m_nat; }
    QLineEdit *stunField() const { return m_stun; }
    QCheckBox *srtpSwitch() const { return m_srtp; }
    QToolButton *localPortsToggle() const { return m_portsToggle; }
    QWidget *localPortsGroup() const { return m_ports; }
    QLineEdit *localPortField() const { return m_localPort; }
    QLineEdit *rtpMinField() const { return m_rtpMin; }
    QLineEdit *rtpMaxField() const { return m_rtpMax; }

protected:
    // Every way out of the sheet ("Listo", Escape, the window's close) comes here.
    void done(int result) override;

private:
    // The manual-change rule: an unchanged value does nothing; a new one first gives the line a new
    // identity (and empties the password), then is written.
    template <typename T> void manual(T SIPProfile::*field, const T &value);
    QLineEdit *textRow(QString SIPProfile::*field, const QString &placeholder = QString());
    QLineEdit *numberRow(qint64 SIPProfile::*field);
    void refresh();

    PhoneModel &m_phone;
    Ringer *m_ringer = nullptr;
    QString m_failure;

    WebSegmented *m_textSize;
    QCheckBox *m_voiceProcessing;
    QComboBox *m_ringtone;
    QPushButton *m_preview;
    QPushButton *m_save = nullptr;
    QWidget *m_form = nullptr;
    QLabel *m_running = nullptr;
    QLabel *m_failureLine = nullptr;
    QWidget *m_leaveQuestion = nullptr;
    QAbstractButton *m_keep = nullptr;
    QAbstractButton *m_discard = nullptr;
    bool m_leaving = false;

    QLineEdit *m_label = nullptr;
    QLineEdit *m_host = nullptr;
    QLineEdit *m_port = nullptr;
    QComboBox *m_transport = nullptr;
    QLineEdit *m_username = nullptr;
    QLineEdit *m_authUser = nullptr;
    AccountSecretField *m_password = nullptr;
    QLineEdit *m_proxy = nullptr;
    QComboBox *m_nat = nullptr;
    QLineEdit *m_stun = nullptr;
    QCheckBox *m_srtp = nullptr;
    QToolButton *m_portsToggle = nullptr;
    QWidget *m_ports = nullptr;
    QLineEdit *m_localPort = nullptr;
    QLineEdit *m_rtpMin = nullptr;
    QLineEdit *m_rtpMax = nullptr;
    // Refreshers of the text and number fields from the profile.
    QList<std::function<void()>> m_fieldRefreshers;
};

} // namespace tarnel
