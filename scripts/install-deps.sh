#!/usr/bin/env bash
# Installs the Debian packages the build needs, and with --tests those the
# tests need too. Quick when they are already there; safe to run again.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache pkg-config lld
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libcli11-dev libfmt-dev libssl-dev libxcb1-dev libpng-dev libxxhash-dev
  libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libx11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  wrk xvfb
)
# The board app's browser tests drive Debian's chromium; the window host's
# run under a small window manager, read windows with the X utilities, press
# keys through XTest, and talk to a stand-in notification service on a
# private D-Bus. The release script's test makes keys and signs with the
# openssl command. The style checks use clang-format and clang-tidy of the
# same clang, and shellcheck looks over the shell scripts.
# The Windows programs are cross-built with mingw-w64 and tested under Wine.
if [ "${1:-}" = "--tests" ]; then
  packages+=(chromium openbox x11-utils libxtst-dev dbus openssl clang-format-14 clang-tidy-14 shellcheck
    g++-mingw-w64-x86-64-posix wine wine64)
fi
# The MCP clients of the tests run on Node.js; a machine that has its own
# keeps it.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
