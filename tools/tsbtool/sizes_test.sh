#!/usr/bin/env bash
# From outside: `tsbtool sizes` accounts for every byte of a generated library, before and
# after compaction, and finds the games' node trees behind the records.
set -euo pipefail
tool=$1
gen=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$gen" "$dir/g.tsb" --games 40 --seed 3 --commit-every 10 >/dev/null
"$tool" compact "$dir/g.tsb" "$dir/c.tsb" >/dev/null
for f in "$dir/g.tsb" "$dir/c.tsb"; do
    out=$("$tool" sizes "$f")
    size=$(stat -c %s "$f")
    sum=$(echo "$out" | sed -n '/^held by/,/^$/p' | awk 'NR > 1 && NF && $1 != "all" { s += $(NF - 5) } END { print s }')
    [ "$sum" -eq "$size" ] || { echo "$out"; echo "sum $sum size $size"; exit 1; }
    echo "$out" | grep -q '^file: [0-9]* bytes, 40 games' || { echo "$out"; exit 1; }
    nodes=$(echo "$out" | awk '$1 == "records/$node" { print $4 }')
    [ "${nodes:-0}" -gt 0 ] || { echo "$out"; exit 1; }
done
# A compacted file holds nothing its last commit does not reach.
free=$("$tool" sizes "$dir/c.tsb" | awk '/^commits and free space/ { print $(NF - 5) }')
[ "$free" -lt 1000 ] || { echo "free $free"; exit 1; }
# A kept file's bytes count as kept sources, its chunk frames included.
head -c 20000 /dev/urandom >"$dir/kept.bin"
"$tool" keep "$dir/c.tsb" "$dir/kept.bin" >/dev/null
out=$("$tool" sizes "$dir/c.tsb")
kept=$(echo "$out" | awk '/^kept sources/ { print $(NF - 5) }')
[ "$kept" -ge 20000 ] || { echo "$out"; echo "kept $kept"; exit 1; }
