#!/usr/bin/env bash
# Start-up of the program: each run starts it in a throwaway home inside a virtual display and takes
# the time from exec to the first frame that shows the page's content (the program reports that frame
# when KESTRUNE_REPORT_FIRST_PAINT is set), lets it sit idle for 5 s after that, then adds up the resident and the
# proportional memory of the program and every process it started (the web and network processes),
# from /proc/<pid>/smaps_rollup. Prints min / median / max over the runs with the aims beside them,
# the median time since exec of each start-up mark the program reports on the way to the first paint,
# and the anonymous part of the proportional memory: the rest is each process's share of the shared
# libraries' pages, which shrinks as other programs on the machine map the same libraries.
#
#   bench/startup.sh <program> [runs]
set -euo pipefail
program=${1:?usage: startup.sh <program> [runs]}
runs=${2:-5}
aim_pss_mb=150
aim_paint_ms=400

if [ -z "${KESTRUNE_STARTUP_SESSION:-}" ]; then
  export KESTRUNE_STARTUP_SESSION=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "$@"
fi

descendants() {
  local pid=$1
  echo "$pid"
  for child in $(pgrep -P "$pid" || true); do
    descendants "$child"
  done
}

median() { sort -n | awk '{ v[NR] = $1 } END { printf "%.0f / %.0f / %.0f", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
middle() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The start-up marks the program reports (see report_start_up_mark), in the order it passes them, and
# the launch of its web process (from its start time in /proc, to 10 ms).
marks=("program loaded" "GTK ready" "window made" "page load asked" "window shown" "web process launched"
  "page served")
ticks=$(getconf CLK_TCK)
start_ticks() { awk '{ sub(/^.*\) /, ""); print $20 }' "/proc/$1/stat" 2>/dev/null; }

rss_all=() pss_all=() anon_all=() paint_all=()
declare -A mark_all
for run in $(seq "$runs"); do
  home=$(mktemp -d)
  mkdir -p "$home/data" "$home/config" "$home/cache" "$home/runtime"
  chmod 700 "$home/runtime"
  started=$(date +%s%3N)
  HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
    XDG_RUNTIME_DIR=$home/runtime NO_AT_BRIDGE=1 KESTRUNE_REPORT_FIRST_PAINT=1 \
    exec "$program" >/dev/null 2>"$home/stderr" &
  pid=$!
  # Up to 30 s for the first paint, then 5 s of idling before the memory is read.
  painted=
  for _ in $(seq 300); do
    painted=$(sed -n 's/^first paint at \([0-9]*\) ms$/\1/p' "$home/stderr" | head -1)
    [ -n "$painted" ] && break
    sleep 0.1
  done
  sleep 5
  paint_all+=($(( ${painted:-0} > 0 ? painted - started : -1 )))
  for mark in "${marks[@]}"; do
    at=$(sed -n "s/^start-up mark $mark at \([0-9]*\) ms\$/\1/p" "$home/stderr" | head -1)
    [ -n "$at" ] && mark_all[$mark]+="$((at - started)) "
  done
  rss=0 pss=0 anon=0
  for p in $(descendants "$pid"); do
    [ -r "/proc/$p/smaps_rollup" ] || continue
    read -r r s a < <(awk '/^Rss:/ { r = $2 } /^Pss:/ { s = $2 } /^Pss_Anon:/ { a = $2 }
      END { print r + 0, s + 0, a + 0 }' "/proc/$p/smaps_rollup")
    rss=$((rss + r)) pss=$((pss + s)) anon=$((anon + a))
    if [ "$(cat "/proc/$p/comm" 2>/dev/null)" = WebKitWebProces ]; then
      # Both start times are those of the processes' forks; the program's is taken as the exec.
      mark_all["web process launched"]+="$((($(start_ticks "$p") - $(start_ticks "$pid")) * 1000 / ticks)) "
    fi
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$home"
  rss_all+=($((rss / 1024))) pss_all+=($((pss / 1024))) anon_all+=($((anon / 1024)))
done
echo "start-up, min / median / max of $runs runs (-1: no paint seen)"
echo "  exec to first paint of the page  $(printf '%s\n' "${paint_all[@]}" | median) ms   aim: median < ${aim_paint_ms} ms"
breakdown=
for mark in "${marks[@]}"; do
  [ -n "${mark_all[$mark]:-}" ] || continue
  breakdown+="$mark $(printf '%s\n' ${mark_all[$mark]} | middle), "
done
echo "  on the way (median ms since exec): ${breakdown}first paint $(printf '%s\n' "${paint_all[@]}" | middle)"
echo "memory after 5 s idle, all processes of the program"
echo "  resident      $(printf '%s\n' "${rss_all[@]}" | median) MB"
echo "  proportional  $(printf '%s\n' "${pss_all[@]}" | median) MB   aim: median < ${aim_pss_mb} MB"
echo "    anonymous   $(printf '%s\n' "${anon_all[@]}" | median) MB   (the rest: shares of shared library pages)"
