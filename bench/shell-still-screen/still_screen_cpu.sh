#!/usr/bin/env bash
# CPU time of the program while its screen is still, read from /proc/PID/stat (utime + stime)
# over a 20 s window, with the number of frames drawn in it (from the frame-timing log).
#
#   DISPLAY=:57 LIBGL_ALWAYS_SOFTWARE=1 bench/shell-still-screen/still_screen_cpu.sh [TARSU] [SECONDS]
#
# Three still screens: the play screen on the user's first move (reached by clicking through
# the menu and the new-game page with xdotool), the same in a game with a running clock, and the
# result card (VELQA_TEST=result_cine,
# measured once its cinematic has ended). The engine is idle on all three. Needs xdotool.
set -euo pipefail
tarsu=${1:-build/native/velqa-shell-desktop/tarsu}
span=${2:-20}
[ -n "${DISPLAY:-}" ] || { echo "DISPLAY is not set"; exit 1; }
command -v xdotool >/dev/null || { echo "xdotool is missing"; exit 1; }
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
pid=0
tck=$(getconf CLK_TCK)

ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
frames() { wc -l < "$work/perf.jsonl"; }
# Waits up to $2 seconds for the program's output to hold $1.
wait_line() { for _ in $(seq 1 $(( $2 * 10 ))); do grep -q "$1" "$work/out.txt" && return 0; sleep 0.1; done; return 1; }
# Waits up to $2 seconds for the last frame drawn to be of screen $1.
wait_screen() {
  for _ in $(seq 1 $(( $2 * 10 ))); do
    tail -n 1 "$work/perf.jsonl" 2>/dev/null | grep -q "\"screen\":\"$1\"" && return 0; sleep 0.1
  done; return 1
}
start() {
  rm -rf "$work/data"; : > "$work/perf.jsonl"
  # SETTINGS: the settings file the launch finds (a game with a clock).
  if [ -n "${SETTINGS:-}" ]; then mkdir -p "$work/data"; printf '%s' "$SETTINGS" > "$work/data/settings.json"; fi
  env TARSU_DATA_DIR="$work/data" TARSU_PERF_LOG="$work/perf.jsonl" SDL_AUDIODRIVER=dummy "$@" "$tarsu" \
    > "$work/out.txt" 2>&1 &
  pid=$!
  wait_line "cửa sổ mở" 120 || { echo "the window did not open"; cat "$work/out.txt"; exit 1; }
}
# A click at a point of the window (logical pixels from its top-left corner).
click() {
  local win x y
  win=$(xdotool search --pid "$pid" --name "Tarsu" | head -n 1)
  eval "$(xdotool getwindowgeometry --shell "$win")"
  xdotool mousemove $((X + $1)) $((Y + $2)) click 1
}
measure() {
  local t0 f0 t1 f1
  t0=$(ticks); f0=$(frames); sleep "$span"; t1=$(ticks); f1=$(frames)
  awk -v n="$1" -v t=$((t1 - t0)) -v hz="$tck" -v s="$span" -v f=$((f1 - f0)) \
    'BEGIN { printf "%-28s cpu %6.2f s in %d s (%5.1f %% of a core), %d frames\n", n, t / hz, s, 100 * t / hz / s, f }'
  kill "$pid"; wait "$pid" 2>/dev/null || true
}

start
sleep 2
xdotool key space  # skips the launch intro
wait_screen Menu 60 || true
sleep 3
click 438 186      # "Bắt đầu ván mới" on the menu
wait_screen Setup 60
sleep 3
click 393 730      # "Bắt đầu ván mới" on the new-game page
wait_screen Play 60
sleep 10           # the pieces' drop has landed
measure "play screen, user to move"

# The same play screen in a game of ten minutes a side: its clock needs a redraw a second.
SETTINGS='{"vs_ai":true,"human_red":true,"level":3,"sound":false,"dark_board":false,"jade_pieces":false,"clock_minutes":10}' start
sleep 2
xdotool key space
wait_screen Menu 60 || true
sleep 3
click 438 186
wait_screen Setup 60
sleep 3
click 393 730
wait_screen Play 60
sleep 10
measure "play screen, clock running"

start VELQA_TEST=result_cine
sleep 25           # the mate, its banner and the cinematic
measure "result card"
