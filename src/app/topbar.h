#pragma once

// The head of the workspace's main column: the current section's title and subtitle, the state of the SIP
// line, and the window-wide actions (start a fresh attention in the appointment wizard, day/night appearance,
// audio check, connect or disconnect the line). Under it the window shows the notice line (`NoticeLine`)
// while the phone model has a notice.
//
// Views only: every action is one write to the phone model or the window state, or one call of the model.

#include "app/pbxtheme.h"
#include "common/coalescedrefresh.h"
#include "models/pbxcapabilities.h"

#include <QAbstractButton>
#include <QWidget>

class QLabel;

namespace tarnel {

class IconButton;
class PBXClient;
class PhoneModel;
class StatusDot;
class ThemedLabel;
class WindowState;

// The bar's text buttons: a filled ink face with the background colour as text, or an outlined one.
class TopButton : public QAbstractButton {
    Q_OBJECT
public:
    TopButton(const QString &title, bool filled, QWidget *parent = nullptr);

    void setFilled(bool filled);
    bool isFilled() const { return m_filled; }
    // A kit glyph before the title; empty for none.
    void setSymbol(const QString &symbol);
    QString symbol() const { return m_symbol; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_filled;
    QString m_symbol;
};

// The line's state as a dot and a word, with the registration text as help.
class LineStatus : public QWidget {
    Q_OBJECT
public:
    struct Look {
        QString label;
        ThemeColor dot;
        bool pulse;
        friend bool operator==(const Look &, const Look &) = default;
    };
    static Look look(bool inCall, bool registered, bool engineRunning);
    // "Ext. <user> · <registration>", or the registration text alone without a user name.
    static QString help(const QString &lineUser, const QString &registration);

    explicit LineStatus(PhoneModel &phone, QWidget *parent = nullptr);

    QString label() const;
    StatusDot *dot() const { return m_dot; }

private:
    // Redraws once per turn, after a burst of writes has settled.
    CoalescedRefresh m_refresh{this, [this] { refresh(); }};
    void refresh();

    PhoneModel &m_phone;
    StatusDot *m_dot;
    ThemedLabel *m_label;
};

class TopBar : public QWidget {
    Q_OBJECT
public:
    struct Heading {
        QString title;
        QString subtitle;
        friend bool operator==(const Heading &, const Heading &) = default;
    };
    // The title and subtitle of a section; the phone page (and any unknown section) shows the line summary.
    static Heading heading(const QString &section, bool appointmentsAllowed, const QString &lineUser, bool registered);
    // "Extensión <user or 'sin configurar'> · sesión <activa|desconectada> en este dispositivo".
    static QString lineSummary(const QString &lineUser, bool registered);
    // The reset button shows while the appointment call wizard is on the phone page.
    static bool resetShown(const QString &section, WorkspaceModule module, bool appointmentsBookAllowed);

    TopBar(PhoneModel &phone, WindowState &window, QWidget *parent = nullptr);

    QString title() const;
    QString subtitle() const;
    LineStatus *lineStatus() const { return m_lineStatus; }
    QAbstractButton *resetButton() const { return m_reset; }
    IconButton *appearanceButton() const { return m_appearance; }
    IconButton *audioButton() const { return m_audio; }
    TopButton *lineButton() const { return m_line; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Redraws once per turn, after a burst of writes has settled.
    CoalescedRefresh m_refresh{this, [this] { refresh(); }};
    void refresh();
    void lineAction();

    PhoneModel &m_phone;
    PBXClient &m_pbx;
    WindowState &m_window;
    ThemedLabel *m_title;
    // The section whose title shows: a title changed within it rolls, another section's replaces it.
    QString m_titleSection;
    ThemedLabel *m_subtitle;
    LineStatus *m_lineStatus;
    QWidget *m_resetBox;
    QAbstractButton *m_reset;
    IconButton *m_appearance;
    IconButton *m_audio;
    TopButton *m_line;
};

// The phone model's notice under the top bar, with a button that dismisses it. The window shows it only while
// the notice is not empty (`wanted`).
class NoticeLine : public QWidget {
    Q_OBJECT
public:
    static bool wanted(const PhoneModel &phone);

    explicit NoticeLine(PhoneModel &phone, QWidget *parent = nullptr);

    QString text() const;
    QAbstractButton *closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PhoneModel &m_phone;
    QLabel *m_text;
    QAbstractButton *m_close;
};

} // namespace tarnel
