#pragma once

// The decorative brand column on the leading side of the sign-in screen: the brand lock-up, a row of moving
// level bars, a headline typed in one character at a time with a block cursor, a subtitle, two feature cards
// and the maker's line, over two blurred colour glows. It reads no model and sends nothing.
//
// It is always drawn in the dark appearance, whatever the window's: every token is resolved dark. Its clocks (the
// mark's frames, the bars retargeted every 0.4 s and eased in between, the headline every 0.04 s) share the
// window's frame clock, redraw only their own widgets, run only while the panel is on screen (not hidden, its
// window not minimised or unexposed) and hold still under reduce motion; the headline's clock stops by itself
// once the text is complete and the cursor gone.

#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;

namespace tarnel {

class PBXBrandMark;

class LoginBrandPanel : public QWidget {
    Q_OBJECT
public:
    explicit LoginBrandPanel(QWidget *parent = nullptr);

    // The typed headline (36 characters).
    static const QString hero;
    // The block cursor that follows the text while it is being typed and for 1.2 s after.
    static constexpr QChar blockCursor = QChar(0x258D);
    static constexpr int barCount = 28;

    // What the headline shows `seconds` after the panel first showed: the typed part of `hero` and the
    // cursor while it lasts. Under reduce motion the whole headline (with the cursor for the same time).
    static QString headlineAt(double seconds, bool reduceMotion);
    // Height in points of bar `index` at `ms` (milliseconds since 1970, or 0 under reduce motion): 7.92...44.
    static double barHeight(double ms, int index);
    // Bars 3, 10, 17 and 24 are accent-coloured; the others white.
    static bool isAccentBar(int index) { return index % 7 == 3; }

    // What is on screen now, and whether each clock runs.
    QString headlineShown() const;
    QList<double> barHeightsShown() const;
    bool barsTicking() const;
    bool headlineTicking() const;
    bool markTicking() const;
    // When the panel first showed, ms since 1970 (-1 before).
    qint64 epoch() const { return m_epoch; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class LevelBars;
    class Headline;

    qint64 m_epoch = -1;
    PBXBrandMark *m_mark;
    LevelBars *m_bars;
    Headline *m_headline;
    QPixmap m_glows;
};

} // namespace tarnel
