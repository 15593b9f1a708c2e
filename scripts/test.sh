#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite as
# shipped, builds and checks the Debian package (scripts/check-package.sh),
# runs the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, the engine's and the window's tests under
# ThreadSanitizer, and each fuzz target for a minute (scripts/fuzz.sh).
# The window's tests run on Qt's offscreen platform; no display is needed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/scripts/install-deps.sh"

echo "== build and test"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$jobs"
ctest --test-dir "$root/build" -j "$jobs" --output-on-failure

echo "== build and check the Debian package"
"$root/scripts/check-package.sh" "$root/build"

echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUIREWELL_SANITIZE=ON >/dev/null
cmake --build "$root/build-asan" -j "$jobs"
# tests/lsan.supp names the one leak that is not the program's (fontconfig's), passed over
# without a word: the console's tests compare what the program prints.
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 LSAN_OPTIONS=suppressions="$root/tests/lsan.supp":print_suppressions=0 \
  ctest --test-dir "$root/build-asan" -j "$jobs" --output-on-failure

echo "== build and test the engine and the window's threads under ThreadSanitizer"
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUIREWELL_TSAN=ON >/dev/null
cmake --build "$root/build-tsan" --target core_tests quirewell_gui_tests -j "$jobs"
# The deep-nesting tests (a copy nested to its 20,000-level limit) recurse
# further than ThreadSanitizer can record a stack (65,536 frames), on one
# thread; the other two builds run them.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir "$root/build-tsan" -L core -E 'ReferenceLoopsAndDeepNesting|BudgetEdge.CopyDepth' -j "$jobs" \
  --output-on-failure
# Qt is not built with ThreadSanitizer: tests/gui/tsan.supp says which of its
# hand-overs between threads the window's tests pass over, and why.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions="$root/tests/gui/tsan.supp" \
  ctest --test-dir "$root/build-tsan" -L gui -j "$jobs" --output-on-failure

echo "== fuzz each font parser, and a one-page PDF carrying each kind of font"
"$root/scripts/fuzz.sh" 60
