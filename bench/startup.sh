#!/usr/bin/env bash
# Start-up of the program against a bare window: a GTK 3 window holding a WebKitGTK 4.1 web view that
# loads a one-line page from a custom scheme (bench/bare_window.cpp, built here with the compiler and
# pkg-config). The two start in alternation inside one virtual display, each in a copy of the home its
# own first start left (unmeasured), and each pair gives two ratios, the program's over the bare
# window's:
# - interface drawn: the time from exec to the first frame in which the view's controls answer (the
#   program's start-up mark "interface drawn": the first paint after the page's first render was
#   committed, which is its first contentful paint, timed as the bare window's, when the script has
#   hydrated the page before the window first painted), over the bare window's first paint;
# - first paint: the time from exec to the window's first contentful paint, as its paint timing
#   records it (both report it the same way when KESTRUNE_REPORT_FIRST_PAINT is set, and the second
#   animation frame after the text too, as a start-up mark); the program's first paint is the interface
#   its page holds as built, whose controls answer once the script has hydrated it;
# - memory: the proportional set size (PSS) of the process and every process it started (the web and
#   network processes), from /proc/<pid>/smaps_rollup, after 5 s of idling past the first paint, and
#   its anonymous part, which library pages shared with other processes on the machine do not sway.
# Prints min / median / max of each figure and of each ratio, the memory ratios with their aims beside
# them (the interface ratio has none: it was measured near the engine's own floor, which the frame
# ratio of the page as built shows beside it), the processors
# the two may use (run it under taskset to pin them), the load average before and after, and the median
# time of each start-up mark the two pass on the way.
#
#   bench/startup.sh <program> [pairs]     (pairs: 9 when not given)
set -euo pipefail
program=${1:?usage: startup.sh <program> [pairs]}
pairs=${2:-9}
aim_pss=1.15
aim_anon=1.20
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${KESTRUNE_STARTUP_SESSION:-}" ]; then
  # The yardstick is built beside the program, again whenever its source is newer.
  bare="$(dirname "$program")/bare_window"
  if [ ! -x "$bare" ] || [ "$here/bare_window.cpp" -nt "$bare" ] \
    || [ "$here/../apps/desktop/shell/include/kestrune_desktop_lib/shell/first_paint.hpp" -nt "$bare" ] \
    || [ "$here/../apps/desktop/shell/include/kestrune_desktop_lib/shell/frame_renderer.hpp" -nt "$bare" ] \
    || [ "$here/../apps/desktop/shell/include/kestrune_desktop_lib/shell/script_engine.hpp" -nt "$bare" ]; then
    # shellcheck disable=SC2046
    ${CXX:-c++} -std=c++20 -O2 -I"$here/../apps/desktop/shell/include" -o "$bare" "$here/bare_window.cpp" \
      $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
  fi
  export KESTRUNE_STARTUP_SESSION=1 KESTRUNE_BARE_WINDOW=$bare
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "$@"
fi
bare=$KESTRUNE_BARE_WINDOW

descendants() {
  local pid=$1
  echo "$pid"
  for child in $(pgrep -P "$pid" || true); do
    descendants "$child"
  done
}

