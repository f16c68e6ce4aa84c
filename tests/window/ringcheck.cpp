#include "ringcheck.h"

#include "support/fitcheck.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace windowtest {

namespace {

// How far past the control a ring may lie: a field's box around its input reaches further than the kit's ring.
constexpr int kReach = 14;
constexpr double kContrast = 3.0;

double luminance(QRgb pixel)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) + 0.0722 * channel(qBlue(pixel));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

QImage picture(QWidget *window)
{
    QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // One image pixel per window point, whatever the display's ratio.
    if (image.devicePixelRatio() != 1.0)
        image = image.scaled(window->size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return image;
}

} // namespace

QString ringFault(QWidget *control)
{
    QWidget *window = control->window();
    const QPointer<QWidget> guard(control);
    settle();
    const QImage focused = picture(window);
    // The keys go somewhere out of sight rather than nowhere: with nowhere to be, the kit hands them to the region's
    // home, which may be this very control.
    auto *elsewhere = new QWidget(window);
    elsewhere->setFocusPolicy(Qt::StrongFocus);
    elsewhere->setGeometry(-40, -40, 1, 1);
    elsewhere->show();
    elsewhere->setFocus(Qt::TabFocusReason);
    settle();
    const QImage unfocused = picture(window);
    if (!guard) {
        delete elsewhere;
        return QStringLiteral("went away when the keys left it");
    }
    control->setFocus(Qt::TabFocusReason);
    settle();
    delete elsewhere;
    settle();

    const QRect place(control->mapTo(window, QPoint(0, 0)), control->size());
    const QRect looked = place.adjusted(-kReach, -kReach, kReach, kReach) & window->rect();
    int strong = 0;
    bool above = false;
    bool below = false;
    bool before = false;
    bool after = false;
    for (int y = looked.top(); y <= looked.bottom(); ++y) {
        for (int x = looked.left(); x <= looked.right(); ++x) {
            if (contrast(focused.pixel(x, y), unfocused.pixel(x, y)) < kContrast)
                continue;
            ++strong;
            above = above || y < place.top();
            below = below || y > place.bottom();
            before = before || x < place.left();
            after = after || x > place.right();
        }
    }
    // A control that reaches the window's edge (a page's scroll area) has no room for a ring beyond it there.
    const QRect inside = window->rect().adjusted(2, 2, -2, -2);
    above = above || place.top() <= inside.top();
    below = below || place.bottom() >= inside.bottom();
    before = before || place.left() <= inside.left();
    after = after || place.right() >= inside.right();
    const int line = (place.top() > inside.top() ? place.width() : 0)
        + (place.bottom() < inside.bottom() ? place.width() : 0) + (place.left() > inside.left() ? place.height() : 0)
        + (place.right() < inside.right() ? place.height() : 0);
    QStringList faults;
    if (strong < line)
        faults << QStringLiteral("%1 pixels change with a contrast of 3:1, fewer than a line around it (%2)")
                      .arg(strong)
                      .arg(line);
    if (strong > 0 && !(above && below && before && after))
        faults << QStringLiteral("the ring is cut (above %1, below %2, left %3, right %4)")
                      .arg(above)
                      .arg(below)
                      .arg(before)
                      .arg(after);
    return faults.join(QStringLiteral("; "));
}

QString keysName(const QWidget *control)
{
    if (!control)
        return QStringLiteral("(nothing)");
    QString name = control->accessibleName();
    if (auto *button = qobject_cast<const QAbstractButton *>(control); button && name.isEmpty())
        name = button->text();
    return name.isEmpty() ? tarnel::testing::widgetName(control) : name;
}

} // namespace windowtest
