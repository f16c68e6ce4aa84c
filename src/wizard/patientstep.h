#pragma once

// Step 1 of the call wizard: who is calling. The caller is found by the number typed in the IVR, by a document
// the agent types or by the caller's phone; a found patient is shown with the bookings (cancel, move), a new
// one is registered in place, and the call can be registered without an appointment. Searches, loads and saves
// that overlap never land a stale answer: every answer is keyed on what was on screen when it was asked.

#include "models/wizrecords.h"
#include "wizard/wizardrecords.h"

#include <QWidget>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;

namespace tarnel {

class PBXClient;
class ThemedLabel;
class WizButton;
class WizMenu;
class BirthDateField;
class KindPicker;
class PBXSwitch;
class GlyphView;

class PatientStepView : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const WizPatient &, const QList<WizBooking> &, const QString &)> onReady;
        std::function<void(const WizPatient &, const QList<WizBooking> &, const WizBooking &, const QString &)>
            onReschedule;
        std::function<void(const WizLogged &)> onLogged;
        std::function<void(const WizDraft &)> onDraft;
        // The patient shown as found, each time it changes (none: nobody on screen).
        std::function<void(const std::optional<WizPatient> &)> onPatient;
        // A booking cancelled without registering the call (the kind was not a cancellation).
        std::function<void(const WizBooking &)> onCancelled;
        // The call a record sent now belongs to; without it, the call the step was built with.
        std::function<WizCallRef()> call;
    };
    struct Lookup {
        QString document;
        std::optional<WizPatient> found;
    };

    PatientStepView(PBXClient &pbx, QString callPhone, QString callId, QString identification, QString reason,
        std::optional<std::pair<WizPatient, QList<WizBooking>>> initial, Callbacks callbacks,
        QWidget *parent = nullptr);

    const QString &callPhone() const { return m_callPhone; }
    const QString &callId() const { return m_callId; }
    const QString &identification() const { return m_identification; }
    const QString &reason() const { return m_reason; }
    const std::optional<std::pair<WizPatient, QList<WizBooking>>> &initial() const { return m_initial; }
    const Callbacks &callbacks() const { return m_callbacks; }

    // Inputs that change while the step is shown.
    void setCallPhone(const QString &phone);
    void setIdentification(const QString &identification);
    void setReason(const QString &reason);

    // The numeric characters of a text (any script), nothing else.
    static QString digitsOf(const QString &text);

    // ---- What the step holds and shows
    const QString &document() const { return m_document; }
    const QString &documentType() const { return m_documentType; }
    QString digits() const { return digitsOf(m_document); }
    bool searched() const;
    const std::optional<Lookup> &lookup() const { return m_lookup; }
    const std::optional<WizPatient> &draft() const { return m_draft; }
    const QList<WizBooking> &bookings() const { return m_bookings; }
    const QString &phoneNumber() const { return m_phoneNumber; }
    bool busy() const { return m_busy; }
    bool saving() const { return m_saving; }
    // A patient save is running (its buttons are held meanwhile).
    bool submitting() const { return m_submitting; }
    const QString &error() const { return m_error; }
    const QString &cancelling() const { return m_cancelling; }
    const std::optional<QList<WizPatient>> &candidates() const { return m_candidates; }
    const QString &byPhone() const { return m_byPhone; }
    const QList<WizPatient> &phoneOwners() const { return m_phoneOwners; }
    QList<WizPatient> otherOwners() const;
    const QString &typification() const { return m_typification; }
    const QString &notes() const { return m_notes; }
    bool anonymous() const { return m_anonymous; }
    // Typed work that only a registration or a save sends: a new patient's data, a number added to a found
    // patient, observations, or a save on its way.
    bool holdsWork() const;

    QList<WizBooking> activeList() const;
    QList<WizBooking> historyList() const;
    // Texts as drawn.
    QString ivrNote() const;
    QString statusTitle() const;
    QString ownerText() const;
    QStringList ownerButtons() const;
    QString foundPill() const;
    QString phoneHint() const;
    QString countLine() const;
    QString newTitle() const;
    QString newSubtitle() const;
    QString primaryTitle() const;
    bool primaryEnabled() const;
    bool primaryShown() const;
    bool searchEnabled() const;

    // ---- What the agent does
    void typeDocument(const QString &text);
    void chooseDocumentType(const QString &code);
    // Enter in the document field, "Buscar", and the cards' main button.
    void press();
    void choose(const WizPatient &patient);
    void chooseKind(const QString &code);
    void typeNotes(const QString &notes);
    void openNotes();
    void openAnonymous();
    void closeAnonymous();
    void registerAnonymous();
    void typePhone(const QString &phone);
    void editDraft(const std::function<void(WizPatient &)> &edit);
    void askCancel(const QString &bookingID);
    void keepBooking();
    void confirmCancel(const WizBooking &booking);
    void reschedule(const WizBooking &booking);

