#pragma once

// A text label drawn in the theme font and a theme colour, restyled at once when the appearance changes.

#include "app/pbxtheme.h"
#include "app/picturetransition.h"

#include <QLabel>
#include <QPixmap>

#include <optional>

namespace tarnel {

class RollingDigits;

class ThemedLabel : public QLabel {
    Q_OBJECT
public:
    // `color` none keeps the inherited text colour.
    ThemedLabel(const QString &text, qreal size, QFont::Weight weight, std::optional<ThemeColor> color,
        QWidget *parent = nullptr);

    void setColor(std::optional<ThemeColor> color);
    std::optional<ThemeColor> color() const { return m_color; }
    // Extra space between letters, in points (negative tightens).
    void setLetterSpacing(qreal points);
    // A single line that gives up width when its row is short, ending in "…" instead of being cut; the whole
    // text shows as its tooltip then. Qt::ElideNone (the default) never elides.
    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return m_elide; }
    // Under Qt::ElideRight, the last `characters` of the text always show whole (what tells one row from the
    // next, after a name); the text before them gives way first.
    void setKeptEnd(qsizetype characters);
    // The text as drawn now.
    QString shownText() const;
    // Whether the text shows only in part (elided or cut at the line limit).
    bool shortened() const;
    // Digits in cells of equal width (steadydigits.h), for clocks, counters, numbers and times: a single line. With an
    // elide mode too, the line gives up width the same way, measured by those cells; with a line limit, the lines
    // are wrapped by those cells.
    void setSteadyDigits(bool steady);
    bool hasSteadyDigits() const { return m_steadyDigits; }
    // Wrapped text on at most `lines` lines, the last ending in "…" when more text follows (the whole text shows as its
    // tooltip then). 0, the default, sets no limit.
    void setMaximumLines(int lines);
    int maximumLines() const { return m_maxLines; }
    // Extra space between the lines of wrapped text, in points (0, the default, adds none).
    void setLineSpacing(qreal points);
    qreal lineSpacing() const { return m_lineSpacing; }
    // Steady digits whose changed characters roll upwards when the text changes with `rollText` (counting up).
    // `setText` changes the text at once.
    void setRollingDigits(bool rolling);
    // Sets the text, rolling the characters that change on `timing` when one is given and rolling digits are on
    // (and motion is allowed and the label on screen); at once otherwise.
    void rollText(const QString &text, std::optional<MotionTiming> timing);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // A wrapped label narrower than its cell (a maximum width, an alignment in its layout) is laid out at the width
    // it will really get, so that it is given the height of all its lines.
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void restyle();
    void paintText(QPaintEvent *event);
    // What the label shows, on any painter (the label's own or its kept picture).
    void drawContents(QPainter &painter);
    bool drawnByQLabel() const;
    // The end of the text that always shows whole (empty when none is kept).
    QString keptEnd() const;
    // The text wrapped in `width` (measured by steady digits' cells when the label has them), at most `most` lines.
    QStringList wrapped(qreal width, int most) const;
    // The lines drawn under a line limit, in the contents' width less the margin.
    QStringList limitedLines(int width) const;
    // Laid out line by line by the label itself (a line limit or extra line spacing).
    bool drawnByLines() const { return m_maxLines > 0 || m_lineSpacing > 0; }
    // The height of those lines wrapped in `width` (the label's), margins included.
    int linesHeight(int width) const;

    // What the label's pixels depend on, to know when its picture still holds.
    struct Look {
        QString text;
        QFont font;
        qint64 palette = 0;
        QSize size;
        qreal scale = 0;
        int alignment = 0;
        int margin = 0;
        int indent = 0;
        QMargins contents;
        bool wrap = false;
        bool enabled = false;
        bool elide = false;
        bool steady = false;
        bool rolling = false;
        int lines = 0;
        qreal lineSpacing = 0;
        friend bool operator==(const Look &, const Look &) = default;
    };
    Look look() const;

    qreal m_size;
    QFont::Weight m_weight;
    // Null unless rolling digits are on.
    RollingDigits *m_rolling = nullptr;
    std::optional<ThemeColor> m_color;
    qreal m_letterSpacing = 0;
    Qt::TextElideMode m_elide = Qt::ElideNone;
    qsizetype m_keptEnd = 0;
    bool m_steadyDigits = false;
    int m_maxLines = 0;
    qreal m_lineSpacing = 0;
    // A label redrawn again and again unchanged (beside a moving ring, under a running clock's neighbours) keeps a
    // picture of its text: laying the text out again on every frame costs more than the rest of the frame.
    Look m_look;
    int m_unchangedPaints = 0;
    QPixmap m_picture;
};

} // namespace tarnel
