/*
 * Paints a round badge from either the shared avatar image or a name's initials, and keeps the
 * result in a pixmap that later paints reuse. Whatever alters the look (image, name or appearance)
 * goes through redraw(), which empties that pixmap; the next paint event then fills it again
 * through draw().
 */
#include "app/useravatar.h"

#include "app/pbxtheme.h"
#include "app/picturetransition.h"
#include "platform/pbxclient.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextBoundaryFinder>

#include <cmath>

namespace tarnel {

namespace {

// The first user-perceived character of a word (a letter with its combining marks).
QString firstCharacter(const QString &word)
{
    // Cuts at a grapheme boundary, so an "e" followed by a combining accent stays whole. An empty
    // word gives an empty string.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? word.left(end) : word.left(1);
}

} // namespace

QString UserAvatar::initials(const QString &name)
{
    const QStringList words = name.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString letters;
    for (qsizetype i = 0; i < words.size() && i < 2; ++i)
        letters += firstCharacter(words.at(i));
    // Upper-casing can lengthen the text: "ß" becomes "SS".
    letters = letters.toUpper();
    return letters.isEmpty() ? QStringLiteral("PB") : letters;
}

UserAvatar::UserAvatar(PBXClient &pbx, const QString &name, qreal size, QWidget *parent)
    : QWidget(parent)
    , m_pbx(pbx)
    , m_name(name)
    , m_size(size)
{
    // A fractional diameter is rounded up for the widget only: 37.5 gives a 38-point widget around
    // a 37.5-point circle.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Recorded before subscribing, so the first notification is compared with what the badge
    // starts from.
    m_hadPicture = !pbx.avatarImage->isNull();
    pbx.avatarImage.subscribe(this, [this] {
        // The picture and the initials cross-fade when one replaces the other.
        const bool hasPicture = !m_pbx.avatarImage->isNull();
        // One picture replaced by another is redrawn without a fade.
        if (hasPicture == m_hadPicture) {
            redraw();
            return;
        }
        m_hadPicture = hasPicture;
        PictureTransition::run(this, PictureTransition::Kind::fade, MotionTiming::easeOut(0.25), [this] { redraw(); });
    });
    connect(PBXTheme::instance(), &PBXTheme::appearanceChanged, this, &UserAvatar::redraw);
}

void UserAvatar::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    redraw();
}

void UserAvatar::redraw()
{
    // A null pixmap marks the cache as stale.
    m_drawn = QPixmap();
    update();
}

void UserAvatar::paintEvent(QPaintEvent *)
{
    const qreal dpr = devicePixelRatioF();
    // Also rebuilt when the widget moves to a screen with another pixel ratio, where the old
    // pixmap would look blurred.
    if (m_drawn.isNull() || m_drawn.devicePixelRatio() != dpr) {
        // Sized in device pixels, so 38 points at a ratio of 1.5 make 57; setting the ratio lets
        // draw() keep working in points.
        m_drawn = QPixmap(size() * dpr);
        m_drawn.setDevicePixelRatio(dpr);
        m_drawn.fill(Qt::transparent);
        QPainter painter(&m_drawn);
        draw(painter);
    }
    QPainter(this).drawPixmap(0, 0, m_drawn);
}

void UserAvatar::draw(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle(0, 0, m_size, m_size);
    const QImage &picture = m_pbx.avatarImage.get();
    if (!picture.isNull()) {
        // Fill the square keeping the aspect ratio; the overflow is cut away with the circle.
        QPainterPath clip;
        clip.addEllipse(circle);
        painter.setClipPath(clip);
        // The larger ratio covers the circle both ways. For a 200 by 100 picture and a size of 38
        // the scale is 0.38, so it is drawn 76 by 38 from x = -19, cutting both sides equally.
        const qreal scale = std::max(m_size / picture.width(), m_size / picture.height());
        const QSizeF drawn(picture.width() * scale, picture.height() * scale);
        painter.drawImage(QRectF(QPointF((m_size - drawn.width()) / 2, (m_size - drawn.height()) / 2), drawn), picture);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(PBXTheme::accentBG.resolve());
    painter.drawEllipse(circle);
    // The font follows the diameter: 38 gives about 12.9.
    painter.setFont(PBXTheme::font(0.34 * m_size, QFont::DemiBold));
    painter.setPen(PBXTheme::accent.resolve());
    painter.drawText(circle, Qt::AlignCenter | Qt::TextSingleLine, initials(m_name));
}

} // namespace tarnel
