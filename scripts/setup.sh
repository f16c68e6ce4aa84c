#!/usr/bin/env bash
# Installs everything the build, the tests and the application need on Debian 12.
# Safe to run again: it installs only what is missing, and returns at once when nothing it depends on changed.
set -euo pipefail
cd "$(dirname "$0")/.."

# On an unchanged machine and tree the checks below would find nothing to do, and they cost a second. The stamp
# holds what they depend on: this script (its package list), the run-time package list, the npm lock files and
# what npm installed from them, the package database's last change (any install or removal) and where npm is.
# It is written only after a complete run; TARNEL_SETUP_FORCE=1 checks everything regardless.
stamp=.cache/setup-stamp
inputs() {
  sha256sum scripts/setup.sh packaging/runtime-packages fonts/package-lock.json icons/package-lock.json \
    fonts/node_modules/.tarnel-lock icons/node_modules/.tarnel-lock 2>/dev/null || true
  stat -c '%Y %s' /var/lib/dpkg/status 2>/dev/null || true
  command -v npm || true
}
if [ "${TARNEL_SETUP_FORCE:-0}" != 1 ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(inputs)" ]; then
  exit 0
fi
complete=1

PACKAGES=(
  # build
  cmake ninja-build g++ pkg-config git lld clang-format
  qt6-base-dev libqt6opengl6-dev qt6-charts-dev qt6-multimedia-dev qt6-svg-dev
  qcoro-qt6-dev qtkeychain-qt6-dev
  libre-dev librem-dev libssl-dev zlib1g-dev libpulse-dev libwebrtc-audio-processing-dev
  # HEIC and HEIF photos, which no Qt image plug-in here reads
  libheif-dev
  # the package and its checks: dpkg-shlibdeps, desktop-file-validate, appstreamcli, lintian
  dpkg-dev desktop-file-utils appstream lintian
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

# The Figtree font and the Lucide icons, embedded at build time. The application falls back to the system font when
# the font is missing, so that failure is reported but does not stop the setup; the icons are the window's only
# symbols and the build requires them, so without them the setup fails.
# Each is installed only when absent or when its lock file changed: reinstalling would touch the files and make
# every following build embed them again.
install_npm() { # folder, what it holds, "required" when the build cannot go without it
  local stamp=$1/node_modules/.tarnel-lock
  if command -v npm >/dev/null 2>&1 && ! cmp -s "$1/package-lock.json" "$stamp"; then
    if (cd "$1" && npm ci --no-audit --no-fund --loglevel=error); then
      cp "$1/package-lock.json" "$stamp"
    else
      echo "setup: $2 not installed" >&2
      complete=0
    fi
  fi
  if [ "${3:-}" = required ] && [ ! -f "$stamp" ]; then
    echo "setup: $2 are required by the build and could not be installed (npm ci in $1/)" >&2
    exit 1
  fi
}
install_npm fonts "Figtree font"
install_npm icons "Lucide icons" required

# A checkout where the stamp cannot be written is checked in full every time, and that is all.
if [ "$complete" = 1 ]; then
  { mkdir -p .cache && inputs >"$stamp"; } 2>/dev/null || rm -f "$stamp" 2>/dev/null || true
fi
