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
# The earlier readers: same moves, and the keys they leave out named by compare.
"$tool" show --legacy "$dir/lib.cbl" | grep -q '^parser: legacy$'
"$tool" show --legacy "$dir/lib.cbl" | grep -q 'moves: h3h4$'
out=$("$tool" compare "$dir/lib.cbl")
grep -q 'meta.source_metadata.cbl.source_status: earlier (none) | current "record"' <<<"$out"
"$tool" compare "$dir/u16.txt" | grep -q 'meta.source_metadata.source.encoding'
echo ok
