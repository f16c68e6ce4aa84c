#pragma once

// Follows the desktop's appearance for the theme: the XDG desktop portal's "color-scheme" (and GNOME's
// "enable-animations", the desktop's reduce-motion switch) when a portal answers on the session bus, and live
// changes of both; otherwise the palette the application started with decides light or dark.

#include "app/pbxtheme.h"

#include <QDBusConnection>
#include <QObject>

#include <optional>

class QDBusVariant;
class QPalette;
class QVariant;

namespace tarnel {

class DesktopAppearance : public QObject {
    Q_OBJECT
public:
    explicit DesktopAppearance(const QDBusConnection &bus, QObject *parent = nullptr);

    // Reads the start-up palette and asks the portal, asynchronously; replies and later changes feed
    // PBXTheme::setDesktopScheme() and PBXTheme::setReduceMotion().
    void start();

    // The portal's color-scheme value (possibly wrapped in variants): 1 prefers dark, 2 prefers light;
    // 0 (no preference) or anything else gives nothing, and the palette decides.
    static std::optional<ColorScheme> schemeFromPortal(const QVariant &value);
    // GNOME's enable-animations: false means reduce motion; anything but a Boolean gives nothing.
    static std::optional<bool> reduceMotionFromPortal(const QVariant &value);
    // A palette whose window colour is dark belongs to a dark desktop.
    static ColorScheme schemeFromPalette(const QPalette &palette);

private Q_SLOTS:
    void settingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void read(const QString &group, const QString &key);
    void apply(const QString &group, const QString &key, const QVariant &value);

    QDBusConnection m_bus;
    ColorScheme m_paletteScheme = ColorScheme::light;
};

} // namespace tarnel
