#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#   ./test.sh            all tests (RelWithDebInfo)
#   ./test.sh --sanitize with AddressSanitizer and UBSan
#   ./test.sh --tsan     with ThreadSanitizer
# Further arguments go to ctest (e.g. -L fast, -R Fen).
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
cd "$top"
# No test runs a benchmark: a build directory this script configures leaves them out
# (`cmake --build build --target benchmarks` builds them), and it compiles the libraries
# outside the engine at -O1 without line tables (VELQA_QUICK_CODE, cmake/velqa.cmake).
# The tests point the program at their own services: the developer switches are on.
dir=build cmake_args=(-DVELQA_BENCH_IN_ALL=OFF -DVELQA_QUICK_CODE=ON -DVELQA_DEVELOPER_SWITCHES=ON)
case "${1:-}" in
  --sanitize) dir=build-asan; cmake_args+=(-DVELQA_SANITIZE=address,undefined); shift ;;
  --tsan) dir=build-tsan; cmake_args+=(-DVELQA_SANITIZE=thread); shift ;;
esac
scripts/setup.sh
# Each component includes only the components its CMake call names.
scripts/check_includes.py
# VELQA_WERROR=1 (CI) builds the project's own code with warnings as errors.
if [ -n "${VELQA_WERROR:-}" ]; then cmake_args+=(-DVELQA_WERROR=ON); fi
scripts/configure.sh "$dir" "${cmake_args[@]}"
grep -q '^VELQA_DEVELOPER_SWITCHES:BOOL=ON$' "$dir/CMakeCache.txt" || cmake -S . -B "$dir" -DVELQA_DEVELOPER_SWITCHES=ON >/dev/null
# One job a core: Ninja's default of two more took a tenth more CPU on two cores.
cmake --build "$dir" -j "$(nproc)"
# Window tests draw offscreen on Mesa's software renderer, each under an X server of its own
# (scripts/with_display.sh).
export LIBGL_ALWAYS_SOFTWARE=1
# The tests fill the cores one process each: llvmpipe's own rasterizer threads (one per online
# processor) then add a third more CPU to a window test for little less wall time.
export LP_NUM_THREADS=${LP_NUM_THREADS:-1}
# Large allocations (images, textures) on huge pages where the kernel grants them on request:
# a window test's start otherwise faults in several hundred megabytes a page at a time.
export GLIBC_TUNABLES=glibc.malloc.hugetlb=1${GLIBC_TUNABLES:+:$GLIBC_TUNABLES}
# Sanitizer builds: stop at the first UB report, and leave the GL driver's and D-Bus's own leaks out.
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$top/scripts/lsan.supp:print_suppressions=0
export TSAN_OPTIONS=suppressions=$top/scripts/tsan.supp
if [ "$dir" = build-asan ]; then
  # The window tests keep Mesa's software driver loaded to their end (scripts/with_display.sh), so
  # its leaks keep the name lsan.supp leaves out; the driver then comes before ASan's runtime.
  VELQA_GL_DRIVER_PRELOAD=$(ls /usr/lib/*/dri/swrast_dri.so 2>/dev/null | head -n 1 || true)
  export VELQA_GL_DRIVER_PRELOAD ASAN_OPTIONS=verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}
fi
cd "$dir"
# One test more than there are cores: a few tests mostly wait on real time (a service's 10 and
# 30 s timeouts, the event loop's frame pacing), and the extra one keeps the cores busy meanwhile.
ctest --output-on-failure -j "$(( $(nproc) + 1 ))" "$@"
