#!/usr/bin/env bash
# with_display.sh [--font-cache DIR] <program> [args...]: runs the program, under an X server of
# its own when VELQA_OWN_DISPLAY is set, so window tests need not take turns on one shared
# display. Such a program keeps its full font bake in DIR (TARSU_FONT_CACHE).
set -uo pipefail
if [ "${1:-}" = "--font-cache" ]; then
  if [ -n "${VELQA_OWN_DISPLAY:-}" ]; then export TARSU_FONT_CACHE=$2; fi
  shift 2
fi
if [ -z "${VELQA_OWN_DISPLAY:-}" ] || ! command -v Xvfb >/dev/null; then exec "$@"; fi
tmp=$(mktemp -d) || exit 1
mkfifo "$tmp/ready"
# -displayfd: the server takes the first free display number and writes it here once it listens.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$tmp/ready" >/dev/null 2>&1 &
xvfb=$!
read -r num <"$tmp/ready"
rm -rf "$tmp"
if [ -z "${num:-}" ]; then
  echo "with_display.sh: Xvfb did not start" >&2
  exit 1
fi
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null' EXIT
trap 'exit 143' TERM INT
# A sanitizer run names the GL driver to keep loaded to the end (VELQA_GL_DRIVER_PRELOAD): Mesa
# unloads it when the display closes, and LeakSanitizer then can neither name its leaks nor leave
# them out by scripts/lsan.supp.
if [ -n "${VELQA_GL_DRIVER_PRELOAD:-}" ]; then
  DISPLAY=:$num LD_PRELOAD=$VELQA_GL_DRIVER_PRELOAD${LD_PRELOAD:+:$LD_PRELOAD} "$@"
else
  DISPLAY=:$num "$@"
fi
