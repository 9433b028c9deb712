#!/usr/bin/env bash
# A library written by an earlier build (native/velqa-tsb/tests/data/written-library) opens,
# lists, searches, shows and exports as it did then, and so does its compacted copy.
#   written_library_test.sh LIBRARY-TOOL TSBTOOL [--print]
# --print writes what the commands give instead of comparing it with expected.txt.
set -euo pipefail
library=$1 tsbtool=$2
here=$(cd "$(dirname "$0")" && pwd)
fixture=$here/../../native/velqa-tsb/tests/data/written-library
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
name="Kho cá nhân.v2.tsb"
after_first="rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b - - 1 1"
ids=(2ab47ff5-dc66-98da-b039-c6285d11bbee ab60ff48-a86d-8afc-129f-7be2e582a6b4
     43119c2b-0ab5-1b4e-8035-21d1fbd06250 37437c27-024c-0607-fcbd-f486fd08a7fc)

# Everything a person sees of the library in data folder $1; the file's size and dead share
# are left out, since a compaction or a newer writer may store the same games in other bytes.
dump() {
    local data=$1 f="$1/libraries/$name"
    "$library" open "$data" | sed "s|^store: .*/libraries/|store: |"
    for args in "" "--folder 1" "--folder 2" "--text Cường" "--position $after_first"; do
        echo "== view $args"
        # shellcheck disable=SC2086
        if [ "${args%% *}" = --position ]; then
            "$library" view "$data" --position "$after_first"
        else
            "$library" view "$data" $args
        fi | sed -E 's/\(([^,]*), [0-9]+ bytes, garbage [0-9.]+\)/(\1)/'
    done
    echo "== search"
    "$library" search "$data" "Văn An"
    for id in "${ids[@]}"; do
        echo "== show $id"
        "$library" show "$data" "$id"
    done
    echo "== positions"
    "$tsbtool" lib positions "$f" "$after_first"
    "$tsbtool" lib positions "$f" "$after_first" --player "Trần Bình"
    echo "== list by date"
    "$tsbtool" lib list "$f" --sort date --query '{"tags_all":["Pháo đầu"]}'
    echo "== kept sources"
    "$tsbtool" scan "$f" sources | cut -f1 | while read -r key; do
        echo "-- $key"
        "$tsbtool" source "$f" "$key"
    done
    echo "== export"
    "$library" export "$data" "$dir/export.tsb" | sed "s|$dir/||"
    "$tsbtool" lib folders "$dir/export.tsb"
    "$tsbtool" lib list "$dir/export.tsb"
    for id in "${ids[@]}"; do "$tsbtool" lib record "$dir/export.tsb" "$id"; done
    rm -f "$dir/export.tsb"
}

mkdir -p "$dir/a/libraries" "$dir/b/libraries"
cp "$fixture/libraries/catalog.json" "$fixture/libraries/$name" "$dir/a/libraries/"
cp "$fixture/libraries/catalog.json" "$dir/b/libraries/"
"$tsbtool" compact "$dir/a/libraries/$name" "$dir/b/libraries/$name" >/dev/null
dump "$dir/a" >"$dir/out.txt"
if [ "${3:-}" = --print ]; then
    cat "$dir/out.txt"
    exit 0
fi
diff -u "$here/written_library_expected.txt" "$dir/out.txt"
dump "$dir/b" >"$dir/compacted.txt"
diff -u "$here/written_library_expected.txt" "$dir/compacted.txt"
