#!/bin/sh
# lesson review from the command line: a generated lesson added for Red lists its main-line
# cards, adding it again makes none new, and a store read under another scope is refused.
set -eu
lesson=$1
gen=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
scope=$(printf '%064d' 0 | tr 0 a)
other=$(printf '%064d' 0)

"$gen" bundle --seed 3 --nodes 80 > "$tmp/b.json"
out=$("$lesson" review "$tmp/state.json" --scope "$scope" --add "$tmp/b.json" --red)
echo "$out" | grep -q '^added recipe [0-9a-f]\{64\} for red: [1-9][0-9]* cards, [1-9][0-9]* newly active$' || fail "add: $out"
echo "$out" | grep -q '^  1\. Ôn bài học · nước 1 | path 0 | play ' || fail "first card: $out"
[ "$(stat -c %a "$tmp/state.json")" = 600 ] || fail "state.json mode"
out=$("$lesson" review "$tmp/state.json" --scope "$scope" --add "$tmp/b.json" --red)
echo "$out" | grep -q ', 0 newly active$' || fail "second add: $out"
out=$("$lesson" review "$tmp/state.json" --scope "$scope")
echo "$out" | grep -q "^1 recipes, " || fail "listing: $out"
echo "$out" | grep -q "^  new protected-review-v1:[0-9a-f]\{64\}:[0-9a-f]\{64\}$" || fail "listed keys: $out"
out=$("$lesson" review "$tmp/state.json" --scope "$other") && fail "another scope exits 0"
[ "$out" = "error: Mismatch" ] || fail "another scope: $out"
printf '{"version":1}' > "$tmp/bad.json"
out=$("$lesson" review "$tmp/bad.json" --scope "$scope") && fail "a broken store exits 0"
[ "$out" = "error: Corrupt" ] || fail "broken store: $out"
echo ok
