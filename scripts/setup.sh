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
#                                    with, the hosts they drive, and git
#                                    (the check that the suite leaves no new
#                                    file in the work tree)
#
# JUCE's module sources come from juce-modules-source-data: the host tests
# compile only the modules they need, which want the X11 and JPEG headers of
# the main packages and the FreeType, PNG, GIF and zlib headers. The wrapper
# plug-in (wrapper/) is built with JUCE's CMake package, which only
# juce-modules-source carries, with about 150 development packages it
# depends on (GTK, WebKit, curl, FLAC, Vorbis, OpenGL; 100 MB) although
# nothing here builds against them: of its dependencies the plug-in's
# modules want only the ALSA headers (libasound2-dev). So the set-up unpacks
# that package's CMake files and tools, of the module sources' version,
# into /usr/local/lib (where CMake's package search finds them) instead of
# installing it; where juce-modules-source is installed it is used as it is.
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
  juce-modules-source-data libasound2-dev libfreetype-dev libpng-dev libgif-dev zlib1g-dev
  ardour
  libxtst-dev
  git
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

# JUCE's CMake package without its package's dependencies (see above).
juce_prefix=/usr/local/lib
juce_status=$(dpkg-query -W -f='${Status}' juce-modules-source 2>/dev/null || true)
if ((tests)) && [ "$juce_status" != "install ok installed" ]; then
  juce_version=$(dpkg-query -W -f='${Version}' juce-modules-source-data)
  juce_cmake=$juce_prefix/cmake/JUCE-${juce_version%%+*}
  if [ ! -f "$juce_cmake/JUCEConfig.cmake" ]; then
    unpack=$(mktemp -d)
    # (The package lists are refreshed first where the download finds none.)
    if ! (cd "$unpack" && { apt-get download -qq "juce-modules-source=$juce_version" 2>/dev/null ||
                            { apt-get update -qq && apt-get download -qq "juce-modules-source=$juce_version" 2>/dev/null; }; }); then
      echo "setup: cannot download juce-modules-source $juce_version (JUCE's CMake package)" >&2
      exit 1
    fi
    dpkg-deb -x "$unpack"/juce-modules-source_*.deb "$unpack/root"
    from=$(dirname "$(find "$unpack/root/usr/lib" -name JUCEConfig.cmake -path '*/cmake/JUCE-*' -print -quit)")
    from_lib=$(dirname "$(dirname "$from")")   # usr/lib/<multiarch> of the package
    mkdir -p "$juce_prefix/cmake" "$juce_prefix/juce"
    rm -rf "$juce_cmake"
    cp -r "$from" "$juce_cmake"
    cp "$from_lib"/juce/* "$juce_prefix/juce/"
    # The package's CMake files name the places it installs to; here they
    # name the copies.
    sed -i "s#${from_lib#"$unpack/root"}/#$juce_prefix/#g" "$juce_cmake"/*.cmake
    rm -rf "$unpack"
  fi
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
