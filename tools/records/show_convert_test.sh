#!/usr/bin/env bash
# records show and convert from the outside: a UTF-16LE TXT file, a TXT file with a stray
# letter, and a TSM file converted back byte for byte.
set -euo pipefail
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

printf '\xff\xfe7\x007\x004\x007\x00\r\x00\n\x001\x002\x004\x002\x00' > "$dir/u16.txt"
out=$("$tool" show "$dir/u16.txt")
grep -q 'moves: h2e2 b7e7' <<<"$out"
grep -q 'source.encoding = utf-16le' <<<"$out"

printf '7747\nx\n' > "$dir/bad.txt"
out=$("$tool" show "$dir/bad.txt")
grep -q 'error: TXT moves must be coordinate quadruples' <<<"$out"
grep -q 'parse-error: record 0: TXT moves must be coordinate quadruples' <<<"$out"
grep -q 'Nước đi trong tệp TXT phải là các nhóm bốn chữ số tọa độ.' <<<"$out"

"$tool" convert "$dir/u16.txt" "$dir/a.tsm"
"$tool" convert "$dir/a.tsm" "$dir/b.tsm"
cmp "$dir/a.tsm" "$dir/b.tsm"
"$tool" show --json "$dir/a.tsm" | python3 -c 'import json,sys; d=json.load(sys.stdin); assert d["records"][0]["record"]["meta"]["source_format"]=="txt"'
if "$tool" convert "$dir/bad.txt" "$dir/c.tsm" 2>/dev/null; then exit 1; fi
# A version-3 library of five one-move records, the fourth slot inactive.
python3 - "$dir/lib.cbl" <<'PY'
import struct, sys
def cbr(frm, to):
    r = bytearray(2214)
    r[0:16] = b"CCBridge Record\0"
    r[19] = 2
    r[2116:2118] = struct.pack("<H", 1)
    return bytes(r) + bytes([0, 0, 0, 0]) + bytes([1, 0, frm, to])
head = bytearray(66624)
head[0:16] = b"CCBridgeLibrary\0"
head[16:20] = struct.pack("<I", 3)
head[60:64] = struct.pack("<I", 5)
name = "Thư viện thử".encode("utf-16-le")
head[64:64 + len(name)] = name
entries, areas = b"", b""
for i in range(5):
    rec = cbr(60 + i, 51 + i)  # rows 6 and 5 of files g, h, i and a, b of the next row
    flags = 5 if i == 3 else 7
    e = bytearray(276)
    e[0] = flags
    e[4:8] = struct.pack("<I", i)
    e[8:12] = struct.pack("<I", 1)
    e[12:20] = struct.pack("<Q", len(rec))
    entries += bytes(e)
    areas += rec + bytes(4096 - len(rec))
open(sys.argv[1], "wb").write(bytes(head) + entries + areas)
PY
out=$("$tool" show --range 1:3 "$dir/lib.cbl")
grep -q '^records: 2$' <<<"$out"
grep -q 'moves: h3h4$' <<<"$out"
grep -q 'moves: i3i4$' <<<"$out"
grep -q '^inventory: 5$' <<<"$out"
grep -q 'library library.name = Thư viện thử' <<<"$out"
out=$("$tool" show --inactive "$dir/lib.cbl")
grep -q '^records: 5$' <<<"$out"
grep -q 'meta cbl.source_status = inactive' <<<"$out"
grep -q '  3 inactive order 3 flags 5' <<<"$out"
# A library to PGN and back shows the same games; single-game formats refuse four games.
"$tool" convert "$dir/lib.cbl" "$dir/lib.pgn" | grep -q '^4 records written'
"$tool" convert "$dir/lib.pgn" "$dir/back.cbl" >/dev/null
games() { "$tool" show "$1" | grep -E '^record|^  (title|red|black|result|start|nodes|moves):' | sed 's/format [a-z]*//'; }
diff <(games "$dir/lib.cbl") <(games "$dir/back.cbl")
if "$tool" convert "$dir/lib.cbl" "$dir/one.xqf" 2>"$dir/err"; then exit 1; fi
grep -q 'chỉ chứa được một ván, còn tệp nguồn có 4 ván' "$dir/err"
"$tool" convert "$dir/u16.txt" "$dir/one.xqf" >/dev/null
"$tool" show "$dir/one.xqf" | grep -q 'moves: h2e2 b7e7'
if "$tool" convert "$dir/u16.txt" "$dir/x.doc" 2>/dev/null; then exit 1; fi
# Moves in Chinese or full-width WXF notation are resolved as an import does before they
# are written; show --json gives the resolved line beside the text as read.
printf '[Game "Chinese Chess"]\n[Red "A"]\n\n1. \xe7\x82\xae\xe4\xba\x8c\xe5\xb9\xb3\xe4\xba\x94 \xe9\xa9\xac\xef\xbc\x98\xe8\xbf\x9b\xef\xbc\x97 2. \xef\xbc\xa8\xef\xbc\x92\xef\xbc\x8b\xef\xbc\x93 R9.8 *\n' > "$dir/cn.pgn"
for ext in pgn xqf cbl tsm; do
  "$tool" convert "$dir/cn.pgn" "$dir/cn_out.$ext" >/dev/null
  "$tool" show "$dir/cn_out.$ext" | grep -q '^  moves: h2e2 h9g7 h0g2 i9h9$'
