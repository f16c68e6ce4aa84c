/*
 * Loads the stored preferences into the observables, then attaches the hooks that write them back,
 * then joins every observable to one common notifier. Loading comes first, while no hook is
 * attached, so reading a preference cannot write it back.
 */
#include "app/windowstate.h"

#include <QSettings>
#include <QVariant>

#include <cmath>

namespace tarnel {

namespace {

const QString appearanceKey = QStringLiteral("pbxAppearance");
const QString manualLineKey = QStringLiteral("pbxManualLine");
const QString collapsedKey = QStringLiteral("pbxSidebarCollapsed");
const QString recentsSeenAtKey = QStringLiteral("pbxRecentsSeenAt");

} // namespace

AppearanceChoice WindowState::storedAppearance(const QVariant &stored)
{
    // A value that is not text and a text that names no choice both give light.
    if (stored.typeId() != QMetaType::QString)
        return AppearanceChoice::light;
    return AppearanceChoice::fromRawValue(stored.toString()).value_or(AppearanceChoice::light);
}

bool WindowState::storedFlag(const QVariant &stored)
{
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    // Native and INI preferences hand Booleans back as text.
    if (stored.typeId() == QMetaType::QString) {
        const QString text = stored.toString();
        // Only this exact text counts: "1", "TRUE" or a stored number 1 reads as false.
        if (text == u"true")
            return true;
    }
    return false;
}

// Text is converted too: "12.5" gives 12.5, while "abc" fails to convert and gives 0. Infinite and
// NaN values convert, so they need the separate check.
double WindowState::storedSeconds(const QVariant &stored)
{
    bool ok = false;
    const double seconds = stored.isValid() ? stored.toDouble(&ok) : 0.0;
    return ok && std::isfinite(seconds) ? seconds : 0.0;
}

WindowState::WindowState(QObject *parent)
    : QObject(parent)
{
    const QSettings stored;
    appearance.set(storedAppearance(stored.value(appearanceKey)));
    manualLine.set(storedFlag(stored.value(manualLineKey)));
    collapsed.set(storedFlag(stored.value(collapsedKey)));
    recentsSeenAt.set(storedSeconds(stored.value(recentsSeenAtKey)));

    // Each hook opens its own QSettings, because the one used for loading ends with the
    // constructor.
    appearance.setWriteHook(
        [this](const AppearanceChoice &) { QSettings().setValue(appearanceKey, appearance->rawValue()); });
    manualLine.setWriteHook([this](const bool &) { QSettings().setValue(manualLineKey, manualLine.get()); });
    collapsed.setWriteHook([this](const bool &) { QSettings().setValue(collapsedKey, collapsed.get()); });
    recentsSeenAt.setWriteHook([this](const double &) { QSettings().setValue(recentsSeenAtKey, recentsSeenAt.get()); });

    appearance.alsoNotify(&m_anyChange);
    manualLine.alsoNotify(&m_anyChange);
    collapsed.alsoNotify(&m_anyChange);
    recentsSeenAt.alsoNotify(&m_anyChange);
    settings.alsoNotify(&m_anyChange);
    audioCheck.alsoNotify(&m_anyChange);
}

} // namespace tarnel
