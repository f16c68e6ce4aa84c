#pragma once

// A one-row bar that keeps the current call within reach while another page of the workspace is open: the
// call's state, who is on the line and for how long, the one action that matters now (answer an incoming call,
// otherwise hang up) and a way back to the phone page. The window shows it while `wanted` holds, under the top
// bar.

#include "app/pbxtheme.h"
#include "common/coalescedrefresh.h"

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

class QLabel;

namespace tarnel {

class IncomingPulse;
class OnScreenWatch;
class PhoneModel;
class ThemedLabel;

// The strip's action button: its symbol and title in its colour, on a tint of the same colour.
class StripButton : public QAbstractButton {
    Q_OBJECT
public:
    StripButton(const QString &title, const QString &symbol, const ThemeColor &color, QWidget *parent = nullptr);

    void set(const QString &title, const QString &symbol, const ThemeColor &color);
    QString symbol() const { return m_symbol; }
    const ThemeColor &color() const { return m_color; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    ThemeColor m_color;
};

// The call icon: a phone on a tinted disc (the incoming-call rings around it are a widget of the strip's, under
// the icon, since they reach past the icon's box).
class CallIcon : public QWidget {
    Q_OBJECT
public:
    explicit CallIcon(QWidget *parent = nullptr);

    void setIncoming(bool incoming);
    bool isIncoming() const { return m_incoming; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_incoming = false;
};

class CallStrip : public QWidget {
    Q_OBJECT
public:
    // The window's condition: a call exists and the phone page is not the one open.
    static bool wanted(const PhoneModel &phone);
    // "Llamada entrante", "En espera", "En llamada" or "Llamando".
    static QString statusText(const QString &callState, bool held);
    // Minutes and seconds ("4:07"); hours, minutes and seconds past an hour ("1:04:07"). Negative counts as 0.
    static QString elapsedText(qint64 seconds);

    explicit CallStrip(PhoneModel &phone, QWidget *parent = nullptr);

    QString status() const;
    QString title() const;
    // "Ext. <number>" beside a known colleague's name; empty otherwise.
    QString extension() const;
    // The call clock; empty before the call is answered.
    QString counter() const;
    CallIcon *icon() const { return m_icon; }
    // The incoming-call rings around the icon, at half size.
    IncomingPulse *pulse() const { return m_pulse; }
    StripButton *actionButton() const { return m_action; }
    QAbstractButton *openPhoneButton() const { return m_open; }
    // The clock's redraw timer runs (a counted call, on screen).
    bool isCounting() const { return m_clock.isActive(); }
    // The incoming rings are drawn, and move (their timer ticks: shown and motion allowed).
    bool showsPulse() const;
    bool isPulseTicking() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Redraws once per turn, after a burst of writes has settled.
    CoalescedRefresh m_refresh{this, [this] { refresh(); }};
    void refresh();
    void tick();
    void placePulse();

    PhoneModel &m_phone;
    IncomingPulse *m_pulse;
    CallIcon *m_icon;
    ThemedLabel *m_status;
    ThemedLabel *m_title;
    ThemedLabel *m_extension;
    ThemedLabel *m_counter;
    StripButton *m_action;
    QAbstractButton *m_open;
    QTimer m_clock;
    OnScreenWatch *m_onScreen;
};

} // namespace tarnel
