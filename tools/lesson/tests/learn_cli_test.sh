#!/bin/sh
# lesson listing and lesson progress from the command line: a search for an opening typed
# without marks ranks a course first, and progress reports give rows or their error.
set -eu
lesson=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

for seed in 1 2 3 7 42; do
  out=$("$lesson" listing --seed "$seed" --search "khai cuoc")
  echo "$out" | grep -q '^load state Ready catalog rev 42$' || fail "seed $seed: load state"
  first=$(echo "$out" | sed -n '/^search /{n;p;q}')
  case "$first" in
    "1. rank 1 course "*"[Khai cuộc]"*) ;;
    *) fail "seed $seed: first hit is not an opening course: $first" ;;
  esac
done
"$lesson" listing --seed 2 --level beginner --search "moi bat dau" | grep -q '^1\. rank 1 .*level Cơ bản' || fail "beginner synonym"
[ "$("$lesson" listing --seed 2 --search zzz | tail -1)" = 'search "zzz" (folded "zzz") level -: 0 hits' ] || fail "no hits"
"$lesson" listing 2>/dev/null && fail "listing without a seed"

printf '%s' '{"items":[{"item_id":"L1","position_ms":4294967295,"completed":false,"updated_ms":-5,"title":"x"},["L2",10,true,7]]}' > "$tmp/ok.json"
[ "$("$lesson" progress "$tmp/ok.json")" = "2 rows
L1 position_ms 4294967295 completed false updated_ms -5
L2 position_ms 10 completed true updated_ms 7" ] || fail "progress rows"
printf '%s' '{"items":[["L",4294967296,false,0]]}' > "$tmp/bad.json"
out=$("$lesson" progress "$tmp/bad.json") && fail "a refused report exits 0"
[ "$out" = 'error: invalid value: integer `4294967296`, expected u32 at line 1 column 25' ] || fail "progress error: $out"
echo ok
