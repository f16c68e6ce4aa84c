#include "app/themedlabel.h"

#include "app/plaintext.h"
#include "app/rollingdigits.h"
#include "app/steadydigits.h"
#include "app/wrappedlines.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QLayout>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace tarnel {

ThemedLabel::ThemedLabel(
    const QString &text, qreal size, QFont::Weight weight, std::optional<ThemeColor> color, QWidget *parent)
    : QLabel(text, parent)
    , m_size(size)
    , m_weight(weight)
    , m_color(color)
{
    setTextFormat(Qt::PlainText);
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, &ThemedLabel::restyle);
    restyle();
}

void ThemedLabel::setElideMode(Qt::TextElideMode mode)
{
    m_elide = mode;
    if (mode != Qt::ElideNone) {
        setWordWrap(false);
        QSizePolicy policy = sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Preferred);
        setSizePolicy(policy);
    }
    updateGeometry();
    update();
}

void ThemedLabel::setKeptEnd(qsizetype characters)
{
    m_keptEnd = std::max<qsizetype>(0, characters);
    updateGeometry();
    update();
}

QString ThemedLabel::keptEnd() const
{
    return m_elide == Qt::ElideRight && !m_steadyDigits ? text().right(m_keptEnd) : QString();
}

QString ThemedLabel::shownText() const
{
    if (m_elide == Qt::ElideNone)
        return text();
    const QRect box = contentsRect();
    if (m_steadyDigits)
        return steadydigits::elided(QFontMetricsF(font()), text(), m_elide, box.width());
    const QString end = keptEnd();
    if (!end.isEmpty() && fontMetrics().horizontalAdvance(text()) > box.width()) {
        const QString head = text().chopped(end.size());
        return fontMetrics().elidedText(head, Qt::ElideRight, box.width() - fontMetrics().horizontalAdvance(end)) + end;
    }
    return fontMetrics().elidedText(text(), m_elide, box.width());
}

void ThemedLabel::setMaximumLines(int lines)
{
    m_maxLines = std::max(0, lines);
    if (m_maxLines > 0)
        setWordWrap(true);
    updateGeometry();
    update();
}

void ThemedLabel::setLineSpacing(qreal points)
{
    m_lineSpacing = std::max<qreal>(0, points);
    if (m_lineSpacing > 0)
        setWordWrap(true);
    updateGeometry();
    update();
}

QStringList ThemedLabel::wrapped(qreal width, int most) const
{
    // Steady digits are wider than the face's own: the lines are measured by their cells.
    if (m_steadyDigits)
        return steadydigits::wrapped(QFontMetricsF(font()), text(), width, most);
    return wrappedLines(text(), font(), width, most);
}

QStringList ThemedLabel::limitedLines(int width) const
{
    const QMargins margins = contentsMargins();
    return wrapped(width - margins.left() - margins.right() - 2 * margin(), std::max(m_maxLines, 0));
}

bool ThemedLabel::shortened() const
{
    if (m_maxLines > 0)
        return wrapped(contentsRect().width() - 2 * margin(), 0).size() > m_maxLines;
    return m_elide != Qt::ElideNone && shownText() != text();
}

void ThemedLabel::setSteadyDigits(bool steady)
{
    m_steadyDigits = steady;
    // Alone, a single line; with a line limit or spaced lines, those lines.
    if (steady && !drawnByLines())
        setWordWrap(false);
    updateGeometry();
    update();
}

void ThemedLabel::setRollingDigits(bool rolling)
{
    if (rolling == (m_rolling != nullptr))
        return;
    if (rolling) {
        m_rolling = new RollingDigits(this);
        m_rolling->setText(text(), false, standardMotion);
        setSteadyDigits(true);
    } else {
        delete m_rolling;
        m_rolling = nullptr;
        update();
    }
}

void ThemedLabel::rollText(const QString &text, std::optional<MotionTiming> timing)
{
    if (text == this->text())
        return;
    setText(text);
    if (m_rolling)
        m_rolling->setText(text, timing.has_value(), timing.value_or(standardMotion));
}

QSize ThemedLabel::sizeHint() const
{
    QSize size = QLabel::sizeHint();
    if (m_steadyDigits) {
        const QMargins margins = contentsMargins();
        size.setWidth(int(std::ceil(steadydigits::width(QFontMetricsF(font()), text()))) + margins.left()
            + margins.right() + 2 * margin());
    }
    if (drawnByLines())
        size.setHeight(linesHeight(size.width()));
    return size;
}

