#!/usr/bin/env bash
# Installs everything the build, the tests and the application need on Debian 12.
# Safe to run again: it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config git lld clang-format
  qt6-base-dev libqt6opengl6-dev qt6-charts-dev qt6-multimedia-dev qt6-svg-dev
  qcoro-qt6-dev qtkeychain-qt6-dev
  libre-dev librem-dev libssl-dev zlib1g-dev libpulse-dev libwebrtc-audio-processing-dev
  # the package and its checks: dpkg-shlibdeps, desktop-file-validate, appstreamcli
  dpkg-dev desktop-file-utils appstream
  # test peers and services
  sip-tester socat pulseaudio dbus gnome-keyring xvfb xauth xdotool openssl coturn
  # the real-process tests (quit, animations) talk to the display server
  libxcb1-dev
  # a window manager on the virtual display, so the window tests and the screenshots see a real frame
  openbox x11-utils
  # the screenshot script and the idle benchmark
  python3
)

# run time: the list the Debian package depends on
while read -r p _; do
  [ -n "$p" ] && PACKAGES+=("$p")
done < <(sed -e 's/#.*//' packaging/runtime-packages)

# npm fetches the font and the icons; the base image may ship its own Node.js, which Debian's packages conflict with.
command -v npm >/dev/null 2>&1 || PACKAGES+=(nodejs npm)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The Figtree font and the Lucide icons, embedded at build time; the application falls back to the system font
# and to its own drawn symbols when they are missing, so a failure here is reported but does not stop the setup.
# Each is installed only when absent or when its lock file changed: reinstalling would touch the files and make
# every following build embed them again.
install_npm() { # folder, what it holds
  local stamp=$1/node_modules/.tarnel-lock
  if command -v npm >/dev/null 2>&1 && ! cmp -s "$1/package-lock.json" "$stamp"; then
    if (cd "$1" && npm ci --no-audit --no-fund --loglevel=error); then
      cp "$1/package-lock.json" "$stamp"
    else
      echo "setup: $2 not installed" >&2
    fi
  fi
}
install_npm fonts "Figtree font"
install_npm icons "Lucide icons"
