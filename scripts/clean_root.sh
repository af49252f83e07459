#!/usr/bin/env bash
# Tries the README on a clean Debian machine of one release, as a new user would:
#
#     scripts/clean_root.sh bookworm|trixie [--package-only] [--as-root] [--lang <locale>]
#
# 1. makes a clean root of the release (mmdebstrap, minbase) holding only what a user needs to type the
#    README's commands (sudo and make), with this machine's apt sources, apt settings and certificates,
#    so it reaches Debian's archive and the npm registry the way this machine does;
# 2. copies this tree into it and runs, as a user with sudo (umask 0002, LANG unset) or as root:
#    `make test`, then `make run` until its window shows and a SIGTERM ends it with status 0, then
#    `make package`;
# 3. installs that package into a second clean root of the same release, starts the program under Xvfb
#    as another user, takes a screenshot of the first screen once its interface is drawn (a blank screen
#    fails), checks the modes of the data folder and the store, ends the program with SIGTERM and purges
#    the package.
#
# --package-only skips `make test` and `make run` (the package's build, install and first start remain).
# It prints one line per step as it ends (so two releases can run side by side) and stops at the first
# failure with the path of that step's log. The logs, the package, the screenshot and the end-to-end
# tests' screenshots stay in KESTRUNE_ROOTS/<release> (default /var/tmp/kestrune-roots), and so do the
# roots of a failed run.
# Debian's downloaded packages, the npm cache and ccache are kept across runs in
# ${XDG_CACHE_HOME:-~/.cache}/kestrune-roots/<release>: they save downloads and compiles, never a step.
# Needs root or sudo.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(realpath "$here/..")

usage() {
  echo "usage: $0 bookworm|trixie [--package-only] [--as-root] [--lang <locale>]" >&2
  exit 2
}
[ $# -ge 1 ] || usage
release=$1
shift
case "$release" in
bookworm | 12) release=bookworm ;;
trixie | 13) release=trixie ;;
*) usage ;;
esac
package_only=
as_root=
lang=
arguments=("$@")
while [ $# -gt 0 ]; do
  case "$1" in
  --package-only) package_only=1 ;;
  --as-root) as_root=1 ;;
  --lang)
    [ $# -ge 2 ] || usage
    lang=$2
    shift
    ;;
  *) usage ;;
  esac
  shift
done

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=KESTRUNE_ROOTS,XDG_CACHE_HOME "$0" "$release" "${arguments[@]}"
fi

work=${KESTRUNE_ROOTS:-/var/tmp/kestrune-roots}/$release
cache=${XDG_CACHE_HOME:-$HOME/.cache}/kestrune-roots/$release
build_root=$work/build-root
install_root=$work/install-root
mkdir -p "$work" "$cache/apt" "$cache/npm" "$cache/ccache"
rm -rf "$work/logs"
mkdir -p "$work/logs"
started=$SECONDS
step_started=$SECONDS

# One line per step; a failure names the step's log and ends the run.
step() {
  local name=$1 log=$work/logs/$2
  shift 2
  step_started=$SECONDS
  # In the background the step's functions run with errexit, which a condition would turn off.
  "$@" >"$log" 2>&1 &
  if wait $!; then
    echo "clean-root $release: $name: done in $((SECONDS - step_started)) s"
  else
    echo "clean-root $release: $name: FAILED after $((SECONDS - step_started)) s: see $log"
    tail -n 30 "$log" | sed "s/^/clean-root $release:   | /"
    exit 1
  fi
}

# The tools this script needs on this machine.
needed=()
for tool in mmdebstrap:mmdebstrap unshare:util-linux; do
  command -v "${tool%%:*}" >/dev/null 2>&1 || needed+=("${tool#*:}")
