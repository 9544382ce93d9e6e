#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# into build-fuzz/, and runs each for SECONDS (default 20) on a copy of its seed corpus (new inputs
# the fuzzer finds stay in build-fuzz/corpus/<target>). Fails on the first crash, hang, leak or
# sanitizer report; the input that caused it is left in build-fuzz/findings/.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
jobs=${POMZEE_JOBS:-$(nproc 2>/dev/null || echo 2)}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O1 -DCMAKE_C_FLAGS_RELEASE=-O1 -DPOMZEE_FUZZ=ON \
  -DPOMZEE_BUILD_TESTS=OFF -DPOMZEE_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target pomzee_fuzz_all
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    targets+=("$name")
  done
fi
mkdir -p build-fuzz/findings
export SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for name in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus"
  cp -n tests/fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
  echo "== fuzz_$name for ${seconds}s"
  # The largest seed (a movie's pool files) sets how long an input may be.
  build-fuzz/fuzz_"$name" "$corpus" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -max_len=262144 \
    -print_final_stats=1 -artifact_prefix=build-fuzz/findings/"$name"- 2>build-fuzz/fuzz_"$name".log ||
    { tail -n 60 build-fuzz/fuzz_"$name".log; echo "fuzz_$name FAILED"; exit 1; }
  grep -E "DONE|^stat::number_of_executed_units|^stat::peak_rss_mb" build-fuzz/fuzz_"$name".log | tail -n 3
done
echo "every fuzz target ran without a finding"
