#!/usr/bin/env bash
# Checks that the engine's folders depend on each other one way only, by the
# folders their #include lines name:
#   plan       knows nothing of MuPDF, files or any other folder
#   base       the MuPDF boundary and budgets, used by all that read PDF
#   source     reads files; knows nothing of copying, fonts or drawing
#   pdf_fonts  reads what pages draw, calls src/fonts; not the copier
#   copy       writes page and part files through the source
#   render     draws pages through the source
#   content    what pages show (blank or not), through the source, with the drawing's watchdog
#   run        runs splits out of all of the above
# and that the window and the console include only the engine's public
# headers (quirewell/). Prints each include that breaks a rule; exits 1 if any.
#   scripts/check-layers.sh [REPO_ROOT]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
declare -A allowed=(
  [src/core/plan]="quirewell plan"
  [src/core/base]="quirewell base"
  [src/core/source]="quirewell base source"
  [src/core/pdf_fonts]="quirewell base source pdf_fonts fonts"
  [src/core/copy]="quirewell base source pdf_fonts copy"
  [src/core/render]="quirewell base source render"
  [src/core/content]="quirewell base source render content"
  [src/core/run]="quirewell plan base source pdf_fonts copy render content run"
  [src/core/include/quirewell]="quirewell"
  [src/cli]="quirewell"
  [src/gui]="quirewell window strip runs dialogs"
)
status=0
for dir in "${!allowed[@]}"; do
  [ -d "$root/$dir" ] || { echo "missing folder: $dir"; status=1; continue; }
  while IFS= read -r line; do
    file=${line%%:*}
    folder=$(sed -E 's/.*#include "([A-Za-z0-9_]+)\/.*/\1/' <<<"$line")
    if [[ " ${allowed[$dir]} " != *" $folder "* ]]; then
      echo "${file#"$root"/}: includes $folder/ (allowed: ${allowed[$dir]})"
      status=1
    fi
  done < <(grep -rHE '^#include "[A-Za-z0-9_]+/' "$root/$dir" --include='*.h' --include='*.cpp' || true)
  # Headers of the engine named without a folder would slip past the rule.
  while IFS= read -r line; do
    echo "${line%%:*}: includes a header without its folder" | sed "s|$root/||"
    status=1
  done < <(grep -rHE '^#include "[A-Za-z0-9_]+\.h"' "$root/$dir" --include='*.h' --include='*.cpp' |
             grep -vE '^'"$root/src/(gui|cli)"'/' || true)
  # MuPDF stays out of plans and out of everything outside the engine's folders.
  case $dir in src/core/plan|src/core/include/quirewell|src/cli|src/gui)
    if grep -rlE '#include <mupdf/' "$root/$dir" --include='*.h' --include='*.cpp' >/dev/null; then
      grep -rlE '#include <mupdf/' "$root/$dir" --include='*.h' --include='*.cpp' | sed "s|$root/|MuPDF in |"
      status=1
    fi;;
  esac
done
[ "$status" -eq 0 ] && echo "layers: every include goes the allowed way"
exit "$status"
