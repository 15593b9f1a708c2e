#!/usr/bin/env bash
# Splits every PDF of a corpus with two quirewell executables and compares the
# outcome file by file: the exit status, and the SHA-256 of every page file.
# Prints one line per input that differs and exits 1 if any does.
#
#   scripts/compare-page-files.sh [--args "SPLIT OPTIONS"] OLD_BINARY NEW_BINARY [CORPUS_DIR]
#
# CORPUS_DIR defaults to ../shared/corpus beside the repository. --args
# passes options to both splits, to compare part files: --args "--every 3".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
split_args=()
if [ "${1:-}" = --args ]; then read -r -a split_args <<<"$2"; shift 2; fi
[ $# -ge 2 ] || { echo "usage: $0 [--args \"SPLIT OPTIONS\"] OLD_BINARY NEW_BINARY [CORPUS_DIR]" >&2; exit 2; }
old=$(realpath "$1")
new=$(realpath "$2")
corpus=$(realpath "${3:-$root/../shared/corpus}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints "status <n>" and "<sha256>  <file name>" for each page file.
outcome() {
  local binary=$1 input=$2 dir=$3 status=0
  env -u DISPLAY -u WAYLAND_DISPLAY "$binary" "${split_args[@]}" "$input" "$dir" >/dev/null 2>&1 || status=$?
  echo "status $status"
  if [ -d "$dir" ]; then (cd "$dir" && find . -type f -print0 | sort -z | xargs -0r sha256sum); fi
  rm -rf "$dir"
}

files=0 differ=0 pages=0
for input in "$corpus"/*; do
  case "${input,,}" in *.pdf) ;; *) continue ;; esac
  files=$((files + 1))
  outcome "$old" "$input" "$work/out" >"$work/old.txt"
  outcome "$new" "$input" "$work/out" >"$work/new.txt"
  pages=$((pages + $(grep -vc '^status' "$work/old.txt" || true)))
  if ! cmp -s "$work/old.txt" "$work/new.txt"; then
    differ=$((differ + 1))
    echo "DIFFERS: $(basename "$input")"
    diff "$work/old.txt" "$work/new.txt" | head -5 || true
  fi
done
echo "$files inputs, $pages files from the first binary, $differ inputs differ"
[ "$differ" -eq 0 ]
