#!/bin/sh
# velqa-uci end to end: uci replies in order, readyok, info lines and one
# legal bestmove; go infinite then stop; quit ends the process.
set -eu
bin="$1"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
fail() { echo "FAIL: $*"; cat "$out"; exit 1; }

printf 'uci\nisready\nposition startpos moves h2e2\ngo depth 8\n' | "$bin" > "$out"
expected='id name Tarsu B
id author Velqa_3D
option name MultiPV type spin default 1 min 1 max 128
option name Hash type spin default 64 min 1 max 1024
option name Threads type spin default 1 min 1 max 64
option name OwnPolicy type check default true
option name UCI_AnalyseMode type check default false
option name UserEvalFile type string default <empty>
uciok
readyok'
[ "$(head -n 10 "$out")" = "$expected" ] || fail "uci replies"
grep -q '^info depth 8 seldepth [0-9]* multipv 1 score ' "$out" || fail "no depth 8 info line"
[ "$(grep -c '^bestmove ' "$out")" = 1 ] || fail "not one bestmove"
grep -q '^bestmove [a-i][0-9][a-i][0-9]$' "$out" || fail "bestmove not a move"
[ "$(tail -n 1 "$out" | cut -c1-9)" = "bestmove " ] || fail "bestmove not last"

{ printf 'go infinite\n'; sleep 1; printf 'stop\n'; sleep 0.2; printf 'isready\n'; } | "$bin" > "$out"
[ "$(grep -c '^bestmove ' "$out")" = 1 ] || fail "infinite: not one bestmove"
grep -q '^bestmove [a-i][0-9][a-i][0-9]$' "$out" || fail "infinite: bestmove not a move"
[ "$(tail -n 1 "$out")" = "readyok" ] || fail "infinite: readyok after bestmove"

# quit ends the process although its input stays open.
fifo=$(mktemp -u)
mkfifo "$fifo"
trap 'rm -f "$out" "$fifo"' EXIT
"$bin" < "$fifo" > "$out" &
pid=$!
exec 3> "$fifo"
printf 'uci\nquit\n' >&3
i=0
while kill -0 "$pid" 2>/dev/null; do
  i=$((i + 1))
  [ "$i" -lt 50 ] || { exec 3>&-; fail "quit did not end the process"; }
  sleep 0.1
done
exec 3>&-
grep -q '^uciok$' "$out" || fail "quit: no uciok"
# The built-in networks are loaded unless the material evaluation is asked for.
printf 'ownmodelinfo\n' | "$bin" > "$out"
grep -q '^info string own models true policy true' "$out" || fail "built-in networks not loaded"
printf 'ownmodelinfo\n' | "$bin" --material > "$out"
grep -q '^info string own models false' "$out" || fail "--material still loads networks"
echo ok
