#pragma once

// Only for the test executables that name it (tests/phone/CMakeLists.txt): the two built-in platform instances
// point at test platforms whose ports are chosen at run time (phonetest::setPresetOrigins), and their SIP hosts
// are test names. Every other build setting is the build's own.

#include_next "buildconfig.h"

namespace phonetest {
const char *presetOrigin(int which);
}

#undef TARNEL_PRESET_1_ORIGIN
#undef TARNEL_PRESET_1_SIP_HOST
#undef TARNEL_PRESET_2_ORIGIN
#undef TARNEL_PRESET_2_SIP_HOST
#undef TARNEL_PRESET_2_SIP_HOST_FRAGMENT
#undef TARNEL_PRESET_2_SIP_IPV4

#define TARNEL_PRESET_1_ORIGIN ::phonetest::presetOrigin(1)
#define TARNEL_PRESET_1_SIP_HOST "sip.brisolda.test"
#define TARNEL_PRESET_2_ORIGIN ::phonetest::presetOrigin(2)
#define TARNEL_PRESET_2_SIP_HOST "sip.kelvast.test"
#define TARNEL_PRESET_2_SIP_HOST_FRAGMENT ""
#define TARNEL_PRESET_2_SIP_IPV4 ""
