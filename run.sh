#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
scripts/setup.sh
scripts/configure.sh build
cmake --build build
exec build/native/velqa-shell-desktop/tarsu "$@"
