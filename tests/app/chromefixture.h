#pragma once

// Shared pieces of the window chrome tests: a phone model over the fake engine with private preferences, and
// a platform user set up with the permissions and tenant modules a case needs.

#include "app/pbxtheme.h"
#include "app/windowstate.h"
#include "phone/phonefixture.h"

#include <QImage>
#include <QStringList>
#include <QWidget>

namespace chrometest {

using namespace tarnel;

// Signs a user in on the client as the platform would publish it: modules first, then the user.
inline void signIn(PBXClient &pbx, const QStringList &permissions, const QStringList &modules = {},
    const QString &role = QStringLiteral("agent"), const QString &company = QStringLiteral("Clínica Norte"))
{
    PBXCapabilities capabilities;
    for (const QString &module : modules) {
        capabilities.grants.insert(module, true);
        capabilities.enabled.insert(module, true);
    }
    pbx.capabilities.set(capabilities);
    PBXUser user;
    user.id = QStringLiteral("u1");
    user.name = QStringLiteral("Ana Pérez");
    user.role = role;
    user.extension = QStringLiteral("201");
    user.permissions = permissions;
    if (!company.isEmpty())
        user.company = PBXUser::Company{QStringLiteral("norte"), company, QStringLiteral("clinic")};
    pbx.user.set(user);
}

inline void signOut(PBXClient &pbx)
{
    pbx.user.set(std::nullopt);
    pbx.capabilities.set(std::nullopt);
}

// The colour drawn at a point of a widget.
inline QColor pixel(QWidget *widget, const QPoint &point)
{
    const QImage image = widget->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    return image.pixelColor(QPoint(int(point.x() * dpr), int(point.y() * dpr)));
}

} // namespace chrometest
