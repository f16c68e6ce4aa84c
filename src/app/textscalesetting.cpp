/*
 * Keeps one number in the user's settings and signals each write; stored() reads it afresh on
 * every call.
 */
#include "app/textscalesetting.h"

#include <QSettings>
#include <QVariant>

#include <cmath>

namespace tarnel {

namespace {
const QString key = QStringLiteral("pbxTextScale");
}

TextScaleSetting &TextScaleSetting::shared()
{
    static TextScaleSetting *const setting = new TextScaleSetting; // lives as long as the process
    return *setting;
}

double TextScaleSetting::stored()
{
    const QVariant value = QSettings().value(key);
    bool ok = false;
    const double scale = value.isValid() ? value.toDouble(&ok) : 1.0;
    // Text such as "inf" or "nan" converts with `ok` true, so finiteness is checked as well.
    return ok && std::isfinite(scale) ? scale : 1.0;
}

void TextScaleSetting::set(double value)
{
    QSettings().setValue(key, value);
    Q_EMIT changed(value);
}

} // namespace tarnel
