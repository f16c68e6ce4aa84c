/*
 * Maps each ringtone case to its stored text, its visible title, and the alert sound and period
 * that go with it. Reading goes through fromRawValue, which searches allCases by rawValue, so the
 * stored spelling is defined in one place only.
 */
#include "phone/ringtonechoice.h"

#include <QSettings>

namespace tarnel {

std::optional<RingtoneChoice> RingtoneChoice::fromRawValue(const QString &rawValue)
{
    // A case left out of allCases could be saved but not read back: current() would then give
    // antiguo.
    for (const RingtoneChoice choice : allCases())
        if (choice.rawValue() == rawValue)
            return choice;
    return std::nullopt;
}

QList<RingtoneChoice> RingtoneChoice::allCases()
{
    return {antiguo, clasico, digital, suave, burbuja};
}

RingtoneChoice RingtoneChoice::current()
{
    const QVariant stored = QSettings().value(QStringLiteral("pbxRingtone"));
    // An absent preference is an invalid variant and stops here too; a number or list is not
    // converted to text.
    if (stored.typeId() != QMetaType::QString)
        return antiguo;
    return fromRawValue(stored.toString()).value_or(antiguo);
}

QString RingtoneChoice::rawValue() const
{
    switch (m_case) {
    // antiguo leaves the switch and shares the final return, so the function has a result on each
    // path.
    case antiguo:
        break;
    case clasico:
        return QStringLiteral("clasico");
    case digital:
        return QStringLiteral("digital");
    case suave:
        return QStringLiteral("suave");
    case burbuja:
        return QStringLiteral("burbuja");
    }
    return QStringLiteral("antiguo");
}

QString RingtoneChoice::title() const
{
    switch (m_case) {
    case antiguo:
        break;
    case clasico:
        // The title differs from the raw value "clasico"; changing it leaves saved choices
        // readable.
        return QStringLiteral("Cristal");
    case digital:
        return QStringLiteral("Digital");
    case suave:
        return QStringLiteral("Suave");
    case burbuja:
        return QStringLiteral("Burbuja");
    }
    return QStringLiteral("Teléfono antiguo");
}

QString RingtoneChoice::systemSoundName() const
{
    switch (m_case) {
    case antiguo:
        break;
    case clasico:
        return QStringLiteral("Glass");
    case digital:
        return QStringLiteral("Ping");
    case suave:
        return QStringLiteral("Submarine");
    case burbuja:
        return QStringLiteral("Bottle");
    }
    return {};
}

std::chrono::milliseconds RingtoneChoice::repeatInterval() const
{
    using std::chrono::milliseconds;
    switch (m_case) {
    case antiguo:
        break;
    case clasico:
        // Counted from start to start, this leaves 1.5 s of quiet after the 1 s "Glass" sound.
        return milliseconds(2500);
    case digital:
        return milliseconds(1600);
    case suave:
        return milliseconds(2800);
    case burbuja:
        return milliseconds(2000);
    }
    return milliseconds(0);
}

} // namespace tarnel
