#pragma once

// The call wizard's own frame: the step header (three numbered tabs joined by progress bars) and the caller
// strip (the identified patient with three booking counters). Both draw what they are given and report taps;
// the wizard's state decides what a tap changes.

#include "models/wizrecords.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;

namespace tarnel {

class ThemedLabel;
class WizAvatar;

class WizardHeader : public QWidget {
    Q_OBJECT
public:
    // `onTab(i)` is called for a tap on an enabled tab.
    explicit WizardHeader(std::function<void(int)> onTab, QWidget *parent = nullptr);

    static QStringList titles();
    // `current`: the current tab; `logged`: the wizard stands at its logged step (no tab can be tapped).
    void setCurrent(int current, bool logged);
    int current() const { return m_current; }
    QAbstractButton *tab(int index) const { return m_tabs.value(index); }
    // The bar after tab `index` (0 or 1) is drawn in the success colour.
    bool barDone(int index) const;

private:
    std::function<void(int)> m_onTab;
    QList<QAbstractButton *> m_tabs;
    QList<QWidget *> m_bars;
    int m_current = -1;
    bool m_logged = false;
};

class CallerStrip : public QWidget {
    Q_OBJECT
public:
    CallerStrip(std::function<void()> onEdit, QWidget *parent = nullptr);

    struct Counters {
        int active = 0;
        int thisMonth = 0;
        int noShows = 0;
    };
    // The counters over `bookings`, "this month" being the Bogota month of `now`.
    static Counters count(const QList<WizBooking> &bookings, const QDateTime &now);
    // "Celular: …" or the note that the patient gets no SMS.
    static QString phonePart(const WizPatient &patient);

    void setPatient(const WizPatient &patient, const QList<WizBooking> &bookings);
    QString nameText() const;
    QString identityText() const;
    // The counters' texts as read (without the bold markers), in order.
    QStringList counterTexts() const;
    bool noShowsWarn() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WizAvatar *m_avatar;
    ThemedLabel *m_name;
    ThemedLabel *m_identity;
    QList<QLabel *> m_counters;
    bool m_warn = false;
};

} // namespace tarnel