QSize ThemedLabel::minimumSizeHint() const
{
    if (m_steadyDigits && m_elide == Qt::ElideNone && m_maxLines == 0)
        return sizeHint();
    QSize size = QLabel::minimumSizeHint();
    if (m_maxLines > 0) {
        // The lines break anywhere in a long word, so the label can narrow like an elided one (to a digit's cell at
        // least, with steady digits).
        const QMargins margins = contentsMargins();
        const QFontMetricsF metrics(font());
        const qreal narrowest = std::max(
            metrics.horizontalAdvance(QStringLiteral("…")), m_steadyDigits ? steadydigits::cell(metrics) : qreal(0));
        size = QSize(int(std::ceil(narrowest)) + margins.left() + margins.right(),
            int(std::ceil(metrics.lineSpacing())) + margins.top() + margins.bottom());
        size += QSize(2 * margin(), 2 * margin());
    }
    if (m_elide != Qt::ElideNone) {
        // Room for "…" as the eliding measures it (in fractions of a point): at the rounded width it draws nothing.
        const QMargins margins = contentsMargins();
        size.setWidth(int(std::ceil(QFontMetricsF(font()).horizontalAdvance(QStringLiteral("…") + keptEnd()))) + 1
            + margins.left() + margins.right());
    }
    return size;
}

namespace {

// The alignment the label's own layout item carries (none when it fills its cell).
Qt::Alignment alignmentInLayout(const QWidget *widget, const QLayout *layout)
{
    if (!layout)
        return {};
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == widget)
            return item->alignment();
        if (const QLayout *inner = item->layout()) {
            if (const Qt::Alignment found = alignmentInLayout(widget, inner))
                return found;
        }
    }
    return {};
}

} // namespace

int ThemedLabel::heightForWidth(int width) const
{
    int given = std::min(width, maximumWidth());
    // An aligned item is given no more than its preferred width.
    if (parentWidget() && (alignmentInLayout(this, parentWidget()->layout()) & Qt::AlignHorizontal_Mask))
        given = std::min(given, sizeHint().width());
    if (drawnByLines())
        return linesHeight(given);
    return QLabel::heightForWidth(given);
}

int ThemedLabel::linesHeight(int width) const
{
    const QMargins margins = contentsMargins();
    const qsizetype lines = std::max<qsizetype>(1, limitedLines(width).size());
    return int(std::ceil(QFontMetricsF(font()).lineSpacing() * qreal(lines) + m_lineSpacing * qreal(lines - 1)))
        + margins.top() + margins.bottom() + 2 * margin();
}

ThemedLabel::Look ThemedLabel::look() const
{
    return {text(), font(), palette().cacheKey(), size(), devicePixelRatioF(), int(alignment()), margin(), indent(),
        contentsMargins(), wordWrap(), isEnabled(), m_elide != Qt::ElideNone, m_steadyDigits, m_rolling != nullptr,
        m_maxLines, m_lineSpacing};
}

