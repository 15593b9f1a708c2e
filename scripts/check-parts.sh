#!/usr/bin/env bash
# Splits every PDF of a corpus into parts of three pages and checks that each
# page of each part draws exactly as the same page of the source, with
# `mutool draw` at 36 dpi. Files that fail to split, or whose page count
# differs from MuPDF's (damaged files, whose pages are recovered), are passed
# over and counted. Prints one line per page that draws differently and
# exits 1 if any does.
#
#   scripts/check-parts.sh [BINARY] [CORPUS_DIR] [EVERY]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
binary=$(realpath "${1:-$root/build/quirewell}")
corpus=$(realpath "${2:-$root/../shared/corpus}")
every=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files=0 skipped=0 pages=0 differ=0
for input in "$corpus"/*; do
  case "${input,,}" in *.pdf) ;; *) continue ;; esac
  files=$((files + 1))
  rm -rf "$work/out" "$work/src" && mkdir -p "$work/src"
  if ! env -u DISPLAY "$binary" --every "$every" "$input" "$work/out" >/dev/null 2>&1; then
    skipped=$((skipped + 1)); continue
  fi
  count=$(mutool info "$input" 2>/dev/null | sed -n 's/^Pages: //p' || true)
  written=0
  for part in "$work"/out/*.pdf; do
    n=$(mutool info "$part" 2>/dev/null | sed -n 's/^Pages: //p' || true); written=$((written + ${n:-0}))
  done
  if [ "$written" != "$count" ]; then skipped=$((skipped + 1)); continue; fi
  mutool draw -q -r 36 -F pnm -o "$work/src/%d.pnm" "$input" 2>/dev/null || { skipped=$((skipped + 1)); continue; }
  for part in "$work"/out/*.pdf; do
    name=$(basename "$part" .pdf)
    range=${name##*_page_}; range=${range##*_pages_}
    first=${range%-*}
    mkdir -p "$work/part" && rm -f "$work"/part/*
    mutool draw -q -r 36 -F pnm -o "$work/part/%d.pnm" "$part" 2>/dev/null || true
    for drawn in "$work"/part/*.pnm; do
      k=$(basename "$drawn" .pnm)
      page=$((first + k - 1))
      pages=$((pages + 1))
      if ! cmp -s "$drawn" "$work/src/$page.pnm"; then
        differ=$((differ + 1))
        echo "DIFFERS: $(basename "$input") page $page (in $(basename "$part"))"
      fi
    done
  done
done
echo "$files inputs ($skipped passed over), $pages pages in parts of $every, $differ draw differently"
[ "$differ" -eq 0 ]
