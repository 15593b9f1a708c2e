#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running Quirewell
# need, when any is missing. Runs apt-get through sudo unless already root.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config
  # MuPDF is static and declares none of its own dependencies
  libmupdf-dev libfreetype-dev libharfbuzz-dev libjbig2dec0-dev libopenjp2-7-dev
  libjpeg-dev zlib1g-dev libgumbo-dev libmujs-dev
  # compressing subset fonts
  libdeflate-dev
  # the patterns of a split at a text (linear-time regular expressions)
  libre2-dev
  # window, command line, tests
  qtbase5-dev libcli11-dev libgtest-dev nlohmann-json3-dev qpdf
  # real TrueType, CFF and Type 1 fonts for the page font tests; the system's
  # fonts that thumbnails draw text in where a file does not embed its fonts
  # (found through fontconfig): URW's standard 14, Liberation for Arial,
  # Times New Roman and Courier New, DejaVu for the rest
  fonts-dejavu-core fonts-urw-base35 fonts-liberation2 libfontconfig-dev
  # poppler's pdftoppm, a second reader that the thumbnail corpus test
  # compares pages with
  poppler-utils
  # the emoji in the window's heading and buttons
  fonts-noto-color-emoji
  # the fuzz targets: clang with libFuzzer and the sanitizers' runtime
  clang libclang-rt-14-dev
  # building and checking the .deb (scripts/check-package.sh)
  dpkg-dev lintian desktop-file-utils appstream man-db
  # PyMuPDF, a peer in the split benchmark (bench/)
  python3-fitz
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
