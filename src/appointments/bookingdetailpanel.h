#pragma once

// The side panel of one booking: it reads the booking's file (the booking, its history and its scheduled SMS
// messages) from the platform and shows it, and lets the agent confirm it, mark attendance, cancel it with a
// reason or resend the confirmation SMS. Nothing is kept locally: every change goes to the platform with the
// booking's version, one at a time, and the panel then reloads the file so that it shows what the platform
// now holds. Answers for another booking or session are dropped.

#include "appointments/bookingfile.h"

#include <QDateTime>
#include <QFrame>
#include <QPlainTextEdit>
#include <QPointer>

#include <QCoroTask>

#include <functional>
#include <optional>

class QAbstractButton;
class QVBoxLayout;

namespace tarnel {

class PBXClient;
class ThemedLabel;
class WizPill;

class BookingDetailPanel : public QFrame {
    Q_OBJECT
public:
    BookingDetailPanel(PBXClient &pbx, QString bookingId, std::function<void()> onClose,
        std::function<void()> onChanged, QWidget *parent = nullptr);
    ~BookingDetailPanel() override;

    const QString &bookingId() const { return m_bookingId; }
    // The room around the panel's card where its shadow is drawn: the panel is that much larger than the card.
    static QMargins shadowMargins();
    // Another booking: its file is read; until it arrives the previous one stays on screen.
    void setBookingId(const QString &bookingId);

    // ---- State ----
    const std::optional<BookingFile> &file() const { return m_file; }
    const QString &error() const { return m_error; }
    const QString &notice() const { return m_notice; }
    bool isBusy() const { return m_busy; }
    bool isCancelling() const { return m_cancelling; }
    const QString &reason() const { return m_reason; }

    // Reads the file of the current booking; never throws.
    QCoro::Task<> load();
    // The actions: a change with its code, fields and success notice, and the SMS request. Never throw.
    QCoro::Task<> change(bookingactions::Action action);
    QCoro::Task<> sendSMS();
    // The cancellation form: "Cancelar" opens it, "Volver" closes it keeping the reason.
    void setCancelling(bool cancelling);
    void setReason(const QString &reason);

    // Where "now" comes from, for the attendance buttons (tests set their own).
    void setClock(std::function<QDateTime()> clock);

    // ---- What is shown, for the tests ----
    QString titleText() const;
    // The status pill's label; empty without a file.
    QString statusText() const;
    bool showsLoading() const;
    std::optional<QString> bannerText() const;
    QList<std::pair<QString, QString>> factRows() const;
    // The titles of the buttons of the actions area (including "Cancelar la cita" and "Volver"), in order.
    QStringList actionTitles() const;
    QAbstractButton *button(const QString &title) const;
    QAbstractButton *smsButton() const { return m_smsButton; }
    QAbstractButton *closeButton() const { return m_closeButton; }
    bool showsHint() const;
    // The two lines of each message and of each history entry, and whether each entry has its connector.
    QList<std::pair<QString, QString>> reminderLines() const;
    QList<std::pair<QString, QString>> historyLines() const;
    QList<bool> historyConnectors() const;
    QPlainTextEdit *reasonField() const { return m_reasonField; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString key() const;
    void redrawHeader();
    // The header after an action's outcome: an error that appears fades in.
    void redrawActionOutcome();
    void rebuildFile();
    // Rebuilds the file after `m_cancelling` changed from `formBefore`: the cancellation form comes in fading and
    // sliding down from the top edge and leaves the same way, the row of actions fades, on the panel's spring.
    void switchActions(bool formBefore);
    void updateEnabled();
    QWidget *actionsArea(const AppointmentBooking &booking);
    QWidget *section(const QString &title, QWidget *content);

    PBXClient &m_pbx;
    QString m_bookingId;
    std::function<void()> m_onClose;
    std::function<void()> m_onChanged;
    std::function<QDateTime()> m_clock;

    std::optional<BookingFile> m_file;
    QString m_error;
    bool m_busy = false;
    bool m_cancelling = false;
    QString m_reason;
    QString m_notice;
    bool m_started = false;
    quint64 m_loadSequence = 0;

    QVBoxLayout *m_column = nullptr;
    ThemedLabel *m_title = nullptr;
    QPointer<WizPill> m_pill;
    QVBoxLayout *m_titleColumn = nullptr;
    QAbstractButton *m_closeButton = nullptr;
    ThemedLabel *m_errorLabel = nullptr;
    ThemedLabel *m_noticeLabel = nullptr;
    ThemedLabel *m_loadingLabel = nullptr;
    QPointer<QWidget> m_fileArea;
    QPointer<QWidget> m_actionsArea;
    QPointer<QWidget> m_hint;
    QPointer<QAbstractButton> m_smsButton;
    QPointer<QPlainTextEdit> m_reasonField;
    QList<QPointer<QAbstractButton>> m_requestButtons;
    QList<QPointer<QAbstractButton>> m_actionButtons;
    QList<std::pair<QString, QString>> m_reminderLines;
    QList<std::pair<QString, QString>> m_historyLines;
    QList<bool> m_connectors;
};

} // namespace tarnel
