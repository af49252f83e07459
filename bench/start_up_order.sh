#!/usr/bin/env bash
# Lists the program's own functions that a start-up runs, for the linker to lay them side by side
# (apps/desktop/start-up-order.txt, which the program's link reads when lld is there). The kernel maps a
# program's code around every page a process touches, 64 KB at a time, so start-up code spread through
# the whole program keeps most of its code resident in every window; laid side by side it keeps a few of
# those blocks. The list is the functions of the program that ran while it started, drew its interface
# and idled for two seconds, under callgrind, in a virtual display and a home of its own whose store its
# first start (not recorded) created. A function renamed or added since the list was made is simply laid
# out where the linker puts it otherwise, so an old list only helps less. Given several builds (the
# package's release build first, then the build `make run` uses, which inlines differently), it lists
# each function once, in the order the builds first ran it; make a new list when the start-up path
# changes:
#
#   bench/start_up_order.sh build-package/apps/desktop/kestrune build/apps/desktop/kestrune \
#     > apps/desktop/start-up-order.txt
#
# Needs valgrind, xvfb-run and dbus-run-session.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: start_up_order.sh <program>..." >&2; exit 2; }

# The list is written to a file and printed once the session has ended: the services the session
# starts write to its standard output.
if [ -z "${KESTRUNE_ORDER_OUTPUT:-}" ]; then
  list=$(mktemp)
  trap 'rm -f "$list"' EXIT
  programs=()
  for program in "$@"; do
    programs+=("$(realpath "$program")")
  done
  KESTRUNE_ORDER_OUTPUT=$list xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "${programs[@]}" \
    >/dev/null
  cat "$list"
  exit
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
start() {
  HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
    XDG_RUNTIME_DIR=$home/runtime NO_AT_BRIDGE=1 KESTRUNE_REPORT_FIRST_PAINT=1 "$@" >/dev/null 2>"$home/stderr" &
  pid=$!
}
stop() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# Prints the functions of `program` that one start-up ran.
functions_run() {
  local program=$1 home drawn
  home=$(mktemp -d "$work/home.XXXXXX")
  mkdir -m 700 "$home/runtime"
  # The first start creates and migrates the store; the recorded one is a start of every day.
  start "$program"
  for _ in $(seq 100); do
    grep -q "interface drawn" "$home/stderr" && break
    sleep 0.1
  done
  sleep 1
  stop

  start valgrind --tool=callgrind --demangle=no --trace-children=no --callgrind-out-file="$home/profile" "$program"
  drawn=
  for _ in $(seq 1200); do
    if grep -q "interface drawn" "$home/stderr"; then
      drawn=1
      break
    fi
    sleep 0.1
  done
  [ -n "$drawn" ] || { echo "start_up_order: $program drew no interface under callgrind" >&2; exit 1; }
  sleep 2
  stop

  # Names in the profile are defined once as "(id) name" and referred to by their id after; the cost
  # lines under "fn=" belong to the object named by the last "ob=".
  awk -v program="$program" '
    function define(kind, line,    id, rest) {
      id = line; sub(/^\(/, "", id); sub(/\).*/, "", id)
      rest = line; sub(/^\([0-9]+\) ?/, "", rest)
      if (rest != "") names[kind, id] = rest
      return names[kind, id]
    }
    /^c?ob=/ { line = $0; sub(/^c?ob=/, "", line); name = define("ob", line); if ($0 ~ /^ob=/) object = name; next }
    /^c?fn=/ {
      line = $0; sub(/^c?fn=/, "", line); name = define("fn", line)
      # Left out: addresses without a name, and the entries of callgrind itself such as "(below main)".
      if ($0 ~ /^fn=/ && object == program && name !~ /^(0x|[(])/ && !(name in listed)) { listed[name] = 1; print name }
    }
  ' "$home/profile"
}

for program in "$@"; do
  functions_run "$program"
done | awk '!($0 in listed) { listed[$0] = 1; print }' >"$KESTRUNE_ORDER_OUTPUT"
