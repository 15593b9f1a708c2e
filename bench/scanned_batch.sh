#!/usr/bin/env bash
# Times --at-blank against the plain split on a scanned batch: the corpus's
# scanned Vicksburg file (6 pages: JPEG 2000 paper and ink colour, the ink's
# shape in a JBIG2 mask, an OCR layer) repeated to PAGES pages, each copy
# with objects of its own as a real batch has. Prints wall time, CPU time and
# peak memory of each run, and the ratio of --at-blank to the plain split.
#   bench/scanned_batch.sh [PAGES] [BIN]
# PAGES defaults to 1500 (a multiple of 6), BIN to build/quirewell; the
# document and the outputs go to $BENCH_WORK_DIR (default /dev/shm or /tmp).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pages=${1:-1500}
bin=${2:-"$root/build/quirewell"}
corpus=${BENCH_CORPUS:-"$root/../shared/corpus"}
scan="$corpus/pypdf-Seige_of_Vicksburg_Sample_OCR.pdf"
base=/tmp
[ -d /dev/shm ] && base=/dev/shm
work=$(mktemp -d "${BENCH_WORK_DIR:-$base}/scanned-batch-XXXXXX")
trap 'rm -rf "$work"' EXIT
[ -f "$scan" ] || { echo "no $scan" >&2; exit 2; }

# qpdf copies a file named twice only once: each copy gets a name of its own.
copies=()
for ((i = 0; i < pages / 6; i++)); do
  cp "$scan" "$work/copy$i.pdf"
  copies+=("$work/copy$i.pdf")
done
qpdf --empty --pages "${copies[@]}" -- "$work/batch.pdf"
rm -f "${copies[@]}"

run() {
  local label=$1
  shift
  rm -rf "$work/out"
  /usr/bin/time -f "%e %U %M" -o "$work/time" "$bin" "$@" "$work/batch.pdf" "$work/out" >/dev/null
  read -r wall cpu peak <"$work/time"
  printf '%-22s %8.2f s wall %8.2f s CPU %8d KB peak\n' "$label" "$wall" "$cpu" "$peak"
  eval "${label//[^a-z]/_}_wall=$wall; ${label//[^a-z]/_}_peak=$peak"
}

echo "$pages pages of $(basename "$scan"), $(du -h "$work/batch.pdf" | cut -f1)"
run plain
run at-blank --at-blank
run at-blank-dry --at-blank --dry-run
awk -v a="$at_blank_wall" -v p="$plain_wall" -v am="$at_blank_peak" -v pm="$plain_peak" \
  'BEGIN { printf "--at-blank / plain: %.1fx the time, %.2fx the memory\n", a / (p > 0 ? p : 0.01), am / pm }'