protected:
    void showEvent(QShowEvent *event) override;

Q_SIGNALS:
    // The step holds (or no longer holds) a new or corrected patient's data typed and not registered.
    void unsavedChanged(bool unsaved);

private:
    QCoro::Task<> search();
    QCoro::Task<> pick(WizPatient patient);
    QCoro::Task<> submit();
    QCoro::Task<> log(std::optional<WizPatient> patient);
    QCoro::Task<> cancel(WizBooking booking);
    // After a cancellation refused because the booking changed: its bookings as the platform holds them now.
    QCoro::Task<> catchUp(WizBooking refused, quint64 run);
    static bool versionConflict(const std::exception_ptr &failure);
    QCoro::Task<> autoSearch();
    QCoro::Task<> phoneTask();
    QCoro::Task<> lookByPhone();
    QCoro::Task<> lookOwners();
    void apply(const WizFile &file);
    void setTypification(const QString &code);
    void reportDraft();
    void reportPatient();
    WizCallRef recordCall() const;
    // A new patient's data differs from the empty card.
    bool draftTyped() const;
    // The agent typed a mobile number that a request would add to the found patient.
    bool phoneTyped() const;
    bool kindShowsBookings() const;
    QString phoneTail() const;
    void defer(std::function<void()> call);
    // The callbacks into the shell, after the current event.
    void handOver(const WizPatient &patient, const QList<WizBooking> &bookings);
    void reportLogged(const WizLogged &logged);

    void render();
    void reportUnsaved();
    QString structureKey() const;
    // The notes block is only the link that opens it.
    bool notesLink() const;
    void rebuildDynamic();
    QWidget *intro(const QString &title, const std::optional<QString> &subtitle);
    QWidget *chooserCard();
    QWidget *ownerNote();
    QWidget *anonymousCard();
    QWidget *foundCard(const WizPatient &patient);
    QWidget *bookingRow(const WizBooking &booking, bool current, const WizPatient &patient);
    QWidget *typify();
    void buildNewCard();
    void renderNewCard();

    PBXClient &m_pbx;
    QString m_callPhone;
    QString m_callId;
    QString m_identification;
    QString m_reason;
    std::optional<std::pair<WizPatient, QList<WizBooking>>> m_initial;
    Callbacks m_callbacks;

    QString m_document;
    QString m_documentType = QStringLiteral("CC");
    std::optional<Lookup> m_lookup;
    std::optional<WizPatient> m_draft;
    QList<WizBooking> m_bookings;
    QString m_phoneNumber;
    // The mobile number as the step put it in (the patient's or the caller's): anything else the agent typed.
    QString m_phoneSeed;
    bool m_patientReported = false;
    std::optional<WizPatient> m_reportedPatient;
    bool m_busy = false;
    bool m_saving = false;
    bool m_submitting = false;
    bool m_unsaved = false;
    QString m_error;
    // A refused check asks again for the message to be brought into view, even when its text is the one shown.
    bool m_revealError = false;
    QString m_cancelling;
    std::optional<QList<WizPatient>> m_candidates;
    QString m_byPhone;
    QList<WizPatient> m_phoneOwners;
    QString m_typification = QStringLiteral("appointment_request");
    QString m_notes;
    bool m_notesOpen = false;
    bool m_anonymous = false;
    bool m_autoSearched = false;
    bool m_focused = false;
    // Raised by every search, pick and cancellation: only the newest one writes its answer and clears `busy`.
    quint64 m_run = 0;
    // Raised each time a new draft is prepared, so the form is rebuilt only for another patient.
    quint64 m_draftRun = 0;
    quint64 m_formRun = 0;

    QLabel *m_errorLine;
    QWidget *m_ivrRow;
    GlyphView *m_ivrIcon;
    ThemedLabel *m_ivrText;
    QVBoxLayout *m_ownerSlot;
    QWidget *m_owner = nullptr;
    QString m_ownerKey;
    WizMenu *m_typeMenu;
    QLineEdit *m_docField;
    WizButton *m_searchButton;
    ThemedLabel *m_caption;
    QVBoxLayout *m_dynamicSlot;
    QWidget *m_dynamic = nullptr;
    QString m_dynamicKey;
    QWidget *m_newCard = nullptr;
    ThemedLabel *m_newTitle = nullptr;
    ThemedLabel *m_newSubtitle = nullptr;
    KindPicker *m_newKinds = nullptr;
    QWidget *m_newForm = nullptr;
    QVBoxLayout *m_newNotesSlot = nullptr;
    QWidget *m_newNotes = nullptr;
    QString m_newNotesKey;
    WizButton *m_newButton = nullptr;
    ThemedLabel *m_foundHint = nullptr;
};

} // namespace tarnel
