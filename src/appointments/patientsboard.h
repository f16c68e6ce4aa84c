#pragma once

// The "Pacientes" board: the user searches the tenant's patients by document, phone or name and opens one
// patient's file, with the identity line, the SMS consent and every booking, newest first. Read-only; nothing
// is asked of the platform until the user searches.
//
// Searches and file requests may overlap (Return and the rows stay active while one runs). The newest request
// wins: an answer is applied only while no later request was made, so an older answer that arrives last never
// replaces what a newer one showed (a search's results are still taken while it is the newest search, even when
// a file was asked for after it).

#include "appointments/boardkit.h"
#include "common/coalescedrefresh.h"
#include "common/json.h"
#include "models/appointmentbooking.h"
#include "models/appointmentpatient.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QAbstractButton;
class QLineEdit;
class QStackedLayout;
class QVBoxLayout;

namespace tarnel {

class PBXClient;
class ThemedLabel;
class WizButton;

class PatientsBoard : public QWidget, public ReloadableBoard {
    Q_OBJECT
public:
    // The answer of a patient's file: the patient as the platform has it and all the patient's bookings.
    struct File {
        AppointmentPatient patient;
        QList<AppointmentBooking> bookings;

        static File fromJson(const QJsonObject &o);
    };

    explicit PatientsBoard(PBXClient &pbx, QWidget *parent = nullptr);
    ~PatientsBoard() override;

    // ---- State ----
    const QString &query() const { return m_q; }
    // As typing in the search field.
    void setQuery(const QString &text);
    const std::optional<QList<AppointmentPatient>> &results() const { return m_results; }
    // The file on show, its bookings newest first.
    const std::optional<File> &opened() const { return m_opened; }
    bool isBusy() const { return m_busy; }
    const QString &error() const { return m_error; }
    // Requests still on their way, the overtaken ones included.
    int pendingRequests() const { return m_pending; }

    // ---- Actions ----
    // Return in the field and "Buscar": asks for the patients of the trimmed text (at least two characters).
    void search();
    // A result row: asks for the patient's file.
    void open(const AppointmentPatient &patient);
    // "Pacientes": back to the search as it was.
    void closeFile();
    // The open file again, else the last search again when there was one (answered or failed).
    void reload() override;

    // ---- Rules ----
    // The text without blanks and tabs at either end (line breaks are kept).
    static QString trimmed(const QString &text);
    // At least two user-perceived characters.
    static bool searchable(const QString &trimmedText);
    static QString searchPath(const QString &trimmedText);
    static QString filePath(const QString &patientId);
    // "CC 123 · 300 123 4567": the document and, when there is one, the first phone.
    static QString detailLine(const AppointmentPatient &patient);
    // The detail line with the birth date (as sent) between the document and the phone.
    static QString identityLine(const AppointmentPatient &patient);
    // Descending by the start text; equal starts keep the answer's order.
    static QList<AppointmentBooking> newestFirst(QList<AppointmentBooking> bookings);

    // ---- Widgets, for the tests ----
    QLineEdit *searchField() const { return m_field; }
    QAbstractButton *searchButton() const;
    // The result rows (buttons named "patientRow") or the file's booking rows ("fileRow"), in order.
    QList<QAbstractButton *> resultRows() const;
    QList<QWidget *> fileRows() const;
    bool showsFile() const;
    QAbstractButton *backButton() const;
    // The title of the empty state shown, if any.
    QString placeholderText() const;
    QString shownError() const;
    void redrawNow();

private:
    QCoro::Task<> runSearch(QString text);
    QCoro::Task<> runOpen(QString id);
    // Ends a request whose board still exists; the busy flag follows the newest request.
    void finish(quint64 ticket);
    void redraw();
    // What `redraw` draws, `shown` being the view to show.
    void redrawViews(QWidget *shown);
    void rebuildResults();
    void rebuildFile();

    PBXClient &m_pbx;
    QString m_q;
    std::optional<QList<AppointmentPatient>> m_results;
    std::optional<File> m_opened;
    bool m_busy = false;
    QString m_error;
    // Every request takes the next ticket; the newest search's ticket is kept apart.
    quint64 m_ticket = 0;
    quint64 m_searchTicket = 0;
    int m_pending = 0;
    bool m_resultsDirty = true;
    bool m_fileDirty = true;

    CoalescedRefresh m_refresh{this, [this] { redraw(); }};

    QStackedLayout *m_stack = nullptr;
    QWidget *m_searchView = nullptr;
    QWidget *m_fileView = nullptr;
    QLineEdit *m_field = nullptr;
    WizButton *m_button = nullptr;
    ThemedLabel *m_errorLabel = nullptr;
    QVBoxLayout *m_resultsColumn = nullptr;
    QVBoxLayout *m_fileColumn = nullptr;
    QPointer<QWidget> m_resultsArea;
    QPointer<QWidget> m_fileArea;
};

} // namespace tarnel
