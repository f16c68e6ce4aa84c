#pragma once

// The card beside the history list that shows one platform call: its parties, the waiting and talk times, the
// person the caller was identified as, the bookings made during the call, the recording, a summary sentence,
// the trail of platform events, the offers to agents and the technical data.
//
// The panel belongs to one call id for its whole life: selecting another call makes a new panel. It loads
// the call when first shown, then adds what the rest of the platform knows (patient name, bookings, the name
// the caller recorded). Its recording is downloaded on every start and played from memory; it falls silent
// when stopped, when its playback ends and when the panel goes.

#include "models/appointmentbooking.h"
#include "workspace/historyrecords.h"
#include "workspace/recordingplayer.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tarnel {

class PBXClient;
class PhoneModel;
class ThemedLabel;
class CapsuleButton;

class HistoryDetailPanel : public QWidget {
    Q_OBJECT
public:
    // The card's width; the panel is wider by its shadow's margins. A window too narrow for the list and the card side
    // by side narrows the card down to its least width (its tiles, lines and names give way).
    static constexpr int kWidth = 380;
    static constexpr int kLeastWidth = 320;
    // The room its soft shadow takes around the card.
    static QMargins shadowMargins();

    HistoryDetailPanel(
        PhoneModel &phone, PBXClient &pbx, QString callId, std::function<void()> onClose, QWidget *parent = nullptr);
    ~HistoryDetailPanel() override;

    // How recordings become players; the application's media player unless replaced (tests).
    void setPlayerFactory(RecordingPlayerFactory factory);
    // The card's width, from kLeastWidth to kWidth.
    void setCardWidth(int width);

    const QString &callId() const { return m_callId; }
    const std::optional<HistoryDetail> &detail() const { return m_detail; }
    const QString &error() const { return m_error; }
    const std::optional<QString> &personName() const { return m_personName; }
    const QList<AppointmentBooking> &bookings() const { return m_bookings; }
    const std::optional<QString> &callbackName() const { return m_callbackName; }
    RecordingPlayer *player() const { return m_player.get(); }
    bool playing() const { return m_playing; }
    const QString &recordingError() const { return m_recordingError; }

    // Reads the call with its events and offers, then enriches it. Started by the panel when first shown.
    QCoro::Task<> load();
    // Patient name, recorded callback name and bookings of the call; never reports an error.
    QCoro::Task<> enrich(WorkspaceHistoryCall call);
    // Stops the playback, or downloads the recording and plays it.
    QCoro::Task<> toggleRecording();

    // ---- Texts as shown ----
    QString title() const;
    // Empty until the call is loaded.
    QString subtitle() const;
    QString summary() const;
    QString waitingTile() const;
    QString conversationTile() const;
    QString attemptsTile() const;

    static std::optional<qint64> waitingSeconds(const WorkspaceHistoryCall &call);
    static std::optional<qint64> conversationSeconds(const WorkspaceHistoryCall &call);
    // The one-sentence account of the call.
    static QString summary(const HistoryDetail &detail, const QList<AppointmentBooking> &bookings);
    // "HH:mm:ss · actor · reason" of a trail event.
    static QString eventLine(const HistoryEvent &event);
    // The label of a booking status, or the code itself.
    static QString bookingStatus(const QString &status);

    static const QString recordingUnavailable;

    QAbstractButton *closeButton() const { return m_close; }
    // Null until the call is loaded, and for a call that was never answered.
    QAbstractButton *recordingButton() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // Any of the view state above changed.
    void stateChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString detailPath() const;
    void stopPlayback();
    void changed();
    void refreshHeader();
    void buildBody();
    void refreshPerson();
    void refreshBookings();
    void refreshRecording();

    PhoneModel &m_phone;
    PBXClient &m_pbx;
    QString m_callId;
    std::function<void()> m_onClose;
    RecordingPlayerFactory m_playerFactory;

    std::optional<HistoryDetail> m_detail;
    QString m_error;
    std::optional<QString> m_personName;
    QList<AppointmentBooking> m_bookings;
    std::optional<QString> m_callbackName;
    std::unique_ptr<RecordingPlayer> m_player;
    bool m_playing = false;
    QString m_recordingError;

    bool m_started = false;
    // Each start of the recording; an older download's answer is dropped.
    quint64 m_recordingRun = 0;
    // Clears `playing` once the current playback has ended; a stop or a new start replaces it.
    QTimer m_playbackEnd;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_stack = nullptr;
    ThemedLabel *m_title = nullptr;
    ThemedLabel *m_subtitle = nullptr;
    QAbstractButton *m_close = nullptr;
    ThemedLabel *m_errorLine = nullptr;
    ThemedLabel *m_loadingLine = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_personSection = nullptr;
    QVBoxLayout *m_personBox = nullptr;
    QWidget *m_bookingsSection = nullptr;
    QVBoxLayout *m_bookingsBox = nullptr;
    CapsuleButton *m_recording = nullptr;
    ThemedLabel *m_recordingErrorLine = nullptr;
    ThemedLabel *m_summaryLine = nullptr;
};

} // namespace tarnel
