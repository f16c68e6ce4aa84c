#pragma once

// The account page's building blocks, shared by the profile, the photo card and the password tab: the card, the
// labelled field with its framed input, the filled primary button, the notice line, a chrome-less text button
// and a password field that keeps no undo history. Colours are theme tokens, repainted when the appearance
// changes; every text of outside origin is shown as plain text.

#include "app/pbxtheme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace tarnel {

class ThemedLabel;

// A label that never reads its text as rich text.
ThemedLabel *plainLabel(
    const QString &text, qreal size, QFont::Weight weight, const ThemeColor &color, QWidget *parent = nullptr);

// A column with an inner margin of 18 and spacing 14 on a card (radius 16, outlined); the title, when given,
// heads it. `horizontal` lays the content out in a row instead (the photo card).
class AccountCard : public QWidget {
    Q_OBJECT
public:
    explicit AccountCard(const QString &title = QString(), QWidget *parent = nullptr);
    QVBoxLayout *column() const { return m_column; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_column;
};

// The frame of an input: 36 high, background fill, radius 9, outlined; the input inside has no border.
class AccountInputFrame : public QWidget {
    Q_OBJECT
public:
    explicit AccountInputFrame(QWidget *input, QWidget *parent = nullptr);
    QWidget *input() const { return m_input; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_input;
};

// Marks an input of accountField() as the one a refused check points at (its frame turns the accent colour),
// or clears the mark.
void markInvalid(QWidget *input, bool invalid);

// A label row (label 12 semibold muted, optional hint 11 dim) over the framed input.
QWidget *accountField(const QString &label, const QString &hint, QWidget *input, QWidget *parent = nullptr);

// A borderless text input at size 14 with its placeholder in the dim colour.
QLineEdit *accountLineEdit(const QString &placeholder = QString(), QWidget *parent = nullptr);

// A masked input whose typing leaves no undo history (a password must not linger in the widget), emptied
// with clearSecret().
class AccountSecretField : public QLineEdit {
    Q_OBJECT
public:
    explicit AccountSecretField(QWidget *parent = nullptr);
    // Empties the field and its undo history.
    void clearSecret();
    // Sets the text without leaving it in the undo history.
    void setSecret(const QString &text);
    // Draws its own frame, for forms without the account page's field frames.
    void setFramed();

private:
    void restyle();
    bool m_framed = false;
};

// The filled primary button: title 13 semibold in the background colour on ink, 36 high, radius 10.
class AccountButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit AccountButton(const QString &title, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A button that is only its text: size, weight and colour given; `capsule` puts it on a soft capsule 26 high.
class AccountTextButton : public QAbstractButton {
    Q_OBJECT
public:
    AccountTextButton(const QString &title, qreal size, QFont::Weight weight, const ThemeColor &color,
        bool capsule = false, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_size;
    QFont::Weight m_weight;
    ThemeColor m_color;
    bool m_capsule;
};

// A line of text on a tinted fill (inner margin 10, radius 9); hidden while its text is empty.
class AccountNotice : public QLabel {
    Q_OBJECT
public:
    enum class Kind { error, success, warning };
    explicit AccountNotice(Kind kind, QWidget *parent = nullptr);
    // Animated, a notice that appears comes down from the top edge as it fades in, and one that goes goes back
    // up as it fades out; otherwise both happen at once.
    void setMessage(const QString &text, bool animated = false);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void restyle();
    Kind m_kind;
};

} // namespace tarnel
