#pragma once

// A centred empty-state block: a symbol, a title and an explanation, with room above and below.

#include <QWidget>

class QLabel;

namespace tarnel {

class ThemedLabel;

class WebEmpty : public QWidget {
    Q_OBJECT
public:
    explicit WebEmpty(const QString &title, const QString &text, const QString &icon = QStringLiteral("calendar"),
        QWidget *parent = nullptr);

    void setTitle(const QString &title);
    void setText(const QString &text);
    void setIcon(const QString &icon);
    QString title() const;
    QString text() const;
    QString icon() const { return m_icon; }

    // The symbol named `icon` at `size` pixels in `colour`: the desktop icon theme's symbolic icon when it has
    // one, a drawn calendar for "calendar", otherwise the kit's glyph of that name (nothing when it has none).
    static QPixmap symbol(const QString &icon, int size, const QColor &colour, qreal devicePixelRatio);

private:
    void restyleIcon();

    QString m_icon;
    QLabel *m_iconLabel;
    ThemedLabel *m_title;
    ThemedLabel *m_text;
};

} // namespace tarnel
