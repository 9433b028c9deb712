#!/usr/bin/env bash
# fuzz.sh [SECONDS] [TARGET...]: a coverage-guided campaign with libFuzzer.
# Installs clang-19 when missing, configures build-fuzz/ with AddressSanitizer and UBSan,
# builds every fuzz target (or the ones named) and runs each for SECONDS (default 60) from
# its component's fuzz/seeds/. New inputs gather in build-fuzz/corpus/<target>/ (the next
# campaign starts from them), crashes, leaks and hangs in build-fuzz/findings/<target>/, and the
# logs in build-fuzz/logs/. Prints each target's executions and coverage; exits 1 on a finding.
# FUZZ_JOBS (default 4) targets run at a time. A target that fails to build is reported in the
# table (and makes the exit status 1); the others still build and run.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
seconds=${1:-60}
shift || true
jobs=${FUZZ_JOBS:-4}
dir=build-fuzz

scripts/setup.sh
missing=()
# llvm-19 brings llvm-symbolizer-19, through which ASan and UBSan name the frames of a finding.
for p in clang-19 libclang-rt-19-dev llvm-19; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "[fuzz] installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -q >/dev/null
  "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ ! -f "$dir/build.ninja" ]; then
  CC=clang-19 CXX=clang++-19 cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELQA_FUZZ=ON -DVELQA_SANITIZE=address,undefined -DVELQA_BENCH_IN_ALL=OFF >/dev/null
fi
# The build runs the asset generators, instrumented too: their exit-time leaks are not findings.
export ASAN_OPTIONS=detect_leaks=0
if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(ninja -C "$dir" -t targets all | sed -n 's/^\([A-Za-z0-9_]*_fuzz\): phony$/\1/p' |
    grep -v '^cmake_' | sort)
fi
echo "[fuzz] building ${#targets[@]} targets"
# Ninja goes on past a failed step (-k 0): what built is run, what did not is reported.
cmake --build "$dir" -j "${FUZZ_BUILD_JOBS:-4}" --target "${targets[@]}" -- -k 0 ||
  echo "[fuzz] some targets did not build; the table names them"

export ASAN_OPTIONS=detect_leaks=1
symbolizer=$(command -v llvm-symbolizer-19 || command -v llvm-symbolizer || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer UBSAN_SYMBOLIZER_PATH=$symbolizer
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$top/scripts/lsan.supp:print_suppressions=0
mkdir -p "$dir/logs"
run_one() {
  local t=$1 bin seeds
  bin=$(find "$dir/native" -name "$t" -type f -perm -u+x | head -n 1)
  if [ -z "$bin" ]; then
    echo "[fuzz] not built: $t" >"$dir/logs/$t.log"
    return
  fi
  # build-fuzz/native/<component>/<target> takes its seeds from native/<component>/fuzz/seeds/.
  seeds=$top/$(dirname "${bin#"$dir"/}")/fuzz/seeds
  mkdir -p "$dir/corpus/$t" "$dir/findings/$t"
  local corpora=("$dir/corpus/$t")
  [ -d "$seeds" ] && corpora+=("$seeds")
  "$bin" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/findings/$t/" "${corpora[@]}" >"$dir/logs/$t.log" 2>&1 || true
}
running=0
for t in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  echo "[fuzz] $t: ${seconds} s"
  run_one "$t" &
  running=$((running + 1))
done
wait

found=0
# libFuzzer also keeps inputs slower than 10 s as slow-unit-*: listed, but not findings.
printf '%-32s %12s %8s %8s %5s  %s\n' target executions cov ft slow findings
for t in "${targets[@]}"; do
  log=$dir/logs/$t.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  last=$(grep -E '^#[0-9]+.*cov: ' "$log" | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  mkdir -p "$dir/findings/$t"
  n=$(find "$dir/findings/$t" -type f ! -name 'slow-unit-*' | wc -l)
  slow=$(find "$dir/findings/$t" -type f -name 'slow-unit-*' | wc -l)
  [ "$n" -eq 0 ] && [ -n "$execs" ] || found=1
  if grep -q '^\[fuzz\] not built' "$log"; then
    what="not built (see the build output above)"
  elif [ "$n" -ne 0 ]; then
    what="$n in $dir/findings/$t (log $log)"
  elif [ -z "$execs" ]; then
    what="did not finish (log $log)"
  else
    what=-
  fi
  printf '%-32s %12s %8s %8s %5s  %s\n' "$t" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$slow" "$what"
done
exit "$found"
