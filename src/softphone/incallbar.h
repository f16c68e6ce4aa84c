#pragma once

// The in-call bar: the wide strip across the top of the phone page while a call is up. One row shows who is on
// the line and in what state, the call clock, the company, the DTMF digits sent and the caller's IVR choices, and
// the call controls; under it, only while they apply, the pending transfer's status, the consult banner, the DTMF
// keypad and the consult and transfer pickers, then a hairline.
//
// The bar holds no call data: it reads the phone model's published state and the platform client's user, and
// every control is one call into the phone model. Its own state is which of the three lower panels is open.

#include "app/pbxtheme.h"
#include "common/coalescedrefresh.h"
#include "models/ivrchoice.h"
#include "models/pbxcall.h"
#include "phone/callrecords.h"

#include <QAbstractButton>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace tarnel {

class AgentPicker;
class CallClockLabel;
class ConsultBanner;
class GlowPulse;
class IncomingPulse;
class PBXClient;
class PhoneModel;
class PlainTextButton;
class RevealRow;
class RingShake;
class ThemedLabel;

// One chip of the caller's IVR choice; a priority chip is drawn in the warning colours.
class IVRChip : public QWidget {
    Q_OBJECT
public:
    IVRChip(const QString &text, bool priority, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    bool priority() const { return m_priority; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    bool m_priority;
};

// A capsule action button of the bar: a symbol and a label, filled with its tint or soft, outlined while active.
class InCallAction : public QAbstractButton {
    Q_OBJECT
public:
    explicit InCallAction(QWidget *parent = nullptr);

    // Sets the whole face at once; `disabled` makes the button ignore clicks and draw at 0.45 opacity.
    void configure(
        const QString &icon, const QString &label, const ThemeColor &tint, bool filled, bool active, bool disabled);

    QString icon() const { return m_icon; }
    QString label() const { return text(); }
    ThemeColor tint() const { return m_tint; }
    bool isFilled() const { return m_filled; }
    bool isActive() const { return m_active; }
    double opacity() const { return isEnabled() ? 1.0 : 0.45; }

    QSize sizeHint() const override;
    // A row too narrow for every label (a wider desktop font) gets the symbol alone; the label stays the button's
    // tooltip and accessible name.
    QSize minimumSizeHint() const override;
    bool showsLabel() const { return width() >= sizeHint().width(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    ThemeColor m_tint = PBXTheme::ink;
    bool m_filled = false;
    bool m_active = false;
};

class InCallBar : public QWidget {
    Q_OBJECT
public:
    InCallBar(PhoneModel &phone, PBXClient &pbx, QWidget *parent = nullptr);
    ~InCallBar() override;

    enum class Action { answer, mute, hold, keypad, consult, transfer, hangup };

    // The keypad rows.
    static const QList<QStringList> &keys();

    // ---- Rules ----
    // The state pill's text for a call state.
    static QString stateText(const QString &callState, bool held);
    // The colour of the call state: warn while ringing in or held, ok while connected, info otherwise.
    static const ThemeColor &stateColor(const QString &callState, bool held);
    // The agents the pickers offer: all but those whose state is exactly "offline" or "disabled", in order.
    static QList<PBXAgent> offeredAgents(const QList<PBXAgent> &agents);
    // The transfer status row's message; empty when the row is absent.
    static QString transferStatus(const QString &target, const QString &message);
    // What a screen reader hears for the IVR chips.
    static QString chipsAccessibleText(const QStringList &chips);

    // ---- View state ----
    bool showKeypad() const { return m_showKeypad; }
    bool showTransfer() const { return m_showTransfer; }
    bool showConsult() const { return m_showConsult; }
    // The panel buttons' actions: invert one flag, clear the other two.
    void toggleKeypad();
    void toggleConsult();
    void toggleTransfer();

    // ---- Parts, for the page and for tests ----
    InCallAction *actionButton(Action action) const;
    // The lower rows; a row is present while it is revealed.
    RevealRow *transferStatusRow() const { return m_statusRow; }
    RevealRow *bannerRow() const { return m_bannerRow; }
    RevealRow *keypadRow() const { return m_keypadRow; }
    RevealRow *consultRow() const { return m_consultRow; }
    RevealRow *transferRow() const { return m_transferRow; }
    AgentPicker *consultPanel() const { return m_consultPanel; }
    AgentPicker *transferPanel() const { return m_transferPanel; }
    ConsultBanner *consultBanner() const { return m_banner; }
    QString transferStatusText() const;
    PlainTextButton *cancelTransferButton() const { return m_cancelTransfer; }
    QString titleText() const;
    QString stateLabelText() const;
    QList<IVRChip *> chips() const;
    IncomingPulse *incomingPulse() const { return m_pulse; }
    RingShake *ringShake() const { return m_shake; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Follows the model once per turn, after a burst of writes has settled.
    CoalescedRefresh m_modelRefresh{this, [this] { followModel(); }};
    void buildMainRow(QWidget *row);
    QWidget *buildTransferStatus();
    QWidget *buildKeypad();
    void setPanels(bool keypad, bool consult, bool transfer, bool animated);
    void refresh(bool animated = false);
    void followModel();
    void refreshActions();
    void refreshHeader();
    void refreshChips();
    void refreshPanels(bool animated);
    void placePulse();
    void watchModel();

    PhoneModel &m_phone;
    PBXClient &m_pbx;

    bool m_showKeypad = false;
    bool m_showTransfer = false;
    bool m_showConsult = false;

    // Previous values of the watched model state, to react to real changes only.
    bool m_wasInCall = false;
    std::optional<Consult> m_lastConsult;
    QString m_lastTransferTarget;
    QList<IVRChoice::Chip> m_shownChips;
    QList<PBXAgent> m_shownAgents;

    // Main row.
    QWidget *m_iconFrame = nullptr;
    QWidget *m_iconDisc = nullptr;
    RingShake *m_shake = nullptr;
    IncomingPulse *m_pulse = nullptr;
    ThemedLabel *m_title = nullptr;
    ThemedLabel *m_extension = nullptr;
    QWidget *m_pill = nullptr;
    QWidget *m_pillDot = nullptr;
    GlowPulse *m_glow = nullptr;
    ThemedLabel *m_stateLabel = nullptr;
    CallClockLabel *m_clock = nullptr;
    ThemedLabel *m_company = nullptr;
    ThemedLabel *m_trail = nullptr;
    QWidget *m_chips = nullptr;
    QList<InCallAction *> m_actions;

    // Lower rows.
    RevealRow *m_statusRow = nullptr;
    ThemedLabel *m_statusText = nullptr;
    PlainTextButton *m_cancelTransfer = nullptr;
    RevealRow *m_bannerRow = nullptr;
    ConsultBanner *m_banner = nullptr;
    RevealRow *m_keypadRow = nullptr;
    RevealRow *m_consultRow = nullptr;
    AgentPicker *m_consultPanel = nullptr;
    RevealRow *m_transferRow = nullptr;
    AgentPicker *m_transferPanel = nullptr;
};

} // namespace tarnel
