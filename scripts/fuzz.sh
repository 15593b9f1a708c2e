#!/usr/bin/env bash
# Builds the fuzz targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer,
# libFuzzer) in build-fuzz/ and runs each for SECONDS (default 60) from its
# seeds in fuzz/seeds, keeping what it learns in build-fuzz/corpus. Any crash,
# sanitizer report, leak, input slower than 1 s (10 s for whole documents) or
# above 512 MB resident fails the run;
# the input that did it is left in build-fuzz/artifacts.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# QUIREWELL_FUZZ_BUILD names another build folder (one's own, beside others').
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] ||
  targets=(fuzz_cff fuzz_content_text fuzz_sfnt fuzz_type1 fuzz_pdf_font fuzz_document fuzz_page_classifier)
build=${QUIREWELL_FUZZ_BUILD:-"$root/build-fuzz"}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUIREWELL_FUZZ=ON -DQUIREWELL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  echo "== $target for ${seconds}s"
  log="$build/$target.log"
  # Whole documents: every hostile file must end within 10 s; the small
  # files of the shared corpus, when it is there, seed it beside its own.
  extra=()
  timeout=1
  malloc_limit=512
  if [ "$target" = fuzz_document ] || [ "$target" = fuzz_page_classifier ]; then
    timeout=10
    # The budget of a whole document is its resident memory (512 MB above).
    # MuPDF sizes an image's buffer by the size the image declares and
    # writes only what decodes: a 5 KB file reserves 2 GB and the program
    # stays at 20 MB, which libFuzzer's check of single allocations would
    # count as a fault.
    malloc_limit=4096
    extra=(-dict="$root/fuzz/pdf.dict")
    if [ -d "$root/../shared/corpus" ]; then
      mkdir -p "$build/corpus-seeds"
      find "$root/../shared/corpus" -maxdepth 1 -iname '*.pdf' -size -48k -print0 |
        while IFS= read -r -d '' file; do
          { printf '\000'; cat "$file"; } >"$build/corpus-seeds/$(basename "$file")"
        done
      extra+=("$build/corpus-seeds")
    fi
  fi
  # AddressSanitizer keeps 256 MB of freed memory from reuse by default,
  # which the memory limit would count against a whole document that
  # legitimately takes a couple of hundred.
  # tests/lsan.supp: the one leak that is not the program's (fontconfig's).
  if ! UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ASAN_OPTIONS=quarantine_size_mb=32 \
    LSAN_OPTIONS=suppressions="$root/tests/lsan.supp":print_suppressions=0 \
    "$build/fuzz/$target" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=512 -malloc_limit_mb="$malloc_limit" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" "${extra[@]:0:1}" "$build/corpus/$target" "$root/fuzz/seeds/$target" \
    "${extra[@]:1}" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "$target found a fault; the input is in $build/artifacts" >&2
    exit 1
  fi
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" || true
done
