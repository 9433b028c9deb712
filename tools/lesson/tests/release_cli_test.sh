#!/bin/sh
# Release folders from the command line: lesson-gen release twice gives the same folder, the
# folder passes release-check, index-check lists what sha256sum and stat say of the HLS
# files, and one changed byte in any object is refused. Needs ffmpeg (skipped without it).
set -eu
lesson=$1
gen=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg missing: skipped"; exit 77; }

mkdir "$tmp/hls"
ffmpeg -hide_banner -loglevel error -f lavfi -i "sine=frequency=440:duration=5" -c:a aac -b:a 48k \
  -f hls -hls_time 2 -hls_list_size 0 "$tmp/hls/clip.m3u8"
"$gen" release --seed 9 --hls "$tmp/hls" --out "$tmp/a" >/dev/null
"$gen" release --seed 9 --hls "$tmp/hls" --out "$tmp/b" >/dev/null
diff -r "$tmp/a" "$tmp/b" || fail "two runs differ"
"$gen" release --seed 9 --hls "$tmp/hls" --out "$tmp/a" 2>/dev/null && fail "wrote into a full folder"
"$lesson" release-check "$tmp/a" | tail -1 | grep -qx ok || fail "release-check"

# Every HLS file once, with the size and digest that stat and sha256sum give.
video_index=""
for f in "$tmp"/a/indexes/*; do
  out=$("$lesson" index-check "$f")
  echo "$out" | tail -1 | grep -qx "objects ok" || fail "index-check $f"
  echo "$out" | grep -q "clip.m3u8" && video_index=$f
done
[ -n "$video_index" ] || fail "no index names the playlist"
"$lesson" index-check "$video_index" | awk 'NF == 4 {print $4, $2, $3}' | sort > "$tmp/listed"
(cd "$tmp/hls" && for f in *.ts; do echo "$f $(stat -c %s "$f") $(sha256sum "$f" | cut -d' ' -f1)"; done) | sort > "$tmp/files"
grep -v '^clip.m3u8 ' "$tmp/listed" | diff - "$tmp/files" || fail "index-check disagrees with sha256sum"
# The stored playlist names its segments by object name, one for each segment line.
playlist=$tmp/a/objects/$(awk -F'\t' '$2 == "clip.m3u8" {print $1}' "$tmp/a/sources.tsv")
grep -q '^clip.m3u8 '"$(stat -c %s "$playlist") $(sha256sum "$playlist" | cut -d' ' -f1)"'$' "$tmp/listed" || fail "stored playlist"
[ "$(grep -v '^#' "$playlist" | grep -cE '^[0-9a-z]{2}/[0-9a-z]{26}$')" = "$(grep -cv '^#' "$tmp/hls/clip.m3u8")" ] ||
  fail "playlist keeps source names"

# Outside its folder an index is read against itself.
cp "$video_index" "$tmp/loose.toi"
"$lesson" index-check "$tmp/loose.toi" | head -1 | grep -q "(not pinned)" || fail "loose index"

# One byte changed in each object in turn.
for o in "$tmp"/a/objects/*; do
  cp "$o" "$tmp/keep"
  printf 'X' | dd of="$o" bs=1 seek=3 conv=notrunc 2>/dev/null
  out=$("$lesson" release-check "$tmp/a") && fail "changed $(basename "$o") passes"
  echo "$out" | grep -q "Integrity" || fail "changed object: $out"
  cp "$tmp/keep" "$o"
done
printf 'X' | dd of="$video_index" bs=1 seek=40 conv=notrunc 2>/dev/null
"$lesson" release-check "$tmp/a" | grep -q "Integrity" || fail "changed index"

out=$("$lesson" playlist "$tmp/hls/clip.m3u8")
echo "$out" | head -1 | grep -qx "variant none" || fail "playlist variant: $out"
[ "$(echo "$out" | sed -n 3p)" = "clip0.ts" ] || fail "playlist uris: $out"
printf '#EXT-X-TARSU-VARIANT:BANDWIDTH=900,AVERAGE-BANDWIDTH=800,RESOLUTION=640x360,CODECS="avc1.4d401e,mp4a.40.2"\n../up.ts\nok.ts\n' > "$tmp/v.m3u8"
[ "$("$lesson" playlist "$tmp/v.m3u8")" = 'variant bandwidth 900 average 800 resolution 640x360 codecs "avc1.4d401e,mp4a.40.2"
1 uris
ok.ts' ] || fail "variant playlist"
# A scene release: the same folder twice, checked whole, one changed byte in any stored
# object (the root included) refused with 8.
"$gen" release --seed 4 --scene --out "$tmp/s1" >/dev/null
"$gen" release --seed 4 --scene --out "$tmp/s2" >/dev/null
diff -r "$tmp/s1" "$tmp/s2" || fail "two scene runs differ"
"$lesson" release-check "$tmp/s1" | tail -1 | grep -qx ok || fail "scene release-check"
for o in "$tmp"/s1/objects/*; do
  cp "$o" "$tmp/keep"
  printf 'X' | dd of="$o" bs=1 seek=5 conv=notrunc 2>/dev/null
  out=$("$lesson" release-check "$tmp/s1") && fail "changed $(basename "$o") passes"
  case "$out" in *": 8") ;; *) fail "changed scene object: $out" ;; esac
  cp "$tmp/keep" "$o"
done
sed 's/"resources":5/"resources":6/' "$tmp/s1/manifest.json" > "$tmp/m" && mv "$tmp/m" "$tmp/s1/manifest.json"
"$lesson" release-check "$tmp/s1" | grep -q "Malformed\|: 8" || fail "manifest edit"
echo ok
