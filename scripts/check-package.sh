#!/usr/bin/env bash
# Builds the .deb from a configured build folder and checks it as a Debian
# user would meet it: unpacks it into a temporary root, runs the unpacked
# program (--help, --version, a split of one corpus file), then runs lintian,
# desktop-file-validate, appstreamcli and man's own warnings on what it holds.
# Prints the sizes and exits non-zero at the first check that fails.
#
#   scripts/check-package.sh [BUILD_DIR]      (default: build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build}")
corpus="$root/../shared/corpus"
sample=sf-pdflatex-4-pages.pdf  # four pages, embedded fonts
sample_pages=4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

echo "== package"
cmake --build "$build" --target quirewell
(cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/deb/quirewell_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes, Installed-Size $(dpkg-deb -f "$deb" Installed-Size) KiB"

echo "== the unpacked program"
dpkg-deb -x "$deb" "$work/root"
program="$work/root/usr/bin/quirewell"
echo "usr/bin/quirewell: $(stat -c %s "$program") bytes"
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@" </dev/null; }
run --help | grep -q -- '--password-file FILE' || fail "--help"
[ "$(run --version)" = "quirewell ${version%-*}" ] || fail "--version printed '$(run --version)'"
if [ -f "$corpus/$sample" ]; then
  cp "$corpus/$sample" "$work/$sample"
  run "$work/$sample" "$work/pages" | grep -q "^ Total Pages: $sample_pages\$" || fail "split of $sample"
  count=$(find "$work/pages" -name '*.pdf' | wc -l)
  [ "$count" -eq "$sample_pages" ] || fail "$sample gave $count page files, not $sample_pages"
  echo "split $sample into $count page files"
else
  echo "SKIPPED the split: no corpus at $corpus"
fi

echo "== lintian"
# Shows every tag down to the pedantic ones; fails on errors and warnings.
# lintian warns that it runs as root (CI does); that line is not a finding.
status=0
out=$(lintian --fail-on error,warning --display-info --pedantic "$deb" 2>&1) || status=$?
grep -v '^running with root privileges' <<<"$out" || true
[ "$status" -eq 0 ] || fail "lintian reports errors or warnings"

echo "== desktop entry, AppStream metadata, manual page"
# desktop-file-validate exits 0 on warnings; any output is a finding.
out=$(desktop-file-validate "$work/root/usr/share/applications/quirewell.desktop" 2>&1)
[ -z "$out" ] || fail "desktop-file-validate: $out"
# --no-net: the home page and screenshot URLs are checked by whoever publishes
# them, not by a build that may have no network.
out=$(appstreamcli validate --pedantic --no-net \
      "$work/root/usr/share/metainfo/org.quirewell.quirewell.metainfo.xml" 2>&1) ||
  fail "appstreamcli: $out"
! grep -qE '^[EWIP]: ' <<<"$out" || fail "appstreamcli: $out"
out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/quirewell.1.gz" 2>&1 >/dev/null)
[ -z "$out" ] || fail "man: $out"
echo "all package checks passed"
