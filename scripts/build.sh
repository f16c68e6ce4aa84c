#!/usr/bin/env bash
# Configures and builds into ./build with every core: the targets named, or everything.
# TARNEL_WERROR=ON makes a warning in our code an error (the test command sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
if [ ! -f "$BUILD_DIR/build.ninja" ] || [ -n "${TARNEL_WERROR:-}" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} \
    ${TARNEL_WERROR:+-DTARNEL_WERROR=$TARNEL_WERROR} >/dev/null
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$BUILD_DIR" --parallel "$(nproc)" "${targets[@]}"
