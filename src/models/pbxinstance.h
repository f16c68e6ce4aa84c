#pragma once

// The platform instances known in advance, plus `custom` for any other server. Their titles,
// origins, companies and SIP identities are build settings (cmake/Presets.cmake).

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace tarnel {

class PBXInstance {
public:
    enum Case { brisolda, kelvast, custom };

    constexpr PBXInstance(Case c)
        : m_case(c)
    {
    }

    // The case whose raw value equals the text exactly; nothing for any other text.
    static std::optional<PBXInstance> fromRawValue(const QString &rawValue);
    // brisolda, kelvast, custom: the order of the instance picker.
    static QList<PBXInstance> allCases();

    constexpr Case value() const { return m_case; }
    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString title() const;
    // Scheme and host of the instance's web address, no trailing slash; empty for custom.
    QString origin() const;
    // The company slug signed in to; empty for custom.
    QString company() const;

    // The preset whose origin equals the text exactly, else custom.
    static PBXInstance matching(const QString &origin);
    // The preset that a SIP server host belongs to (compared lower-cased), else custom.
    static PBXInstance matchingSIPHost(const QString &host);

    friend constexpr bool operator==(PBXInstance, PBXInstance) = default;
    friend size_t qHash(PBXInstance instance, size_t seed = 0) noexcept
    {
        return ::qHash(static_cast<int>(instance.m_case), seed);
    }

private:
    Case m_case;
};

} // namespace tarnel
