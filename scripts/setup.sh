#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Kestrune.
# Only missing packages are installed; works as root or through sudo.
set -euo pipefail

debian_packages=(
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libnotify-dev libsecret-1-dev
  libcurl4-openssl-dev libsqlite3-dev libsqlitecpp-dev nlohmann-json3-dev
  libpoppler-cpp-dev libpcre2-dev libicu-dev libhowardhinnant-date-dev
  libfmt-dev libssl-dev libspdlog-dev libexpected-dev libbrotli-dev
  fonts-inter googletest libgtest-dev libgmock-dev libbenchmark-dev
  openssl xvfb xauth webkit2gtk-driver gnome-keyring dbus dbus-x11 libsecret-tools
)

missing=()
for package in "${debian_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if ! command -v node >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    sudo=()
  else
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
