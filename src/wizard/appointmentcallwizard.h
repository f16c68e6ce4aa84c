#pragma once

// The in-call appointment wizard on the phone page: the view of one attention of a caller (CallWizardState),
// walking the agent from the patient to the booking's confirmation or to a registration without a booking,
// with the hang-up gate and the ended-call panel above the step.
//
// The view keeps nothing of the attention itself: it draws the phone model's wizard state for the current
// session scope, so a rebuild of the window or a visit to another page finds the attention as it was.

#include "common/coalescedrefresh.h"
#include "wizard/slotstep.h"
#include "wizard/wizardframe.h"

#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tarnel {

class CallWizardState;
class PBXClient;
class PhoneModel;

class AppointmentCallWizard : public QWidget {
    Q_OBJECT
public:
    AppointmentCallWizard(PhoneModel &phone, PBXClient &pbx, bool wide, QWidget *parent = nullptr);

    bool isWide() const { return m_wide; }
    void setWide(bool wide);
    // The attention drawn; null once its session has ended and it was dropped.
    CallWizardState *state() const;

    // The regions drawn now (null when not shown).
    QWidget *stepView() const { return m_stepView; }
    QWidget *gateView() const { return m_gate; }
    QWidget *endedPanel() const { return m_ended; }
    WizardHeader *header() const { return m_header; }
    CallerStrip *callerStrip() const { return m_strip; }
    QString errorText() const;

private:
    // Redraws once per turn, after a burst of writes has settled.
    CoalescedRefresh m_refresh{this, [this] { refresh(); }};
    void refresh();
    void refreshAll();
    void refreshHeader();
    void refreshStrip();
    void refreshGate();
    void refreshEnded();
    void refreshStep();
    QWidget *makeStep();
    SlotStepView::Inputs slotInputs() const;
    // The step shown holds typed or chosen work that clearing the attention would throw away.
    bool stepHoldsWork() const;
    QString stepIdentity() const;

    PhoneModel &m_phone;
    PBXClient &m_pbx;
    QPointer<CallWizardState> m_state;
    bool m_wide;
    QScrollArea *m_scroll;
    QWidget *m_content;
    QVBoxLayout *m_column;
    WizardHeader *m_header;
    QLabel *m_error;
    QPointer<QWidget> m_gate;
    QPointer<QWidget> m_ended;
    QString m_endedIdentity;
    // The typification the panel was last started from.
    QString m_endedStart;
    QPointer<CallerStrip> m_strip;
    QPointer<QWidget> m_stepView;
    QString m_stepIdentity;
    // The attention's restart token when the step was last shown: a new one means the attention started over.
    QString m_resetShown;
    // Whether the keys belong to the wizard, and whether they did when the step last changed.
    bool m_keysInWizard = false;
    // Where the keys were when the hang-up gate opened: they go back there when it closes.
    QPointer<QWidget> m_keysBeforeGate;
};

} // namespace tarnel
