#!/usr/bin/env bash
# How libraries/ was written (once, by the program as it stood before the stored forms were
# looked at again; never run by the tests): the files of sources/ imported into a new data
# folder, then tags, stars and a title set on two games. The expected outputs of
# tools/library/written_library_test.sh were printed by the same program.
#   make.sh LIBRARY-TOOL TSBTOOL OUT-DIR
set -euo pipefail
library=$1 tsbtool=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
"$library" open "$out" >/dev/null
"$library" import "$out" "$here/sources/Giải Hà Nội" "$here/sources/khac.pgn"
f="$out/libraries/Kho cá nhân.v2.tsb"
"$tsbtool" lib meta "$f" ab60ff48-a86d-8afc-129f-7be2e582a6b4 "tag+=Pháo đầu" "tag+=Hay" stars=4
"$tsbtool" lib meta "$f" 2ab47ff5-dc66-98da-b039-c6285d11bbee "tag+=Pháo đầu" "title=Ván thứ ba"
