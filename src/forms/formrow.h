#pragma once

// The rows and small labels of the forms pages: a card-like row button (an accent icon, a title, one or two
// secondary lines and a chevron) for the forms list and the saved drafts, and a label led by an icon.

#include "app/pbxtheme.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QWidget>

namespace tarnel {

class GlyphView;
class ThemedLabel;

// A frameless area scrolling `content` vertically, its scroll bar always shown, never scrolling sideways.
QScrollArea *verticalScroll(QWidget *content);

class FormRow : public QAbstractButton {
    Q_OBJECT
public:
    // `meta` empty leaves the third line out.
    FormRow(const QString &icon, const QString &title, const QString &subtitle, const QString &meta = QString(),
        QWidget *parent = nullptr);

    QString title() const;
    QString subtitle() const;
    QString meta() const;

    // As tall as its texts need at the width it has: a long name wraps onto more lines.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    ThemedLabel *m_title;
    ThemedLabel *m_subtitle;
    ThemedLabel *m_meta = nullptr;
};

// An icon followed by a text, aligned at the top; the text wraps.
class IconLabel : public QWidget {
    Q_OBJECT
public:
    IconLabel(const QString &icon, const QString &text, qreal size, QFont::Weight weight,
        std::optional<ThemeColor> color, QWidget *parent = nullptr);

    void set(const QString &icon, const QString &text);
    QString icon() const;
    QString text() const;

private:
    GlyphView *m_icon;
    ThemedLabel *m_text;
};

} // namespace tarnel
