#pragma once

// The built-in platform instances of the sign-in and session tests, pointed at test platforms on ports chosen
// at run time. Only executables built with runtimepresets/ (tests/phone/CMakeLists.txt) may use this.

#include <QString>

namespace phonetest {

// The origins of the first ("brisolda") and second ("kelvast") instance from now on, in normalised form
// ("http://127.0.0.1:<port>"). Call before any model or client is created.
void setPresetOrigins(const QString &first, const QString &second);

// The SIP hosts these builds give the two instances.
inline const QString firstSIPHost = QStringLiteral("sip.brisolda.test");
inline const QString secondSIPHost = QStringLiteral("sip.kelvast.test");

} // namespace phonetest
