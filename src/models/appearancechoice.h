#pragma once

// The user's choice of light, dark or system appearance, stored by its raw value.

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace tarnel {

class AppearanceChoice {
public:
    enum Case { light, dark, system };

    constexpr AppearanceChoice(Case c)
        : m_case(c)
    {
    }

    // The case whose raw value equals the text exactly; nothing for any other text.
    static std::optional<AppearanceChoice> fromRawValue(const QString &rawValue);
    // light, dark, system.
    static QList<AppearanceChoice> allCases();

    constexpr Case value() const { return m_case; }
    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString title() const;

    friend constexpr bool operator==(AppearanceChoice, AppearanceChoice) = default;
    friend size_t qHash(AppearanceChoice choice, size_t seed = 0) noexcept
    {
        return ::qHash(static_cast<int>(choice.m_case), seed);
    }

private:
    Case m_case;
};

} // namespace tarnel
