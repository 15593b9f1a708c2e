#!/usr/bin/env bash
# Installs what is missing, builds Quirewell and runs it with the given
# arguments: a PDF to split on the console, or nothing to open the window.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target quirewell
exec "$root/build/quirewell" "$@"
