#pragma once

// The application's look in one place: sixteen colour tokens, each a light and a dark value that follows the
// window's appearance; the user's text scale; and the single UI font, Figtree, scaled by it. Every view takes
// its colours and text fonts from here.
//
// A token is not a resolved colour: views keep the `ThemeColor` and resolve it when they paint, and repaint
// when `PBXTheme::instance()` signals `appearanceChanged()`, so a switch of appearance recolours everything at
// once without rebuilding anything.
//
// Sizes are design points: one point is one device-independent pixel (the unit of widget geometry).

#include "models/appearancechoice.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>

#include <optional>

class QVariant;

namespace tarnel {

enum class ColorScheme { light, dark };

// A colour with one 0xRRGGBB value for the light and one for the dark appearance (opaque, sRGB).
class ThemeColor {
public:
    constexpr ThemeColor(quint32 light, quint32 dark)
        : m_light(light & 0xFFFFFF)
        , m_dark(dark & 0xFFFFFF)
    {
    }
    // The same colour in both appearances, for the few fixed colours some views name.
    static constexpr ThemeColor fixed(quint32 rgb) { return ThemeColor(rgb, rgb); }

    constexpr quint32 light() const { return m_light; }
    constexpr quint32 dark() const { return m_dark; }
    constexpr quint32 value(ColorScheme scheme) const { return scheme == ColorScheme::dark ? m_dark : m_light; }

    // The concrete colour in one appearance, at an opacity (0...1).
    QColor resolve(ColorScheme scheme, qreal opacity = 1.0) const;
    // The concrete colour in the application's effective appearance now.
    QColor resolve(qreal opacity = 1.0) const;

    friend constexpr bool operator==(ThemeColor, ThemeColor) = default;

private:
    quint32 m_light;
    quint32 m_dark;
};

class PBXTheme : public QObject {
    Q_OBJECT
public:
    // The one object whose signals views follow; the theme's state itself is reached through the static members.
    static PBXTheme *instance();

    // A new token; the first value is the light one.
    static constexpr ThemeColor token(quint32 light, quint32 dark) { return ThemeColor(light, dark); }

    static const ThemeColor background; // window and page background; cut-out strokes over `ink`
    static const ThemeColor ink; // primary text and icons
    static const ThemeColor muted; // secondary text and labels
    static const ThemeColor dim; // faint text, placeholders, inactive icons
    static const ThemeColor line; // hairlines, dividers, borders
    static const ThemeColor soft; // hover fills, chips, segmented tracks
    static const ThemeColor accent; // brand accent; hang-up, cancelled and rejected states
    static const ThemeColor ok; // success, connected line, live call, answer
    static const ThemeColor warn; // incoming or held call, priority, warnings
    static const ThemeColor info; // calls being set up, informational marks
    static const ThemeColor accentBG;
    static const ThemeColor okBG;
    static const ThemeColor warnBG;
    static const ThemeColor infoBG;
    static const ThemeColor dimBG; // neutral tint (line-status badge of a disconnected line)
    static const ThemeColor card; // raised cards and panels

    // The effective text scale, read afresh from the preference "pbxTextScale" at every call.
    static double textScale();
    // The scale rule for a stored value: 0.9...1.5 (both included) is used as it is, anything else
    // (absent, not a number, NaN, out of range) gives 1.0 — never clamped to the nearest bound.
    static double textScale(const QVariant &stored);

    // The UI font at `size` points × the text scale, with `weight` applied to the Figtree face (the system
    // font when the bundled face is not registered).
    static QFont font(qreal size, QFont::Weight weight = QFont::Normal);

    // Registers the bundled Figtree faces with the font database; false when the build has none or they
    // fail to load (the system font serves then). Call once at start-up, after the application object exists.
    static bool registerFont();
    static bool fontRegistered();

