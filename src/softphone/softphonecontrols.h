#pragma once

// The pieces the web softphone panel is built from: the control tile with its caption, the status pill, the
// consult and transfer pickers with their agent rows, the popover that holds a picker, and the block shown
// while a platform transfer is pending. They are plain views: the panel gives them what to show and turns
// their signals into phone-model operations.

#include "app/pbxtheme.h"
#include "models/pbxcall.h"

#include <QAbstractButton>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace tarnel {

class PlainTextButton;
class ThemedLabel;

// The tile of one call control: a symbol centred on a rounded fill, the full width offered and 48 points tall.
// Disabled, it is drawn at 0.45 alpha and ignores clicks. Its accessible name is the caption.
class ControlTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit ControlTile(QWidget *parent = nullptr);

    void setLook(const QString &symbol, const ThemeColor &color, const ThemeColor &background);
    QString symbol() const { return m_symbol; }
    ThemeColor color() const { return m_color; }
    ThemeColor background() const { return m_background; }
    // The alpha the tile is drawn at now.
    qreal drawnOpacity() const { return isEnabled() ? 1.0 : 0.45; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_symbol;
    ThemeColor m_color = PBXTheme::ink;
    ThemeColor m_background = PBXTheme::background;
};

// A control tile above its caption, 5 points apart, centred.
class ControlCell : public QWidget {
    Q_OBJECT
public:
    explicit ControlCell(QWidget *parent = nullptr);

    // Shows one control; `disabled` dims the tile and stops its clicks.
    void setControl(const QString &caption, const QString &symbol, const ThemeColor &color,
        const ThemeColor &background, bool disabled);

    ControlTile *tile() const { return m_tile; }
    QString caption() const;

Q_SIGNALS:
    void triggered();

private:
    ControlTile *m_tile;
    ThemedLabel *m_caption;
};

// The line status: a 6-point dot and the status text in the status colour on a capsule of the pill tint.
class StatusPill : public QWidget {
    Q_OBJECT
public:
    explicit StatusPill(QWidget *parent = nullptr);

    void setStatus(const QString &text, const ThemeColor &color, const ThemeColor &tint);
    QString text() const { return m_text; }
    ThemeColor color() const { return m_color; }
    ThemeColor tint() const { return m_tint; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    ThemeColor m_color = PBXTheme::muted;
    ThemeColor m_tint = PBXTheme::dimBG;
};

// One agent of a picker: a dot (ok when the agent can take the call, else warn), the name, the extension and,
// when marked, a tick; on a rounded fill. Disabled, it is drawn at 0.45 alpha and ignores clicks.
class AgentRow : public QAbstractButton {
    Q_OBJECT
public:
    AgentRow(const PBXAgent &agent, QWidget *parent = nullptr);

    const PBXAgent &agent() const { return m_agent; }
    void setAgent(const PBXAgent &agent);
    // The transfer picker's selection: a tick and the okBG fill.
    void setMarked(bool marked);
    bool isMarked() const { return m_marked; }
    ThemeColor dotColor() const;
    ThemeColor fillColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    PBXAgent m_agent;
    bool m_marked = false;
};

// The common frame of the two pickers: a heading, one row per agent, then what the picker adds and a note;
// 14 points apart, 20 points inset, 320 points wide.
class PanelPicker : public QWidget {
    Q_OBJECT
public:
    QList<AgentRow *> rows() const { return m_rows; }
    AgentRow *row(const QString &agentID) const;
    QString heading() const;
    QString note() const;

protected:
    PanelPicker(const QString &heading, const QString &note, QWidget *parent);
    // Rebuilds the rows when the agents changed, keeping them otherwise, then lets `style` set each row.
    void showAgents(const QList<PBXAgent> &agents, const std::function<void(AgentRow *)> &style);
    virtual void rowClicked(const PBXAgent &agent) = 0;
    // Where the picker's own elements go between the rows and the note.
    QVBoxLayout *column() const { return m_column; }
    int noteIndex() const;

private:
    QVBoxLayout *m_column;
    ThemedLabel *m_heading;
    ThemedLabel *m_note;
    QList<AgentRow *> m_rows;
};

// "Consultar a": a row per agent, disabled when the agent cannot take the call or a consult is being set up.
class ConsultPicker : public PanelPicker {
    Q_OBJECT
public:
    explicit ConsultPicker(QWidget *parent = nullptr);

    void refresh(const QList<PBXAgent> &agents, bool consultBusy);

Q_SIGNALS:
    void chosen(const PBXAgent &agent);

protected:
    void rowClicked(const PBXAgent &agent) override;
};

// "Transferir a": rows that only select, the selected one ticked, and the "Transferir" button.
class TransferPicker : public PanelPicker {
    Q_OBJECT
public:
    explicit TransferPicker(QWidget *parent = nullptr);

    void refresh(const QList<PBXAgent> &agents, const QString &selectedAgent, bool transferBusy);
    QAbstractButton *transferButton() const { return m_transfer; }

Q_SIGNALS:
    void selected(const QString &agentID);
    void transferRequested();

protected:
    void rowClicked(const PBXAgent &agent) override;

private:
    QAbstractButton *m_transfer;
};

// The popover that holds a picker, anchored below (or, without room, above) a control. It closes when the user
// clicks outside it or presses Escape, and then reports `closed`.
class PanelPopover : public QFrame {
    Q_OBJECT
public:
    PanelPopover(QWidget *content, QWidget *parent);

    QWidget *content() const { return m_content; }
    // Shows the popover next to `anchor`.
    void open(QWidget *anchor);

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *m_content;
};

// "Transfiriendo a " and the target, above the "Cancelar transferencia" button.
class TransferPendingBlock : public QWidget {
    Q_OBJECT
public:
    explicit TransferPendingBlock(QWidget *parent = nullptr);

    void refresh(const QString &target, bool transferBusy);
    QString text() const;
    QAbstractButton *cancelButton() const;

Q_SIGNALS:
    void cancelRequested();

private:
    ThemedLabel *m_text;
    PlainTextButton *m_cancel;
};

} // namespace tarnel