void ThemedLabel::paintEvent(QPaintEvent *event)
{
    // Text the user can select or that carries markup, a picture set in place of text, a frame, a style sheet of its
    // own and a mnemonic are drawn by Qt's own machinery every time; a roll is drawn afresh on each of its frames.
    const bool keepable = textFormat() == Qt::PlainText && !text().isEmpty()
        && !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable))
        && frameShape() == QFrame::NoFrame && styleSheet().isEmpty() && !buddy()
        && !(m_rolling && m_rolling->isRolling());
    if (!keepable) {
        paintText(event);
        return;
    }
    const Look now = look();
    if (now != m_look) {
        m_look = now;
        m_unchangedPaints = 0;
        m_picture = QPixmap();
    }
    // The third unchanged repaint in a row takes the picture; most labels are drawn once or twice and keep none.
    if (m_picture.isNull() && ++m_unchangedPaints >= 3 && !size().isEmpty()) {
        QPixmap picture(size() * devicePixelRatioF());
        picture.setDevicePixelRatio(devicePixelRatioF());
        picture.fill(Qt::transparent);
        QPainter onPicture(&picture);
        drawContents(onPicture);
        onPicture.end();
        m_picture = picture;
    }
    if (m_picture.isNull()) {
        paintText(event);
        return;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

bool ThemedLabel::drawnByQLabel() const
{
    return m_elide == Qt::ElideNone && !m_steadyDigits && !drawnByLines();
}

void ThemedLabel::paintText(QPaintEvent *event)
{
    if (drawnByQLabel()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawContents(painter);
}

void ThemedLabel::drawContents(QPainter &painter)
{
    if (drawnByQLabel()) {
        // What QLabel draws for plain text without a frame, a style sheet, a mnemonic or text interaction: the text in
        // the contents rectangle less the margin and the indent on the aligned sides.
        painter.setFont(font());
        QRect box = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
        if (const int m = indent(); m > 0) {
            if (align & Qt::AlignLeft)
                box.setLeft(box.left() + m);
            if (align & Qt::AlignRight)
                box.setRight(box.right() - m);
            if (align & Qt::AlignTop)
                box.setTop(box.top() + m);
            if (align & Qt::AlignBottom)
                box.setBottom(box.bottom() - m);
        }
        QStyleOption option;
        option.initFrom(this);
        const int flags = int(align) | (wordWrap() ? Qt::TextWordWrap : 0)
            | (layoutDirection() == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
        style()->drawItemText(&painter, box, flags, option.palette, isEnabled(), text(), foregroundRole());
        return;
    }
    painter.setFont(font());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    const QRect box = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    if (drawnByLines()) {
        const qreal line = QFontMetricsF(font()).lineSpacing();
        const qreal step = line + m_lineSpacing;
        const Qt::Alignment across = QStyle::visualAlignment(layoutDirection(), alignment()) & Qt::AlignHorizontal_Mask;
        const QStringList lines = limitedLines(contentsRect().width());
        const qreal block = step * qreal(lines.size()) - m_lineSpacing;
        // Text the user selects (a value to copy) shows its selection on the lines as drawn here.
        const qsizetype selectedFrom = hasSelectedText() ? selectionStart() : -1;
        const qsizetype selectedTo = selectedFrom + selectedText().size();
        qsizetype lineStart = 0;
        // The lines sit together where the label's alignment puts a block of their height, each on a whole pixel, so
        // that the text looks the same wherever it is drawn.
        qreal top = box.top();
        if (alignment() & Qt::AlignBottom)
            top = box.bottom() + 1 - block;
        else if (alignment() & Qt::AlignVCenter)
            top = box.top() + (box.height() - block) / 2;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QRectF place(box.left(), std::round(top + step * qreal(i)), box.width(), line);
            // The lines are the text's own pieces in order, less the blanks where they break.
            lineStart = std::max<qsizetype>(text().indexOf(lines[i], lineStart), lineStart);
            const qsizetype from = std::clamp(selectedFrom - lineStart, qsizetype(0), lines[i].size());
            const qsizetype to = std::clamp(selectedTo - lineStart, qsizetype(0), lines[i].size());
            if (selectedFrom >= 0 && to > from && (across & Qt::AlignLeft)) {
                const QFontMetricsF metrics(font());
                const auto advance = [&](const QString &piece) {
                    return m_steadyDigits ? steadydigits::width(metrics, piece) : metrics.horizontalAdvance(piece);
                };
                const qreal left = place.left() + advance(lines[i].left(from));
                QColor highlight = palette().color(QPalette::Highlight);
                highlight.setAlphaF(0.3f);
                painter.fillRect(QRectF(left, place.top(), advance(lines[i].mid(from, to - from)), line), highlight);
            }
            if (m_steadyDigits)
                steadydigits::draw(painter, place, across | Qt::AlignVCenter, lines[i]);
            else
                painter.drawText(place, int(across | Qt::AlignVCenter) | Qt::TextSingleLine, lines[i]);
            lineStart += lines[i].size();
        }
        return;
    }
    // A text set at once (setText) shows at once.
    if (m_rolling && m_rolling->text() != text())
        m_rolling->setText(text(), false, standardMotion);
    if (m_rolling && (m_rolling->isRolling() || shownText() == text())) {
        // The characters that roll show only inside the label.
        painter.setClipRect(contentsRect());
        m_rolling->paint(painter, box, alignment(), QFontMetricsF(font()).height());
    } else if (m_steadyDigits)
        steadydigits::draw(painter, box, alignment(), shownText());
    else
        painter.drawText(box, int(alignment()) | Qt::TextSingleLine, shownText());
}

bool ThemedLabel::event(QEvent *event)
{
    // The whole text stays reachable while the row is too short for it.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty() && shortened()) {
        showPlainToolTip(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(event);
}

void ThemedLabel::setColor(std::optional<ThemeColor> color)
{
    m_color = color;
    restyle();
}

void ThemedLabel::setLetterSpacing(qreal points)
{
    m_letterSpacing = points;
    restyle();
}

void ThemedLabel::restyle()
{
    QFont font = PBXTheme::font(m_size, m_weight);
    if (m_letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, m_letterSpacing);
    setFont(font);
    // Only the text role is set; every other role (and the text role when no colour is given) is inherited.
    QPalette p;
    if (m_color)
        p.setColor(QPalette::WindowText, m_color->resolve());
    setPalette(p);
}

} // namespace tarnel
