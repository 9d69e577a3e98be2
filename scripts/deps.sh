#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ clang libclang-rt-14-dev cmake ninja-build pkg-config git
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # logging
  libspdlog-dev libfmt-dev
  # XML, SVG, 2D, fonts
  libexpat1-dev librsvg2-dev librsvg2-bin libcairo2-dev libpango1.0-dev libfontconfig-dev fonts-dejavu-core
  # GPU (OpenGL through libepoxy, headless on Mesa's llvmpipe through EGL)
  libepoxy-dev libegl-dev libgl-dev libgl1 libglx0 libegl1 libegl-mesa0 libgl1-mesa-dri
  # window and event loop, X11 for child windows and tests
  libsdl2-dev libx11-dev libxtst-dev xvfb x11-apps x11-utils xauth
  # the settings dialog (GTK 3), and xdotool to drive it (and Wine's windows) in tests
  libgtk-3-dev xdotool
  # a fixed time of day for the executable's end-to-end tests
  faketime
  # locale sources, compiled by the locale tests
  locales
  # the Windows build's tests (scripts/windows; its compilers are the stack's): Wine
  # with its fonts, its GL through Mesa's GLX; the icon tools
  wine wine64 fonts-wine libglx-mesa0 icoutils
  # the Windows library stack (scripts/windows-stack): its Debian 13 build environment
  debootstrap
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "deps: installing ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "deps: done"
