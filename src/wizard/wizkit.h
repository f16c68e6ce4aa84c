#pragma once

// The call wizard's common look: the card around a block of a step, the coloured tag, the primary and
// secondary action buttons, the text link, the initials badge, the large check mark of the last steps, and the
// form controls (labelled field, labelled menu, kind chips). Colours are theme tokens resolved when painting,
// so a switch of appearance only repaints.

#include "app/pbxtheme.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QGridLayout;
class QVBoxLayout;

namespace tarnel {

class Motion;
class ThemedLabel;

// Fills (and optionally strokes) the rounded rectangle of a panel of the wizard.
void paintPanel(QWidget *widget, const ThemeColor &fill, qreal radius, std::optional<QColor> stroke = std::nullopt);

// The base of the wizard's self-drawn buttons: reachable with Tab, Return and Enter click it like Space, it
// repaints when the appearance changes; the kit's ring goes around it while it has the keys.
class WizPlainButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit WizPlainButton(QWidget *parent = nullptr);

    // How strongly a disabled button is drawn.
    static constexpr qreal kDisabledOpacity = 0.45;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    // The opacity the button paints at: the kit's faded look while disabled.
    qreal stateOpacity() const { return isEnabled() ? 1.0 : kDisabledOpacity; }
    // The face of a pull-down menu: the up and down arrows open it too, as Space and Return do.
    void setOpensOnArrows(bool opens) { m_opensOnArrows = opens; }

private:
    bool m_opensOnArrows = false;
};

// A card: its children stacked top to bottom, 14 points apart, inside an 18-point margin, on the card colour
// with a hairline border.
class WizCard : public QFrame {
    Q_OBJECT
public:
    explicit WizCard(QWidget *parent = nullptr);
    QVBoxLayout *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_content;
};

// A small non-interactive tag in a colour, on a faint capsule of the same colour.
class WizPill : public QWidget {
    Q_OBJECT
public:
    WizPill(const QString &text, const ThemeColor &color, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    const ThemeColor &color() const { return m_color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    ThemeColor m_color;
};

// A rounded panel in a theme colour, optionally outlined by a hairline, holding a block of a step.
class WizPanel : public QWidget {
    Q_OBJECT
public:
    WizPanel(const ThemeColor &fill, qreal radius, bool outlined = false, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeColor m_fill;
    qreal m_radius;
    bool m_outlined;
};

// The wizard's action button: strong (ink fill) when primary, soft otherwise; faded while disabled. It reacts
// to Return and Space when focused and shows a ring only when reached with the keyboard.
class WizButton : public WizPlainButton {
    Q_OBJECT
public:
    WizButton(const QString &title, bool primary, std::function<void()> action, QWidget *parent = nullptr);
    bool isPrimary() const { return m_primary; }
    void setPrimary(bool primary)
    {
        m_primary = primary;
        update();
    }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_primary;
};

// A text link in a colour.
class WizLink : public WizPlainButton {
    Q_OBJECT
public:
    WizLink(const QString &title, const ThemeColor &color, std::function<void()> action, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    // Semibold unless a panel asks for another weight.
    void setWeight(QFont::Weight weight);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeColor m_color;
    QFont::Weight m_weight = QFont::DemiBold;
};

// The initials of a name: the first characters of its first two words (split at spaces only), upper-cased;
// "?" when there are none.
QString wizInitials(const QString &name);

// A circle of `size` points with the initials of `name`.
class WizAvatar : public QWidget {
    Q_OBJECT
public:
    WizAvatar(const QString &name, qreal size, QWidget *parent = nullptr);
    void setName(const QString &name);
    QString initials() const { return wizInitials(m_name); }
    // The initials' point size before the text scale.
    qreal initialsSize() const { return m_size * 0.34; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_name;
    qreal m_size;
};

inline WizAvatar *avatar(const QString &name, qreal size, QWidget *parent = nullptr)
{
    return new WizAvatar(name, size, parent);
}

// The large check mark in a circle that heads the wizard's last steps.
class WizCheckMark : public QWidget {
    Q_OBJECT
public:
    explicit WizCheckMark(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// ---- Form controls

// A labelled box around a one-line text input: the caption (and an optional fainter hint) above a 36-point
// rounded field. The returned widget owns `input`, which keeps the caption as its accessible name. `hintLabel`,
// when given, receives the hint's label, for a hint that changes.
QWidget *wizField(const QString &label, const std::optional<QString> &hint, QLineEdit *input, QWidget *parent = nullptr,
    ThemedLabel **hintLabel = nullptr);
// A multi-line editor on the same rounded face as the fields, `height` points high with `inset` points inside.
QWidget *wizTextBox(QPlainTextEdit *editor, int height, int inset, QWidget *parent);

// A labelled pull-down menu over (value, label) pairs; the face shows the label of the selected value, or
// "Elegir". Choosing an item writes the selection and emits selectionChanged().
class WizMenu : public QWidget {
    Q_OBJECT
public:
    using Options = QList<QPair<QString, QString>>;
    WizMenu(const QString &label, const Options &options, const QString &selection, QWidget *parent = nullptr);

    QString selection() const { return m_selection; }
    void setSelection(const QString &value);
    const Options &options() const { return m_options; }
    // What the face shows now.
    QString faceText() const;
    // As if the agent chose the option with `value` in the menu.
    void choose(const QString &value);
    QAbstractButton *face() const { return m_face; }
    // A tooltip per option, by its value, shown on the option's entry in the open menu.
    void setOptionTips(const QHash<QString, QString> &tips) { m_tips = tips; }
    QString optionTip(const QString &value) const { return m_tips.value(value); }

Q_SIGNALS:
    void selectionChanged(const QString &value);

private:
    void openMenu();

    Options m_options;
    QHash<QString, QString> m_tips;
    QString m_selection;
    QAbstractButton *m_face;
};

// The chips with which the agent says what the caller needed: the kinds of the catalogue, optionally only
// some of them. A tap selects a chip; there is no way to clear the choice from the picker.
class KindPicker : public QWidget {
    Q_OBJECT
public:
    explicit KindPicker(
        const QString &value, const std::optional<QList<QString>> &only = std::nullopt, QWidget *parent = nullptr);

    // The (code, short label) pairs offered, in catalogue order.
    static QList<QPair<QString, QString>> offered(const std::optional<QList<QString>> &only);

    QString value() const { return m_value; }
    void setValue(const QString &value);
    QList<QAbstractButton *> chips() const { return m_chips; }

Q_SIGNALS:
    void valueChanged(const QString &value);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void relayout();

    QString m_value;
    QList<QAbstractButton *> m_chips;
    QGridLayout *m_grid;
    int m_columns = 0;
    // The view of the scroll area that holds the picker, whose width says how many columns fit.
    QPointer<QWidget> m_view;
};

// Its widgets side by side while the view of the scroll area that holds the row gives each at least `comfortable`
// points (or its own width, when wider), else one under the other: a narrow column stacks them rather than scroll
// sideways or squeeze each field to a sliver.
class FitRow : public QWidget {
public:
    FitRow(int spacing, int comfortable, QWidget *parent = nullptr);

    void addWidget(QWidget *widget, int stretch = 1);
    bool stacked() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fit();

    QBoxLayout *m_box;
    int m_comfortable;
    QPointer<QWidget> m_view;
};

} // namespace tarnel
