/*
 * Builds the version label from the application's version and the build number, turning empty
 * texts into absent entries first.
 */
#include "models/appversion.h"

#include "buildconfig.h"

#include <QCoreApplication>

namespace tarnel {

std::optional<QString> AppVersion::shortEntry()
{
    const QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        return std::nullopt;
    return version;
}

std::optional<QString> AppVersion::buildEntry()
{
    // QStringLiteral needs a string literal, so the macro has to expand to quoted text, even for
    // no build number.
    const QString build = QStringLiteral(TARNEL_BUILD_NUMBER);
    if (build.isEmpty())
        return std::nullopt;
    return build;
}

QString AppVersion::shortVersion()
{
    return shortEntry().value_or(QStringLiteral("?"));
}

QString AppVersion::label()
{
    return label(shortEntry(), buildEntry());
}

QString AppVersion::label(const std::optional<QString> &shortVersion, const std::optional<QString> &build)
{
    const QString shown = shortVersion.value_or(QStringLiteral("?"));
    // Version "1.4.2" with build "1.4.2" shows no brackets; an absent version with build "57"
    // gives "Linux ? (57)".
    if (build && !build->isEmpty() && *build != shown)
        return QStringLiteral("Linux ") + shown + QStringLiteral(" (") + *build + QLatin1Char(')');
    return QStringLiteral("Linux ") + shown;
}

} // namespace tarnel
