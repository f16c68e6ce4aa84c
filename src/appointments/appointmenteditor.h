#pragma once

// The editor sheet of the back office: creates or changes a specialty, a site, a doctor or a weekly schedule,
// or creates an agenda block. It works on its own copy; nothing reaches the platform until "Guardar" has
// checked the copy, and a refused save keeps the sheet open with everything typed and the platform's message.
// It closes only through "Descartar" (after "Cancelar" asks), a successful save, or its presenter.

#include "appointments/agendatypes.h"

#include <QDateTime>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include <QCoroTask>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace tarnel {

class PBXClient;
class ThemedLabel;

class AppointmentEditor : public QDialog {
    Q_OBJECT
public:
    // `scope` is the client's session scope read when the sheet was built; `saved` runs after a successful save.
    AppointmentEditor(AgendaEdit edit, PBXClient &pbx, QString scope, std::function<void()> saved,
        QWidget *parent = nullptr, QDateTime now = QDateTime::currentDateTimeUtc());
    ~AppointmentEditor() override;

    const AgendaEdit &edit() const { return m_edit; }
    const QString &scope() const { return m_scope; }

    // ---- Working copies (only the one of the edited kind is shown and saved) ----
    const AppointmentSpecialty &specialty() const { return m_specialty; }
    const AppointmentSite &site() const { return m_site; }
    const AppointmentDoctor &doctor() const { return m_doctor; }
    const AppointmentTemplate &schedule() const { return m_schedule; }
    const QString &blockDoctor() const { return m_blockDoctor; }
    const QDateTime &blockStart() const { return m_blockStart; }
    const QDateTime &blockEnd() const { return m_blockEnd; }
    const QString &blockReason() const { return m_blockReason; }
    // Replace a working copy as the controls would, one field after the other; the controls show it.
    void setSpecialty(const AppointmentSpecialty &specialty);
    void setSite(const AppointmentSite &site);
    void setDoctor(const AppointmentDoctor &doctor);
    void setSchedule(const AppointmentTemplate &schedule);
    void setBlock(const QString &doctorId, const QDateTime &start, const QDateTime &end, const QString &reason);

    const QString &error() const { return m_error; }
    bool isBusy() const { return m_busy; }
    // "Guardar" may be pressed: not saving, the managing right held and the session the one of the sheet.
    bool canSave() const;

    // Runs after a save was refused because the record changed on the platform, so that the presenter's
    // lists catch up with it too.
    void setServerChanged(std::function<void()> reload) { m_serverChanged = std::move(reload); }

    // ---- Rules ----
    // Throws PhoneError "Completa los campos requeridos." for a blank text.
    static void required(const QString &text);
    // The message of the first failing check of the copy being edited; empty when it may be sent.
    QString validationError() const;
    // The control of that check (marked and focused when "Guardar" is refused); null when it may be sent.
    QWidget *invalidField() const;
    // "HH:mm", 00:00 to 23:59, nothing before or after.
    static bool clockTime(const QString &text);
    // The schedule's specialty choices: "Selecciona" (empty id), then the catalogue's specialties the doctor offers.
    static QList<std::pair<QString, QString>> specialtyChoices(
        const AppointmentCatalog &catalog, const QString &doctorId);
    // A doctor's specialty ids after its toggle for `id` was switched.
    static QList<QString> toggledSpecialty(QList<QString> ids, const QString &id, bool on);
    // The end day given when "Sin fecha final" is switched off: 30 days after `validFrom` (after today when it
    // is not a day).
    static QString openEndDay(const QString &validFrom, const QDateTime &now);

    // ---- Actions ----
    // "Guardar": checks, then sends; returns at once.
    void save();
    // "Cancelar": asks "¿Descartar los cambios?".
    void askDiscard();
    QMessageBox *discardDialog() const { return m_discardDialog; }
    // Closes the sheet without asking (its presenter took the item away).
    void dismiss();

    // ---- Widgets, for the tests ----
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QWidget *form() const { return m_form; }
    QComboBox *doctorPicker() const { return m_doctorPicker; }
    QComboBox *specialtyPicker() const { return m_specialtyPicker; }
    QComboBox *sitePicker() const { return m_sitePicker; }
    QCheckBox *openEndToggle() const { return m_openEnd; }
    QDateEdit *validToPicker() const { return m_validTo; }
    QList<QCheckBox *> specialtyToggles() const { return m_specialtyToggles; }
    QSpinBox *minutesStepper() const { return m_minutes; }
    QDateTimeEdit *startPicker() const { return m_start; }
    ThemedLabel *errorLabel() const { return m_errorLabel; }
    QString subtitle() const;

public Q_SLOTS:
    // Esc and the window's close: ask before discarding, like "Cancelar".
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    struct Problem {
        QString message;
        QWidget *field = nullptr;
    };
    Problem problem() const;
    void markField(QWidget *field);
    void clearMark();
    // The id of the record being edited; empty for a new one.
    QString editedId() const;
    // `refusal`: the platform's description of the 409, shown when the record turns out not to have moved.
    QCoro::Task<> catchUp(QString refusal);
    void buildForm(QFormLayout *form);
    // The catalogue was published again: the pickers and toggles take its choices.
    void followCatalog();
    void fillSpecialtyToggles();
    void fillSitePicker();
    void fillDoctorPicker(QComboBox *picker, const QString &selection);
    void fillSpecialtyPicker();
    void scheduleDoctorChanged();
    void showValidTo();
    void redraw();
    void finishSave(const QString &error);
    QCoro::Task<> send();

    AgendaEdit m_edit;
    PBXClient &m_pbx;
    QString m_scope;
    std::function<void()> m_saved;
    std::function<void()> m_serverChanged;
    QDateTime m_now;

    AppointmentSpecialty m_specialty;
    AppointmentSite m_site;
    AppointmentDoctor m_doctor;
    AppointmentTemplate m_schedule;
    QString m_blockDoctor;
    QDateTime m_blockStart;
    QDateTime m_blockEnd;
    QString m_blockReason;
    QString m_error;
    bool m_busy = false;
    bool m_closing = false;
    bool m_loading = false;

    QWidget *m_form = nullptr;
    ThemedLabel *m_errorLabel = nullptr;
    QWidget *m_progress = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPointer<QMessageBox> m_discardDialog;
    // The caption of the field a refused check marked, shown in red until the next save.
    QPointer<QWidget> m_markedCaption;
    QPointer<QWidget> m_markedField;
    QLabel *m_specialtiesCaption = nullptr;

    QLineEdit *m_name = nullptr;
    QLineEdit *m_address = nullptr;
    QLineEdit *m_license = nullptr;
    QCheckBox *m_active = nullptr;
    QSpinBox *m_minutes = nullptr;
    QList<QCheckBox *> m_specialtyToggles;
    QComboBox *m_doctorPicker = nullptr;
    QComboBox *m_specialtyPicker = nullptr;
    QComboBox *m_sitePicker = nullptr;
    QComboBox *m_weekdayPicker = nullptr;
    QLineEdit *m_startTime = nullptr;
    QLineEdit *m_endTime = nullptr;
    QDateEdit *m_validFrom = nullptr;
    QCheckBox *m_openEnd = nullptr;
    QDateEdit *m_validTo = nullptr;
    QWidget *m_validToRow = nullptr;
    QDateTimeEdit *m_start = nullptr;
    QDateTimeEdit *m_end = nullptr;
    QLineEdit *m_reason = nullptr;
};

} // namespace tarnel
