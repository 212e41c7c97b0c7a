#!/usr/bin/env bash
# Installs the packages a job needs (Debian 12, as root). Quick when
# everything is already there.
#
#   bash scripts/setup.sh            what the main job (scripts/demo.sh) needs:
#                                    the compiler, CMake and the libraries the
#                                    engine, its kernel libraries and the
#                                    render command build on, and the
#                                    virtual X server (xvfb-run) the editor's
#                                    screenshot is taken on
#   bash scripts/setup.sh --tests    that and what the test suite needs
#                                    (scripts/test.sh): test and benchmark
#                                    frameworks, clang for fuzzing, the
#                                    outside references the tests compare
#                                    with, the hosts they drive
#
# JUCE's module sources come from juce-modules-source-data: the host tests
# compile only the modules they need, which want the X11 and JPEG headers of
# the main packages and the FreeType, PNG, GIF and zlib headers. The wrapper plug-in (wrapper/) is built with JUCE's CMake
# package and its juceaide tool, which juce-modules-source brings, with
# about 190 development packages (GTK, WebKit, ...) it depends on although
# nothing here builds against them.
set -euo pipefail

main_packages=(
  build-essential cmake ninja-build pkg-config ccache
  libfftw3-dev libsnappy-dev libebur128-dev libsoxr-dev
  fst-dev
  libcairo2-dev libjpeg-dev libpng-dev libx11-dev
  xvfb xauth
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libzita-convolver-dev libzita-resampler-dev
  swh-plugins ladspa-sdk
  clang libclang-rt-14-dev
  python3 python3-scipy sox
  locales
  dpf-plugins-vst lsp-plugins-vst
  juce-modules-source juce-modules-source-data libfreetype-dev libpng-dev libgif-dev zlib1g-dev
  ardour
  libxtst-dev
)

packages=("${main_packages[@]}")
tests=0
case "${1:-}" in
  "") ;;
  --tests) tests=1; packages+=("${test_packages[@]}") ;;
  *) echo "usage: bash scripts/setup.sh [--tests]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The number-text tests run under a locale with a decimal comma.
if ((tests)); then
  locales=$(locale -a 2>/dev/null || true)
  if ! grep -qi '^de_DE\.utf-\?8$' <<<"$locales"; then
    sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen >/dev/null
  fi
fi