    // Appearance. The effective scheme is the window's forced scheme when it has one, otherwise the desktop's.
    static ColorScheme scheme();
    static bool isDark() { return scheme() == ColorScheme::dark; }
    // The window's choice (see colorScheme(AppearanceChoice)); nothing means "follow the desktop".
    static void setColorScheme(std::optional<ColorScheme> scheme);
    static std::optional<ColorScheme> colorScheme();
    // The desktop's appearance, fed by followDesktop() (light until told otherwise).
    static void setDesktopScheme(ColorScheme scheme);
    static ColorScheme desktopScheme();
    // Starts following the desktop: the XDG portal's appearance settings when a portal answers, else the
    // palette the application started with. Call once at start-up.
    static void followDesktop();

    // The desktop's reduce-motion setting: continuous animations hold still while it is on.
    static bool reduceMotion();
    static void setReduceMotion(bool on);

    // A palette built from the tokens for one appearance, so that the toolkit's own widgets match.
    static QPalette palette(ColorScheme scheme);
    // The kit's face for the toolkit's own push buttons, menu buttons and drop-down menus in one appearance:
    // rounded, on the card colour with a hairline, the menu arrow clear of the title.
    static QString controlStyleSheet(ColorScheme scheme);

Q_SIGNALS:
    // The effective scheme changed: every token now resolves to its other value.
    void appearanceChanged();
    void reduceMotionChanged(bool reduceMotion);

private:
    PBXTheme() = default;
    void update(std::optional<ColorScheme> forced, ColorScheme desktop);
};

inline constexpr ThemeColor PBXTheme::background = PBXTheme::token(0xFAFAFA, 0x111111);
inline constexpr ThemeColor PBXTheme::ink = PBXTheme::token(0x141414, 0xF0F0F0);
inline constexpr ThemeColor PBXTheme::muted = PBXTheme::token(0x767676, 0x8C8C8C);
inline constexpr ThemeColor PBXTheme::dim = PBXTheme::token(0xB3B3B3, 0x4D4D4D);
inline constexpr ThemeColor PBXTheme::line = PBXTheme::token(0xE6E6E6, 0x262626);
inline constexpr ThemeColor PBXTheme::soft = PBXTheme::token(0xF1F1F1, 0x1A1A1A);
inline constexpr ThemeColor PBXTheme::accent = PBXTheme::token(0xC2410C, 0xF0733A);
inline constexpr ThemeColor PBXTheme::ok = PBXTheme::token(0x1A7F4B, 0x3ECF7A);
inline constexpr ThemeColor PBXTheme::warn = PBXTheme::token(0xB7791F, 0xE3A53A);
inline constexpr ThemeColor PBXTheme::info = PBXTheme::token(0x3457A6, 0x8FB0F0);
inline constexpr ThemeColor PBXTheme::accentBG = PBXTheme::token(0xFDE8DD, 0x2E1C14);
inline constexpr ThemeColor PBXTheme::okBG = PBXTheme::token(0xE3F4EA, 0x15291E);
inline constexpr ThemeColor PBXTheme::warnBG = PBXTheme::token(0xFBF0D9, 0x2B2416);
inline constexpr ThemeColor PBXTheme::infoBG = PBXTheme::token(0xE6EDF8, 0x161F2F);
inline constexpr ThemeColor PBXTheme::dimBG = PBXTheme::token(0xEFEFEF, 0x1E1E1E);
inline constexpr ThemeColor PBXTheme::card = PBXTheme::token(0xFFFFFF, 0x171717);

// Short names for the two tokens the window uses most: the tint and the canvas. They are the tokens
// themselves, not copies.
namespace Color {
inline constexpr const ThemeColor &vesk = PBXTheme::accent;
inline constexpr const ThemeColor &canvas = PBXTheme::background;
} // namespace Color

// The window's scheme for the user's appearance choice: light and dark force it, system follows the desktop.
std::optional<ColorScheme> colorScheme(AppearanceChoice choice);

} // namespace tarnel
