#pragma once

// The call panel of the phone page: one rounded card with the line's state, the party of the call (or the
// number being typed), the dial pad, the row of call controls and, during a call, the consult banner, the keypad
// toggle and the state of a platform transfer.
//
// The panel is a view of the phone model: it reads the model's published state (and the signed-in user of the
// platform client) and every control calls one phone-model operation or flips one of the panel's own flags
// (`showDTMF`, `showTransfer`, `showConsult`, `selectedAgent`). It starts no network work, timer or task of its
// own, except the two tasks that await a transfer or its cancellation.
//
// Keyboard: typing goes to the dial field while no call is up (Return calls, Escape clears the number); keys of
// the pad typed elsewhere in the panel act as the pad's own keys when the pad is shown and enabled (DTMF during
// an active call). The "Llamada" menu's shortcuts belong to the window; the panel takes none of them for itself,
// so they work whatever has the focus in it.

#include "app/pbxtheme.h"
#include "common/coalescedrefresh.h"
#include "models/pbxcall.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

class QAbstractButton;
class QStackedWidget;

namespace tarnel {

class CallClockLabel;
class ConsultBanner;
class ConsultPicker;
class ControlCell;
class DialField;
class DialPadView;
class IncomingPulse;
class PanelPopover;
class PBXClient;
class PhoneModel;
class Ringer;
class RingShake;
class StatusPill;
class ThemedLabel;
class TransferPendingBlock;
class TransferPicker;

class WebSoftphoneView : public QWidget {
    Q_OBJECT
public:
    WebSoftphoneView(PhoneModel &phone, PBXClient &pbx, QWidget *parent = nullptr);
    ~WebSoftphoneView() override;

    // The sound player of the key tones; by default the application's (Ringer::shared()).
    void setRinger(Ringer *ringer);

    // ---- Rules: what the panel shows for a state of the phone model ----

    // The status text of the pill.
    static QString status(const PhoneModel &phone);
    // The colour of the pill's dot and text.
    static ThemeColor statusColor(const PhoneModel &phone);
    // The fill of the pill.
    static ThemeColor pillTint(const PhoneModel &phone);
    // The header's "Ext … · este dispositivo".
    static QString headerText(const PhoneModel &phone);
    // The agents the pickers list: the phone model's agents without the "offline" and "disabled" ones.
    static QList<PBXAgent> visibleAgents(const PhoneModel &phone);
    // The title: the colleague's name during a call with one, else the display title of the call.
    static QString title(const PhoneModel &phone);
    // The hint under the title; empty while in a call (no hint is shown then).
    static QString hint(const PhoneModel &phone);

    enum class NumberLine { clock, dots, dialField };
    static NumberLine numberLine(const PhoneModel &phone);
    // The point size of the number line.
    static qreal numberLineSize(const PhoneModel &phone);

    // The pad is shown (the call is not active, or the keypad was opened during it).
    static bool keypadShown(const PhoneModel &phone, bool showDTMF);
    // The pad's keys act: idle or active call.
    static bool keysEnabled(const PhoneModel &phone);

    // One control of the control row.
    enum class ControlKind { mute, hold, consult, transfer, hangup, call, answer };
    struct Control {
        ControlKind kind;
        QString caption;
        QString symbol;
        ThemeColor color;
        ThemeColor background;
        bool disabled;
    };
    // The row, left to right: only "Contestar" while a call rings in, else the five controls.
    static QList<Control> controls(const PhoneModel &phone);

    // ---- View state ----
    bool showDTMF() const { return m_showDTMF; }
    bool showTransfer() const { return m_showTransfer; }
    bool showConsult() const { return m_showConsult; }
    QString selectedAgent() const { return m_selectedAgent; }
    // How often the panel has redrawn itself; a burst of model writes costs one.
    int refreshCount() const { return m_refreshCount; }

    // ---- Parts, for the window and for tests ----
    DialField *dialField() const { return m_dialField; }
    DialPadView *dialPad() const { return m_pad; }
    StatusPill *statusPill() const { return m_pill; }
    QList<ControlCell *> controlCells() const;
    ControlCell *controlCell(ControlKind kind) const;
    ConsultPicker *consultPicker() const { return m_consultPicker; }
    TransferPicker *transferPicker() const { return m_transferPicker; }
    PanelPopover *consultPopover() const { return m_consultPopover; }
    PanelPopover *transferPopover() const { return m_transferPopover; }

    QSize sizeHint() const override;
    // The height the panel's view leaves it: a shorter view tightens the spaces between the regions and the pad's
    // keys, so that the call's own control stays in view with the call's icon.
    void setRoom(int height);

Q_SIGNALS:
    // The in-call keypad was opened or closed: the control row moved (a scrolling page keeps it in view).
    void keypadToggled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    // Reached by navigation, the card takes the keyboard (its hint says Return dials), unless the user is typing
    // elsewhere already.
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Redraws once per turn, after a burst of writes has settled.
    CoalescedRefresh m_refresh{this, [this] { refresh(); }};
    void build();
    void restyle();
    void refresh();
    void refreshControls();
    void refreshPickers();
    void fitRoom();
    void placePulse();
    void perform(ControlKind kind);
    void pressKey(const QString &key);
    void setShowConsult(bool show);
    void setShowTransfer(bool show);
    void startTransfer();
    QCoro::Task<> runTransfer(PBXAgent agent);
    QCoro::Task<> runCancelTransfer();

    PhoneModel &m_phone;
    PBXClient &m_pbx;

    bool m_showDTMF = false;
    bool m_showTransfer = false;
    bool m_showConsult = false;
    QString m_selectedAgent;
    bool m_inCall = false;
    bool m_refreshing = false;
    int m_refreshCount = 0;

    ThemedLabel *m_header = nullptr;
    StatusPill *m_pill = nullptr;
    QWidget *m_iconBox = nullptr;
    QWidget *m_icon = nullptr;
    RingShake *m_shake = nullptr;
    IncomingPulse *m_pulse = nullptr;
    QWidget *m_title = nullptr;
    ThemedLabel *m_extension = nullptr;
    ThemedLabel *m_hint = nullptr;
    QStackedWidget *m_numberLine = nullptr;
    CallClockLabel *m_clock = nullptr;
    ThemedLabel *m_dots = nullptr;
    DialField *m_dialField = nullptr;
    ThemedLabel *m_trail = nullptr;
    ThemedLabel *m_company = nullptr;
    DialPadView *m_pad = nullptr;
    int m_room = 0;
    QWidget *m_controlRow = nullptr;
    QList<ControlCell *> m_cells;
    QList<ControlKind> m_cellKinds;
    QWidget *m_bannerBox = nullptr;
    ConsultBanner *m_banner = nullptr;
    QAbstractButton *m_keypadToggle = nullptr;
    TransferPendingBlock *m_pending = nullptr;
    ThemedLabel *m_transferMessage = nullptr;
    ConsultPicker *m_consultPicker = nullptr;
    TransferPicker *m_transferPicker = nullptr;
    PanelPopover *m_consultPopover = nullptr;
    PanelPopover *m_transferPopover = nullptr;
};

} // namespace tarnel
