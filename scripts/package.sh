#!/usr/bin/env bash
# Sets up, builds the application and makes its Debian package: build/tarnel_<version>_<architecture>.deb, with
# the program, the desktop entry, the icons and the AppStream metainfo. `sudo apt install ./build/tarnel_*.deb`
# installs it with its dependencies; later packages of higher versions upgrade it the same way.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
scripts/setup.sh
scripts/build.sh tarnel tarnel_icons
cd "$BUILD_DIR"
cpack -G DEB
