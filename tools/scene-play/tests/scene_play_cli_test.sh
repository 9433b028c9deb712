#!/bin/sh
# scene-play over a generated lesson of two 0.5 s tones: the WAV of what the device took lasts
# the scene (48,000 frames and the rest of the last callback) at 1000 per mille and half of it
# at 2000; a rate out of range is refused. A release folder of the same lesson plays as a whole
# session: a line for each second with the board's node, one at the end, the offline copy done,
# and a line each time the pictures change (the narration waits for them: a run that never
# takes them stops within its time limit instead of hanging).
set -eu
scene_play=$1 lesson_gen=$2
command -v ffmpeg >/dev/null 2>&1 || exit 77
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
echo '{"seed": 4, "tone_ms": 500, "segments": 2}' > "$dir/desc.json"
"$lesson_gen" scene --out "$dir/lesson" --desc "$dir/desc.json" >/dev/null
frames() { sed -n 's/^.*\.wav: \([0-9]*\) frames.*$/\1/p' "$1"; }
"$scene_play" "$dir/lesson" --wav "$dir/a.wav" > "$dir/a.txt"
"$scene_play" "$dir/lesson/scene.tsc2" --wav "$dir/b.wav" --rate 2000 > "$dir/b.txt"
a=$(frames "$dir/a.txt") b=$(frames "$dir/b.txt")
[ "$a" -ge 48000 ] && [ "$a" -lt 49024 ] || { echo "1000: $a frames"; exit 1; }
[ "$b" -ge 24000 ] && [ "$b" -lt 25024 ] || { echo "2000: $b frames"; exit 1; }
[ "$(head -c 4 "$dir/a.wav")" = RIFF ]
if "$scene_play" "$dir/lesson" --wav "$dir/c.wav" --rate 2500 2>/dev/null; then echo "2500 accepted"; exit 1; fi
echo '{"tone_ms": 1000, "segments": 2, "moves": ["h2e2", "h9g7"]}' > "$dir/release.json"
"$lesson_gen" release --seed 4 --out "$dir/release" --scene --desc "$dir/release.json" >/dev/null
timeout 60 "$scene_play" "$dir/release" --wav "$dir/d.wav" > "$dir/d.txt" 2> "$dir/d.err" ||
  { echo "session: status $? (124: it hung)"; cat "$dir/d.txt" "$dir/d.err"; exit 1; }
c=$(frames "$dir/d.txt")
[ "$c" -ge 96000 ] && [ "$c" -lt 98048 ] || { echo "session: $c frames"; cat "$dir/d.txt"; exit 1; }
grep -q '^   0.000 s  n[0-9a-f]*  gốc  rnbakabnr' "$dir/d.txt" || { echo "no first line"; cat "$dir/d.txt"; exit 1; }
grep -q '^   1.0[0-9]* s  n' "$dir/d.txt" || { echo "no line at 1 s"; cat "$dir/d.txt"; exit 1; }
grep -q '^   2.000 s  hết bài' "$dir/d.txt" || { echo "no end line"; cat "$dir/d.txt"; exit 1; }
grep -q 'bản sao ngoại tuyến: xong' "$dir/d.txt"
# The generated layer shows one picture between the two moves, then none.
grep -q '^   [0-9.]* s  hình: 1  #[0-9]* [0-9]*×[0-9]*$' "$dir/d.txt" || { echo "no picture line"; cat "$dir/d.txt"; exit 1; }
[ "$(grep -c '^   [0-9.]* s  hình: ' "$dir/d.txt")" -eq 3 ] || { echo "pictures not taken thrice"; cat "$dir/d.txt"; exit 1; }
grep -q '^\[scene\] offline copy: complete$' "$dir/d.err"
echo ok
