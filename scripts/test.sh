#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/check-format
TARNEL_WERROR=ON scripts/build.sh
BUILD_DIR=${BUILD_DIR:-build}

# A second set-up on a built tree must leave the build nothing to do, or every start of the
# application would rebuild (scripts/run.sh). Forced, so that its checks run even where its stamp says
# nothing changed.
TARNEL_SETUP_FORCE=1 scripts/setup.sh
second=$(cmake --build "$BUILD_DIR")
if ! grep -q "no work to do" <<<"$second"; then
  echo "test: a second build right after a build and a set-up had work to do:" >&2
  head -n 20 <<<"$second" >&2
  exit 1
fi

cd "$BUILD_DIR"
ctest --output-on-failure --parallel "$(nproc)" "$@"
