#pragma once

// The in-call bar's consult and transfer pickers: a header with a title, an explanation and "Cerrar", then one
// chip per colleague offered (or a line saying none is connected). A chip of a colleague who cannot take the
// call is faded, names the reason and does nothing; while the phone model runs a consult or transfer request
// every chip waits (disabled, look unchanged).

#include "models/pbxcall.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

namespace tarnel {

class FlowLayout;
class PlainTextButton;
class ThemedLabel;

// One colleague in a picker.
class AgentChip : public QAbstractButton {
    Q_OBJECT
public:
    // `helpPrefix` begins the help text of an available chip ("Consultar a ", "Transferir a ").
    AgentChip(const PBXAgent &agent, const QString &helpPrefix, QWidget *parent = nullptr);

    const PBXAgent &agent() const { return m_agent; }
    // Disables the chip while a request runs; an unavailable chip stays disabled.
    void setBusy(bool busy);

    // The hover help for an agent: the prefix and the name when available, otherwise the reason when it is
    // present (even empty), else "No disponible".
    static QString helpText(const PBXAgent &agent, const QString &helpPrefix);
    // The reason shown on the chip: only for an unavailable agent with a non-empty reason.
    static QString shownReason(const PBXAgent &agent);
    // 1.0 for an available agent, 0.55 otherwise (the busy flag does not fade a chip).
    double opacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PBXAgent m_agent;
};

class AgentPicker : public QWidget {
    Q_OBJECT
public:
    enum class Kind { consult, transfer };

    explicit AgentPicker(Kind kind, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    QString title() const;
    QString explanation() const;
    QString emptyText() const;
    QString helpPrefix() const;

    // Shows these agents (already filtered by the bar); chips are rebuilt only when the list changes.
    void setAgents(const QList<PBXAgent> &agents);
    void setBusy(bool busy);
    QList<AgentChip *> chips() const;
    bool showsEmptyText() const;

Q_SIGNALS:
    void agentChosen(const PBXAgent &agent);
    void closeRequested();

private:
    Kind m_kind;
    bool m_busy = false;
    QList<PBXAgent> m_agents;
    ThemedLabel *m_empty = nullptr;
    QWidget *m_chipBox = nullptr;
    FlowLayout *m_flow = nullptr;
    PlainTextButton *m_close = nullptr;
};

} // namespace tarnel
