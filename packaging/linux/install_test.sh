#!/usr/bin/env bash
# install_test.sh BUILD APP_ID RECORDS: installs BUILD into a temporary prefix, checks the
# list of files, validates the desktop entry and AppStream file with the desktop's tools, and
# asks the installed MIME database what record files are and which program opens them.
# RECORDS is a folder of real record files, used when it exists.
set -euo pipefail
build=$1 id=$2 records=$3
tsbtool=$build/tools/tsbtool/tsbtool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail=0
bad() { echo "FAIL: $*"; fail=1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

# Every file outside the assets folder, and that the assets are there.
expected=$(sort <<LIST
bin/tarsu
share/applications/$id.desktop
share/icons/hicolor/128x128/apps/$id.png
share/icons/hicolor/256x256/apps/$id.png
share/icons/hicolor/48x48/apps/$id.png
share/icons/hicolor/scalable/apps/$id.svg
share/metainfo/$id.metainfo.xml
share/mime/packages/$id.xml
LIST
)
actual=$(cd "$prefix" && find . \( -type f -o -type l \) -printf '%P\n' | grep -v '^share/tarsu/assets/' | sort)
[ "$actual" = "$expected" ] || bad "installed files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$actual") || true)"
[ -f "$prefix/share/tarsu/assets/zi3z-shards.json" ] || bad "assets missing from share/tarsu/assets"
[ -x "$prefix/bin/tarsu" ] || bad "bin/tarsu is not executable"
if find "$prefix/share/tarsu/assets" -type l | grep -q .; then bad "assets hold symbolic links into the build"; fi
for size in 48 128 256; do
  got=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not a PNG")' \
        "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png")
  [ "$got" = "${size}x${size}" ] || bad "icon ${size}: $got"
done
python3 -c 'import sys, xml.etree.ElementTree as E; r=E.parse(sys.argv[1]).getroot(); sys.exit(r.tag != "{http://www.w3.org/2000/svg}svg")' \
  "$prefix/share/icons/hicolor/scalable/apps/$id.svg" || bad "the scalable icon is not an SVG document"

# The installed program draws its menu from the assets under its prefix, not from the build or
# source tree it was built in (its start line names the folder it took).
if command -v Xvfb >/dev/null; then
  shots=$work/shots
  mkdir -p "$shots" "$work/run" && chmod 700 "$work/run"
  log=$(env -u TARSU_ASSETS_DIR -u VELQA_TEST VELQA_OWN_DISPLAY=1 LIBGL_ALWAYS_SOFTWARE=1 TARSU_DATA_DIR="$work/data" \
        XDG_RUNTIME_DIR="$work/run" TARSU_CAPTURE_DIR="$shots" TARSU_CAPTURE_SCREENS=menu \
        timeout 240 "$(dirname "$0")/../../scripts/with_display.sh" "$prefix/bin/tarsu" 2>&1) || bad "the installed program did not run"
  grep -qF "(asset $prefix/share/tarsu/assets)" <<<"$log" ||
    bad "the installed program took other assets: $(grep -F 'scene3d' <<<"$log" || echo 'no start line')"
  [ -s "$shots/01-Menu.png" ] || bad "the installed program drew no menu"
else
  echo "note: no Xvfb; the installed program is not started"
fi

desktop-file-validate "$prefix/share/applications/$id.desktop" || bad "desktop-file-validate"
appstreamcli validate --no-net --explain "$prefix/share/metainfo/$id.metainfo.xml" || bad "appstreamcli validate"

# The desktop's view through the installed databases alone (xdg-mime's generic path).
update-mime-database "$prefix/share/mime"
update-desktop-database "$prefix/share/applications"
export XDG_DATA_DIRS=$prefix/share:/usr/share XDG_DATA_HOME=$work/home/.local/share XDG_CONFIG_HOME=$work/home/.config
export HOME=$work/home
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID XDG_CONFIG_DIRS
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"

# Small files of our own, then the real ones.
samples=$work/samples
mkdir -p "$samples"
printf 'XQ\x12\x00rest of a header' >"$samples/made.xqf"
printf 'CCBridgeLibrary\x00\x03\x00\x00\x00' >"$samples/made.cbl"
printf 'CCBridge\x15\x00\x00\x00' >"$samples/made21.cbl"
printf 'CCBridge Record\x00\x00\x00' >"$samples/made.cbr"
printf '[Game "Chinese Chess"]\n[Event "x"]\n' >"$samples/made.pgn"
printf '[Event "Western"]\n1. e4 e5\n' >"$samples/chess.pgn"
printf '{"tsm_version": 2}\n' >"$samples/made.tsm"
printf 'IDENTIFICATION DIVISION.\n' >"$samples/cobol.cbl"
"$tsbtool" create "$samples/made.tsb" >/dev/null </dev/null
cp "$samples/made.tsb" "$samples/noext"
cases=(
  "$samples/made.xqf application/x-xqf"
  "$samples/made.cbl application/x-ccbridge-library"
  "$samples/made21.cbl application/x-ccbridge-library"
  "$samples/made.cbr application/x-ccbridge-record"
  "$samples/made.pgn application/x-xiangqi-pgn"
  "$samples/chess.pgn application/vnd.chess-pgn"
  "$samples/made.tsm application/x-tarsu-record"
  "$samples/made.tsb application/x-tarsu-library"
  "$samples/noext application/x-tarsu-library"
  "$samples/cobol.cbl text/x-cobol"
)
if [ -d "$records" ]; then
  cases+=(
    "$records/xqf/xqbase_SAMPLE.XQF application/x-xqf"
    "$records/cbl/w88_1989_longhua_cup_35games.CBL application/x-ccbridge-library"
    "$records/cbl/w88_cbl21_endgame_patterns.CBL application/x-ccbridge-library"
    "$records/cbr/w88_test.cbr application/x-ccbridge-record"
    "$records/pgn/xqbase_SAMPLE_gbk.PGN application/x-xiangqi-pgn"
  )
else
  echo "note: $records is missing; only the made files are asked about"
fi
for c in "${cases[@]}"; do
  file=${c% *} want=${c##* }
  got=$(xdg-mime query filetype "$file" || true)
  [ "$got" = "$want" ] || bad "xdg-mime query filetype $(basename "$file"): '$got', want $want"
done
for t in application/x-xqf application/x-ccbridge-library application/x-xiangqi-pgn application/x-tarsu-library \
         application/x-ccbridge-record application/x-tarsu-record application/x-dhtmlxq; do
  got=$(xdg-mime query default "$t" || true)
  [ "$got" = "$id.desktop" ] || bad "xdg-mime query default $t: '$got'"
done
# Chess PGN stays with chess programs: the entry does not claim it.
grep -q 'vnd.chess-pgn' "$prefix/share/applications/$id.desktop" && bad "the desktop entry claims chess PGN"

[ $fail -eq 0 ] && echo "install check: all good"
exit $fail
