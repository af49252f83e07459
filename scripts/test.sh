#!/usr/bin/env bash
# Runs every test inside a virtual X display and a private session bus with an unlocked keyring,
# so the window, the keychain and the end-to-end tests behave as on a desktop.
set -euo pipefail
build_dir=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${KESTRUNE_TEST_SESSION:-}" ]; then
  export KESTRUNE_TEST_SESSION=1
  exec xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- "$here/test.sh" "$build_dir"
fi

# A throwaway home keeps the keyring, the store and the window state of the tests apart from the user's.
test_home=$(mktemp -d)
trap 'rm -rf "$test_home"' EXIT
export HOME="$test_home" XDG_DATA_HOME="$test_home/data" XDG_CONFIG_HOME="$test_home/config" \
  XDG_CACHE_HOME="$test_home/cache" XDG_RUNTIME_DIR="$test_home/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The windows of the tests need no accessibility bus; starting one per process only slows them down.
export NO_AT_BRIDGE=1
# The keyring's password only guards this throwaway home; with an empty one the daemon creates no
# default collection and every store fails.
if command -v gnome-keyring-daemon >/dev/null 2>&1; then
  eval "$(printf 'kestrune-tests' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)" || true
fi

# KESTRUNE_TEST_RESULTS, when set, names a file for the results in JUnit form (scripts/sanitize.sh reads
# the reasons of the skipped tests from it).
ctest --test-dir "$build_dir" --output-on-failure --timeout 300 -j "$(nproc)" \
  ${KESTRUNE_TEST_RESULTS:+--output-junit "$KESTRUNE_TEST_RESULTS"}
