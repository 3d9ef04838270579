#!/usr/bin/env bash
# Installs, builds and runs the game.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/deps.sh"
"$top/tools/build.sh"
exec "$top/build/bin/Rotfall" "$@"
