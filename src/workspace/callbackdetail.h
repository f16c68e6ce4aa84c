#pragma once

// The panel of one callback task beside the callbacks board: who asked and when, the recorded names, the
// attempts so far, the return call, and the result of that call linked to the outbound call it was.

#include "models/callbackgroups.h"
#include "models/workspacehistory.h"
#include "workspace/workspacetext.h"

#include <QCoroTask>
#include <QMap>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace tarnel {

class CoalescedRefresh;
class NameAudio;
class NameClip;
class PBXClient;
class PhoneModel;
class WebChip;

class CallbackDetail : public QWidget {
    Q_OBJECT
public:
    CallbackDetail(PhoneModel &phone, PBXClient &pbx, CallbackTask task, workspace::CallbackName displayName,
        std::function<void()> onClose, QWidget *parent = nullptr);
    ~CallbackDetail() override;

    // The board hands in the refreshed task of the same key; a new attempt count looks the calls up again.
    void setTask(const CallbackTask &task, const workspace::CallbackName &displayName);
    const CallbackTask &task() const { return m_task; }

    // ---- View state, for the board and tests ----
    const std::optional<QList<WorkspaceHistoryCall>> &outbound() const { return m_outbound; }
    QString callId() const { return m_callId; }
    void setCallId(const QString &callId);
    QString disposition() const { return m_disposition; }
    void setDisposition(const QString &disposition);
    QString note() const { return m_note; }
    void setNote(const QString &note);
    bool busy() const { return m_busy; }
    bool saved() const { return m_saved; }
    QString error() const { return m_error; }
    QString playing() const { return m_playing; }
    // What the result block shows: "saved", "looking", "returnFirst", "form" or "" (not pending).
    QString resultState() const;

    // The room around the card that its shadow takes, inside the panel's own rectangle.
    static QMargins shadowMargins();
    // The card's width; the panel is wider by the shadow's side margins.
    static constexpr int kCardWidth = 360;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QPushButton *returnCallButton() const { return m_returnCall; }
    QPushButton *saveButton() const { return m_save; }
    // The recorded-name button's label of a request ("Nombre", "Detener"); empty when it has none.
    QString nameButtonText(const QString &requestId) const;

    // ---- Operations ----
    QCoro::Task<> loadOutbound();
    QCoro::Task<> save();
    QCoro::Task<> toggleAudio(QString requestId);
    void returnCall();

protected:
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // In a scrolling page: the height from the panel's top to the bottom of what the page shows.
    std::optional<int> pageRoom() const;
    void render();
    void renderLists();
    void renderCalls();
    void reportUnsaved();
    void stopName();
    void restartLookup();
    void setError(const QString &text, bool fromLookup);

    PhoneModel &m_phone;
    PBXClient &m_pbx;
    CallbackTask m_task;
    workspace::CallbackName m_name;
    std::function<void()> m_onClose;
    std::shared_ptr<NameAudio> m_audio;

    std::unique_ptr<NameClip> m_player;
    QString m_playing;
    QString m_disposition = QStringLiteral("contacted");
    QString m_note;
    std::optional<QList<WorkspaceHistoryCall>> m_outbound;
    QString m_callId;
    bool m_busy = false;
    QString m_error;
    bool m_errorFromLookup = false;
    bool m_saved = false;
    // Bumped by every restart of the lookup and every tap on a recorded name: older runs write nothing.
    quint64 m_lookupRun = 0;
    quint64 m_audioRun = 0;
    quint64 m_playRun = 0;

    QScrollArea *m_scroll;
    QPointer<QWidget> m_pageView;
    QWidget *m_content;
    QLabel *m_number;
    QLabel *m_title;
    QPushButton *m_returnCall;
    QLabel *m_connectHint;
    QVBoxLayout *m_lists;
    QWidget *m_result;
    QWidget *m_savedLine;
    QLabel *m_lookingLabel;
    QLabel *m_returnFirst;
    QWidget *m_form;
    QComboBox *m_calls;
    QList<WebChip *> m_chips;
    QPlainTextEdit *m_noteField;
    QPushButton *m_save;
    QLabel *m_errorLabel;
    QMap<QString, QPushButton *> m_nameButtons;
    // What the request and attempt lists and the call picker were last drawn from: they are made anew only
    // when it changes, so a redraw keeps hover, focus and an open picker.
    QStringList m_listsDrawn;
    QStringList m_callsDrawn;
    CoalescedRefresh *m_refresh;
};

} // namespace tarnel
