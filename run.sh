#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
#   ./run.sh [ARGS...]              the program against the configured content service
#   ./run.sh --dev [--fresh] [--auto-sign-in N] [ARGS]
#                                   the program against the loopback development service
#                                   (docs/dev-service.md); --fresh empties build/dev-data and the
#                                   service's accounts and progress first,
#                                   --auto-sign-in N signs Google sign-in in as sample learner N
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
dev=0 fresh=0
if [ "${1:-}" = "--dev" ]; then
  dev=1; shift
  if [ "${1:-}" = "--fresh" ]; then fresh=1; shift; fi
fi
# Under Xvfb nobody chooses on the provider's page: sign in as sample learner N at once.
sign_in=()
if [ "$dev" -eq 1 ] && [ "${1:-}" = "--auto-sign-in" ]; then sign_in=(--auto-sign-in "${2:?}"); shift 2; fi
scripts/setup.sh
scripts/configure.sh build
# TARSU_API and the other developer switches work only in a build that turns them on.
if [ "$dev" -eq 1 ] && ! grep -q '^VELQA_DEVELOPER_SWITCHES:BOOL=ON$' build/CMakeCache.txt; then
  cmake -S . -B build -DVELQA_DEVELOPER_SWITCHES=ON >/dev/null
fi
cmake --build build -j "$(nproc)"
if [ "$dev" -eq 0 ]; then
  exec build/native/velqa-shell-desktop/tarsu "$@"
fi

# The development service: its address is the first line it prints; its request log,
# messages, accounts and progress stay in build/.
state=build/dev-service/state
data_dir=${TARSU_DATA_DIR:-$top/build/dev-data}
if [ "$fresh" -eq 1 ]; then
  # Only the development data folder is ever emptied, never one the caller named.
  if [ -n "${TARSU_DATA_DIR:-}" ]; then echo "[run] --fresh empties only build/dev-data; TARSU_DATA_DIR is set"; exit 2; fi
  rm -rf "$data_dir" "$state"
fi
mkdir -p "$state"
content=()
[ -d build/sample-content ] && content=(--content build/sample-content)
build/tools/dev-service/dev-service serve --state "$state" "${content[@]}" "${sign_in[@]}" \
  >build/dev-service/address.txt 2>build/dev-service.log &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -s build/dev-service/address.txt ] && break
  kill -0 "$service_pid" 2>/dev/null || { cat build/dev-service.log; echo "[run] dev-service did not start"; exit 1; }
  sleep 0.1
done
address=$(head -n 1 build/dev-service/address.txt)
[ -n "$address" ] || { echo "[run] dev-service printed no address"; exit 1; }
mkdir -p "$data_dir"
echo "[run] dev-service $address (pid $service_pid, log build/dev-service.log, requests $state/requests.jsonl)"
status=0
TARSU_API=$address TARSU_DATA_DIR=$data_dir build/native/velqa-shell-desktop/tarsu "$@" || status=$?
exit "$status"
