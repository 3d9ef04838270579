#!/usr/bin/env bash
# Installs, builds and runs every test. Tests that open a window run under Xvfb
# with Mesa's software renderer; sound tests use OpenAL Soft's wave writer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh"
"$top/tools/build.sh"
cd "$top/build"
export LIBGL_ALWAYS_SOFTWARE=1
run=(ctest --output-on-failure --parallel "$(nproc)" --timeout 600)
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}"
fi
exec "${run[@]}"
