/*
 * Keeps the theme in step with the desktop's colour scheme and animation setting. start() first
 * applies the palette's scheme, so the theme has a value at once, then subscribes to the portal's
 * change signal and sends two asynchronous reads. Replies and signals meet in apply(), which picks
 * the setting by group and key and hands the converted value to PBXTheme. The static converters
 * hold no state and reject values of an unexpected type.
 */
#include "app/desktopappearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace tarnel {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString gnomeInterfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// Older portals answer Read() with a variant inside a variant.
QVariant unwrap(QVariant value)
{
    // The limit of four keeps the loop short whatever arrives; a value nested deeper stays a
    // QDBusVariant, and the callers' type checks turn it away.
    for (int depth = 0; depth < 4 && value.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

DesktopAppearance::DesktopAppearance(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
}

void DesktopAppearance::start()
{
    // Kept for the object's whole life, because apply() returns to it whenever the portal states
    // no preference.
    m_paletteScheme = schemeFromPalette(QGuiApplication::palette());
    PBXTheme::setDesktopScheme(m_paletteScheme);
    if (!m_bus.isConnected())
        return;
    // Subscribing before the reads means a change made while they are under way is not missed.
    // SLOT() matches by text at run time, so renaming settingChanged() or altering its parameters
    // breaks this without a compile error.
    m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
        SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(appearanceGroup, colorSchemeKey);
    read(gnomeInterfaceGroup, animationsKey);
}

void DesktopAppearance::read(const QString &group, const QString &key)
{
    // Asynchronous: a synchronous call would stall the interface while the portal starts.
    QDBusMessage call
        = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << group << key;
    // The reply carries only the value, so the lambda captures group and key by copy. The watcher
    // is still emitting when the lambda runs, hence deleteLater() instead of delete; the parent
    // covers a reply that never comes.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, group, key] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        // No portal, or a portal without this setting: the start-up palette stands.
        if (!reply.isError())
            apply(group, key, reply.value().variant());
    });
}

void DesktopAppearance::settingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    apply(group, key, value.variant());
}

void DesktopAppearance::apply(const QString &group, const QString &key, const QVariant &value)
{
    if (group == appearanceGroup && key == colorSchemeKey) {
        // Without a preference the scheme goes back to the start-up palette's, not to the last one
        // the portal gave: after 1 and then 0, a light palette gives light again.
        PBXTheme::setDesktopScheme(schemeFromPortal(value).value_or(m_paletteScheme));
    } else if (group == gnomeInterfaceGroup && key == animationsKey) {
        // A value that is not a Boolean leaves the current motion setting as it is.
        if (const std::optional<bool> reduce = reduceMotionFromPortal(value))
            PBXTheme::setReduceMotion(*reduce);
    }
}

std::optional<ColorScheme> DesktopAppearance::schemeFromPortal(const QVariant &value)
{
    const QVariant plain = unwrap(value);
    bool ok = false;
    const uint number = plain.toUInt(&ok);
    // toUInt() would also convert a string such as "1", so the stored type is checked too.
    if (!ok || (plain.userType() != QMetaType::UInt && plain.userType() != QMetaType::Int))
        return std::nullopt;
    if (number == 1)
        return ColorScheme::dark;
    if (number == 2)
        return ColorScheme::light;
    return std::nullopt;
}

std::optional<bool> DesktopAppearance::reduceMotionFromPortal(const QVariant &value)
{
    const QVariant plain = unwrap(value);
    // Checked by type because toBool() would accept numbers and strings as well.
    if (plain.userType() != QMetaType::Bool)
        return std::nullopt;
    return !plain.toBool();
}

ColorScheme DesktopAppearance::schemeFromPalette(const QPalette &palette)
{
    // Lightness runs from 0 to 255 and is split in the middle: a window grey of 45 counts as dark,
    // one of 240 as light.
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128 ? ColorScheme::dark : ColorScheme::light;
}

} // namespace tarnel
