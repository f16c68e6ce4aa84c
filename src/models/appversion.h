#pragma once

// The application's version texts for display. The version shown to users is the one the
// application declares through QCoreApplication::applicationVersion() (the project version, set
// at start-up); the build number is the build setting TARNEL_BUILD_NUMBER (empty for none).

#include <QString>

#include <optional>

namespace tarnel {

class AppVersion {
public:
    AppVersion() = delete;

    // The version shown to users, or "?" when the application declares none.
    static QString shortVersion();
    // "Linux 1.4.2", or "Linux 1.4.2 (57)" when the build number is set and differs from the version.
    static QString label();
    // The rule behind label() for the two entries; an absent or empty entry counts as absent for
    // the build number, an absent short version shows as "?".
    static QString label(const std::optional<QString> &shortVersion, const std::optional<QString> &build);

    // The two entries as this build declares them; absent when not declared.
    static std::optional<QString> shortEntry();
    static std::optional<QString> buildEntry();
};

} // namespace tarnel