done
"$tool" show --json "$dir/cn.pgn" | python3 -c '
import json, sys
r = json.load(sys.stdin)["records"][0]
assert r["resolved_main_line"] == "h2e2 h9g7 h0g2 i9h9" and r["resolution_error"] is None, r
nodes = r["record"]["nodes"]
assert nodes[1]["value"]["move_uci"] == "\u70ae\u4e8c\u5e73\u4e94", nodes[1]'
# A move that resolves to nothing: that game is left out with the reason, and show names it.
printf '[Red "A"]\n\n1. C2.5 R1.2 *\n' > "$dir/stuck.pgn"
if "$tool" convert "$dir/stuck.pgn" "$dir/stuck.tsm" 2>"$dir/err"; then exit 1; fi
grep -q 'record 0: Ký pháp không xác định duy nhất: R1.2 (0 nước)' "$dir/err"
grep -q 'Nước đi "R1.2" viết sai nên ván cờ không xuất được.' "$dir/err"
test ! -e "$dir/stuck.tsm"
"$tool" show --json "$dir/stuck.pgn" | python3 -c '
import json, sys
r = json.load(sys.stdin)["records"][0]
assert r["resolved_main_line"] == "h2e2" and r["resolution_error"].startswith("K"), r'
# A CHE file as a common program writes it (rows 1-10, columns 1-9 from file a).
printf '0 2 -1 32 1 3 8 3 5 0 1 0 -1 32 1 10 8 8 7 0 2 0\n' > "$dir/wild.che"
"$tool" show "$dir/wild.che" | grep -q '^  moves: h2e2 h9g7$'
# A review saved with a variation: Black's other answer hangs beside the main line's.
printf '0 3 -1 32 1 3 8 3 5 0 1 0 -1 32 1 10 8 8 7 1 2 0 -1 32 1 10 2 8 3 1 2 0\n' > "$dir/review.che"
out=$("$tool" show "$dir/review.che")
grep -q '^  nodes: 4, main line 2 plies$' <<<"$out"
grep -q '^  moves: h2e2 h9g7$' <<<"$out"
# A library whose first slot is its own entry (an empty board, no moves): shown, not a game.
python3 - "$dir/lib.cbl" "$dir/entry.cbl" <<'PY'
import struct, sys
b = bytearray(open(sys.argv[1], "rb").read())
start = 66624 + 276 * 5
b[start + 2214:start + 2222] = bytes([1, 0, 0, 0, 0, 0, 0, 0])  # the root alone
b[66624 + 12:66624 + 20] = struct.pack("<Q", 2218)
open(sys.argv[2], "wb").write(bytes(b))
PY
out=$("$tool" show "$dir/entry.cbl")
grep -q '^records: 4$' <<<"$out"
grep -q '^games: 3 (library entries, not games: record 0)$' <<<"$out"
grep -q '^  library entry, not a game$' <<<"$out"
# The earlier readers: same moves, and the keys they leave out named by compare.
"$tool" show --legacy "$dir/lib.cbl" | grep -q '^parser: legacy$'
"$tool" show --legacy "$dir/lib.cbl" | grep -q 'moves: h3h4$'
out=$("$tool" compare "$dir/lib.cbl")
grep -q 'meta.source_metadata.cbl.source_status: earlier (none) | current "record"' <<<"$out"
"$tool" compare "$dir/u16.txt" | grep -q 'meta.source_metadata.source.encoding'
echo ok
