/*
 * Holds the process-wide look (the forced and the desktop colour scheme, the reduce-motion flag,
 * whether Figtree is registered) in atomics at file scope, and turns colour tokens into the
 * toolkit's colours, palette and style sheet. Both scheme setters go through update(), which
 * stores the two values and signals through instance() when the effective scheme flips. A token
 * resolved without a scheme reads the effective one at that moment, whereas palette() and
 * controlStyleSheet() use the scheme they are given. registerFont() has to run before font() for
 * the bundled family to be picked.
 */
#include "app/pbxtheme.h"

#include "app/desktopappearance.h"

#include <QDBusConnection>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QSettings>
#include <QVariant>

#include <atomic>
#include <cmath>

#ifdef TARNEL_HAS_FIGTREE
// The font resource lives in this static library; without this call the linker drops it.
static void initFigtreeResource()
{
    // The macro declares a function at global scope and cannot be used inside a namespace, so this
    // helper has to stay outside tarnel.
    Q_INIT_RESOURCE(figtree);
}
#endif

namespace tarnel {

namespace {

// Lies outside the ColorScheme values 0 and 1, so one atomic int can also say that nothing is
// forced.
constexpr int noScheme = -1;
std::atomic<int> forcedScheme{noScheme};
std::atomic<int> desktopSchemeValue{static_cast<int>(ColorScheme::light)};
std::atomic<bool> reduceMotionValue{false};
std::atomic<bool> figtreeRegistered{false};
bool desktopFollowed = false;

const QString figtreeFamily = QStringLiteral("Figtree");

ColorScheme effective(int forced, int desktop)
{
    return static_cast<ColorScheme>(forced == noScheme ? desktop : forced);
}

} // namespace

QColor ThemeColor::resolve(ColorScheme scheme, qreal opacity) const
{
    const quint32 v = value(scheme);
    // Each channel is shifted to the low byte and scaled to 0...1: 0xC2410C gives 194, 65 and 12
    // over 255.
    QColor colour = QColor::fromRgbF(((v >> 16) & 0xFF) / 255.0f, ((v >> 8) & 0xFF) / 255.0f, (v & 0xFF) / 255.0f);
    colour.setAlphaF(float(qBound(0.0, opacity, 1.0)));
    return colour;
}

QColor ThemeColor::resolve(qreal opacity) const
{
    return resolve(PBXTheme::scheme(), opacity);
}

PBXTheme *PBXTheme::instance()
{
    // A QObject belongs to the thread that creates it, and followDesktop() gives this one a child,
    // so the first call here and followDesktop() must share a thread.
    static PBXTheme *const theme = new PBXTheme; // lives as long as the process, like the tokens
    return theme;
}

double PBXTheme::textScale()
{
    return textScale(QSettings().value(QStringLiteral("pbxTextScale")));
}

double PBXTheme::textScale(const QVariant &stored)
{
    bool ok = false;
    // An absent value leaves ok false and takes the same exit as text that is no number; text such
    // as "1.2" converts and is used.
    const double v = stored.isValid() ? stored.toDouble(&ok) : 0.0;
    if (!ok)
        return 1.0;
    // NaN fails both comparisons and falls through to 1.0.
    if (0.9 <= v && v <= 1.5)
        return v;
    return 1.0;
}

// Size 16 at a text scale of 1.25 gives 16 × 1.25 × 0.75 = 15 Qt points. The scale is read while
// the font is built, so a font the caller keeps does not follow a later change.
QFont PBXTheme::font(qreal size, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    if (figtreeRegistered.load())
        font.setFamilies({figtreeFamily});
    // Qt counts font points at 96 dots per inch of device-independent pixels: a design point (one such
    // pixel) is three quarters of a Qt point.
    font.setPointSizeF(size * textScale() * 0.75);
    font.setWeight(weight);
    font.setStyle(QFont::StyleNormal);
    return font;
}

bool PBXTheme::registerFont()
{
#ifdef TARNEL_HAS_FIGTREE
    initFigtreeResource();
    // Runs once; later calls reuse the result. One loaded face is enough, provided the database
    // then knows the family by the exact name font() asks for.
    static const bool registered = [] {
        bool any = false;
        for (const char *face : {"300Light", "400Regular", "500Medium", "600SemiBold", "700Bold"}) {
            const QString path = QStringLiteral(":/Fonts/Figtree_%1.ttf").arg(QLatin1String(face));
            if (QFontDatabase::addApplicationFont(path) >= 0)
                any = true;
        }
        return any && QFontDatabase::hasFamily(figtreeFamily);
    }();
    figtreeRegistered.store(registered);
    return registered;
#else
    return false;
#endif
}

bool PBXTheme::fontRegistered()
{
    return figtreeRegistered.load();
}

ColorScheme PBXTheme::scheme()
{
    return effective(forcedScheme.load(), desktopSchemeValue.load());
}

void PBXTheme::setColorScheme(std::optional<ColorScheme> scheme)
{
    instance()->update(scheme, desktopScheme());
}

std::optional<ColorScheme> PBXTheme::colorScheme()
{
    const int forced = forcedScheme.load();
    if (forced == noScheme)
        return std::nullopt;
    return static_cast<ColorScheme>(forced);
}

void PBXTheme::setDesktopScheme(ColorScheme scheme)
{
    instance()->update(colorScheme(), scheme);
}

ColorScheme PBXTheme::desktopScheme()
{
    return static_cast<ColorScheme>(desktopSchemeValue.load());
}

void PBXTheme::update(std::optional<ColorScheme> forced, ColorScheme desktop)
{
    // Taken before the stores so that the two effective schemes can be compared: forcing dark on a
    // dark desktop records the choice but emits nothing.
    const ColorScheme before = scheme();
    forcedScheme.store(forced ? static_cast<int>(*forced) : noScheme);
    desktopSchemeValue.store(static_cast<int>(desktop));
    if (scheme() != before)
        Q_EMIT appearanceChanged();
}

void PBXTheme::followDesktop()
{
    if (desktopFollowed)
        return;
    desktopFollowed = true;
    auto *desktop = new DesktopAppearance(QDBusConnection::sessionBus(), instance());
    desktop->start();
}

bool PBXTheme::reduceMotion()
{
    return reduceMotionValue.load();
}

void PBXTheme::setReduceMotion(bool on)
{
    // exchange() returns the old value in the same step as it stores the new one, so setting true
    // twice signals once.
    if (reduceMotionValue.exchange(on) != on)
        Q_EMIT instance()->reduceMotionChanged(on);
}

QString PBXTheme::controlStyleSheet(ColorScheme scheme)
{
    const auto c = [scheme](const ThemeColor &token) { return token.resolve(scheme).name(QColor::HexRgb); };
    // The markers follow the order of arg() below: %1 ink, %2 card, %3 line, %4 soft, %5 muted, %6
    // background. Adding or moving a colour means renumbering them here.
    return QStringLiteral(
        "QPushButton, QToolButton[popupMode=\"2\"], QComboBox { color: %1; background: %2; border: 1px solid %3;"
        " border-radius: 8px; padding: 5px 12px; }"
        "QPushButton:hover, QToolButton[popupMode=\"2\"]:hover, QComboBox:hover { background: %4; }"
        "QPushButton:pressed, QToolButton[popupMode=\"2\"]:pressed { background: %3; }"
        "QPushButton:disabled, QToolButton[popupMode=\"2\"]:disabled, QComboBox:disabled { color: %5;"
        " background: %4; }"
        "QPushButton:default { color: %6; background: %1; border-color: %1; }"
        // Listed after the default look, which would otherwise win: a disabled default button looks disabled.
        "QPushButton:default:disabled { color: %5; background: %4; border-color: %3; }"
        "QToolButton[popupMode=\"2\"] { padding-right: 26px; }"
        "QToolButton[popupMode=\"2\"]::menu-indicator { subcontrol-origin: padding; subcontrol-position: center right;"
        " right: 10px; }"
        "QComboBox { padding-right: 26px; }"
        "QComboBox::drop-down { border: none; width: 24px; }"
        "QComboBox QAbstractItemView { color: %1; background: %2; border: 1px solid %3;"
        " selection-background-color: %4; selection-color: %1; }")
        .arg(c(ink), c(card), c(line), c(soft), c(muted), c(background));
}

QPalette PBXTheme::palette(ColorScheme scheme)
{
    const auto c = [scheme](const ThemeColor &token) { return token.resolve(scheme); };
    QPalette p;
    p.setColor(QPalette::Window, c(background));
    p.setColor(QPalette::WindowText, c(ink));
    p.setColor(QPalette::Base, c(card));
    p.setColor(QPalette::AlternateBase, c(soft));
    p.setColor(QPalette::Text, c(ink));
    p.setColor(QPalette::PlaceholderText, c(dim));
    p.setColor(QPalette::Button, c(soft));
    p.setColor(QPalette::ButtonText, c(ink));
    p.setColor(QPalette::BrightText, c(background));
    p.setColor(QPalette::Highlight, c(accent));
    p.setColor(QPalette::HighlightedText, c(background));
    p.setColor(QPalette::Link, c(accent));
    p.setColor(QPalette::LinkVisited, c(accent));
    p.setColor(QPalette::ToolTipBase, c(card));
    p.setColor(QPalette::ToolTipText, c(ink));
    p.setColor(QPalette::Light, c(card));
    p.setColor(QPalette::Midlight, c(soft));
    p.setColor(QPalette::Mid, c(line));
    p.setColor(QPalette::Dark, c(line));
    p.setColor(QPalette::Shadow, c(line));
    // The calls above set a role for every colour group, so this override has to come after them
    // or disabled text would be back in full ink.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, c(dim));
    return p;
}

std::optional<ColorScheme> colorScheme(AppearanceChoice choice)
{
    switch (choice.value()) {
    case AppearanceChoice::light:
        return ColorScheme::light;
    case AppearanceChoice::dark:
        return ColorScheme::dark;
    case AppearanceChoice::system:
        break;
    }
    // Reached for system; update() stores the empty result as noScheme.
    return std::nullopt;
}

} // namespace tarnel
