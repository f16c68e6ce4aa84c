#pragma once

// The ringtones offered for incoming calls, stored by raw value under the preference "pbxRingtone".

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace tarnel {

class RingtoneChoice {
public:
    enum Case { antiguo, clasico, digital, suave, burbuja };

    constexpr RingtoneChoice(Case c)
        : m_case(c)
    {
    }

    // The case whose raw value equals the text exactly; nothing for any other text.
    static std::optional<RingtoneChoice> fromRawValue(const QString &rawValue);
    // antiguo, clasico, digital, suave, burbuja.
    static QList<RingtoneChoice> allCases();
    // The user's choice, read from the preferences on every call; antiguo when absent or not a known value.
    static RingtoneChoice current();

    constexpr Case value() const { return m_case; }
    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString title() const;

    // The alert sound repeated by the ringtone and its period; empty and zero for the synthesised bell.
    QString systemSoundName() const;
    std::chrono::milliseconds repeatInterval() const;

    friend constexpr bool operator==(RingtoneChoice, RingtoneChoice) = default;
    friend size_t qHash(RingtoneChoice choice, size_t seed = 0) noexcept
    {
        return ::qHash(static_cast<int>(choice.m_case), seed);
    }

private:
    Case m_case;
};

} // namespace tarnel