done
if [ "${#needed[@]}" -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${needed[@]}" >/dev/null
fi

# This machine's way to the archive: the mirrors of its Debian sources (for the root's release), its
# apt settings that say how to fetch (proxies, validity checks, index targets), and its own certificate
# authorities, which the root's ca-certificates takes in when set-up installs it.
mirror=$(cat /etc/apt/sources.list.d/*.sources /etc/apt/sources.list 2>/dev/null \
  | sed -n -E 's;^(URIs:|deb)\s+(\[[^]]*\]\s+)?(https?://\S+/debian)/?(\s.*)?$;\3;p' | head -1 || true)
mirror=${mirror:-http://deb.debian.org/debian}
mirror=${mirror%/}
security_mirror=${mirror%/debian}/debian-security

# The machine's own apt settings on fetching: those no package installed (a package's own settings come
# with the package in the root).
fetch_settings() {
  local file
  for file in /etc/apt/apt.conf.d/*; do
    if grep -q -E '^\s*Acquire' "$file" 2>/dev/null && ! dpkg -S "$file" >/dev/null 2>&1; then
      echo "$file"
    fi
  done
}

write_sources() {
  local root=$1
  rm -f "$root/etc/apt/sources.list"
  cat >"$root/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: $release $release-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: $security_mirror
Suites: $release-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
}

copy_machine_settings() {
  local root=$1 file
  write_sources "$root"
  for file in $(fetch_settings); do
    cp "$file" "$root/etc/apt/apt.conf.d/"
  done
  mkdir -p "$root/usr/local/share/ca-certificates"
  cp -r /usr/local/share/ca-certificates/. "$root/usr/local/share/ca-certificates/" 2>/dev/null || true
  [ ! -f /etc/npmrc ] || cp /etc/npmrc "$root/etc/npmrc"
  cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
  # The root shares this machine's name, which sudo looks up.
  grep -q -w "$(hostname)" "$root/etc/hosts" 2>/dev/null || echo "127.0.1.1 $(hostname)" >>"$root/etc/hosts"
}

make_root() {
  local root=$1
  shift
  rm -rf "$root"
  # The archives of earlier runs are copied in before the packages are fetched and the new ones copied
  # back afterwards.
  local options=() file
  [ $# -eq 0 ] || options+=(--include="$(IFS=,; echo "$*")")
  for file in $(fetch_settings); do
    options+=(--aptopt="$file")
  done
  mmdebstrap --variant=minbase "${options[@]}" \
    --setup-hook="mkdir -p \"\$1/var/cache/apt/archives\" && cp -a '$cache/apt/.' \"\$1/var/cache/apt/archives/\" 2>/dev/null || true" \
    --customize-hook="cp -a \"\$1/var/cache/apt/archives/.\" '$cache/apt/' 2>/dev/null || true" \
    --skip=essential/unlink \
    "$release" "$root" "$mirror"
  copy_machine_settings "$root"
  # The archive's packages are kept, so the caches above fill from what set-up installs too.
  echo 'APT::Keep-Downloaded-Packages "true";' >"$root/etc/apt/apt.conf.d/99keep-downloads"
}

# A root shares this machine's network namespace, and with it the abstract sockets of the X servers
# running here: a display the root chose by its own /tmp alone (xvfb-run -a starts at 99) may be one
# this machine, or the other release's root, already serves, and the root's programs would reach that
# server and be refused. Lock files for the displays below its own number make xvfb-run start there.
case "$release" in
bookworm) displays=400 ;;
trixie) displays=500 ;;
esac

# Runs a command inside a root: its own mount and process namespaces (every mount and every process goes
# with it), /proc, /sys, /dev and a fresh /dev/shm, and the caches mounted where apt, npm and ccache
# keep theirs. The rest of the command line is the shell text to run, as root.
in_root() {
  local root=$1 text=$2
  unshare --mount --pid --fork --kill-child --mount-proc="$root/proc" -- /bin/bash -c '
    set -e
    root=$1 cache=$2 text=$3 displays=$4
    mount --make-rprivate /
    mount --rbind /sys "$root/sys"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
    mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
    for display in $(seq 99 $((displays - 1))); do : >"$root/tmp/.X$display-lock"; done
    mount --bind "$cache/apt" "$root/var/cache/apt/archives"
    for home in "$root"/root "$root"/home/*; do
      [ -d "$home" ] || continue
      mkdir -p "$home/.npm" "$home/.cache/ccache"
      # As a new account has it: its own ~/.cache, which the program and the desktop write to.
      chown "$(stat -c %u:%g "$home")" "$home/.cache"
      mount --bind "$cache/npm" "$home/.npm"
      mount --bind "$cache/ccache" "$home/.cache/ccache"
    done
    exec chroot "$root" /bin/bash -c "$text"' in-root "$root" "$cache" "$text" "$displays"
}

# A shell text run as the root's user, in a login shell: with sudo, the umask of Debian 13's login
# users, and no LANG (a machine whose locale is not set) unless --lang gave one.
as_user() {
  local user=$1 text=$2 locale="unset LANG LANGUAGE LC_ALL"
  [ -z "$lang" ] || locale="unset LANGUAGE LC_ALL; export LANG=$lang"
  if [ "$user" = root ]; then
    printf 'cd /root && umask 0002 && bash -lc %q' "$locale; $text"
  else
    printf 'su -l %s -c %q' "$user" "umask 0002; $locale; $text"
  fi
}

# The locale of --lang, generated as Debian's locales package does on a machine set up in it.
generate_locale() {
  local root=$1 charmap=${lang##*.}
  in_root "$root" "DEBIAN_FRONTEND=noninteractive apt-get update -qq \
    && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends locales \
    && echo '$lang ${charmap:-UTF-8}' >/etc/locale.gen && locale-gen"
}

add_user() {
  local root=$1 user=$2
  in_root "$root" "useradd --create-home --shell /bin/bash --user-group $user \
    && echo '$user ALL=(ALL) NOPASSWD: ALL' >/etc/sudoers.d/$user && chmod 0440 /etc/sudoers.d/$user"
  # The caches belong to the root's user, whose id is the same in every root of this script.
  chown -R "$(stat -c %u:%g "$root/home/$user")" "$cache/npm" "$cache/ccache"
}

# The tree as git knows it (tracked and untracked, without what it ignores), else as it is without the
# build folders and npm packages.
copy_tree() {
  local destination=$1
  mkdir -p "$destination"
  if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$source_dir" ls-files -z --cached --others --exclude-standard \
      | (cd "$source_dir" && xargs -0 -r sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) \
      | tar -C "$source_dir" --null -T - -cf - | tar -C "$destination" -xf -
  else
    tar -C "$source_dir" --exclude='./build*' --exclude='node_modules' -cf - . | tar -C "$destination" -xf -
  fi
}

# Waits for a window named Kestrune on the display, then for the page to settle; a shell text for the
# root, where x11-utils is installed.
wait_for_window='for i in $(seq 600); do xwininfo -root -tree 2>/dev/null | grep -q "\"Kestrune\"" && break; sleep 0.1; done
  xwininfo -root -tree | grep -q "\"Kestrune\"" || { echo "no Kestrune window"; exit 1; }'

# Waits for the program's start-up mark "interface drawn" (the first paint of the page's first render),
# then for the screen to stop changing, so what a check sees is the first screen as the user sees it.
wait_for_interface='for i in $(seq 900); do grep -q "^start-up mark interface drawn" "$marks" && break; sleep 0.1; done
  grep -q "^start-up mark interface drawn" "$marks" || { echo "the interface was not drawn within 90 s"; cat "$marks"; exit 1; }
  previous=
  command -v xwd >/dev/null && for i in $(seq 20); do
    sleep 0.5
    screen=$(xwd -root -silent | md5sum)
    [ "$screen" = "$previous" ] && break
    previous=$screen
  done'

# Starts a command in the background under a virtual display, waits for its window and its interface,
# runs a check, sends SIGTERM and asks for status 0: the shell text for a user in a root. The program's
# standard error is kept in a file for its start-up marks and printed at the end.
start_and_stop() {
  local command=$1 check=$2
  cat <<EOF
xvfb-run -a -s "-screen 0 1366x768x24" bash -c '
  marks=\$(mktemp)
  trap "cat \$marks >&2; rm -f \$marks" EXIT
  KESTRUNE_REPORT_FIRST_PAINT=1 $command 2>"\$marks" &
  launcher=\$!
  $wait_for_window
  $wait_for_interface
  $check
  pid=\$(pgrep -n -x kestrune)
  echo "window shown; SIGTERM to \$pid"
  kill -TERM "\$pid"
  status=0; wait "\$launcher" || status=\$?
  echo "ended with status \$status"
  [ "\$status" = 0 ]'
EOF
}

# The first screen's picture, which must show more than a blank window: a page that drew nothing, a
# window still black, or a window whose left side (the sidebar, 232 px of a centred window 1320 px wide)
# is one flat colour, is a failure, not a screenshot.
first_screen_check='xwd -root -silent | xwdtopnm 2>/dev/null >"$HOME/first-screen.ppm"
  colours=$(ppmhist -noheader "$HOME/first-screen.ppm" | wc -l)
  pnmtopng "$HOME/first-screen.ppm" >"$HOME/first-screen.png"
  [ "$colours" -ge 16 ] || { echo "the first screen shows $colours colours: nothing was drawn"; exit 1; }
  sidebar=$(pamcut -left 0 -top 0 -width 250 -height 700 "$HOME/first-screen.ppm" | ppmhist -noheader | wc -l)
  [ "$sidebar" -ge 16 ] || { echo "the left side of the window shows $sidebar colours: the sidebar was not drawn"; exit 1; }
  echo "first screen: $colours colours, $sidebar in the sidebar"'

modes_check='data=$HOME/.local/share/app.kestrune.desktop
  [ "$(stat -c %a "$data")" = 700 ] || { echo "the data folder is $(stat -c %a "$data")"; exit 1; }
  [ "$(stat -c %a "$data/kestrune.db")" = 600 ] || { echo "the store is $(stat -c %a "$data/kestrune.db")"; exit 1; }
  echo "modes: data folder $(stat -c %a "$data"), store $(stat -c %a "$data/kestrune.db")"'

user=builder
[ -z "$as_root" ] || user=root
tree=/home/$user/kestrune
[ "$user" != root ] || tree=/root/kestrune

echo "clean-root $release: logs in $work/logs"
step "making a clean $release root" make-build-root.log make_root "$build_root" sudo make
if [ -n "$lang" ]; then
  step "generating the locale $lang" locale.log generate_locale "$build_root"
fi
if [ "$user" != root ]; then
  step "adding the user $user with sudo" add-user.log add_user "$build_root" "$user"
fi
step "copying the tree to $tree" copy-tree.log copy_tree "$build_root$tree"
in_root "$build_root" "chown -R $user: $tree" >/dev/null
# The set-up on its own first (make test runs it again and finds nothing missing), for its time.
step "set-up: Debian's and the npm packages (make setup)" setup.log \
  in_root "$build_root" "$(as_user "$user" "cd $tree && make setup")"
grep -E '^setup: installing' "$work/logs/setup.log" | sed -E "s/^(.{150}).+/\1 .../; s/^/clean-root $release:   /"
if [ -z "$package_only" ]; then
  step "make test ($(nproc) processors)" make-test.log \
    in_root "$build_root" "$(as_user "$user" "cd $tree && make test")"
  grep -E 'tests passed|tests failed' "$work/logs/make-test.log" | sed "s/^/clean-root $release:   /"
  # The end-to-end tests' screenshots, as this release's engine drew them, stay for a look.
  rm -rf "$work/e2e-screens"
  cp -r "$build_root$tree/build/apps/desktop/e2e" "$work/e2e-screens"
  echo "clean-root $release:   the end-to-end screenshots: $work/e2e-screens"
  step "make run: the window shows and SIGTERM ends it with status 0" make-run.log \
    in_root "$build_root" "$(as_user "$user" "cd $tree && $(start_and_stop "make run" "$modes_check")")"
else
  echo "clean-root $release: --package-only: make test and make run are not run"
fi
step "make package" make-package.log in_root "$build_root" "$(as_user "$user" "cd $tree && make package")"
deb=$(ls "$build_root$tree"/kestrune-desktop_*.deb)
cp "$deb" "$work/"
deb_name=$(basename "$deb")
echo "clean-root $release:   $deb_name: $(stat -c %s "$deb") bytes; Depends: $(dpkg-deb -f "$deb" Depends)"

step "making a second clean $release root" make-install-root.log make_root "$install_root"
cp "$deb" "$install_root/root/"
step "installing $deb_name" install-package.log in_root "$install_root" \
  "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y /root/$deb_name"
grep -E '^[0-9]+ upgraded, [0-9]+ newly installed' "$work/logs/install-package.log" | sed "s/^/clean-root $release:   /"
step "adding a user and what the first start's check needs (Xvfb, xwd)" prepare-start.log in_root "$install_root" \
  "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends xvfb xauth x11-utils x11-apps netpbm dbus procps \
    && useradd --create-home --shell /bin/bash --user-group person"
screenshot=$work/first-screen.png
step "first start: the first screen, the modes, SIGTERM" first-start.log in_root "$install_root" \
  "$(as_user person "cd && $(start_and_stop "dbus-run-session -- kestrune" "$first_screen_check; $modes_check")")"
cp "$install_root/home/person/first-screen.png" "$screenshot"
grep '^first screen:' "$work/logs/first-start.log" | sed "s/^/clean-root $release:   /"
echo "clean-root $release:   screenshot: $screenshot"
step "purging the package" purge.log in_root "$install_root" \
  "DEBIAN_FRONTEND=noninteractive apt-get purge -y kestrune-desktop && ! dpkg -s kestrune-desktop 2>/dev/null && [ ! -e /usr/bin/kestrune ] && [ ! -e /usr/lib/kestrune ]"
# The roots of a run that passed are of no further use; a failed run's stay for a look inside.
rm -rf "$build_root" "$install_root"
echo "clean-root $release: passed in $((SECONDS - started)) s"
