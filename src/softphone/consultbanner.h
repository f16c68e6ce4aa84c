#pragma once

// The banner of an attended consult: the parked caller waiting with a running counter and a way back to them,
// or, once the caller has hung up, a note saying so and a way to end the consult. The in-call bar and the
// softphone's call panel show it while the phone model's `consult` is present.

#include "phone/callrecords.h"

#include <QWidget>

#include <functional>

class QAbstractButton;

namespace tarnel {

class CallClockLabel;
class HeldLine;
class ThemedLabel;

class ConsultBanner : public QWidget {
    Q_OBJECT
public:
    // `onReturn` runs when the banner's button is pressed (the phone model's returnToCaller).
    ConsultBanner(const Consult &consult, std::function<void()> onReturn, QWidget *parent = nullptr);

    void setConsult(const Consult &consult);
    const Consult &consult() const { return m_consult; }

    // What the banner shows now: the message (the accessible text of the whole banner) and the button.
    QString messageText() const;
    QString buttonText() const;
    QAbstractButton *returnButton() const { return m_button; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    Consult m_consult;
    std::function<void()> m_onReturn;
    HeldLine *m_waiting = nullptr;
    ThemedLabel *m_heldPeer = nullptr;
    CallClockLabel *m_counter = nullptr;
    ThemedLabel *m_left = nullptr;
    QAbstractButton *m_button = nullptr;
};

} // namespace tarnel
