#!/usr/bin/env bash
# Runs the end-to-end tests against the real program: WebKitWebDriver starts `kestrune --automation`
# and the tests drive its window through a WebDriver client.
#
#     run.sh <path of kestrune> <output directory for screenshots> [<path of kestrune_testbuild>
#            [<path of kestrune_notification_server>]]
#
# The test build, when given, is the same program with the job sources, the file dialogs and the
# follow-up clock answered by the tests; tests that need them start it instead of the release program
# (support.mjs, `testBuild`). The notification server, when given, runs for the whole session and
# records the desktop notifications the programs send (support.mjs, `notifications`).
# KESTRUNE_E2E_WIDTHS=1 makes the accessibility file check and photograph every view at 980 x 760,
# 1366 x 768, 1320 x 860 and 1920 x 1080 too, light and dark.
# The tests run in a session of their own (a throwaway home and XDG directories, a private session bus
# with an unlocked keyring, a virtual display when none is set), so they never touch the user's keychain,
# settings or data.
set -euo pipefail
program=$(realpath "$1")
out_dir=$(realpath -m "$2")
test_program=${3:+$(realpath "$3")}
notification_server=${4:+$(realpath "$4")}
here=$(cd "$(dirname "$0")" && pwd)

if [ ! -d "$here/node_modules/selenium-webdriver" ]; then
  echo "e2e: $here/node_modules is missing; run scripts/setup.sh (make test does)" >&2
  exit 1
fi
if [ ! -x /usr/bin/WebKitWebDriver ]; then
  echo "e2e: /usr/bin/WebKitWebDriver is missing (Debian package webkit2gtk-driver)" >&2
  exit 1
fi

if [ -z "${KESTRUNE_E2E_SESSION:-}" ]; then
  export KESTRUNE_E2E_SESSION=1
  if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- "$0" "$program" "$out_dir" ${test_program:+"$test_program"} ${notification_server:+"$notification_server"}
  fi
  exec dbus-run-session -- "$0" "$program" "$out_dir" ${test_program:+"$test_program"} ${notification_server:+"$notification_server"}
fi

# The keyring daemon ends with the private bus when dbus-run-session returns.
test_home=$(mktemp -d)
server_pid=
trap '[ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null; rm -rf "$test_home"' EXIT
export HOME="$test_home" XDG_DATA_HOME="$test_home/data" XDG_CONFIG_HOME="$test_home/config" \
  XDG_CACHE_HOME="$test_home/cache" XDG_RUNTIME_DIR="$test_home/runtime"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" "$out_dir"
chmod 700 "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1
# The keyring's password only guards this throwaway home; with an empty one no default collection is made.
eval "$(printf 'kestrune-e2e' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"

notifications=
if [ -n "$notification_server" ]; then
  notifications="$test_home/notifications.jsonl"
  "$notification_server" "$notifications" &
  server_pid=$!
  # The server creates its file once it owns the name on the bus.
  for _ in $(seq 100); do [ -e "$notifications" ] && break; sleep 0.05; done
  [ -e "$notifications" ] || { echo "e2e: the notification server did not start" >&2; exit 1; }
fi

export KESTRUNE_NOTIFICATIONS="$notifications"
export KESTRUNE_PROGRAM="$program" KESTRUNE_E2E_OUT="$out_dir" KESTRUNE_TEST_PROGRAM="${test_program:-}"
cd "$here"
# KESTRUNE_E2E_FILES, when set, names the test files to run (paths under e2e/), else all of them run:
# each view's file first, then the whole road on its own, since it keeps a source key in the session's
# keychain that the companies file saves and removes.
files=${KESTRUNE_E2E_FILES:-$(ls tests/*.test.mjs | grep -v '^tests/road\.test\.mjs$')}
road=tests/road.test.mjs
# Each test file drives a window of its own; two at a time keep a busy machine within the waits.
# The tests run on the pinned Node.js (tools/node), as the page's own build and tests do.
node=("$here/../../../tools/node/run" node)
# shellcheck disable=SC2086
"${node[@]}" --test --test-concurrency=2 --test-reporter=spec $files
if [ -z "${KESTRUNE_E2E_FILES:-}" ]; then
  "${node[@]}" --test --test-reporter=spec "$road"
fi
