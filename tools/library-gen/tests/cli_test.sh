#!/bin/sh
# library-gen from outside: help is not an output file, and an option in its place is refused
# without writing anything.
set -u
gen=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
"$gen" --help >/dev/null 2>&1 || { echo "--help should exit 0"; exit 1; }
"$gen" --games 3 >/dev/null 2>&1 && { echo "an option as OUT should be refused"; exit 1; }
[ -z "$(ls -A)" ] || { echo "files written:"; ls -A; exit 1; }
"$gen" small.tsb --games 3 >/dev/null 2>&1 || { echo "three games should be written"; exit 1; }
[ -s small.tsb ] || { echo "small.tsb missing"; exit 1; }
echo ok
