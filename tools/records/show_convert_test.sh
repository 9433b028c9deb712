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
echo ok
