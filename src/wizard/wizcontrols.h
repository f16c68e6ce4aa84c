#pragma once

// The call wizard's remaining form controls: the yes/no switch, the birth date chosen with three menus (with
// the age beside its caption) and the entrance of list rows. They share the look of the labelled field and
// menu (wizkit.h).

#include "app/pbxtheme.h"
#include "wizard/wizkit.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QGraphicsEffect>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;

namespace tarnel {

class Motion;
class ThemedLabel;

// A switch: a 34 × 20 capsule, green when on, with a white knob that slides. It draws no text; `label` is
// its accessible name and its accessible value reads "Sí" or "No".
class PBXSwitch : public WizPlainButton {
    Q_OBJECT
public:
    PBXSwitch(bool isOn, const QString &label, QWidget *parent = nullptr);

    bool isOn() const { return isChecked(); }
    void setOn(bool on);
    QString accessibleValue() const;
    // Where the knob is drawn now: 0 at the leading end, 1 at the trailing end.
    double knobPosition() const;
    QSize sizeHint() const override { return QSize(34, 20); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void follow(bool animated);

    Motion *m_knob;
    bool m_clicked = false;
};

// A birth date as "yyyy-MM-dd" (empty while incomplete), chosen with a day, a month and a year menu.
class BirthDateField : public QWidget {
    Q_OBJECT
public:
    static const QStringList months;

    explicit BirthDateField(const QString &value, QWidget *parent = nullptr);

    QString value() const { return m_value; }
    // The value changed elsewhere; read into the menus the next time the field comes into view.
    void setValue(const QString &value) { m_value = value; }
    QString day() const { return m_day; }
    QString month() const { return m_month; }
    QString year() const { return m_year; }

    int daysInMonth() const;
    std::optional<int> age() const;
    // Whole years in Bogota from the day `value` names to `now`; nothing when `value` is no whole date.
    static std::optional<int> ageAt(const QString &value, const QDateTime &now);
    // The years the year menu offers at `now`, newest first.
    static QList<int> yearsAt(const QDateTime &now);

    // The texts of the three faces (day, month, year) and of the age beside the caption.
    QStringList faceTexts() const;
    QString ageText() const;

    // As if the agent chose in a menu.
    void chooseDay(int day);
    void chooseMonth(int month);
    void chooseYear(int year);

Q_SIGNALS:
    void valueChanged(const QString &value);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void read();
    void sync();
    void render();
    void openMenu(int which);

    QString m_value;
    QString m_day;
    QString m_month;
    QString m_year;
    ThemedLabel *m_age;
    QList<QAbstractButton *> m_boxes;
};

// The entrance of a list row: it fades in, rises 8 points and grows from 0.94 on its first appearance, later
// rows a little later; at once under reduced motion. While it moves the row draws as a picture (the kit's
// transition, which takes the row's graphics effect slot), and nothing of it is left once it is in place.
class CascadeIn : public QObject {
    Q_OBJECT
public:
    CascadeIn(QWidget *row, int index);

    // Seconds before row `index` starts its entrance.
    static double delay(int index);
    bool isShown() const { return m_shown; }
    // How far the entrance has gone (0 hidden ... 1 in place).
    double progress() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void enter();

    QWidget *m_row;
    int m_index;
    bool m_shown = false;
};

} // namespace tarnel
