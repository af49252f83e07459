#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Kestrune.
# Only missing packages are installed; works as root or through sudo.
set -euo pipefail

debian_packages=(
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev libasan8 libubsan1 libtsan2
  libwebkit2gtk-4.1-dev libgtk-3-dev libnotify-dev libsecret-1-dev
  libcurl4-openssl-dev libsqlite3-dev libsqlitecpp-dev nlohmann-json3-dev
  libpoppler-cpp-dev libpoppler-glib-dev libcairo2-dev libpcre2-dev libicu-dev libhowardhinnant-date-dev
  libfmt-dev libssl-dev libspdlog-dev libexpected-dev libbrotli-dev
  fonts-inter googletest libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  openssl xvfb xauth webkit2gtk-driver gnome-keyring dbus dbus-x11 libsecret-tools sqlite3 poppler-utils
  dpkg-dev desktop-file-utils appstream x11-utils lintian librsvg2-bin lld valgrind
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

# npm packages, installed from their lock files when node_modules is missing or older than the lock.
here=$(cd "$(dirname "$0")" && pwd)
for npm_dir in "$here/../apps/desktop/ui" "$here/../apps/desktop/e2e" "$here/../libs/docs/typst"; do
  [ -f "$npm_dir/package-lock.json" ] || continue
  if [ ! -f "$npm_dir/node_modules/.package-lock.json" ] \
    || [ "$npm_dir/package-lock.json" -nt "$npm_dir/node_modules/.package-lock.json" ]; then
    echo "setup: installing the npm packages of $(realpath --relative-to="$here/.." "$npm_dir")"
    (cd "$npm_dir" && npm ci --no-audit --no-fund --loglevel=error)
  fi
done
