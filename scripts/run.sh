#!/usr/bin/env bash
# Sets up, builds and starts the application. Only the application is built (not the tests), and an
# unchanged tree builds nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh tarnel
exec "${BUILD_DIR:-build}/src/tarnel" "$@"
