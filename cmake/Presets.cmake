# The platform instances offered at sign-in. Neutral example values; a deployment sets its own,
# tests set loopback origins.
set(TARNEL_PRESET_1_NAME "Tarnel" CACHE STRING "Display name of the first platform instance")
set(TARNEL_PRESET_1_ORIGIN "https://pbx.example.com" CACHE STRING "Origin of the first platform instance")
set(TARNEL_PRESET_1_SIP_HOST "sip.example.com" CACHE STRING "SIP host of the first platform instance")
set(TARNEL_PRESET_1_COMPANY "empresa-1" CACHE STRING "Company slug signed in to on the first platform instance")
set(TARNEL_PRESET_2_NAME "Tarnel Salud" CACHE STRING "Display name of the second platform instance")
set(TARNEL_PRESET_2_ORIGIN "https://salud.example.com" CACHE STRING "Origin of the second platform instance")
set(TARNEL_PRESET_2_SIP_HOST "sip-salud.example.com" CACHE STRING "SIP host of the second platform instance")
set(TARNEL_PRESET_2_SIP_HOST_FRAGMENT "pbx-salud" CACHE STRING
    "Host-name fragment that every PBX server name of the second platform instance contains")
set(TARNEL_PRESET_2_SIP_IPV4 "192.0.2.10" CACHE STRING "IPv4 address of the SIP server of the second platform instance")
set(TARNEL_PRESET_2_COMPANY "kelvast" CACHE STRING "Company slug signed in to on the second platform instance")
set(TARNEL_KEYCHAIN_SERVICE "co.tarnel.softphone" CACHE STRING "Service name of the keychain items")
# One reverse-domain name for the installed application: the desktop entry, the icon, the AppStream id, the
# name Qt gives the desktop and the notifications' "desktop-entry" hint.
set(TARNEL_APP_ID "co.tarnel.softphone" CACHE STRING "Reverse-domain identifier of the installed application")
if(NOT TARNEL_APP_ID MATCHES "^[A-Za-z][A-Za-z0-9_]*(\\.[A-Za-z][A-Za-z0-9_]*)+$")
  # It names files and a D-Bus hint: letters, digits and underscores in two or more dotted parts.
  message(FATAL_ERROR "TARNEL_APP_ID must be a reverse-domain name such as co.tarnel.softphone")
endif()
set(TARNEL_BUILD_NUMBER "" CACHE STRING
    "Build number shown after the version when it differs from it; empty for none")
configure_file(${CMAKE_SOURCE_DIR}/cmake/buildconfig.h.in ${CMAKE_BINARY_DIR}/generated/buildconfig.h @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/appid.h.in ${CMAKE_BINARY_DIR}/generated/appid.h @ONLY)
include_directories(${CMAKE_BINARY_DIR}/generated)
