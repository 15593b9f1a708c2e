#!/usr/bin/env bash
# Lists the functions under the given folders (default src/) by length in
# lines, longest first, as universal-ctags sees them (lambdas are counted
# inside the function that holds them).
#   scripts/function-lengths.sh [-n COUNT] [DIR...]
set -euo pipefail
count=15
if [ "${1:-}" = -n ]; then count=$2; shift 2; fi
[ $# -gt 0 ] || set -- src
find "$@" \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 ctags --languages=C++ --c++-kinds=f --fields=+ne -o - |
  awk -F'\t' '$1 !~ /^__anon/ {
      line = ""; end = ""; scope = "";
      for (i = 4; i <= NF; i++) {
        if ($i ~ /^line:/) line = substr($i, 6);
        else if ($i ~ /^end:/) end = substr($i, 5);
        else if ($i ~ /^(function|class|struct|namespace):/) { scope = $i; sub(/^[a-z]*:/, "", scope) }
      }
      if (line != "" && end != "") {
        name = $1; if (scope != "") { n = split(scope, parts, "::"); name = parts[n] "::" $1 }
        printf "%5d  %s:%s  %s\n", end - line + 1, $2, line, name
      }
    }' | sort -rn | head -n "$count"