spread() { sort -g | awk '{ v[NR] = $1 } END { printf "%s / %s / %s", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
middle() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
load() { cut -d' ' -f1 /proc/loadavg; }

# The start-up marks the program reports (see report_start_up_mark), in the order it passes them.
# The page's own marks (document parsed ... first render) tell where its way to the interface goes.
marks=("program loaded" "GTK ready" "window made" "page load asked" "window shown" "page served"
  "document parsed" "second frame after the text" "script running" "modules run" "first render"
  "interface drawn")

# Starts one of the two in a home of its own and sets: paint (ms from exec, -1 when none was seen), pss,
# anon (MB), and adds the start-up marks it reported to mark_all. The home is a copy of the one its
# first start left (see below), so each measured start is a start of every day: the store exists,
# migrated, and so does the web session's directory.
run_once() {
  local what=$1 home started pid painted rss_kb pss_kb anon_kb
  home=$(mktemp -d)
  cp -a "${prepared[$what]}/." "$home/"
  started=$(date +%s%3N)
  HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
    XDG_RUNTIME_DIR=$home/runtime NO_AT_BRIDGE=1 KESTRUNE_REPORT_FIRST_PAINT=1 \
    "$what" >/dev/null 2>"$home/stderr" &
  pid=$!
  # Up to 30 s for the first paint, then 5 s of idling before the memory is read.
  painted=
  for _ in $(seq 300); do
    painted=$(sed -n 's/^first paint at \([0-9]*\) ms$/\1/p' "$home/stderr" | head -1)
    [ -n "$painted" ] && break
    sleep 0.1
  done
  sleep 5
  paint=$((${painted:-0} > 0 ? painted - started : -1))
  local side=own
  [ "$what" = "$bare" ] && side=bare
  interface=-1
  for mark in "${marks[@]}"; do
    at=$(sed -n "s/^start-up mark $mark at \([0-9]*\) ms\$/\1/p" "$home/stderr" | head -1)
    [ -n "$at" ] && mark_all[$side:$mark]+="$((at - started)) "
    [ -n "$at" ] && [ "$mark" = "interface drawn" ] && interface=$((at - started))
  done
  rss_kb=0 pss_kb=0 anon_kb=0
  for p in $(descendants "$pid"); do
    [ -r "/proc/$p/smaps_rollup" ] || continue
    read -r r s a < <(awk '/^Rss:/ { r = $2 } /^Pss:/ { s = $2 } /^Pss_Anon:/ { a = $2 }
      END { print r + 0, s + 0, a + 0 }' "/proc/$p/smaps_rollup")
    rss_kb=$((rss_kb + r)) pss_kb=$((pss_kb + s)) anon_kb=$((anon_kb + a))
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -rf "$home"
  pss=$((pss_kb / 1024)) anon=$((anon_kb / 1024))
}

# The homes the two leave after their first start, unmeasured.
declare -A prepared
for what in "$bare" "$program"; do
  home=$(mktemp -d)
  mkdir -p "$home/data" "$home/config" "$home/cache" "$home/runtime"
  chmod 700 "$home/runtime"
  HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
    XDG_RUNTIME_DIR=$home/runtime NO_AT_BRIDGE=1 KESTRUNE_REPORT_FIRST_PAINT=1 \
    "$what" >/dev/null 2>"$home/first-start" &
  pid=$!
  for _ in $(seq 300); do
    grep -q "^first paint at" "$home/first-start" && break
    sleep 0.1
  done
  sleep 2
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -f "$home/first-start"
  prepared[$what]=$home
done
trap 'rm -rf "${prepared[@]}"' EXIT

declare -A mark_all
bare_paint=() bare_pss=() bare_anon=() own_paint=() own_pss=() own_anon=() own_interface=()
paint_ratio=() interface_ratio=() pss_ratio=() anon_ratio=()
load_before=$(load)
for pair in $(seq "$pairs"); do
  # Each pair starts with the other one than the pair before, so a drift of the machine's load
  # weighs on both alike.
  if [ $((pair % 2)) -eq 1 ]; then order=("$bare" "$program"); else order=("$program" "$bare"); fi
  for what in "${order[@]}"; do
    run_once "$what"
    if [ "$what" = "$bare" ]; then
      bp=$paint bs=$pss ba=$anon bare_paint+=("$paint") bare_pss+=("$pss") bare_anon+=("$anon")
    else
      op=$paint os=$pss oa=$anon oi=$interface
      own_paint+=("$paint") own_pss+=("$pss") own_anon+=("$anon") own_interface+=("$interface")
    fi
  done
  paint_ratio+=("$(awk -v a="$op" -v b="$bp" 'BEGIN { printf "%.2f", (a > 0 && b > 0) ? a / b : -1 }')")
  interface_ratio+=("$(awk -v a="$oi" -v b="$bp" 'BEGIN { printf "%.2f", (a > 0 && b > 0) ? a / b : -1 }')")
  pss_ratio+=("$(awk -v a="$os" -v b="$bs" 'BEGIN { printf "%.2f", (b > 0) ? a / b : -1 }')")
  anon_ratio+=("$(awk -v a="$oa" -v b="$ba" 'BEGIN { printf "%.2f", (b > 0) ? a / b : -1 }')")
done
load_after=$(load)

echo "start-up against a bare window, min / median / max of $pairs pairs in alternation, on $(nproc) usable processors of $(nproc --all) (load average $load_before before, $load_after after)"
echo "  interface drawn, ms         program $(printf '%s\n' "${own_interface[@]}" | spread)   bare window's first paint $(printf '%s\n' "${bare_paint[@]}" | spread)"
echo "    interface ratio           $(printf '%s\n' "${interface_ratio[@]}" | spread)   no aim (the engine's floor: the frame ratio below)"
echo "  first paint (built page)    program $(printf '%s\n' "${own_paint[@]}" | spread)   bare window $(printf '%s\n' "${bare_paint[@]}" | spread)"
echo "    frame ratio               $(printf '%s\n' "${paint_ratio[@]}" | spread)"
echo "  PSS after 5 s idle, MB      program $(printf '%s\n' "${own_pss[@]}" | spread)   bare window $(printf '%s\n' "${bare_pss[@]}" | spread)"
echo "    PSS ratio                 $(printf '%s\n' "${pss_ratio[@]}" | spread)   aim: median <= $aim_pss"
echo "    anonymous part, MB        program $(printf '%s\n' "${own_anon[@]}" | spread)   bare window $(printf '%s\n' "${bare_anon[@]}" | spread)"
echo "    anonymous ratio           $(printf '%s\n' "${anon_ratio[@]}" | spread)   aim: median <= $aim_anon"
for side in own bare; do
  breakdown=
  for mark in "${marks[@]}"; do
    [ -n "${mark_all[$side:$mark]:-}" ] || continue
    breakdown+="$mark $(printf '%s\n' ${mark_all[$side:$mark]} | middle), "
  done
  if [ $side = own ]; then
    echo "  the program on the way (median ms from exec): ${breakdown}first paint $(printf '%s\n' "${own_paint[@]}" | middle)"
  else
    echo "  the bare window on the way:                    ${breakdown}first paint $(printf '%s\n' "${bare_paint[@]}" | middle)"
  fi
done
