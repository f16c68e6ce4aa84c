/*
 * Turns the appearance choice into its stored text, back again, and into its Spanish title.
 */
#include "models/appearancechoice.h"

namespace tarnel {

std::optional<AppearanceChoice> AppearanceChoice::fromRawValue(const QString &rawValue)
{
    // Searches with rawValue() itself, so both directions agree; a case left out of allCases()
    // could not be read back.
    for (const AppearanceChoice choice : allCases())
        if (choice.rawValue() == rawValue)
            return choice;
    return std::nullopt;
}

QList<AppearanceChoice> AppearanceChoice::allCases()
{
    return {light, dark, system};
}

QString AppearanceChoice::rawValue() const
{
    switch (m_case) {
    case light:
        return QStringLiteral("light");
    case dark:
        return QStringLiteral("dark");
    case system:
        // Leaves the switch so that the function ends in a return.
        break;
    }
    return QStringLiteral("system");
}

QString AppearanceChoice::title() const
{
    switch (m_case) {
    case light:
        return QStringLiteral("Día");
    case dark:
        return QStringLiteral("Noche");
    case system:
        break;
    }
    return QStringLiteral("Sistema");
}

} // namespace tarnel
