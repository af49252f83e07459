#!/usr/bin/env bash
# Installs what a fresh Debian 12 or 13 machine lacks to build, run and test Kestrune: Debian's packages,
# then the npm packages of the page, its end-to-end tests and the typesetter, from their lock files.
# Only what is missing is installed; works as root or through sudo.
#
# The page's tools and the end-to-end tests run on the Node.js and npm pinned in tools/node, whatever Node
# the release carries (Debian 12 has 18, which the page's build tool no longer runs on): the release's own
# npm only fetches those two packages, once.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(realpath "$here/..")

debian_packages=(
  build-essential cmake ninja-build ccache pkg-config clang libasan8 libubsan1 libtsan2
  libwebkit2gtk-4.1-dev libgtk-3-dev libnotify-dev libsecret-1-dev
  libcurl4-openssl-dev libsqlite3-dev libsqlitecpp-dev nlohmann-json3-dev
  libpoppler-cpp-dev libpoppler-glib-dev libcairo2-dev libpcre2-dev libicu-dev
  libfmt-dev libssl-dev libspdlog-dev libexpected-dev libbrotli-dev
  fonts-inter googletest libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  openssl xvfb xauth webkit2gtk-driver gnome-keyring dbus dbus-x11 libsecret-tools sqlite3 poppler-utils
  dpkg-dev desktop-file-utils appstream x11-utils lintian librsvg2-bin lld valgrind ca-certificates
)

# sudo keeps none of the caller's environment, so apt is told not to ask on its own command line.
if [ "$(id -u)" -eq 0 ]; then
  sudo=(env DEBIAN_FRONTEND=noninteractive)
else
  sudo=(sudo DEBIAN_FRONTEND=noninteractive)
fi
lists_updated=
update_lists() {
  [ -n "$lists_updated" ] && return
  "${sudo[@]}" apt-get update -qq
  lists_updated=1
}

# The sanitizer builds' runtime is named after the release's own clang (clang-14 on Debian 12, clang-19
# on Debian 13), which the clang package depends on (read in apt's own words, whatever the locale).
clang_runtime() {
  local depends
  depends=$(LC_ALL=C apt-cache depends clang 2>/dev/null) || return 0
  sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/libclang-rt-\1-dev/p' <<<"$depends" | sed -n 1p
}
runtime=$(clang_runtime)
if [ -z "$runtime" ]; then
  update_lists
  runtime=$(clang_runtime)
fi
[ -n "$runtime" ] || { echo "setup: this release has no clang package" >&2; exit 1; }
debian_packages+=("$runtime")

missing=()
for package in "${debian_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
# npm fetches the pinned Node.js; any npm on the machine will do for that, else the release's own.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  update_lists
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages, installed from their lock files when node_modules is missing or older than the lock.
# A machine-wide npm configuration (a proxy, a registry mirror, a certificate) applies to the pinned npm
# as it does to the release's.
if [ -f /etc/npmrc ]; then
  export npm_config_globalconfig=/etc/npmrc
fi
npm_ci() {
  local npm_dir=$1
  shift
  [ -f "$npm_dir/package-lock.json" ] || return 0
  if [ ! -f "$npm_dir/node_modules/.package-lock.json" ] \
    || [ "$npm_dir/package-lock.json" -nt "$npm_dir/node_modules/.package-lock.json" ]; then
    echo "setup: installing the npm packages of $(realpath --relative-to="$root" "$npm_dir")"
    (cd "$npm_dir" && "$@" npm ci --no-audit --no-fund --loglevel=error)
  fi
}
npm_ci "$root/tools/node"
for npm_dir in "$root/apps/desktop/ui" "$root/apps/desktop/e2e" "$root/libs/docs/typst"; do
  npm_ci "$npm_dir" "$root/tools/node/run"
done
