#!/usr/bin/env bash
# A library of real games at scale: every record file under RECORDS (the readers' own test
# files) read and written out as PGN, its games repeated under distinct events (copy k of a
# game has " · k" after its event, or "Bản k" when it has none, so that no copy is taken
# for another: an empty field matches any) into files of 1,000 games
# until COUNT games, imported into a new data folder OUT/data as a person's folder import
# would, compacted, and its breakdown printed (`tsbtool sizes` of the compacted file).
#   real_records.sh BUILD-DIR RECORDS OUT COUNT
# Cores as the caller sets them (taskset).
set -euo pipefail
build=$1 records=$2 out=$3 count=$4
rm -rf "$out"
mkdir -p "$out/pgn" "$out/corpus/Kho thật" "$out/data"
find "$records" -type f \( -iname '*.pgn' -o -iname '*.xqf' -o -iname '*.cbl' -o -iname '*.cbr' -o -iname '*.cbf' \
    -o -iname '*.che' -o -iname '*.mxq' -o -iname '*.html' -o -iname '*.txt' \) | sort | while read -r f; do
    "$build/tools/records/records" convert "$f" "$out/pgn/$(basename "$f").pgn" >/dev/null 2>&1 ||
        echo "skipped (not read whole): $f" >&2
done
python3 - "$out/pgn" "$out/corpus/Kho thật" "$count" <<'PY'
import os, re, sys
src, dst, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
games = []
for name in sorted(os.listdir(src)):
    text = open(os.path.join(src, name), encoding="utf-8").read()
    games += [g.strip() + "\n" for g in re.split(r"\n(?=\[Game )", text) if g.strip()]
games = list(dict.fromkeys(games))  # a game kept in two files is one game
event = re.compile(r'^\[Event "(.*)"\]$', re.M)
def copy(game, k):
    return event.sub(lambda m: '[Event "%s"]' % (f"{m.group(1)} · {k}" if m.group(1) else f"Bản {k}"), game, 1)
out, n = [], 0
while n < count:
    out.append(copy(games[n % len(games)], n // len(games) + 1))
    n += 1
    if len(out) == 1000 or n == count:
        with open(os.path.join(dst, "kho-%03d.pgn" % ((n - 1) // 1000)), "w", encoding="utf-8") as f:
            f.write("\n".join(out))
        out = []
print(f"{len(games)} games read, {count} written", file=sys.stderr)
PY
"$build/tools/library/library" open "$out/data" >/dev/null
start=$(date +%s.%N)
"$build/tools/library/library" import "$out/data" "$out/corpus/Kho thật" | tail -1
echo "import: $(echo "$(date +%s.%N) - $start" | bc) s"
store=$(ls "$out"/data/libraries/*.tsb | grep -v catalog-search)
"$build/tools/tsbtool/tsbtool" compact "$store" "$out/compacted.tsb" >/dev/null
"$build/tools/tsbtool/tsbtool" sizes "$out/compacted.tsb"
