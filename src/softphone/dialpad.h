#pragma once

// The softphone panel's twelve-key pad and its dial text field. Both edit the phone model's dial text; during an
// active call the pad's keys send DTMF through the phone model instead. Key tones: the field listens to the dial
// text and sounds the key of every single character added at its end, so a pad key pressed while idle and a
// character typed in the field sound alike; during a call the phone model plays the tone with the DTMF command.
// Nothing here waits: a key goes to the phone model in the same turn of the event loop as the click or key press.

#include "app/pbxtheme.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

namespace tarnel {

class Motion;
class PhoneModel;
class Ringer;

// One key of the pad, drawn in the pad's press style: ok colours on the okBG fill and 0.9 scale while pressed
// (no scale under reduce motion), easing out over 0.1 s; 0.45 alpha while disabled.
class PhoneKeyButton : public QAbstractButton {
    Q_OBJECT
public:
    // `letters` is the small line under the key; empty for none.
    PhoneKeyButton(const QString &key, const QString &letters, QWidget *parent = nullptr);

    QString key() const { return text(); }
    QString letters() const { return m_letters; }
    // The press progress drawn now, 0 (released) to 1 (pressed).
    double pressProgress() const;
    // The scale drawn now.
    double drawnScale() const;
    qreal drawnOpacity() const { return isEnabled() ? 1.0 : 0.45; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The key's height (the pad's full height unless a short view asks for less).
    void setKeyHeight(int height);
    static constexpr int kFullHeight = 54;
    static constexpr int kLeastHeight = 40;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_letters;
    Motion *m_press;
    int m_height = kFullHeight;
};

// The pad: four rows of three keys, 8 points apart, one accessibility container named "Teclado".
class DialPadView : public QWidget {
    Q_OBJECT
public:
    explicit DialPadView(QWidget *parent = nullptr);

    // The keys by row: 1 2 3 / 4 5 6 / 7 8 9 / * 0 #.
    static const QList<QStringList> &rows();
    // The letters printed under a key; keys 1, * and # have none.
    static const QMap<QString, QString> &letters();

    PhoneKeyButton *button(const QString &key) const;
    QList<PhoneKeyButton *> buttons() const { return m_buttons; }
    void setKeysEnabled(bool enabled);
    // Every key's height, for a view too short for the pad at full size.
    void setKeyHeight(int height);

Q_SIGNALS:
    void keyPressed(const QString &key);

private:
    QList<PhoneKeyButton *> m_buttons;
};

// The dial text field: a borderless, centred field bound to the phone model's dial text, with the erase-last
// button at its trailing edge while the text is not empty. Return calls; Escape clears the text.
class DialField : public QLineEdit {
    Q_OBJECT
public:
    // `ringer` plays the key tones; null means the application's sound player.
    DialField(PhoneModel &phone, QWidget *parent = nullptr);

    void setRinger(Ringer *ringer) { m_ringer = ringer; }
    // Sets the point size of the text (the number line's font).
    void setPointSize(qreal size);
    qreal pointSize() const { return m_pointSize; }
    QAbstractButton *clearButton() const { return m_clear; }

    // The key whose tone sounds when the dial text goes from `before` to `after`: the last character of `after`
    // when it is `before` with exactly one character added at its end; otherwise none.
    static std::optional<QString> typedKey(const QString &before, const QString &after);
    // `text` without its last character (a whole character, even when it is made of several code units).
    static QString withoutLastCharacter(const QString &text);
    // The number of characters of `text` as the user sees them.
    static int characterCount(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    void dialChanged();
    void restyle();
    void placeClearButton();
    Ringer &ringer() const;

    PhoneModel &m_phone;
    Ringer *m_ringer = nullptr;
    QString m_seen;
    qreal m_pointSize = 44;
    QAbstractButton *m_clear;
};

} // namespace tarnel
