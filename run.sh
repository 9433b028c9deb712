#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
scripts/setup.sh
scripts/configure.sh build
cmake --build build
if [ -x build/native/velqa-shell-desktop/tarsu ]; then
  exec build/native/velqa-shell-desktop/tarsu "$@"
elif [ -x build/tools/velqa-uci/velqa-uci ]; then
  echo "[run] the program's window is not built yet; starting the engine's UCI front end"
  exec build/tools/velqa-uci/velqa-uci
else
  echo "[run] built; there is no program to start yet (see README.md)"
fi
