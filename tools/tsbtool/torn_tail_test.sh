#!/usr/bin/env bash
# From outside: three commits, the last cut by 10 bytes, then `tsbtool info` reports the
# damaged tail and the earlier generation; a password file behaves the same.
set -euo pipefail
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

f=$dir/f.tsb
"$tool" create "$f" >/dev/null
[ "$(stat -c %a "$f")" = 600 ] || { echo "mode $(stat -c %a "$f")"; exit 1; }
"$tool" commit "$f" >/dev/null
"$tool" commit "$f" >/dev/null
"$tool" info "$f" | grep -qx 'generation: 3'
size=$(stat -c %s "$f")
truncate -s -10 "$f"
out=$("$tool" info "$f")
echo "$out" | grep -qx 'generation: 2' || { echo "$out"; exit 1; }
echo "$out" | grep -q '^damaged_tail_bytes: ' || { echo "$out"; exit 1; }
echo "$out" | grep -q '^warning: đuôi file hỏng' || { echo "$out"; exit 1; }
tail_bytes=$(echo "$out" | sed -n 's/^damaged_tail_bytes: //p')
trailer_end=$(echo "$out" | sed -n 's/^append_offset: //p')
[ $((trailer_end + tail_bytes)) -eq $((size - 10)) ] || { echo "$out"; exit 1; }
# info opens read-only: the damaged bytes stay; the next commit cuts them.
[ "$(stat -c %s "$f")" -eq $((size - 10)) ]
"$tool" commit "$f" | grep -qx 'committed generation 3'
"$tool" info "$f" | grep -q '^damaged_tail_bytes' && exit 1

p=$dir/p.tsb
printf 'mật khẩu\n' | "$tool" create --password "$p" >/dev/null
printf 'mật khẩu\n' | "$tool" commit "$p" >/dev/null
if printf 'sai\n' | "$tool" info "$p" 2>"$dir/err"; then exit 1; fi
grep -q WrongPassword "$dir/err"
printf 'mật khẩu\nmới\n' | "$tool" passwd "$p" >/dev/null
printf 'mới\n' | "$tool" info "$p" | grep -qx 'generation: 2'
echo "1 passed, 0 failed"
